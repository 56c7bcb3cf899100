#pragma once
// For QTest suites of the host: answering a modal box or dialog from inside its exec.

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

namespace oe::host::testing {

// Runs `answer` once a modal widget is up. A failed check inside `answer` returns early: the
// dialog is then rejected, so it never stays up and hangs the test.
inline void whenModal(QObject* owner, std::function<void(QWidget*)> answer) {
  auto* t = new QTimer(owner);
  QObject::connect(t, &QTimer::timeout, owner, [t, answer] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      t->stop();
      t->deleteLater();
      answer(box);
      if (auto* dialog = qobject_cast<QDialog*>(box); dialog && dialog->isVisible()) dialog->reject();
    }
  });
  t->start(10);
}

}  // namespace oe::host::testing
