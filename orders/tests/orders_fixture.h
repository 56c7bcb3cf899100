#pragma once
// The Order form's test bench: a real store with the sample data, and clerks that each have a
// desk, a runtime and a session on it, with the real form Orders and the real menu library
// and the real Parts browser registered, and a small starter form whose button calls newOrder
// through a form handle, as the Customer browser and the menu library do.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/store.h"
#include "engine/value.h"
#include "data/clerk.h"
#include "runtime/runtime.h"
#include "runtime/scripted_desk.h"
#include "store_fixture.h"

namespace oe::orders::testing {

using engine::testing::Kind;

struct PartRow {
  double onHand = 0, backOrd = 0, minOrd = 0, price = 0;
  bool operator==(const PartRow&) const = default;
};

// A stored order line: OrderNo, LineItem, PartNo, Ordered, Shipped, Price, Total, Applied.
struct LineRow {
  int lineItem = 0;
  std::string partNo;
  double ordered = 0, shipped = 0, price = 0, total = 0, applied = 0;
};

// A store of the given kind with the real tables and the sample data.
class Shop {
 public:
  explicit Shop(Kind kind);
  bool ok() const { return ts_.ok(); }
  const std::string& whyNot() const { return ts_.whyNot(); }
  engine::Store& store() { return ts_.store(); }
  const engine::StoreConfig& config() const { return ts_.config(); }

  // Reads and writes of the tests' own, in a session of their own.
  long counter();
  void setCounter(long next);
  PartRow part(const std::string& partNo);
  void setPart(const std::string& partNo, const PartRow& row);
  // The first `n` part numbers in key order.
  std::vector<std::string> partNos(int n);
  // A customer whose representative exists, with the representative's EmpID.
  std::string customerWithRep(std::string* empId = nullptr);
  // A customer other than `custId`.
  std::string anotherCustomer(const std::string& custId);
  double commission(const std::string& empId);
  void setRep(const std::string& empId, double commission, double rate);
  void setCustomerRep(const std::string& custId, const std::string& empId);
  bool orderExists(double orderNo);
  engine::Value orderField(double orderNo, const std::string& field);
  void addOrder(double orderNo);
  std::vector<LineRow> lines(double orderNo);

 private:
  engine::testing::TestStore ts_;
};

// One clerk at one application.
class ClerkAt {
 public:
  explicit ClerkAt(engine::Store& store);
  explicit ClerkAt(Shop& shop) : ClerkAt(shop.store()) {}
  runtime::Runtime& rt() { return rt_; }
  runtime::ScriptedDesk& desk() { return desk_; }
  data::Clerk& clerk() { return clerk_; }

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
  // Stop and information boxes shown so far, as "title|text" (questions are checked by the script).
  std::vector<std::string> boxes() const;

 private:
  data::Clerk clerk_;
  runtime::ScriptedDesk desk_;
  runtime::Runtime rt_;
  std::string custToStart_;
  runtime::FormObject* orders_ = nullptr;
};

// A suite over every store kind: the shop with the sample data and a customer who has a
// representative (cust_, whose representative is empId_).
class ShopTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    shop_ = std::make_unique<Shop>(GetParam());
    if (!shop_->ok()) GTEST_SKIP() << shop_->whyNot();
    cust_ = shop_->customerWithRep(&empId_);
    ASSERT_FALSE(cust_.empty());
  }
  std::unique_ptr<Shop> shop_;
  std::string cust_, empId_;
};

}  // namespace oe::orders::testing
