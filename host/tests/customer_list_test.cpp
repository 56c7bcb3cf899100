// The Customer browser's list through the real host window, on a real SQLite store with the sample
// data: a click on a row's cell chooses the customer, and in edit mode typing into the list's
// columns changes nothing (the status line sends the clerk to the details page), so a zip code
// cannot reach a customer without the details page's zip-code rule. Up and Down within the rows
// the list holds send no statement, Ctrl+End and Ctrl+Home one each.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "customers/patronview.h"
#include "desktop/frontdesk.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "host/form_view.h"
#include "host/host.h"
#include "host_shop.h"
#include "library/switchboard.h"
#include "data/clerk.h"
#include "schema/sample.h"
#include "schema/tables.h"

using oe::runtime::FormObject;

class CustomerListTest : public QObject {
  Q_OBJECT

  oe::host::testing::HostShop shop_;
  oe::host::Host* host_ = nullptr;
  FormObject* browser_ = nullptr;

  QWindow* window() { return host_->window().windowHandle(); }
  oe::host::FormView* view() { return host_->window().viewOf(*browser_); }
  QTableView* list() { return view()->findChild<QTableView*>(); }
  std::string field(const std::string& custId, const std::string& name) {
    oe::engine::Session s(shop_.store());
    oe::engine::TCursor c(s, "Customer");
    return c.qlocate(oe::engine::Value(custId)) ? c.field(name).asString() : std::string("<none>");
  }
  // The point of a cell of the list, in the host window's coordinates.
  QPoint cell(int row, int column) {
    QTableView* t = list();
    return t->viewport()->mapTo(&host_->window(), t->visualRect(t->model()->index(row, column)).center());
  }

 private slots:
  void init() {
    QVERIFY(shop_.open({150, 30}, {oe::library::registerSwitchboard, oe::desktop::registerFrontdesk,
                                   oe::customers::registerPatronview}));
    host_ = &shop_.host();
    browser_ = host_->runtime().openForm("Patronview");
    QVERIFY(browser_);
    QTRY_VERIFY(view() && view()->isVisible() && list() && list()->isVisible());
  }

  void cleanup() {
    QTest::mouseRelease(window(), Qt::LeftButton, {}, QPoint(5, 5));
    shop_.close();
  }

  void keysWithinTheRowsHeldReadNothing() {
    std::vector<std::string> ids;
    {
      oe::engine::Session s(shop_.store());
      oe::engine::TCursor c(s, "Customer");
      c.scan([&](oe::engine::TCursor& r) {
        ids.push_back(r.field("CustID").asString());
        return true;
      });
    }
    QVERIFY(ids.size() > 100);  // more than the window a move reads
    QTest::mouseClick(window(), Qt::LeftButton, {}, cell(0, 0));
    QCOMPARE((*browser_)["Customer.CustID"].value().asString(), ids[0]);
    const int last = static_cast<int>(ids.size()) - 1;
    struct Step {
      Qt::Key key;
      Qt::KeyboardModifiers mods;
      int at;     // the customer current after it, by place in key order
      int trips;  // statements it sent
    };
    const Step steps[] = {
        {Qt::Key_Down, {}, 1, 0},        {Qt::Key_Down, {}, 2, 0},
        {Qt::Key_Up, {}, 1, 0},          {Qt::Key_End, Qt::ControlModifier, last, 1},
        {Qt::Key_Up, {}, last - 1, 0},   {Qt::Key_Up, {}, last - 2, 0},
        {Qt::Key_Down, {}, last - 1, 0}, {Qt::Key_Home, Qt::ControlModifier, 0, 1},
        {Qt::Key_Down, {}, 1, 0},
    };
    oe::data::Clerk& clerk = shop_.clerk();
    for (const Step& s : steps) {
      const std::uint64_t before = clerk.session().roundTrips();
      QTest::keyClick(window(), s.key, s.mods);
      QApplication::processEvents();  // laid out and painted, as the clerk sees it
      const std::string at = ids[static_cast<std::size_t>(s.at)];
      QCOMPARE((*browser_)["Customer.CustID"].value().asString(), at);
      QCOMPARE(list()->currentIndex().data().toString().toStdString(), at);
      QCOMPARE(clerk.session().roundTrips() - before, static_cast<std::uint64_t>(s.trips));
    }
  }

  void typingIntoTheListInEditModeChangesNoCustomer() {
    const std::string zip = field("ADA00083", "Zip"), emp = field("ADA00083", "EmpID"),
                      addr2 = field("ADA00083", "Addr2");
    QCOMPARE(zip, std::string("48071"));
    QAbstractItemModel* rows = list()->model();
    int row = -1;
    for (int r = 0; r < rows->rowCount() && row < 0; ++r)
      if (rows->index(r, 0).data().toString() == "ADA00083") row = r;
    QVERIFY(row >= 0);
    for (int column : {3, 0, 2}) {  // Zip, CustID, Phone1
      QTest::mouseMove(window(), cell(row, column));
      QTest::mouseClick(window(), Qt::LeftButton, {}, cell(row, column));
      QCOMPARE((*browser_)["Customer.CustID"].value().asString(), std::string("ADA00083"));
      if (!browser_->editing()) QTest::keyClick(window(), Qt::Key_F9);
      QVERIFY(browser_->editing());
      for (char c : std::string("99950")) QTest::keyClick(window(), c);
      QCOMPARE(rows->index(row, column).data().toString().contains("99950"), false);
      QCOMPARE(host_->window().statusText(), QString("Customers are edited on the details page: press More Info."));
      QTest::keyClick(window(), Qt::Key_Tab);
    }
    QTest::keyClick(window(), Qt::Key_F9);
    QVERIFY(!browser_->editing());
    QCOMPARE(field("ADA00083", "Zip"), zip);
    QCOMPARE(field("ADA00083", "EmpID"), emp);
    QCOMPARE(field("ADA00083", "Addr2"), addr2);
    QCOMPARE(field("ADA00083", "CustID"), std::string("ADA00083"));
  }
};

QTEST_MAIN(CustomerListTest)
#include "customer_list_test.moc"
