#pragma once
// The Order form's test bench, on the shared test support: the shop (tests/support/shop.h) with
// the sample data, and clerks (TestClerk) that each have the real form Orders, the real menu
// library and the real Parts browser, and a small starter form whose button calls newOrder through
// a form handle, as the Customer browser and the menu library do; with the Order form's own moves:
// lines, picks, the questions it asks, OK.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/store.h"
#include "runtime/runtime.h"
#include "schema/sample.h"
#include "shop.h"
#include "test_clerk.h"

namespace oe::orders::testing {

using oe::testing::Counter;
using oe::testing::Kind;
using oe::testing::LineRow;
using oe::testing::PartRow;
using oe::testing::Shop;

// The shop the Order form's suites work on: a few customers are enough, a short parts list.
inline constexpr schema::SampleSize kShopSize{40, 30};

// One clerk at one application, with the Order form.
class ClerkAt : public oe::testing::TestClerk {
 public:
  explicit ClerkAt(engine::Store& store);
  explicit ClerkAt(Shop& shop) : ClerkAt(shop.store()) {}

  // Opens the Order form by its form name, as the menu library does.
  runtime::FormObject& openOrders();
  // newOrder(cust) through a form handle, from a button of another form (failures show as boxes).
  void startOrder(const std::string& custId);
  // Types `text` into a field of the Order form and leaves it.
  void enter(const std::string& path, const std::string& text);
  // The clerk presses a key in a field of the Order form (e.g. Insert in PartsOrd.PartNo).
  void keyIn(const std::string& path, const std::string& key);
  // A new line with this part and quantity: Insert (or typing into the empty grid), then the fields.
  void addLine(const std::string& partNo, const std::string& ordered);
  // While the Order form next waits on the Parts browser, the clerk selects this part there and
  // presses OK (an empty part number: presses Cancel). The browser must be shown.
  void pickWhileWaiting(const std::string& partNo);
  // A click on an object of the Order form, as the pointer makes it.
  void click(const std::string& path);
  runtime::FormObject& orders() { return *orders_; }
  runtime::Object& at(const std::string& path) { return (*orders_)[path]; }
  double orderNo() { return at("visbox.Orders.OrderNo").value().asNumber(); }
  long lineCount();
  // Answers the backorder question for a stock of `stock` with `answer`.
  void expectBackorderQuestion(double stock, const std::string& answer);
  // Answers the question on leaving an unprocessed order with lines ("Yes", "No" or "Cancel").
  void expectLeaveQuestion(double orderNo, const std::string& answer);
  // Answers Take Order's offer of the customer's unprocessed order `orderNo` (entered today).
  void expectPendingOffer(const std::string& custId, double orderNo, const std::string& answer);
  // Presses OK, answering "Process this Order now?" with `answer`.
  void process(const std::string& answer = "Yes");

 private:
  std::string custToStart_;
  runtime::FormObject* orders_ = nullptr;
};

// A suite over every store kind: the shop with the sample data and a customer who has a
// representative (cust_, whose representative is empId_).
class ShopTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    shop_ = std::make_unique<Shop>(GetParam(), kShopSize);
    if (!shop_->ok()) GTEST_SKIP() << shop_->whyNot();
    cust_ = shop_->customerWithRep(&empId_);
    ASSERT_FALSE(cust_.empty());
  }
  std::unique_ptr<Shop> shop_;
  std::string cust_, empId_;
};

}  // namespace oe::orders::testing
