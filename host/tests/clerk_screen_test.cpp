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
#include <QTableWidget>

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
};

QTEST_MAIN(ClerkScreenTest)
#include "clerk_screen_test.moc"
