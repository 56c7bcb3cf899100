// What the clerk sees and the keys that act, through the real window with the real forms on a real
// SQLite store with the sample data (key and mouse events as Qt delivers them):
//
// - Closing: Ctrl+F4 closes the active form through its close, questions included; File > Exit,
//   Window > Close All and closing the host window ask every question before any form closes,
//   and Cancel leaves every window as it was.
// - Picking: Enter and a double-click on a row of the Parts browser's list or of the Ctrl+Space
//   list pick it, as OK does.

#include <QApplication>
#include <QMenuBar>
#include <QDialog>
#include <QTableWidget>

#include <functional>

#include "shop_driver.h"

using oe::runtime::FormObject;
using oe::runtime::Object;

class ClerkScreenTest : public QObject, oe::host::testing::ShopDriver {
  Q_OBJECT

  QStringList openTitles() {
    QStringList out;
    for (FormObject* f : rt().forms()) out << QString::fromStdString(f->title());
    out.sort();
    return out;
  }
  // The menu bar's item with this text (mnemonics dropped), as a click on it triggers it.
  QAction* menuItem(const QString& text) {
    for (QAction* top : host_->window().menuBar()->actions())
      if (top->menu())
        for (QAction* a : top->menu()->actions())
          if (QString(a->text()).remove('&') == text) return a;
    return nullptr;
  }
  // An order with one line, left unprocessed on the Order form, the desktop form open behind.
  void orderLeftOpen() {
    QVERIFY(rt().openForm("Frontdesk"));
    rt().activate(*form("Customer Browser"));
    startOrder();
    if (QTest::currentTestFailed()) return;
    enterLine(parts_[0], "2");
  }
  // Runs `inside` once, as soon as the Order form waits on the Parts browser (Locate Part pushed
  // by the mouse); returns when the wait has ended.
  void whilePicking(const std::function<void()>& inside) {
    auto* t = new QTimer(this);
    connect(t, &QTimer::timeout, this, [this, t, inside] {
      if (host_->desk().waitDepth() == 0) return;
      t->stop();
      t->deleteLater();
      inside();
    });
    t->start(10);
    press("Order Form", "visbox.btnLocate1");
    release("Order Form", "visbox.btnLocate1");
  }
  // Runs `inside` with the lookup list, as soon as it is up; returns when it has closed.
  void inLookupList(const std::function<void(QDialog&, QTableWidget&)>& inside) {
    auto* t = new QTimer(this);
    connect(t, &QTimer::timeout, this, [t, inside] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog || qobject_cast<QMessageBox*>(dialog) || !dialog->isVisible()) return;
      t->stop();
      t->deleteLater();
      inside(*dialog, *dialog->findChild<QTableWidget*>());
    });
    t->start(10);
    key(Qt::Key_Space, Qt::ControlModifier);
  }

 private slots:
  void init() { openShop(this); }
  void cleanup() { closeShop(); }

  // Fault: Ctrl+F4 did nothing.
  void ctrlF4ClosesTheActiveFormThroughItsClose() {
    orderLeftOpen();
    if (QTest::currentTestFailed()) return;
    const QString asked = QString("Order Form: Order %1 has not been processed. Process it now?").arg(orderNo());
    answers_ << "Cancel";
    key(Qt::Key_F4, Qt::ControlModifier);
    QCOMPARE(boxes_, QStringList{asked});
    QVERIFY(form("Order Form"));
    answers_ << "No";
    key(Qt::Key_F4, Qt::ControlModifier);
    QCOMPARE(boxes_, (QStringList{asked, asked}));
    QVERIFY(!form("Order Form"));
    QCOMPARE(openTitles(), (QStringList{"About Order Entry", "Customer Browser"}));
  }

  // Fault: the desktop form and the browsers had closed when the clerk answered Cancel; the
  // title was the host's.
  void cancelAtAClosingQuestionLeavesEveryWindowAsItWas_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("File > Exit, Yes") << "Exit";
    QTest::newRow("Window > Close All") << "Close All";
    QTest::newRow("the host window's close") << "window";
  }
  void cancelAtAClosingQuestionLeavesEveryWindowAsItWas() {
    QFETCH(QString, how);
    orderLeftOpen();
    if (QTest::currentTestFailed()) return;
    QVERIFY(rt().openForm("Stockview"));
    rt().activate(*form("Order Form"));
    const QStringList before = openTitles();
    const QString asked = QString("Order Form: Order %1 has not been processed. Process it now?").arg(orderNo());
    QStringList expected;
    if (how == "Exit") {
      answers_ << "Yes" << "Cancel";
      expected << "Exit: Exit this application?";
      menuItem("Exit")->trigger();
    } else if (how == "Close All") {
      answers_ << "Cancel";
      menuItem("Close All")->trigger();
    } else {
      answers_ << "Cancel";
      host_->window().close();
    }
    QCoreApplication::processEvents();
    expected << asked;
    QCOMPARE(boxes_, expected);
    QCOMPARE(openTitles(), before);
    QCOMPARE(host_->window().windowTitle(), QString("Sample Order Entry Application"));
    QVERIFY(menuItem("Customer Browser"));  // the application's menu, not the host's own
    QVERIFY(host_->window().isVisible());
    QVERIFY(form("Order Form")->shown() && form("Customer Browser")->shown());
    // And once the clerk lets the order go, the same command closes them all.
    answers_ << (how == "Exit" ? QStringList{"Yes", "No"} : QStringList{"No"});
    if (how == "Exit") menuItem("Exit")->trigger();
    else if (how == "Close All") menuItem("Close All")->trigger();
    else host_->window().close();
    QTRY_VERIFY(rt().forms().empty());
  }

  // Fault: neither Enter nor a double-click on a row picked it; only OK did.
  void aRowOfThePartsListIsPickedByEnterOrADoubleClick_data() {
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("Enter") << false;
    QTest::newRow("double-click") << true;
  }
  void aRowOfThePartsListIsPickedByEnterOrADoubleClick() {
    QFETCH(bool, doubleClick);
    startOrder();
    if (QTest::currentTestFailed()) return;
    std::string chosen;
    whilePicking([&] {
      const QPoint row = cell("Parts Browser", 2, 1);
      QTest::mouseMove(window(), row);
      QTest::mouseClick(window(), Qt::LeftButton, {}, row);
      chosen = at("Parts Browser", "PARTS.PartNo").value().asString();
      if (doubleClick)
        QTest::mouseDClick(window(), Qt::LeftButton, {}, row);
      else
        key(Qt::Key_Return);
      // Not picked: Cancel ends the wait, so that the test fails instead of waiting forever.
      if (form("Parts Browser")->shown()) {
        chosen = "(not picked)";
        host_->window().feed([this] { at("Parts Browser", "btnCancel").pushButton(); });
      }
    });
    QCOMPARE(host_->desk().waitDepth(), 0);
    QVERIFY(!chosen.empty());
    QCOMPARE(QString::fromStdString(at("Order Form", "PartsOrd.PartNo").value().asString()), QString::fromStdString(chosen));
    QCOMPARE(rt().activeForm(), form("Order Form"));
    QVERIFY(!form("Parts Browser")->shown());
  }

  // Fault: the same in the Ctrl+Space list.
  void aRowOfTheLookupListIsPickedByEnterOrADoubleClick_data() {
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("Enter") << false;
    QTest::newRow("double-click") << true;
  }
  void aRowOfTheLookupListIsPickedByEnterOrADoubleClick() {
    QFETCH(bool, doubleClick);
    startOrder();
    if (QTest::currentTestFailed()) return;
    QString chosen;
    inLookupList([&](QDialog&, QTableWidget& list) {
      const QPoint row = list.visualRect(list.model()->index(3, 1)).center();
      QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row);
      chosen = list.item(3, 0)->text();
      if (doubleClick)
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, row);
      else
        QTest::keyClick(&list, Qt::Key_Return);
    });
    QVERIFY(!qobject_cast<QDialog*>(QApplication::activeModalWidget()));
    QVERIFY(!chosen.isEmpty());
    QCOMPARE(editor()->text(), chosen);
  }
};

QTEST_MAIN(ClerkScreenTest)
#include "clerk_screen_test.moc"
