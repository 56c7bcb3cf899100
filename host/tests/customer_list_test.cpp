// The Customer browser's list through the real host window, on a real SQLite store with the sample
// data: a click on a row's cell chooses the customer, and in edit mode typing into the list's
// columns changes nothing (the status line sends the clerk to the details page), so a zip code
// cannot reach a customer without the details page's zip-code rule.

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
