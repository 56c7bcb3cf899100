// Table frames in the host: a data model's frame on a real SQLite store shows as a QTableView
// whose model fetches rows in windows, passes Qt's model checks, follows the current record, moves
// it when the clerk clicks a row or presses Down, and shows another clerk's committed change once
// the clerk moves. A source that cannot read keeps what the view showed and says why.

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "engine/store.h"
#include "engine/tcursor.h"
#include "host/form_view.h"
#include "host/frame_model.h"
#include "host/host.h"
#include "data/data_model.h"
#include "schema/sample.h"
#include "host_shop.h"
#include "shop.h"

using oe::host::FrameModel;
using oe::runtime::FormObject;
using oe::runtime::Rect;

namespace {

// Rows from memory that can be made to fail, as a lost connection would.
class BreakableRows : public oe::host::RowSource {
 public:
  // Keys run from 0 to n - 1, and each row's one cell shows its key as text.
  explicit BreakableRows(int n) : n_(n) {}
  std::vector<std::string> columns() const override { return {"No"}; }
  // Walks from the key `from` one row at a time until `n` rows are collected or an end is passed.
  // An empty key starts at the first row going forward and at the last going back. With 300 rows,
  // key 99 forward and not inclusive with n = 3 gives 100, 101 and 102; key 0 backward and not
  // inclusive starts at -1 and gives no rows.
  std::vector<oe::data::FrameRow> rows(const oe::host::RowKey& from, bool forward, bool inclusive, int n) override {
    if (broken) throw std::runtime_error("The connection to the store was lost.");
    std::vector<oe::data::FrameRow> out;
    long r = from.empty() ? (forward ? 0 : n_ - 1) : static_cast<long>(from[0].number());
    if (!from.empty() && !inclusive) r += forward ? 1 : -1;
    for (; r >= 0 && r < n_ && static_cast<int>(out.size()) < n; r += forward ? 1 : -1)
      out.push_back({{oe::engine::Value(static_cast<double>(r))}, {std::to_string(r).append(suffix)}, false});
    return out;
  }
  // Public, like the suffix below, so that a test can change the source through a reference after
  // the model has taken ownership of it.
  bool broken = false;
  // Goes onto the text but not into the key, so a second read gives the same rows with different
  // contents.
  std::string suffix;

 private:
  int n_;
};

}  // namespace

// Qt Test runs init before and cleanup after each test function, so a change one test makes to the
// store or the form does not reach the next.
class FrameModelTest : public QObject {
  Q_OBJECT

  static constexpr int kCustomers = 450;
  std::unique_ptr<oe::testing::Shop> shop_;
  std::unique_ptr<oe::host::testing::HostClerk> clerk_;
  oe::host::Host* host_ = nullptr;  // the clerk's
  FormObject* form_ = nullptr;
  // Set by the form builder, so it is good only after openForm has run and until the clerk is
  // dropped.
  oe::data::DmTable* customer_ = nullptr;

  QTableView* table() { return host_->window().viewOf(*form_)->findChild<QTableView*>(); }
  FrameModel* model() { return qobject_cast<FrameModel*>(table()->model()); }
  QString cell(int row, int col) { return model()->index(row, col).data().toString(); }
  std::string currentId() { return customer_->get("CustID").asString(); }
  // Sends the click to the top-level window rather than to the table, so Qt finds the target
  // widget itself. The row has to be scrolled into view, because the point is taken from its
  // visible rectangle; column 1 is LName.
  void clickRow(int row) {
    QTableView* t = table();
    const QRect r = t->visualRect(model()->index(row, 1));
    const QPoint p = t->viewport()->mapTo(&host_->window(), r.center());
    QTest::mouseMove(host_->window().windowHandle(), p);
    QTest::mouseClick(host_->window().windowHandle(), Qt::LeftButton, {}, p);
  }
  // The customer numbers as a session of its own reads them, independent of the model under test.
  // Returning true keeps the scan going to the end.
  std::vector<std::string> tableIds() {
    oe::engine::Session s(shop_->store());
    oe::engine::TCursor c(s, "Customer");
    std::vector<std::string> ids;
    c.scan([&](oe::engine::TCursor& r) {
      ids.push_back(r.field("CustID").asString());
      return true;
    });
    return ids;
  }

 private slots:
  void init() {
    shop_ = std::make_unique<oe::testing::Shop>(oe::testing::Kind::Sqlite, oe::schema::SampleSize{kCustomers, 20});
    QVERIFY2(shop_->ok(), shop_->whyNot().c_str());
    clerk_ = std::make_unique<oe::host::testing::HostClerk>(shop_->store());
    host_ = &clerk_->host();
    // Registered before openForm asks for the name. The order of the two binds below gives the
    // columns the tests count on: 0 is CustID, 1 is LName.
    host_->runtime().registerFormBuilder("Frame", [this](FormObject& f) {
      f.setTitle("Frame");
      f.setSize(9000, 4500);
      auto& dm = oe::data::DataModel::create(f);
      customer_ = &dm.master("CUSTOMER");
      oe::runtime::Object& frame = f.page(1).box("Customer", Rect{240, 240, 8000, 3600});
      dm.frame(frame, *customer_);
      dm.bind(frame.field("CustID", Rect{0, 0, 1500, 300}, "CustID"), *customer_, "CustID");
      dm.bind(frame.field("LName", Rect{1500, 0, 3000, 300}, "Last Name"), *customer_, "LName");
    });
    host_->window().resize(1000, 700);
    host_->window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&host_->window()));
    form_ = host_->runtime().openForm("Frame");
    QVERIFY(form_);
    QCoreApplication::processEvents();
  }

  void cleanup() {
    // Lets go of a button that a failed test may have left pressed. This needs the window, so it
    // comes before the clerk and its host are dropped; the store goes last because the clerk's
    // session works on it.
    QTest::mouseRelease(host_->window().windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    host_ = nullptr;
    clerk_.reset();
    shop_.reset();
  }

  void frameOpensWithOneWindowOfRowsAndPassesTheModelChecks() {
    QVERIFY(table());
    QCOMPARE(model()->rowCount(), FrameModel::kWindow);  // one window of 450, not the table
    QCOMPARE(model()->headerData(1, Qt::Horizontal).toString(), QString("Last Name"));
    QCOMPARE(table()->currentIndex().row(), 0);  // the current record
    // Attached before the fetching starts, so it also checks the signals sent as each window of
    // rows is added.
    QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    while (model()->canFetchMore({})) model()->fetchMore({});
    std::vector<std::string> ids;
    for (int r = 0; r < model()->rowCount(); ++r) ids.push_back(cell(r, 0).toStdString());
    // Compares order as well as contents, so a row skipped or repeated where two windows meet
    // would show.
    QCOMPARE(ids, tableIds());
  }

  void clickAndDownMoveTheRecordAndAMoveShowsAnotherClerksChange() {
    QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    clickRow(5);
    QCOMPARE(QString::fromStdString(currentId()), cell(5, 0));
    QCOMPARE(table()->currentIndex().row(), 5);
    QCOMPARE(form_->focus()->name(), std::string("LName"));  // the clicked column has the focus
    QTest::keyClick(host_->window().windowHandle(), Qt::Key_Down);
    QCOMPARE(QString::fromStdString(currentId()), cell(6, 0));
    QCOMPARE(table()->currentIndex().row(), 6);

    const std::string first = cell(0, 0).toStdString();
    {
      // The block ends this second session, with its change posted, before the clerk moves again.
      oe::engine::Session other(shop_->store());
      oe::engine::TCursor c(other, "Customer");
      c.edit();
      QVERIFY(c.moveToKey({first}));
      c.setField("LName", "Changed Elsewhere");
      QVERIFY(c.postRecord());
      c.endEdit();
    }
    QVERIFY(cell(0, 1) != "Changed Elsewhere");
    // Moves from row 6 to row 2 while the change is in row 0, so the new text must come from
    // rereading the shown rows and not just the record moved to.
    clickRow(2);
    QCOMPARE(cell(0, 1), QString("Changed Elsewhere"));
  }

  void emptyFrameInEditModeShowsTheBlankRowBeingTypedInto() {
    oe::host::HostWindow& w = host_->window();
    w.feed([this] {
      customer_->setFilter(oe::runtime::Value("QQQ0"), oe::runtime::Value("QQQ9"));  // no such customers
      form_->setEditing(true);
      host_->runtime().focus((*form_)["Customer.CustID"]);
    });
    QTest::keyClicks(w.viewOf(*form_), "QQ");
    // The filter matches no record, so this one row is the blank one, and its text is what has
    // been typed so far.
    QCOMPARE(model()->rowCount(), 1);
    QCOMPARE(cell(0, 0), QString("QQ"));
    w.feed([this] { form_->setEditing(false); });
  }

  void aSourceThatCannotReadKeepsTheRowsAndSaysWhy() {
    auto rows = std::make_unique<BreakableRows>(300);
    // Taken before the move below. The rows object itself stays where it is, so the reference
    // holds for as long as the model lives.
    BreakableRows& source = *rows;
    FrameModel m(std::move(rows));
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy failed(&m, &FrameModel::readFailed);
    while (m.canFetchMore({})) m.fetchMore({});
    QCOMPARE(m.rowCount(), 300);
    source.broken = true;
    m.refresh();
    QCOMPARE(m.rowCount(), 300);
    // The spy has listened since before the fetching, so a count of one also shows that the
    // successful reads reported no failure.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QString("The connection to the store was lost."));
    source.broken = false;
    source.suffix.assign(1, '\'');
    m.refresh();
    // The last row, so the refresh after the failure reached the far end of what had been fetched:
    // key 299 with the suffix gives 299'.
    QCOMPARE(m.index(299, 0).data().toString(), QString("299'"));
  }
};

QTEST_MAIN(FrameModelTest)
#include "frame_model_test.moc"
