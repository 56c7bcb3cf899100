// Table frames read by key: a frame model over the Customer table of a real store (every store kind
// this machine has) follows a table of moves — first, last, next and prior across the edges of the
// windows it holds, a filter, records another clerk inserts and deletes between moves — and after
// each move holds consecutive records in key order, exactly as the table has them, with the
// current record among them and its row said to be the current one. The same in Qt's model checks.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/store.h"
#include "engine/tcursor.h"
#include "host/frame_model.h"
#include "data/data_model.h"
#include "runtime/runtime.h"
#include "schema/sample.h"
#include "shop.h"
#include "test_clerk.h"

namespace oe::host {
namespace {

using engine::testing::Kind;
using runtime::FormObject;
using runtime::Value;

constexpr int kCustomers = 300;
constexpr int kWindow = FrameModel::kWindow;

class FrameKeysetTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    shop_ = std::make_unique<oe::testing::Shop>(GetParam(), schema::SampleSize{kCustomers, 20});
    if (!shop_->ok()) GTEST_SKIP() << shop_->whyNot();
    clerk_ = std::make_unique<oe::testing::TestClerk>(shop_->store());
    clerk_->rt().registerFormBuilder("Frame", [this](FormObject& f) {
      f.setTitle("Frame");
      auto& dm = data::DataModel::create(f);
      customer_ = &dm.master("CUSTOMER");
      runtime::Object& frame = f.page(1).box("Customer", runtime::Rect{0, 0, 8000, 3600});
      view_ = &dm.frame(frame, *customer_);
      dm.bind(frame.field("CustID", runtime::Rect{0, 0, 1500, 300}), *customer_, "CustID");
      dm.bind(frame.field("LName", runtime::Rect{1500, 0, 3000, 300}), *customer_, "LName");
    });
    clerk_->open("Frame");
    model_ = std::make_unique<FrameModel>(std::make_unique<FrameViewSource>(*view_));
    tester_ = std::make_unique<QAbstractItemModelTester>(model_.get(),
                                                         QAbstractItemModelTester::FailureReportingMode::Warning);
    model_->fetchMore({});  // as the view does when first shown
  }
  void TearDown() override {
    tester_.reset();
    model_.reset();
    clerk_.reset();
  }

  // The table's keys in order, read by a cursor of another session.
  std::vector<std::string> tableIds() {
    engine::Session s(shop_->store());
    engine::TCursor c(s, "Customer");
    c.setRange(customer_->cursor().range());
    std::vector<std::string> ids;
    c.scan([&](engine::TCursor& r) {
      ids.push_back(r.field("CustID").asString());
      return true;
    });
    return ids;
  }
  std::string idAt(int row) { return model_->index(row, 0).data().toString().toStdString(); }
  std::string currentId() { return customer_->get("CustID").asString(); }

  // What a clerk's move leaves: the rows held are a run of the table's records in key order, the
  // current one among them; at the ends of the run the model knows the table ends there.
  void expectHeld(const std::string& step) {
    SCOPED_TRACE(step);
    const int at = model_->sync();
    const std::vector<std::string> ids = tableIds();
    ASSERT_GT(model_->rowCount(), 0);
    ASSERT_LE(model_->rowCount(), FrameModel::kMaxRows);
    const auto first = std::find(ids.begin(), ids.end(), idAt(0));
    ASSERT_NE(first, ids.end()) << idAt(0) << " is not in the table";
    const auto start = static_cast<std::size_t>(first - ids.begin());
    for (int r = 0; r < model_->rowCount(); ++r) {
      ASSERT_LT(start + r, ids.size()) << "row " << r << " lies past the table's end";
      ASSERT_EQ(idAt(r), ids[start + r]) << "row " << r;
      ASSERT_EQ(model_->keyAt(r).at(0).text(), ids[start + r]);
    }
    if (!model_->canFetchMore({})) {
      EXPECT_EQ(idAt(model_->rowCount() - 1), ids.back()) << "held as the end";
    }
    if (!model_->canFetchBefore()) {
      EXPECT_EQ(idAt(0), ids.front()) << "held as the start";
    }
    ASSERT_GE(at, 0) << "the current record " << currentId() << " is not among the rows";
    EXPECT_EQ(idAt(at), currentId());
  }

  // Another clerk's committed change.
  void elsewhere(const std::function<void(engine::TCursor&)>& change) {
    engine::Session s(shop_->store());
    engine::TCursor c(s, "Customer");
    c.edit();
    change(c);
    c.endEdit();
  }
  void insertElsewhere(const std::string& id) {
    elsewhere([&](engine::TCursor& c) {
      c.insertRecord();
      c.setField("CustID", engine::Value(id));
      c.setField("LName", engine::Value("Inserted"));
      ASSERT_TRUE(c.postRecord()) << id;
    });
  }
  void deleteElsewhere(const std::string& id) {
    elsewhere([&](engine::TCursor& c) {
      ASSERT_TRUE(c.moveToKey({engine::Value(id)})) << id;
      c.deleteRecord();
    });
  }
  // New keys near an existing one of eight characters, in byte order: before it (its first seven)
  // and after it (those and a tilde).
  static std::string before(const std::string& id) { return id.substr(0, 7); }
  static std::string after(const std::string& id) { return id.substr(0, 7) + "~"; }

  std::unique_ptr<oe::testing::Shop> shop_;
  std::unique_ptr<oe::testing::TestClerk> clerk_;
  data::DmTable* customer_ = nullptr;
  data::FrameView* view_ = nullptr;
  std::unique_ptr<FrameModel> model_;
  std::unique_ptr<QAbstractItemModelTester> tester_;
};

TEST_P(FrameKeysetTest, MovesAcrossWindowEdgesHoldTheTablesRecordsInOrder) {
  struct Move {
    const char* what;
    std::function<void()> act;
  };
  auto times = [](int n, std::function<void()> f) {
    return [n, f] {
      for (int i = 0; i < n; ++i) f();
    };
  };
  const std::vector<Move> moves = {
      {"open on the first record", [] {}},
      {"next across the first window's edge", times(kWindow + 3, [this] { customer_->nextRecord(); })},
      {"prior back over it", times(10, [this] { customer_->priorRecord(); })},
      {"last", [this] { customer_->end(); }},
      {"prior across the front of the window read around the last",
       times(kWindow / 2 + 5, [this] { customer_->priorRecord(); })},
      {"next again", times(7, [this] { customer_->nextRecord(); })},
      {"the window before the rows held, scrolled to",
       [this] {
         ASSERT_TRUE(model_->canFetchBefore());
         const std::string top = idAt(0);
         const int added = model_->fetchBefore();
         ASSERT_EQ(added, kWindow);
         EXPECT_EQ(idAt(added), top) << "the rows held before stay, after the ones read";
       }},
      {"first", [this] { customer_->home(); }},
      {"prior on the first stays", [this] { EXPECT_FALSE(customer_->priorRecord()); }},
      {"last, then next on the last stays",
       [this] {
         customer_->end();
         EXPECT_FALSE(customer_->nextRecord());
       }},
      {"another clerk inserts before and after the current record, deletes the one before that",
       [this] {
         const std::vector<std::string> ids = tableIds();
         customer_->priorRecord();
         customer_->priorRecord();
         const std::string here = currentId();
         const auto at = std::find(ids.begin(), ids.end(), here) - ids.begin();
         insertElsewhere(before(here));
         insertElsewhere(after(here));
         deleteElsewhere(ids[static_cast<std::size_t>(at - 2)]);
       }},
      {"another clerk deletes the current record; next moves on from its key",
       [this] {
         const std::string here = currentId();
         deleteElsewhere(here);
         ASSERT_TRUE(customer_->nextRecord());
         EXPECT_GT(currentId(), here);
       }},
      {"another clerk adds a record after the last; last shows it",
       [this] {
         insertElsewhere("ZZZ99999");
         customer_->end();
         EXPECT_EQ(currentId(), "ZZZ99999");
       }},
      {"another clerk deletes the first record while the rows held start there",
       [this] {
         customer_->home();
         model_->sync();
         const std::string gone = currentId();
         customer_->nextRecord();
         deleteElsewhere(gone);
       }},
      {"a filter: first and last within it",
       [this] {
         const std::vector<std::string> ids = tableIds();
         const std::string low = ids[100].substr(0, 3);
         customer_->setFilter(Value(low + "0"), Value(low + "9"));
         customer_->end();
       }},
      {"the filter removed, first",
       [this] {
         customer_->setFilter();
         customer_->home();
       }},
  };
  for (const Move& m : moves) {
    m.act();
    if (HasFatalFailure()) return;
    expectHeld(m.what);
    if (HasFatalFailure()) return;
  }
  // Scrolled down through the whole table from the first record: every record once, in order.
  while (model_->canFetchMore({})) model_->fetchMore({});
  const std::vector<std::string> ids = tableIds();
  ASSERT_EQ(model_->rowCount(), static_cast<int>(ids.size()));
  for (int r = 0; r < model_->rowCount(); ++r) ASSERT_EQ(idAt(r), ids[static_cast<std::size_t>(r)]);
}

INSTANTIATE_TEST_SUITE_P(Stores, FrameKeysetTest, ::testing::ValuesIn(engine::testing::storeKinds()),
                         engine::testing::kindName);

}  // namespace
}  // namespace oe::host

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
