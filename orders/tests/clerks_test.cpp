// Several clerks on one store, on every store kind this machine can start: two forms on the same
// order, and two clerk processes entering and processing orders for the same parts and the same
// representative at the same time. Checked from the tables afterwards.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>

#include "engine/tcursor.h"
#include "orders/processing.h"
#include "orders_fixture.h"
#include "cut_link.h"
#include "data/data_model.h"
#include "runtime/scripted_desk.h"
#include "schema/tables.h"

namespace oe::orders::testing {
namespace {

using engine::TCursor;
using engine::Value;

// The two lines of every order here: 3 of p[0] (2 in stock: 1 backordered), 2 of p[1] (none in
// stock: both backordered).
void addTwoLines(ClerkAt& c, const std::vector<std::string>& p) {
  c.expectBackorderQuestion(2, "Yes");
  c.addLine(p[0], "3");
  c.expectBackorderQuestion(0, "Yes");
  c.addLine(p[1], "2");
}

class OrdersClerksTest : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    p_ = shop_->partNos(2);
    shop_->setPart(p_[0], {2, 0, 1, 10});
    shop_->setPart(p_[1], {0, 0, 1, 7});
    shop_->setRep(empId_, 100, 0.1);
  }
  std::vector<std::string> p_;

  // A second clerk process that processes `order` and stops itself at the named point `at` (not
  // timing): just after its scan of the lines, say. Its pid, or 0 when it did not stop there. It
  // ends with 0 when it processed the order, 10 + the outcome otherwise, 20 on a failure.
  // `server`: the connection string it works through, when not the shop's own.
  pid_t processStoppedAt(double order, const char* at, const std::string& server = {}) {
    const pid_t second = fork();
    if (second < 0) return 0;
    if (second == 0) {
      int code = 20;
      try {
        ::setenv("ORDERENTRY_FAULT_AT", (std::string(at) + ":stop").c_str(), 1);
        engine::StoreConfig config = shop_->config();
        if (!server.empty()) config.server = server;
        engine::Store store(config, schema::catalog());
        engine::Session session(store);
        runtime::ScriptedDesk desk;
        const ProcessOutcome o = processOrder(session, Value(order), desk);
        code = o == ProcessOutcome::Processed ? 0 : 10 + static_cast<int>(o);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "second clerk: %s\n", e.what());
      }
      _exit(code);
    }
    int status = 0;
    if (waitpid(second, &status, WUNTRACED) != second || !WIFSTOPPED(status)) {
      ADD_FAILURE() << "the second clerk did not stop at " << at << ": status " << status;
      return 0;
    }
    return second;
  }

  // Lets the second clerk go on; it must end with the order processed.
  static void goOnProcessing(pid_t second) {
    kill(second, SIGCONT);
    int status = 0;
    ASSERT_EQ(waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
};

TEST_P(OrdersClerksTest, SameOrderOnTwoFormsIsAppliedOnce) {
  ClerkAt a(*shop_), b(*shop_);
  a.openOrders();
  a.startOrder(cust_);
  addTwoLines(a, p_);
  const double order = a.orderNo();

  // The second clerk's form moves to the same order.
  b.openOrders();
  b.expectPendingOffer(cust_, order, "Yes");
  b.startOrder(cust_);
  ASSERT_EQ(b.orderNo(), order);

  // The second clerk presses OK while the first is still typing line 2: nothing of the order is
  // applied, line 2 not half-typed and line 1 not without it...
  b.process();
  EXPECT_EQ(b.messages(), std::vector<std::string>{"Process Order|Another clerk is changing line 2 of this order.  "
                                                   "Processing stopped there; press OK again when they are done."});
  EXPECT_EQ(shop_->part(p_[0]), (PartRow{2, 0, 1, 10}));
  EXPECT_EQ(shop_->lines(order)[0].applied, 0);

  // ...the first finishes the order, and the second's OK again finds it processed.
  a.process();
  EXPECT_TRUE(a.messages().empty()) << a.messages().back();
  b.desk().clearBoxes();
  b.click("visbox.btnDone");
  EXPECT_EQ(b.messages(), std::vector<std::string>{
                              "Process Order|This order has been processed already; it is not processed again."});

  EXPECT_EQ(shop_->part(p_[0]), (PartRow{0, 1, 1, 10}));
  EXPECT_EQ(shop_->part(p_[1]), (PartRow{0, 2, 1, 7}));
  EXPECT_DOUBLE_EQ(shop_->commission(empId_), 102.0);
}

// The second clerk's scan of the lines happens before the first clerk acts on the order (a stop
// at a named point, not timing). Whatever the first does meanwhile, every part changes once and
// the commission credits what the stock gave:
// - the first processes the order: the second reads each line again under its lock, finds it
//   applied, and applies and credits nothing again;
// - the first adds a line: the second applies the lines it scanned, and credits nothing for the
//   line it did not apply;
// - the first gives line 2 another part: the second backorders the part the line names when it is
//   read again under its lock, not the part its scan saw.
// - the first ships less on line 1: the second takes off the stock and credits what the line holds
//   under its lock, not what its scan saw.
TEST_P(OrdersClerksTest, WhatTheFirstClerkDoesAfterASecondClerksScanIsNeverAppliedOrCreditedTwice) {
  const std::string other = shop_->partNos(3)[2];
  const struct {
    const char* meanwhile;
    std::function<void(ClerkAt&)> act;
    bool partChanged = false;
    PartRow first{0, 1, 1, 10};  // p_[0] afterwards: 2 shipped off the stock once, 1 backordered once
    double commission = 102;     // 10 % of the $20.00 the scanned lines shipped
  } cases[] = {
      {"the first clerk processes the order",
       [](ClerkAt& a) {
         a.process();
         EXPECT_TRUE(a.messages().empty()) << a.messages().back();
       }},
      {"the first clerk adds a line",
       [this](ClerkAt& a) {
         a.addLine(p_[0], "1");  // 1 of the 2 still on hand: $10.00
         a.orders().setEditing(false);
         ASSERT_EQ(shop_->lines(a.orderNo()).size(), 3u);
         EXPECT_DOUBLE_EQ(shop_->lines(a.orderNo())[2].total, 10.0);
       }},
      {"the first clerk gives line 2 another part",
       [&other](ClerkAt& a) {
         a.expectBackorderQuestion(0, "Yes");
         a.enter("PartsOrd.PartNo", other);  // line 2 is the current line
         a.orders().setEditing(false);
       },
       true},
      {"the first clerk ships less on line 1",
       [this](ClerkAt& a) {
         auto& grid = data::DataModel::of(a.orders())->table("PartsOrd");
         ASSERT_TRUE(grid.moveToKey({Value(a.orderNo()), Value(1)}));
         a.enter("PartsOrd.Shipped", "1");  // $10.00
         a.orders().setEditing(false);
       },
       false,
       {1, 2, 1, 10},
       101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meanwhile);
    shop_->setPart(p_[0], {2, 0, 1, 10});
    shop_->setPart(p_[1], {0, 0, 1, 7});
    shop_->setPart(other, {0, 0, 1, 7});
    shop_->setRep(empId_, 100, 0.1);
    ClerkAt a(*shop_);
    a.openOrders();
    a.startOrder(cust_);
    addTwoLines(a, p_);
    a.orders().setEditing(false);  // stores the last line
    const double order = a.orderNo();

    const pid_t second = processStoppedAt(order, "process-scanned");
    ASSERT_GT(second, 0);
    a.orders().setEditing(true);
    c.act(a);
    goOnProcessing(second);

    EXPECT_EQ(shop_->part(p_[0]), c.first);
    EXPECT_EQ(shop_->part(c.partChanged ? other : p_[1]), (PartRow{0, 2, 1, 7})) << "2 backordered";
    EXPECT_EQ(shop_->part(c.partChanged ? p_[1] : other), (PartRow{0, 0, 1, 7})) << "untouched";
    EXPECT_DOUBLE_EQ(shop_->commission(empId_), c.commission);
  }
}

// A clerk frozen in the middle of OK holds up no other clerk: the other clerk's orders on the same
// parts and representative are all processed meanwhile. On the server it is frozen inside its
// transaction, holding the locks of the parts and the representative (a stop at a named point):
// the server ends the idle transaction with its locks, and the frozen clerk's order, when it goes
// on, is left pending with nothing of it applied. On the embedded store a frozen writer keeps the
// store's one writer lock, so it is frozen between its scan and its transaction, where it holds
// nothing, and processes its order when it goes on.
TEST_P(OrdersClerksTest, AClerkFrozenInOkHoldsUpNoOtherClerk) {
  const bool server = GetParam() == engine::testing::Kind::Postgres;
  constexpr int kMine = 3;
  ClerkAt a(*shop_);
  a.desk().answerAlways("Order Form", "No");
  a.openOrders();
  std::vector<double> orders;
  for (int i = 0; i <= kMine; ++i) {
    a.startOrder(cust_);
    addTwoLines(a, p_);
    orders.push_back(a.orderNo());
  }
  a.orders().setEditing(false);  // stores the last line

  const pid_t frozen = processStoppedAt(orders[0], server ? "process-lines-applied" : "process-scanned");
  ASSERT_GT(frozen, 0);
  engine::Session me(shop_->store());
  runtime::ScriptedDesk desk;
  int processed = 0;
  for (int i = 1; i <= kMine; ++i)
    if (processOrder(me, Value(orders[i]), desk) == ProcessOutcome::Processed) ++processed;
  EXPECT_EQ(processed, kMine) << "while the other clerk was frozen";
  EXPECT_TRUE(desk.boxes().empty()) << desk.boxes().back().text;

  kill(frozen, SIGCONT);
  int status = 0;
  ASSERT_EQ(waitpid(frozen, &status, 0), frozen);
  // On the server its commit fails (20); on the embedded store it processes its order (0).
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (server ? 20 : 0)) << "status " << status;
  EXPECT_EQ(shop_->orderField(orders[0], "Processed").isBlank(), server);
  for (const auto& l : shop_->lines(orders[0])) EXPECT_EQ(l.applied, server ? 0 : 1) << l.lineItem;
  const double done = server ? kMine : kMine + 1;
  EXPECT_EQ(shop_->part(p_[0]), (PartRow{2 - 2.0 * done, 1.0 * done, 1, 10}));
  EXPECT_EQ(shop_->part(p_[1]), (PartRow{0, 2.0 * done, 1, 7}));
  EXPECT_NEAR(shop_->commission(empId_), 100 + 2.0 * done, 1e-9);
}

// A clerk whose link to the server is cut in the middle of OK, where it holds the locks of the
// parts and the representative inside its transaction, holds up no other clerk for long: the
// other clerk's orders on the same parts and representative are all processed meanwhile, none
// waiting more than the seconds the server gives an idle transaction. The cut-off clerk's order is
// left pending with nothing of it applied.
class OrdersCutOffTest : public OrdersClerksTest {
 protected:
  struct Cut {
    const char* where;
    const char* at;       // the fault point the clerk stops at before its link is cut
    bool inside = false;  // cut while the next round trip is on its way, else at once
  };
  void cutOffInOk(const Cut& c) {
    SCOPED_TRACE(c.where);
    constexpr int kMine = 3;
    shop_->setPart(p_[0], {2, 0, 1, 10});
    shop_->setPart(p_[1], {0, 0, 1, 7});
    shop_->setRep(empId_, 100, 0.1);
    std::vector<double> orders;
    {
      ClerkAt a(*shop_);
      a.desk().answerAlways("Order Form", "No");
      a.openOrders();
      for (int i = 0; i <= kMine; ++i) {
        a.startOrder(cust_);
        addTwoLines(a, p_);
        orders.push_back(a.orderNo());
      }
      a.orders().setEditing(false);  // stores the last line
    }
    oe::testing::CutLink link(shop_->config().server);
    ASSERT_TRUE(link.ok()) << link.whyNot();
    const pid_t cutOff = processStoppedAt(orders[0], c.at, link.conninfo());
    ASSERT_GT(cutOff, 0);
    if (c.inside)
      link.cutInsideNextRoundTrip();
    else
      link.cut();
    kill(cutOff, SIGCONT);

    engine::Session me(shop_->store());
    runtime::ScriptedDesk desk;
    int processed = 0;
    std::chrono::duration<double> longest{0};
    for (int i = 1; i <= kMine; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (processOrder(me, Value(orders[i]), desk) == ProcessOutcome::Processed) ++processed;
      longest = std::max<std::chrono::duration<double>>(longest, std::chrono::steady_clock::now() - start);
    }
    EXPECT_EQ(link.connectionsCut(), 1);
    EXPECT_EQ(processed, kMine) << "while the other clerk was cut off";
    EXPECT_TRUE(desk.boxes().empty()) << desk.boxes().back().text;
    std::printf("cut off %s: the other clerk's longest OK took %.2f s\n", c.where, longest.count());

    // The cut-off clerk waits for an answer that never comes: ended as its machine would be.
    kill(cutOff, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(cutOff, &status, 0), cutOff);
    EXPECT_TRUE(shop_->orderField(orders[0], "Processed").isBlank());
    for (const auto& l : shop_->lines(orders[0])) EXPECT_EQ(l.applied, 0) << l.lineItem;
    EXPECT_EQ(shop_->part(p_[0]), (PartRow{2 - 2.0 * kMine, 1.0 * kMine, 1, 10}));
    EXPECT_EQ(shop_->part(p_[1]), (PartRow{0, 2.0 * kMine, 1, 7}));
    EXPECT_NEAR(shop_->commission(empId_), 100 + 2.0 * kMine, 1e-9);
  }
};

// Cut between its two round trips, or while one is on its way (the server gets all of it but its
// last byte): the server ends the idle transaction, and its locks with it, or never starts what
// it did not get whole.
TEST_P(OrdersCutOffTest, AClerkCutOffInOkHoldsUpNoOtherClerk) {
  if (GetParam() != Kind::Postgres) GTEST_SKIP() << "a link to the server";
  for (const Cut& c : {Cut{"between its round trips", "process-lines-applied"},
                       Cut{"inside the round trip of its locks", "process-scanned", true},
                       Cut{"inside the round trip of its writes", "process-lines-applied", true}})
    cutOffInOk(c);
}

INSTANTIATE_TEST_SUITE_P(Stores, OrdersCutOffTest, ::testing::ValuesIn(engine::testing::storeKinds()),
                         engine::testing::kindName);

// One clerk process: enters `orders` orders of two lines (3 of p0, 2 of them shipped from its stock
// of 2 and 1 backordered; 2 of p1, which has none, all backordered), says so on `ready` and waits for a byte on `go`,
// then processes them one after another, so that both clerks process at the same time. A refused counter or a lock held
// by the other clerk is met by pressing again, as a clerk would. Writes the order numbers it got to `ready`, one a
// line. Never returns.
[[noreturn]] void clerkProcess(const engine::StoreConfig& config, const std::string& cust,
                               const std::vector<std::string>& p, int orders, int ready, int go) {
  int code = 0;
  try {
    engine::Store store(config, schema::catalog());
    ClerkAt c(store);
    // Each order is left unprocessed for the next, and the customer's orders (this clerk's and the
    // other's) are offered: all stay pending until processed below.
    c.desk().answerAlways("Order Form", "No");
    c.openOrders();
    std::vector<double> numbers;
    int counterRetries = 0, lockRetries = 0;
    for (int i = 0; i < orders && code == 0; ++i) {
      bool started = false;
      for (int t = 0; t < 200 && !started && code == 0; ++t) {
        c.desk().clearBoxes();
        c.startOrder(cust);
        started = c.messages().empty();
        if (!started) ++counterRetries;
        if (!started && c.messages().back() != "Error|Sorry, could not get an order #") code = 10;
      }
      addTwoLines(c, p);
      if (!started || !c.messages().empty()) code = code ? code : 11;
      numbers.push_back(c.orderNo());
    }
    c.orders().setEditing(false);  // stores the last line
    char byte = 'r';
    if (write(ready, &byte, 1) != 1 || read(go, &byte, 1) != 1) code = code ? code : 14;
    auto& header = data::DataModel::of(c.orders())->table("Orders");
    for (double n : numbers) {
      c.orders().setEditing(true);
      if (!header.moveToKey({Value(n)})) code = code ? code : 15;
      bool processed = false;
      for (int t = 0; t < 500 && !processed && code == 0; ++t) {
        c.desk().clearBoxes();
        c.process();
        processed = c.messages().empty();
        if (!processed) ++lockRetries;
        if (!processed && c.messages().back().rfind("Network problem|", 0) != 0) code = 12;
      }
      if (!processed) code = code ? code : 13;
      if (code) std::fprintf(stderr, "clerk: %s\n", c.messages().empty() ? "" : c.messages().back().c_str());
    }
    // How often the lock attempts gave up against the other clerk.
    std::fprintf(stderr, "clerk %d: %zu orders, counter refused %d times, part or representative lock %d times\n",
                 static_cast<int>(getpid()), numbers.size(), counterRetries, lockRetries);
    std::ostringstream text;
    for (double n : numbers) text << static_cast<long>(n) << "\n";
    const std::string out = text.str();
    if (write(ready, out.data(), out.size()) != static_cast<ssize_t>(out.size())) code = code ? code : 14;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "clerk: %s\n", e.what());
    code = 20;
  }
  _exit(code);  // the parent's fixtures are not the child's to tear down
}

TEST_P(OrdersClerksTest, TwoClerkProcessesAtOnceEndWithExactStockBackordersAndCommission) {
  constexpr int kOrdersEach = 15;
  const long first = shop_->counter(Counter::Order);
  int ready[2][2], go[2][2];
  pid_t pids[2];
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(pipe(ready[k]), 0);
    ASSERT_EQ(pipe(go[k]), 0);
    pids[k] = fork();
    ASSERT_GE(pids[k], 0);
    if (pids[k] == 0) {
      close(ready[k][0]);
      close(go[k][1]);
      clerkProcess(shop_->config(), cust_, p_, kOrdersEach, ready[k][1], go[k][0]);
    }
    close(ready[k][1]);
    close(go[k][0]);
  }
  // Both have entered their orders: now both process.
  for (int k = 0; k < 2; ++k) {
    char byte = 0;
    EXPECT_EQ(read(ready[k][0], &byte, 1), 1);
  }
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(write(go[k][1], "g", 1), 1);
    close(go[k][1]);
  }
  std::vector<long> got;
  for (int k = 0; k < 2; ++k) {
    int status = 0;
    ASSERT_EQ(waitpid(pids[k], &status, 0), pids[k]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "clerk " << k << " status " << status;
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(ready[k][0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(ready[k][0]);
    std::istringstream in(text);
    for (long n; in >> n;) got.push_back(n);
  }

  // Distinct numbers, handed out back to back.
  constexpr int kOrders = 2 * kOrdersEach;
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kOrders));
  EXPECT_EQ(std::set<long>(got.begin(), got.end()).size(), got.size()) << "no number handed out twice";
  EXPECT_EQ(shop_->counter(Counter::Order), first + kOrders);
  // Every order processed once: 3 shipped of p0 and 2 backordered of p1 per order, and a
  // commission of 0.1 * 30 per order.
  // Every order took its 2 shipped units off p0 (the stock falls below zero, as processing does not
  // read it again) and backordered max(MinOrd, 1) of p0 and 2 of p1; 2 shipped at 10, rate 0.1.
  EXPECT_EQ(shop_->part(p_[0]), (PartRow{2 - 2.0 * kOrders, 1.0 * kOrders, 1, 10}));
  EXPECT_EQ(shop_->part(p_[1]), (PartRow{0, 2.0 * kOrders, 1, 7}));
  EXPECT_NEAR(shop_->commission(empId_), 100 + 2.0 * kOrders, 1e-9);
  for (long n : got) {
    EXPECT_FALSE(shop_->orderField(static_cast<double>(n), "Processed").isBlank()) << n;
    for (const auto& l : shop_->lines(static_cast<double>(n))) EXPECT_EQ(l.applied, 1) << n << "/" << l.lineItem;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, OrdersClerksTest, ::testing::ValuesIn(engine::testing::storeKinds()),
                         engine::testing::kindName);

}  // namespace
}  // namespace oe::orders::testing
