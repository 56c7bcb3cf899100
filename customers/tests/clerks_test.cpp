// Several clerks on one store, each with a session of its own, on every store kind this machine
// can start: the edit lock of a customer, the customer counter locked elsewhere, and New by two
// clerks.

#include <gtest/gtest.h>

#include <chrono>

#include "customers_fixture.h"
#include "engine/tcursor.h"
#include "runtime/failure.h"

namespace oe::customers::testing {
namespace {

using engine::TCursor;
using engine::Value;

// Runs once for each store kind of this machine. Both clerks of a test share one shop and one log,
// so what one clerk locks or stores is visible to the other.
class PatronviewClerksTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    shop_ = std::make_unique<Shop>(GetParam(), kShopSize);
    if (!shop_->ok()) GTEST_SKIP() << shop_->whyNot();
  }
  std::unique_ptr<Shop> shop_;
  StandInLog log_;
};

TEST_P(PatronviewClerksTest, SecondClerksChangeIsRefusedUntilTheFirstPressesDone) {
  ClerkAt a(*shop_, log_), b(*shop_, log_);
  for (ClerkAt* c : {&a, &b}) {
    c->openBrowser();
    c->search("smi");
    c->click("btnCustInfo");
    // Edit mode alone takes no lock: both clerks can be in it on the same customer. The record is
    // locked when a changed field is left.
    c->browser().setEditing(true);
  }
  const std::string cust = a.selected();
  // Both searches land on the same record; without this the refusal below would prove nothing.
  ASSERT_EQ(b.selected(), cust);
  a.enter(a.at("custBox.Title"), "Chief Buyer");
  ASSERT_TRUE(a.boxes().empty()) << a.boxes().back();

  b.enter(b.at("custBox.Title"), "Night Buyer");
  ASSERT_EQ(b.boxes().size(), 1u) << "the second clerk is told";
  EXPECT_NE(b.boxes()[0].find("locked"), std::string::npos) << b.boxes()[0];
  EXPECT_NE(b.at("custBox.Title").value().asString(), "Night Buyer");

  a.click("btnDone");
  EXPECT_EQ(shop_->customerField(cust, "Title"), "Chief Buyer");
  // The refusal box is still in the list; cleared, the check below sees just the second try.
  b.desk().clearBoxes();
  b.enter(b.at("custBox.Title"), "Night Buyer");
  EXPECT_TRUE(b.boxes().empty()) << b.boxes().back();
  b.click("btnDone");
  EXPECT_EQ(shop_->customerField(cust, "Title"), "Night Buyer");
}

TEST_P(PatronviewClerksTest, CounterLockedElsewhereForFiveSecondsStopsNewAndChangesNothing) {
  ClerkAt a(*shop_, log_);
  a.openBrowser();
  a.search("smi");
  const long next = shop_->counter(Counter::Customer);
  const auto ids = shop_->customerIds();
  const auto listed = a.listed();
  engine::Session other(shop_->store());
  // A cursor of a third session locks the counter's record directly, so no form is involved in
  // holding it.
  TCursor held(other, "CustNo");
  held.edit();
  ASSERT_TRUE(held.lockRecord());

  const auto start = std::chrono::steady_clock::now();
  a.click("btnAddCust");
  const auto waited = std::chrono::steady_clock::now() - start;
  // 50 attempts 100 ms apart take about 5000 ms; 4500 leaves room for coarse timing, and 15
  // seconds catches a wait that starts over.
  EXPECT_GE(waited, std::chrono::milliseconds(4500)) << "50 attempts 100 ms apart";
  EXPECT_LT(waited, std::chrono::seconds(15));
  EXPECT_EQ(a.boxes(), std::vector<std::string>{std::string(runtime::kFailureTitle) +
                                                "|Someone else has the Order # record locked for more than 5 "
                                                "seconds.  Network problem?"});
  held.unlockRecord();
  EXPECT_EQ(shop_->counter(Counter::Customer), next);
  EXPECT_EQ(shop_->customerIds(), ids);
  EXPECT_EQ(a.listed(), listed);
  EXPECT_EQ(a.browser().currentPage(), 1);
  EXPECT_EQ(a.at("lastName").value().asString(), "SMI");
}

TEST_P(PatronviewClerksTest, TwoClerksPressingNewGetConsecutiveNumbers) {
  ClerkAt a(*shop_, log_), b(*shop_, log_);
  a.openBrowser();
  b.openBrowser();
  a.search("smi");
  b.search("joh");
  const long next = shop_->counter(Counter::Customer);
  std::vector<std::string> made;
  for (int round = 0; round < 2; ++round)
    for (ClerkAt* c : {&a, &b}) {
      // New takes its letters from the search field, so the second round needs no new search
      // although the list then holds just the customer made before.
      c->browser().moveToPage(1);
      c->click("btnAddCust");
      ASSERT_TRUE(c->boxes().empty()) << c->boxes().back();
      made.push_back(c->selected());
      c->click("btnDone");
    }
  auto id = [](const char* letters, long n) {
    return letters + runtime::format(Value(static_cast<double>(n)), "w5,ez");
  };
  // With a counter at 151 the clerks take turns: SMI00151, JOH00152, SMI00153, JOH00154, and the
  // counter ends at 155.
  EXPECT_EQ(made,
            (std::vector<std::string>{id("SMI", next), id("JOH", next + 1), id("SMI", next + 2), id("JOH", next + 3)}));
  EXPECT_EQ(shop_->counter(Counter::Customer), next + 4);
}

TEST_P(PatronviewClerksTest, CustomerThatAnotherClerkEditsIsNotDeleted) {
  ClerkAt a(*shop_, log_), b(*shop_, log_);
  for (ClerkAt* c : {&a, &b}) {
    c->openBrowser();
    c->search("smi");
    c->select("SMI00041");
    c->browser().setEditing(true);
  }
  b.click("btnCustInfo");
  b.enter(b.at("custBox.Title"), "Night Buyer");
  ASSERT_TRUE(shop_->lockedByAClerk("SMI00041"));

  a.rt().focus(a.at("Customer.CustID"));
  // The answer is laid ready before the key press, because the question comes up while the key is
  // being handled.
  a.desk().answer("Delete", "Delete customer SMI00041 (Betty Smithers)?", "Yes");
  a.rt().key("Ctrl+Delete");
  // The first box is the question, the second the refusal: the lock stops the deletion after the
  // clerk has said Yes.
  ASSERT_EQ(a.boxes().size(), 2u);
  EXPECT_NE(a.boxes()[1].find("locked"), std::string::npos) << a.boxes()[1];
  EXPECT_EQ(shop_->customerField("SMI00041", "CustID"), "SMI00041");

  // The failed deletion must not disturb the editing clerk, whose change is still stored and whose
  // lock is then let go.
  b.click("btnDone");
  EXPECT_TRUE(b.boxes().empty()) << b.boxes().back();
  EXPECT_EQ(shop_->customerField("SMI00041", "Title"), "Night Buyer");
  EXPECT_FALSE(shop_->lockedByAClerk("SMI00041"));
}

INSTANTIATE_TEST_SUITE_P(Stores, PatronviewClerksTest, ::testing::ValuesIn(engine::testing::storeKinds()),
                         engine::testing::kindName);

}  // namespace
}  // namespace oe::customers::testing
