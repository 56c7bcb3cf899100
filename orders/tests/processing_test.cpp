// Processing an order with OK, on a real store (SQLite; PostgreSQL where the test server runs):
// what each line does to its part, the commission, the records another clerk holds, lines and
// representatives that are not there, and an order pressed again.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>

#include "engine/lock_attempts.h"
#include "engine/money.h"
#include "engine/tcursor.h"
#include "orders/processing.h"
#include "data/data_model.h"
#include "orders_fixture.h"
#include "runtime/value.h"

namespace oe::orders::testing {
namespace {

using engine::TCursor;
using engine::Value;

class ProcessingTest : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    p_ = shop_->partNos(4);
    setParts();
  }
  void setParts() {
    // Three lines' parts as the worked cases have them, and a part no line names.
    shop_->setPart(p_[0], {10, 0, 20, 2});  // 15 ordered, 10 shipped: backorder MinOrd 20
    shop_->setPart(p_[1], {10, 2, 3, 3});   // 15 ordered, 10 shipped: backorder 5 on top of 2
    shop_->setPart(p_[2], {40, 0, 5, 5});   // 10 ordered, 10 shipped: no backorder
    shop_->setPart(p_[3], {50, 1, 1, 1});
    shop_->setRep(empId_, 100, 0.1);  // 10 shipped each at 2 + 3 + 5: total 100, commission 10
  }
  // The worked order: three lines on p_[0..2].
  std::unique_ptr<ClerkAt> clerkWithOrder() {
    auto a = std::make_unique<ClerkAt>(*shop_);
    a->openOrders();
    a->startOrder(cust_);
    a->expectBackorderQuestion(10, "Yes");
    a->addLine(p_[0], "15");
    a->expectBackorderQuestion(10, "Yes");
    a->addLine(p_[1], "15");
    a->addLine(p_[2], "10");
    EXPECT_TRUE(a->messages().empty()) << a->messages().back();
    EXPECT_DOUBLE_EQ(a->at("visbox.thisCommission").value().asNumber(), 10.0);
    return a;
  }
  std::vector<PartRow> parts() {
    std::vector<PartRow> out;
    for (const auto& p : p_) out.push_back(shop_->part(p));
    return out;
  }
  std::vector<double> applied(double orderNo) {
    std::vector<double> out;
    for (const auto& l : shop_->lines(orderNo)) out.push_back(l.applied);
    return out;
  }
  std::vector<std::string> p_;
};

// The line shipped in full (10 of 10 on 40) takes its units off the stock and places no backorder.
const PartRow kDone0{0, 20, 20, 2}, kDone1{0, 7, 3, 3}, kDone2{30, 0, 5, 5}, kUntouched3{50, 1, 1, 1};

TEST_P(ProcessingTest, ProcessingAppliesEveryLineAndTheCommissionOnce) {
  auto a = clerkWithOrder();
  const double order = a->orderNo();
  const auto before = parts();

  a->process("No");
  EXPECT_EQ(parts(), before) << "No changes nothing";
  EXPECT_EQ(shop_->commission(empId_), 100);

  a->rt().openForm("Stockview");
  a->process("Yes");
  EXPECT_TRUE(a->messages().empty()) << a->messages().back();
  // Every line's shipped units off the stock; the lines not shipped in full also backorder
  // max(MinOrd, Ordered - Shipped).
  EXPECT_EQ(parts(), (std::vector<PartRow>{kDone0, kDone1, kDone2, kUntouched3}));
  EXPECT_DOUBLE_EQ(shop_->commission(empId_), 110.0);
  EXPECT_TRUE(shop_->orderField(order, "Processed") == Value(runtime::today()));
  EXPECT_EQ(applied(order), (std::vector<double>{1, 1, 1}));
  const auto& status = a->desk().statusTexts();
  EXPECT_NE(std::find(status.begin(), status.end(), "Processing Order..."), status.end());
  runtime::Form browser;
  EXPECT_FALSE(browser.attach("Parts Browser")) << "processing closes the Parts browser";
  EXPECT_TRUE(a->orders().shown()) << "the Order form stays open on the processed order";
  EXPECT_EQ(a->orderNo(), order);

  // OK again on the processed order: the clerk is told and nothing is applied twice.
  a->click("visbox.btnDone");
  EXPECT_EQ(a->messages(), std::vector<std::string>{
                               "Process Order|This order has been processed already; it is not processed again."});
  EXPECT_EQ(parts(), (std::vector<PartRow>{kDone0, kDone1, kDone2, kUntouched3}));
  EXPECT_DOUBLE_EQ(shop_->commission(empId_), 110.0);

  // Its lines stay as they were applied: no line is added, changed or deleted afterwards.
  const auto lines = shop_->lines(order);
  a->enter("PartsOrd.Ordered", "1");
  a->enter("PartsOrd.PartNo", p_[3]);
  a->keyIn("PartsOrd.PartNo", "Insert");
  a->keyIn("PartsOrd.PartNo", "Ctrl+Delete");
  EXPECT_EQ(a->desk().statusLine(),
            "This order has been processed; its lines cannot change any more. Start a new order for further parts.");
  EXPECT_EQ(a->at("PartsOrd.Ordered").value().asNumber(), 10);
  a->orders().setEditing(false);
  const auto after = shop_->lines(order);
  ASSERT_EQ(after.size(), lines.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].partNo, lines[i].partNo);
    EXPECT_EQ(after[i].ordered, lines[i].ordered);
  }
}

TEST_P(ProcessingTest, OrderWithoutLinesChangesNoPartAndIsProcessed) {
  ClerkAt a(*shop_);
  a.openOrders();
  a.startOrder(cust_);
  const auto before = parts();
  a.process();
  EXPECT_TRUE(a.messages().empty()) << a.messages().back();
  EXPECT_EQ(parts(), before);
  EXPECT_DOUBLE_EQ(shop_->commission(empId_), 100.0) << "a commission of 0 is credited";
  EXPECT_FALSE(shop_->orderField(a.orderNo(), "Processed").isBlank());
}

// A part, or the representative, that another clerk holds through every attempt: nothing of the
// order is applied (no stock, no line marked, no commission), the clerk is told as for that record,
// and OK after it is let go processes the whole order once.
TEST_P(ProcessingTest, ARecordHeldElsewhereLeavesTheWholeOrderUnappliedAndOkAgainProcessesIt) {
  const std::string backorder = "Network problem|Couldn't lock Parts record for backorder.  Backorder not placed";
  const std::string stock = "Network problem|Couldn't lock Parts record for stock.  Stock not reduced";
  const std::string rep = "Network problem|Couldn't lock Sales Rep record for commission.  Commission not updated";
  const struct {
    const char* table;
    int part;  // of p_, or -1: the representative
    std::string told;
  } cases[] = {
      {"Parts", 1, backorder},  // the second of three lines
      {"Parts", 2, stock},      // the last line, shipped in full
      {"Salesrep", -1, rep},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.told);
    setParts();
    auto a = clerkWithOrder();
    const double order = a->orderNo();
    a->rt().openForm("Stockview");
    engine::Session other(shop_->store());
    TCursor held(other, k.table);
    ASSERT_TRUE(held.qlocate(Value(k.part < 0 ? empId_ : p_[k.part])));
    ASSERT_TRUE(held.lockRecord());

    a->process();
    EXPECT_EQ(a->messages(), std::vector<std::string>{k.told});
    const auto untouched = std::vector<PartRow>{{10, 0, 20, 2}, {10, 2, 3, 3}, {40, 0, 5, 5}, kUntouched3};
    EXPECT_EQ(parts(), untouched) << "no line reaches the stock";
    EXPECT_EQ(applied(order), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(shop_->commission(empId_), 100);
    EXPECT_TRUE(shop_->orderField(order, "Processed").isBlank());
    runtime::Form browser;
    EXPECT_TRUE(browser.attach("Parts Browser")) << "the Parts browser stays open";
    {
      // Every lock the processing took is let go: another clerk can take each of its records.
      engine::Session third(shop_->store());
      std::vector<std::pair<std::string, std::vector<Value>>> records;
      for (int n = 0; n < 3; ++n) {
        records.push_back({"PartsOrd", {Value(order), Value(n + 1)}});
        if (n != k.part) records.push_back({"Parts", {Value(p_[n])}});
      }
      if (k.part >= 0) records.push_back({"Salesrep", {Value(empId_)}});
      for (const auto& [table, key] : records) {
        TCursor c(third, table);
        EXPECT_EQ(engine::testing::lockKey(c, key), TCursor::KeyLock::Locked) << table << " " << key.back().asString();
      }
    }

    held.unlockRecord();
    a->desk().clearBoxes();
    a->process();
    EXPECT_TRUE(a->messages().empty()) << a->messages().back();
    EXPECT_EQ(parts(), (std::vector<PartRow>{kDone0, kDone1, kDone2, kUntouched3}));
    EXPECT_EQ(applied(order), (std::vector<double>{1, 1, 1}));
    EXPECT_DOUBLE_EQ(shop_->commission(empId_), 110.0);
    a->expectLeaveQuestion(order, "No");
    a->rt().closeForm(a->orders());
  }
}

// An order an earlier version left partly processed (line 1 applied, its stock taken; the rest,
// the commission and the mark not) is offered to the next clerk who takes an order for its
// customer. Its applied line cannot change any more; that clerk's OK finishes the order, and the
// marks keep line 1 from being applied twice while the sale's total still counts it.
TEST_P(ProcessingTest, APartlyProcessedOrderIsOfferedOnTakeOrderAndOkFinishesItOnce) {
  double order = 0;
  {
    auto a = clerkWithOrder();
    order = a->orderNo();
    a->expectLeaveQuestion(order, "No");
    a->rt().closeForm(a->orders());
  }
  {
    engine::Session s(shop_->store());
    engine::Transaction tx(s);
    TCursor line(s, "PartsOrd");
    line.edit();
    ASSERT_TRUE(line.qlocate({Value(order), Value(1)}));
    line.setField("Applied", Value(1));
    line.endEdit();
    tx.commit();
  }
  shop_->setPart(p_[0], kDone0);
  EXPECT_TRUE(shop_->orderField(order, "Processed").isBlank()) << "left partly processed";

  ClerkAt b(*shop_);
  b.openOrders();
  b.expectPendingOffer(cust_, order, "Yes");
  b.startOrder(cust_);
  EXPECT_TRUE(b.messages().empty()) << b.messages().back();
  ASSERT_EQ(b.orderNo(), order);

  // Line 1 is applied: it can no longer be changed or deleted, so that the stock it took and the
  // commission still to come agree with it.
  auto& grid = data::DataModel::of(b.orders())->table("PartsOrd");
  ASSERT_TRUE(grid.moveToKey({Value(order), Value(1)}));
  const std::string refused =
      "Line 1 is applied to the stock already; it cannot change any more. Press OK to finish the order.";
  b.keyIn("PartsOrd.PartNo", "Ctrl+Delete");
  EXPECT_EQ(b.desk().statusLine(), refused) << "deleting it is refused without a question";
  for (const auto& [field, text] : std::vector<std::pair<std::string, std::string>>{
           {"PartsOrd.Shipped", "4"}, {"PartsOrd.Ordered", "1"}, {"PartsOrd.PartNo", p_[3]}}) {
    b.enter(field, text);
    EXPECT_EQ(b.desk().statusLine(), refused) << field;
  }
  EXPECT_EQ(b.at("PartsOrd.Shipped").value().asNumber(), 10);
  EXPECT_TRUE(b.messages().empty()) << b.messages().back();

  b.process();
  EXPECT_TRUE(b.messages().empty()) << b.messages().back();
  EXPECT_EQ(parts(), (std::vector<PartRow>{kDone0, kDone1, kDone2, kUntouched3})) << "line 1 is not applied again";
  EXPECT_EQ(applied(order), (std::vector<double>{1, 1, 1}));
  EXPECT_DOUBLE_EQ(shop_->commission(empId_), 110.0) << "the whole order's total, credited once";
  EXPECT_FALSE(shop_->orderField(order, "Processed").isBlank());
}

TEST_P(ProcessingTest, LineWithoutAPartAndCustomerWithoutRepresentativeChangeNoOtherRecord) {
  // A line with no part: processing stops there; in particular the part the parts cursor first
  // stands on is not changed in its place.
  ClerkAt a(*shop_);
  a.openOrders();
  a.startOrder(cust_);
  {
    // The form no longer takes a quantity without a part; such a line comes from elsewhere.
    engine::Session s(shop_->store());
    TCursor l(s, "PartsOrd");
    l.edit();
    l.insertRecord();
    l.setField("OrderNo", Value(a.orderNo()));
    l.setField("LineItem", Value(1));
    l.setField("Ordered", Value(5));
    l.setField("Shipped", Value(0));
    ASSERT_TRUE(l.postRecord());
    l.endEdit();
  }
  const auto before = parts();
  const PartRow first = shop_->part(shop_->partNos(1)[0]);
  a.process();
  ASSERT_EQ(a.messages().size(), 1u);
  EXPECT_EQ(a.messages()[0],
            "Process Order|Line 1 names no part of the parts list.  Backorder not placed.  "
            "Correct the line and press OK again.");
  EXPECT_EQ(parts(), before);
  EXPECT_EQ(shop_->part(shop_->partNos(1)[0]), first);
  EXPECT_EQ(shop_->commission(empId_), 100);

  // A customer whose representative is not in SALESREP: no representative is credited.
  auto total = [&] {
    engine::Session s(shop_->store());
    TCursor reps(s, "Salesrep");
    double sum = 0;
    reps.scan([&](TCursor& r) {
      sum += r.field("Commission").asNumber();
      return true;
    });
    return sum;
  };
  shop_->setCustomerRep(cust_, "NOBODY");
  const double commissions = total();
  ClerkAt b(*shop_);
  b.openOrders();
  b.expectPendingOffer(cust_, a.orderNo(), "No");
  b.startOrder(cust_);
  b.addLine(p_[2], "10");
  b.process();
  EXPECT_EQ(b.messages(), std::vector<std::string>{"Process Order|The customer of this order has no sales "
                                                   "representative, so no commission was credited."});
  EXPECT_EQ(total(), commissions);
  EXPECT_EQ(shop_->part(p_[2]), kDone2) << "the stock is still applied";
  EXPECT_FALSE(shop_->orderField(b.orderNo(), "Processed").isBlank());
}

// A line that names no part is never marked applied: a blank one (as Insert stores it) is removed
// and the rest processed; one with quantities stops the processing as a missing part does, with
// nothing of the order applied.
TEST_P(ProcessingTest, ALineWithoutAPartIsRemovedWhenBlankAndStopsProcessingWhenItHasQuantities) {
  struct Case {
    const char* why;
    double ordered, shipped;
    std::vector<std::string> said;
    std::vector<double> appliedAfter;
    PartRow partAfter;
  };
  const std::vector<Case> cases = {
      {"a blank line", 0, 0, {}, {1}, kDone2},
      {"shipped in full, no part",
       3,
       3,
       {"Process Order|Line 2 names no part of the parts list.  Stock not reduced.  Correct the line and press OK "
        "again."},
       {0, 0},
       {40, 0, 5, 5}},
  };
  for (const Case& c : cases) {
    setParts();
    ClerkAt a(*shop_);
    a.openOrders();
    a.startOrder(cust_);
    a.addLine(p_[2], "10");
    {
      engine::Session s(shop_->store());
      TCursor l(s, "PartsOrd");
      l.edit();
      l.insertRecord();
      l.setField("OrderNo", Value(a.orderNo()));
      l.setField("LineItem", Value(2));
      l.setField("Ordered", Value(c.ordered));
      l.setField("Shipped", Value(c.shipped));
      ASSERT_TRUE(l.postRecord());
      l.endEdit();
    }
    a.process();
    EXPECT_EQ(a.messages(), c.said) << c.why;
    EXPECT_EQ(applied(a.orderNo()), c.appliedAfter) << c.why;
    EXPECT_EQ(shop_->part(p_[2]), c.partAfter) << c.why;
  }
}

// A mark that is neither blank, 0 nor 1 (a hand edit, a damaged store) says nothing of the line's
// stock: processing stops there rather than take it a second time, or not at all, and applies
// nothing of the order.
TEST_P(ProcessingTest, ALineWithADamagedMarkStopsProcessingThere) {
  ClerkAt a(*shop_);
  a.openOrders();
  a.startOrder(cust_);
  a.addLine(p_[2], "10");
  {
    engine::Store raw(shop_->config(), oe::testing::unguardedCatalog());
    engine::Session s(raw);
    TCursor l(s, "PartsOrd");
    l.edit();
    l.insertRecord();
    for (const auto& [name, v] : std::vector<std::pair<const char*, Value>>{{"OrderNo", Value(a.orderNo())},
                                                                            {"LineItem", Value(2)},
                                                                            {"PartNo", Value(p_[3])},
                                                                            {"Ordered", Value(1)},
                                                                            {"Shipped", Value(1)},
                                                                            {"Applied", Value(2)}})
      l.setField(name, v);
    ASSERT_TRUE(l.postRecord());
    l.endEdit();
  }
  a.process();
  EXPECT_EQ(a.messages(),
            std::vector<std::string>{
                "Process Order|Line 2 of this order is marked Applied 2, which says neither that its stock "
                "was taken nor that it was not.  Processing stopped there; orderentry-admin check says how "
                "to mend it."});
  EXPECT_EQ(shop_->part(p_[2]), (PartRow{40, 0, 5, 5})) << "nor the line before it";
  EXPECT_EQ(shop_->part(p_[3]), kUntouched3);
  EXPECT_TRUE(shop_->orderField(a.orderNo(), "Processed").isBlank());
  EXPECT_EQ(shop_->commission(empId_), 100);
}

TEST_P(ProcessingTest, OverManyOrdersTheCommissionCreditedIsTheSumOfTheCommissionsShown) {
  shop_->setPart(p_[0], {100000, 0, 1, 1.63});
  shop_->setPart(p_[1], {100000, 0, 1, 12.50});
  shop_->setPart(p_[2], {100000, 0, 1, 1234.45});
  shop_->setRep(empId_, 0, 0.05);
  ClerkAt a(*shop_);
  a.openOrders();
  long shownCents = 0;  // what the clerk read on the form, order by order
  std::vector<double> orders;
  for (int i = 0; i < 30; ++i) {
    a.startOrder(cust_);
    a.addLine(p_[i % 3], std::to_string(1 + i % 9));
    if (i % 4 == 0) a.addLine(p_[(i + 1) % 3], std::to_string(1 + i % 5));
    const double shown = a.at("visbox.thisCommission").value().asNumber();
    shownCents += std::lround(shown * 100);
    orders.push_back(a.orderNo());
    a.process();
  }
  EXPECT_TRUE(a.messages().empty()) << a.messages().back();
  const double credited = shop_->commission(empId_);
  EXPECT_EQ(std::lround(credited * 100), shownCents);
  EXPECT_TRUE(engine::isWholeCents(credited)) << credited;
  for (double o : orders)
    for (const auto& l : shop_->lines(o))
      EXPECT_TRUE(engine::isWholeCents(l.total)) << o << "/" << l.lineItem << " " << l.total;
}

// What the clerk sees and what another clerk does, in the order it happened.
class EventLog {
 public:
  void add(const std::string& e) {
    std::lock_guard<std::mutex> g(m_);
    events_.push_back(e);
    cv_.notify_all();
  }
  // Waits (at most a minute, so a broken test still ends) until an event beginning with `prefix` is logged.
  void waitFor(const std::string& prefix) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait_for(g, std::chrono::seconds(60), [&] {
      return std::any_of(events_.begin(), events_.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    });
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> g(m_);
    return events_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

class LoggingDesk : public runtime::ScriptedDesk {
 public:
  explicit LoggingDesk(EventLog& log) : log_(log) {}
  void setMouseShape(runtime::MouseShape shape) override {
    if (shape == runtime::MouseWait) log_.add("wait pointer");
    ScriptedDesk::setMouseShape(shape);
  }
  void msgStop(const std::string& title, const std::string& text) override {
    log_.add("stop: " + text);
    ScriptedDesk::msgStop(title, text);
  }

 private:
  EventLog& log_;
};

TEST_P(ProcessingTest, APartHeldBrieflyElsewhereIsWaitedForAndOneHeldLongIsReportedAfterTheWait) {
  struct Case {
    const char* what;
    std::chrono::milliseconds hold;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"held 50 ms: waited for, no message", std::chrono::milliseconds(50), {"held", "wait pointer", "released"}},
      {"held 6 s: the message comes while it is still held",
       std::chrono::milliseconds(6000),
       {"held", "wait pointer", "stop: Couldn't lock Parts record for backorder.  Backorder not placed", "released"}},
  };
  for (const auto& k : cases) {
    setParts();
    auto a = clerkWithOrder();
    const double order = a->orderNo();
    a->orders().setEditing(false);  // every line stored and released; processed headless below
    EventLog log;
    std::thread other([&] {
      engine::Session s(shop_->store());
      TCursor held(s, "Parts");
      held.qlocate(Value(p_[1]));
      held.lockRecord();
      log.add("held");
      log.waitFor("wait pointer");
      std::this_thread::sleep_for(k.hold);
      // Held long, it is held until the clerk has been told; the test never leans on a clock.
      if (k.hold > engine::kLockPatience) log.waitFor("stop: ");
      held.unlockRecord();
      log.add("released");
    });
    log.waitFor("held");
    const auto start = std::chrono::steady_clock::now();
    engine::Session s(shop_->store());
    LoggingDesk desk(log);
    const ProcessOutcome outcome = processOrder(s, Value(order), desk);
    const auto waited = std::chrono::steady_clock::now() - start;
    other.join();
    EXPECT_EQ(log.events(), k.events) << k.what;
    if (k.hold > engine::kLockPatience) {
      EXPECT_EQ(outcome, ProcessOutcome::Stopped) << k.what;
      EXPECT_GE(waited, engine::kLockPatience) << k.what << ": never reported before the patience is over";
      EXPECT_EQ(shop_->part(p_[1]), (PartRow{10, 2, 3, 3})) << k.what;
    } else {
      EXPECT_EQ(outcome, ProcessOutcome::Processed) << k.what;
      EXPECT_EQ(shop_->part(p_[1]), kDone1) << k.what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, ProcessingTest, ::testing::ValuesIn(engine::testing::storeKinds()),
                         engine::testing::kindName);

// The commission of a sale: the rate applied to the order's total, then rounded to the cent (figures
// worked by hand). A rate is not money: it keeps all its digits.
TEST(SaleCommission, TheRateIsAppliedToTheTotalAndOnlyTheProductIsRounded) {
  const struct {
    double rate, total, commission;
  } cases[] = {
      {0.1, 100.00, 10.00},     {0.05, 1234.45, 61.72},  // 61.7225
      {0.045, 100.00, 4.50},                             // a rate of tenths of a percent
      {0.125, 19.99, 2.50},                              // 2.49875
      {0.075, 33.33, 2.50},                              // 2.49975
      {0.0333, 1000.00, 33.30}, {0.12, 0.04, 0.00},      // 0.0048
      {0.015, 0.70, 0.01},                               // 0.0105
      {0, 250.00, 0.00},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(saleCommission(c.rate, c.total), c.commission) << c.rate << " of " << c.total;
}

}  // namespace
}  // namespace oe::orders::testing
