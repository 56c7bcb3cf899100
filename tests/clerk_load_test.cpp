// Several headless clerks at once (orderentry-clerk processes) entering and processing orders on one
// store; afterwards the tables must agree with what was entered: every order processed once, every
// line applied once, each part's stock and backorder and each representative's commission exactly
// what the lines add up to.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clerk_runs.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "schema/sample.h"
#include "schema/tables.h"
#include "shop_books.h"
#include "store_fixture.h"

namespace oe {
namespace {

class ClerkLoad : public ::testing::TestWithParam<engine::testing::Kind> {
 protected:
  void SetUp() override {
    ts_ = std::make_unique<engine::testing::TestStore>(GetParam(), schema::catalog());
    if (!ts_->ok()) GTEST_SKIP() << ts_->whyNot();
    schema::fillSample(ts_->store(), {});
  }
  std::unique_ptr<engine::testing::TestStore> ts_;
};

TEST_P(ClerkLoad, FourClerksAtOnceLeaveTablesThatAddUp) {
  constexpr int kClerks = 4, kOrdersEach = 8;
  const testing::Books before = testing::booksOf(ts_->store());
  std::vector<testing::ClerkRun> clerks;
  for (int k = 0; k < kClerks; ++k) clerks.push_back(testing::startClerk(ts_->config(), kOrdersEach, k + 1));
  for (testing::ClerkRun& c : clerks) {
    const int status = testing::waitFor(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a clerk did not finish its orders: " << c.output();
  }
  const testing::OrdersSeen seen = testing::expectBooksAddUp(ts_->store(), before);
  EXPECT_EQ(seen.processed, kClerks * kOrdersEach) << "one order per order entered, every number distinct";
  EXPECT_EQ(seen.pending, 0);
  engine::Session s(ts_->store());
  EXPECT_EQ(engine::TCursor(s, "OrdNO").field(1).asNumber(), before.nextOrder + kClerks * kOrdersEach);
}

INSTANTIATE_TEST_SUITE_P(Stores, ClerkLoad, ::testing::ValuesIn(engine::testing::storeKinds()), engine::testing::kindName);

}  // namespace
}  // namespace oe
