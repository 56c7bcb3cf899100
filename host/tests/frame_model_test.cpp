// The table-frame model over a real SQLite store: rows come in windows, never the whole table;
// the model passes Qt's own model checks; a refresh shows what another clerk committed, and a
// window goes on correctly after the row it ended on has moved away.

#include <QAbstractItemModelTester>
#include <QTemporaryDir>
#include <QTest>
#include <set>

#include "engine/store.h"
#include "engine/tcursor.h"
#include "host/frame_model.h"
#include "schema/sample.h"
#include "schema/tables.h"

using oe::engine::Session;
using oe::engine::Store;
using oe::engine::TCursor;
using oe::host::FrameModel;

class FrameModelTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  std::unique_ptr<Store> store_;
  static constexpr int kCustomers = 450;

  std::unique_ptr<FrameModel> model(TCursor& cursor) {
    return std::make_unique<FrameModel>(
        std::make_unique<oe::host::CursorRowSource>(cursor, std::vector<std::string>{"CustID", "LName"}));
  }
  static void fetchAll(FrameModel& m) {
    while (m.canFetchMore({})) m.fetchMore({});
  }
  static std::vector<std::string> idsOf(const FrameModel& m) {
    std::vector<std::string> ids;
    for (int r = 0; r < m.rowCount(); ++r) ids.push_back(m.index(r, 0).data().toString().toStdString());
    return ids;
  }
  // What the table holds, in key order, read by a cursor of its own.
  std::vector<std::string> tableIds() {
    Session s(*store_);
    TCursor c(s, "Customer");
    std::vector<std::string> ids;
    c.scan([&](TCursor& r) {
      ids.push_back(r.field("CustID").asString());
      return true;
    });
    return ids;
  }

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    oe::engine::StoreConfig config;
    config.dataDir = dir_.path().toStdString() + "/" + QTest::currentTestFunction();
    std::filesystem::create_directories(config.dataDir);
    store_ = std::make_unique<Store>(config, oe::schema::catalog());
    store_->createTables(true);
    oe::schema::fillSample(*store_, {kCustomers, 20});
  }
  void cleanup() { store_.reset(); }

  void rowsArriveInWindowsInKeyOrderAndPassTheModelChecks() {
    Session clerk(*store_);
    TCursor cursor(clerk, "Customer");
    auto m = model(cursor);
    QCOMPARE(m->rowCount(), 0);
    QCOMPARE(m->columnCount(), 2);
    QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QString("LName"));
    QVERIFY(m->canFetchMore({}));
    m->fetchMore({});
    QCOMPARE(m->rowCount(), FrameModel::kWindow);  // one window, not the table
    QAbstractItemModelTester tester(m.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    fetchAll(*m);
    QCOMPARE(m->rowCount(), kCustomers);
    QVERIFY(!m->canFetchMore({}));
    QCOMPARE(idsOf(*m), tableIds());
  }

  void refreshShowsAnotherClerksCommittedChanges() {
    Session clerk(*store_);
    TCursor cursor(clerk, "Customer");
    auto m = model(cursor);
    QAbstractItemModelTester tester(m.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    m->fetchMore({});
    const std::string first = m->index(0, 0).data().toString().toStdString();
    {
      Session other(*store_);
      TCursor c(other, "Customer");
      c.edit();
      QVERIFY(c.moveToKey({first}));
      c.setField("LName", "Changed Elsewhere");
      QVERIFY(c.postRecord());
      c.insertRecord();
      c.setField("CustID", "AAA00000");
      c.setField("LName", "Newcomer");
      QVERIFY(c.postRecord());
      c.endEdit();
    }
    QCOMPARE(m->index(0, 1).data().toString() == "Changed Elsewhere", false);  // not before a refresh
    m->refresh();
    QCOMPARE(m->index(0, 0).data().toString(), QString("AAA00000"));
    QCOMPARE(m->index(1, 1).data().toString(), QString("Changed Elsewhere"));
    fetchAll(*m);
    QCOMPARE(m->rowCount(), kCustomers + 1);
  }

  void nextWindowStartsAfterARowThatMovedAway() {
    Session clerk(*store_);
    TCursor cursor(clerk, "Customer");
    auto m = model(cursor);
    m->fetchMore({});
    const std::string last = m->index(m->rowCount() - 1, 0).data().toString().toStdString();
    {
      // Another clerk renames the key of the row the first window ended on.
      Session other(*store_);
      TCursor c(other, "Customer");
      c.edit();
      QVERIFY(c.moveToKey({last}));
      c.setField("CustID", "ZZZ99999");
      QVERIFY(c.postRecord());
      c.endEdit();
    }
    fetchAll(*m);
    const std::vector<std::string> ids = idsOf(*m);
    QCOMPARE(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());  // no row twice
    QCOMPARE(ids.size(), std::size_t(kCustomers + 1));  // the old key as fetched, and its new place
    QCOMPARE(ids.back(), std::string("ZZZ99999"));
    QVERIFY(std::is_sorted(ids.begin(), ids.end()));
  }
};

QTEST_MAIN(FrameModelTest)
#include "frame_model_test.moc"
