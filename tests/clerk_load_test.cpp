// Several headless clerks at once (orderentry-clerk processes) entering and processing orders on one
// store; afterwards the tables must agree with what was entered: every order processed once, every
// line applied once, each part's stock and backorder and each representative's commission exactly
// what the lines add up to.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/store.h"
#include "engine/tcursor.h"
#include "orders/processing.h"
#include "schema/sample.h"
#include "schema/tables.h"
#include "store_fixture.h"

namespace oe {
namespace {

using engine::TCursor;
using engine::Value;

struct Part {
  double onHand = 0, backOrd = 0, minOrd = 0;
};

class ClerkLoad : public ::testing::TestWithParam<engine::testing::Kind> {
 protected:
  void SetUp() override {
    ts_ = std::make_unique<engine::testing::TestStore>(GetParam(), schema::catalog());
    if (!ts_->ok()) GTEST_SKIP() << ts_->whyNot();
    schema::fillSample(ts_->store(), {});
  }
  std::map<std::string, Part> parts() {
    engine::Session s(ts_->store());
    std::map<std::string, Part> out;
    TCursor c(s, "Parts");
    c.scan([&](TCursor& r) {
      out[r.field("PartNo").asString()] = {r.field("OnHand").asNumber(), r.field("BackOrd").asNumber(),
                                           r.field("MinOrd").asNumber()};
      return true;
    });
    return out;
  }
  double commissions() {
    engine::Session s(ts_->store());
    double sum = 0;
    TCursor c(s, "Salesrep");
    c.scan([&](TCursor& r) {
      sum += r.field("Commission").asNumber();
      return true;
    });
    return sum;
  }
  std::unique_ptr<engine::testing::TestStore> ts_;
};

TEST_P(ClerkLoad, FourClerksAtOnceLeaveTablesThatAddUp) {
  constexpr int kClerks = 4, kOrdersEach = 8;
  const auto partsBefore = parts();
  const double commissionBefore = commissions();
  double firstOrder = 0;
  {
    engine::Session s(ts_->store());
    firstOrder = TCursor(s, "OrdNO").field(1).asNumber();
  }
  std::vector<pid_t> pids;
  for (int k = 0; k < kClerks; ++k) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string data = ts_->config().dataDir.string(), seed = std::to_string(k + 1),
                        orders = std::to_string(kOrdersEach);
      std::vector<const char*> argv = {OE_CLERK, "--data", data.c_str(), "--orders", orders.c_str(), "--seed", seed.c_str()};
      if (!ts_->config().server.empty()) {
        argv.push_back("--server");
        argv.push_back(ts_->config().server.c_str());
      }
      argv.push_back(nullptr);
      ::execv(OE_CLERK, const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a clerk did not finish its orders";
  }

  engine::Session s(ts_->store());
  std::map<std::string, double> rateOf;  // customer -> the representative's rate
  {
    TCursor c(s, "Customer"), r(s, "Salesrep");
    c.scan([&](TCursor& x) {
      rateOf[x.field("CustID").asString()] = r.qlocate(x.field("EmpID")) ? r.field("CommRate").asNumber() : 0;
      return true;
    });
  }
  TCursor orders(s, "Orders"), lines(s, "PartsOrd");
  orders.setFilter(Value(firstOrder), Value(firstOrder + 1e9));
  EXPECT_EQ(orders.nRecords(), kClerks * kOrdersEach) << "one order per order entered, every number distinct";
  std::map<std::string, Part> expected = partsBefore;
  double commission = 0;
  orders.scan([&](TCursor& o) {
    EXPECT_FALSE(o.field("Processed").isBlank()) << o.field("OrderNo").asString();
    double total = 0;
    lines.setFilter(o.field("OrderNo"), o.field("OrderNo"));
    lines.scan([&](TCursor& l) {
      EXPECT_EQ(l.field("Applied").asNumber(), 1) << o.field("OrderNo").asString();
      const double ordered = l.field("Ordered").asNumber(), shipped = l.field("Shipped").asNumber();
      Part& p = expected[l.field("PartNo").asString()];
      // Every line takes its shipped units off the stock; one not shipped in full also backorders.
      if (ordered > shipped) p.backOrd += std::max(p.minOrd, ordered - shipped);
      p.onHand -= shipped;
      total += l.field("Total").asNumber();
      return true;
    });
    commission += orders::saleCommission(rateOf[o.field("CustID").asString()], total);
    return true;
  });
  const auto after = parts();
  for (const auto& [no, p] : expected) {
    EXPECT_EQ(after.at(no).onHand, p.onHand) << no;
    EXPECT_EQ(after.at(no).backOrd, p.backOrd) << no;
  }
  // To the cent: each order's commission is credited as it was shown.
  EXPECT_EQ(std::lround((commissions() - commissionBefore) * 100), std::lround(commission * 100));
  EXPECT_EQ(TCursor(s, "OrdNO").field(1).asNumber(), firstOrder + kClerks * kOrdersEach);
}

INSTANTIATE_TEST_SUITE_P(Stores, ClerkLoad, ::testing::ValuesIn(engine::testing::storeKinds()), engine::testing::kindName);

}  // namespace
}  // namespace oe
