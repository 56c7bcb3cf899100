#pragma once
// For QTest suites of the host: answering a modal box or dialog from inside its exec.

#include <QApplication>
#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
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

// Answers every message box that comes up while the returned timer runs (the caller owns it through
// `owner`): `choose` reads the box and says which of its buttons the clerk clicks.
inline QTimer* answerEveryBox(QObject* owner, std::function<QMessageBox::StandardButton(QMessageBox&)> choose) {
  auto* t = new QTimer(owner);
  QObject::connect(t, &QTimer::timeout, owner, [choose] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    if (QAbstractButton* b = box->button(choose(*box))) b->click();
  });
  t->start(10);
  return t;
}

}  // namespace oe::host::testing
