// Several headless clerks at once (orderentry-clerk processes) entering and processing orders on one
// store; afterwards the tables must agree with what was entered: every order processed once, every
// line applied once, each part's stock and backorder and each representative's commission exactly
// what the lines add up to. A clerk held in the middle of OK (frozen, or its link cut) holds up
// none of the others for long.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <string>
#include <thread>
#include <vector>

#include "admin_commands.h"
#include "clerk_runs.h"
#include "cut_link.h"
#include "engine/fault_point.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "schema/rules.h"
#include "shop_books.h"
#include "shop.h"

namespace oe {
namespace {

class ClerkLoad : public ::testing::TestWithParam<engine::testing::Kind> {
 protected:
  void SetUp() override {
    shop_ = std::make_unique<oe::testing::Shop>(GetParam());
    if (!shop_->ok()) GTEST_SKIP() << shop_->whyNot();
  }
  std::unique_ptr<oe::testing::Shop> shop_;
};

TEST_P(ClerkLoad, FourClerksAtOnceLeaveTablesThatAddUp) {
  constexpr int kClerks = 4, kOrdersEach = 8;
  const testing::Books before = testing::booksOf(shop_->store());
  std::vector<testing::ClerkRun> clerks;
  for (int k = 0; k < kClerks; ++k) clerks.push_back(testing::startClerk(shop_->config(), kOrdersEach, k + 1));
  for (testing::ClerkRun& c : clerks) {
    const int status = testing::waitFor(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a clerk did not finish its orders: " << c.output();
  }
  const testing::OrdersSeen seen = testing::expectBooksAddUp(shop_->store(), before);
  EXPECT_EQ(seen.processed, kClerks * kOrdersEach) << "one order per order entered, every number distinct";
  EXPECT_EQ(seen.pending, 0);
  engine::Session s(shop_->store());
  EXPECT_EQ(engine::TCursor(s, "OrdNO").field(1).asNumber(), before.nextOrder + kClerks * kOrdersEach);
  // Every rule of the store holds; stock oversold by orders entered at once is only a warning.
  for (const schema::Violation& v : schema::checkStore(s))
    EXPECT_EQ(v.rule->severity, schema::Severity::Warning) << v.text();
}

// A clerk killed anywhere in OK (named points, not timing: after the scan, after a line is applied,
// after every line, at the commit) leaves its order pending, never partly processed: the stock,
// the backorders and the commissions add up, and finish-orders has nothing to finish.
TEST_P(ClerkLoad, AClerkKilledAnywhereInOkLeavesItsOrderPendingNeverPartlyProcessed) {
  const engine::StoreConfig& config = shop_->config();
  for (const char* point : {"process-scanned", "process-line-applied", "process-lines-applied", "commit"}) {
    SCOPED_TRACE(point);
    const testing::Books before = testing::booksOf(shop_->store());
    testing::ClerkRun killed = testing::startClerk(config, 3, 7, {std::string("ORDERENTRY_FAULT_AT=") + point});
    const int status = testing::waitFor(killed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == engine::kFaultExitCode) << killed.output();
    const testing::OrdersSeen seen = testing::expectBooksAddUp(shop_->store(), before);
    EXPECT_EQ(seen.partly, 0);
    EXPECT_EQ(seen.processed, 0) << "killed in the first order's OK";
    std::ostringstream o, e;
    EXPECT_EQ(admin::finishOrders(config, {}, o, e), 0) << e.str();
    EXPECT_EQ(o.str(), "No partly processed orders.\n");
  }
}

// A store that holds an order partly processed by an earlier version (its first line applied, its
// stock taken; the rest, the commission and the mark not): check finds it, and finish-orders
// finishes it exactly once, also when it is itself killed before the commission and run again.
TEST_P(ClerkLoad, AnOrderLeftPartlyProcessedIsFoundAndFinishedOnce) {
  const engine::StoreConfig& config = shop_->config();
  const testing::Books before = testing::booksOf(shop_->store());
  testing::ClerkRun killed = testing::startClerk(config, 3, 7, {"ORDERENTRY_FAULT_AT=process-scanned"});
  int status = testing::waitFor(killed);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == engine::kFaultExitCode) << killed.output();
  {
    // What processing one line at a time left when it was cut off after the first line.
    engine::Session s(shop_->store());
    engine::Transaction tx(s);
    engine::TCursor line(s, "PartsOrd"), part(s, "Parts");
    line.edit();
    part.edit();
    ASSERT_TRUE(line.qlocate(engine::Value(before.nextOrder)));
    ASSERT_TRUE(part.qlocate(line.field("PartNo")));
    const double ordered = line.field("Ordered").asNumber(), shipped = line.field("Shipped").asNumber();
    if (ordered > shipped)
      part.setField("BackOrd", engine::Value(part.field("BackOrd").asNumber() +
                                             std::max(part.field("MinOrd").asNumber(), ordered - shipped)));
    part.setField("OnHand", engine::Value(part.field("OnHand").asNumber() - shipped));
    line.setField("Applied", engine::Value(1));
    line.endEdit();
    part.endEdit();
    tx.commit();
  }
  EXPECT_EQ(testing::expectBooksAddUp(shop_->store(), before, true).partly, 1);

  std::ostringstream out, err;
  EXPECT_EQ(admin::check(config, {}, out, err), 1);  // a finding: exit 1
  EXPECT_NE(err.str().find("is partly processed"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("the commission and the processed mark"), std::string::npos) << err.str();

  const pid_t finisher = ::fork();
  ASSERT_GE(finisher, 0);
  if (finisher == 0) {
    ::setenv("ORDERENTRY_FAULT_AT", "process-lines-applied", 1);
    std::ostringstream o, e;
    admin::finishOrders(config, {}, o, e);
    ::_exit(0);
  }
  ASSERT_EQ(::waitpid(finisher, &status, 0), finisher);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == engine::kFaultExitCode) << status;
  const testing::OrdersSeen mid = testing::expectBooksAddUp(shop_->store(), before, true);
  EXPECT_EQ(mid.partly, 1) << "killed before the commission: as partly processed as before";

  for (int run = 0; run < 2; ++run) {
    std::ostringstream o, e;
    EXPECT_EQ(admin::finishOrders(config, {}, o, e), 0) << e.str();
    if (run == 0)
      EXPECT_NE(o.str().find(": finished ("), std::string::npos) << o.str();
    else
      EXPECT_EQ(o.str(), "No partly processed orders.\n") << "a second run changes nothing";
  }
  std::ostringstream out2, err2;
  admin::check(config, {}, out2, err2);  // (this store has no zip-code files: check says so)
  EXPECT_EQ(err2.str().find("partly processed"), std::string::npos) << err2.str();
  const testing::OrdersSeen seen = testing::expectBooksAddUp(shop_->store(), before);
  EXPECT_EQ(seen.processed, 1);
  EXPECT_EQ(seen.partly, 0);
}

// Counts the orders processed since `from` every 100 ms for `window`: how many, and the longest
// stretch in which none was.
struct Meanwhile {
  long processed = 0;
  double longestStill = 0;  // seconds
};
Meanwhile countMeanwhile(engine::Store& store, double from, std::chrono::seconds window) {
  engine::Session s(store);
  const auto processedNow = [&] { return testing::processedSince(s, from); };
  using Clock = std::chrono::steady_clock;
  const long first = processedNow();
  long last = first;
  const auto start = Clock::now();
  auto lastSeen = start;
  Meanwhile m;
  for (auto now = start; now - start < window; now = Clock::now()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long n = processedNow();
    now = Clock::now();
    if (n > last) lastSeen = now;
    last = n;
    m.longestStill = std::max(m.longestStill, std::chrono::duration<double>(now - lastSeen).count());
  }
  m.processed = last - first;
  return m;
}

// A clerk held in the middle of OK, inside its transaction with the locks of its parts and its
// representative (a stop at a named point), frozen there or cut off (its link to the server gone),
// holds up none of the other clerks at work on the same few parts for more than the seconds the
// server gives an idle transaction: their processed orders, counted meanwhile, never stand still
// for long.
TEST(ClerksHeld, AClerkFrozenOrCutOffInOkHoldsUpNoneOfTheOthers) {
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut off" : "frozen");
    oe::testing::Shop shop(engine::testing::Kind::Postgres, {40, 6});  // six parts: every order meets the held ones
    if (!shop.ok()) GTEST_SKIP() << shop.whyNot();
    const testing::Books before = testing::booksOf(shop.store());
    std::vector<testing::ClerkRun> others;
    for (int k = 0; k < 4; ++k) others.push_back(testing::startClerk(shop.config(), 5000, k + 1));
    countMeanwhile(shop.store(), before.nextOrder, std::chrono::seconds(1));  // the others at work

    oe::testing::CutLink link(shop.config().server);
    ASSERT_TRUE(link.ok()) << link.whyNot();
    engine::StoreConfig through = shop.config();
    through.server = link.conninfo();
    testing::ClerkRun held = testing::startClerk(through, 1, 99, {"ORDERENTRY_FAULT_AT=process-lines-applied:stop"});
    int status = 0;
    ASSERT_EQ(::waitpid(held.pid, &status, WUNTRACED), held.pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << held.output();
    if (cut) {
      link.cut();
      ::kill(held.pid, SIGCONT);
    }
    const Meanwhile m = countMeanwhile(shop.store(), before.nextOrder, std::chrono::seconds(8));
    std::printf("%s: the other clerks processed %ld orders in 8 s, standing still at most %.1f s\n",
                cut ? "cut off" : "frozen", m.processed, m.longestStill);
    EXPECT_LT(m.longestStill, 5.0) << "the others were held up";
    EXPECT_GT(m.processed, 0);

    for (testing::ClerkRun* c : {&held}) ::kill(c->pid, SIGKILL);
    for (testing::ClerkRun& c : others) ::kill(c.pid, SIGKILL);
    testing::waitFor(held);
    for (testing::ClerkRun& c : others) testing::waitFor(c);
    const testing::OrdersSeen seen = testing::expectBooksAddUp(shop.store(), before);
    EXPECT_EQ(seen.partly, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, ClerkLoad, ::testing::ValuesIn(engine::testing::storeKinds()),
                         engine::testing::kindName);

}  // namespace
}  // namespace oe
