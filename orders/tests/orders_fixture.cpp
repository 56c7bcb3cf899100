/*
 * Drives the real Order form for the suites by scripting a clerk. Answers and picks are queued on
 * the desk first, then a key, a click or typed text makes the form ask for them. Orders start from
 * a button on a helper form, which reads the customer from a string owned by the clerk. The field
 * moves go through orders_, so a form must be opened or started before them.
 */
#include "orders_fixture.h"

#include "button/button.h"
#include "engine/tcursor.h"
#include "library/switchboard.h"
#include "orders/orders.h"
#include "parts/stockview.h"
#include "data/data_model.h"
#include "runtime/display_format.h"

namespace oe::orders::testing {

using engine::Value;
using runtime::FormObject;

namespace {

// Starts an order as the other forms do: through a handle on the Order form.
class Starter : public runtime::FormModule {
 public:
  explicit Starter(std::string& cust) : cust_(cust) {}
  void build(FormObject& form) override {
    form.setTitle("Order Starter");
    auto& btnOrder =
        form.page(1).add<button::Button>("btnOrder", runtime::Rect{300, 300, 957, 594}, button::Face::TakeOrder);
    btnOrder.onPushButton([this] {
      runtime::Form orders;
      // Attaching goes by the window title and opening by the form name, so a form already open is
      // reused.
      if (!orders.attach("Order Form")) orders.open("Orders");
      orders.call("visbox.Orders", "newOrder", {runtime::Value(cust_)});
      orders.bringToTop();
    });
  }

 private:
  // Refers to the clerk's custToStart_, so one open starter form serves later customers too.
  std::string& cust_;
};

}  // namespace

ClerkAt::ClerkAt(engine::Store& store)
    : TestClerk(store, {library::registerSwitchboard, registerOrders, parts::registerStockview}) {
  rt().registerForm("OrderStarter", [this] { return std::make_unique<Starter>(custToStart_); });
}

FormObject& ClerkAt::openOrders() {
  orders_ = &open("Orders");
  return *orders_;
}

void ClerkAt::startOrder(const std::string& custId) {
  // Set before the press, because the button reads it only when pushed.
  custToStart_ = custId;
  FormObject* starter = rt().findByTitle("Order Starter");
  if (!starter) starter = rt().openForm("OrderStarter");
  (*starter)["btnOrder"].pushButton();
  // The button may have opened a new form, so the pointer is taken afresh.
  if (FormObject* f = rt().findByTitle("Order Form")) orders_ = f;
}

void ClerkAt::enter(const std::string& path, const std::string& text) {
  TestClerk::enter(at(path), text, at("visbox.ordTotal"));
}

void ClerkAt::keyIn(const std::string& path, const std::string& key) {
  rt().focus(at(path));
  rt().key(key);
}

void ClerkAt::addLine(const std::string& partNo, const std::string& ordered) {
  // Typing into an empty grid makes its first line; with lines present, typing without Insert
  // would overwrite the current one.
  if (lineCount() > 0) keyIn("PartsOrd.PartNo", "Insert");
  // The part goes first because the form does not take a quantity on a line without one.
  enter("PartsOrd.PartNo", partNo);
  enter("PartsOrd.Ordered", ordered);
}

void ClerkAt::pickWhileWaiting(const std::string& partNo) {
  // The step runs after this method has returned, so partNo is captured by copy. Call this before
  // the click that opens the browser.
  desk().whileWaiting([this, partNo] {
    FormObject* browser = rt().findByTitle("Parts Browser");
    if (!browser || !browser->shown()) throw std::logic_error("the Parts browser is not shown to pick in");
    if (partNo.empty()) return (*browser)["btnCancel"].pushButton();
    if (!data::DataModel::of(*browser)->table("PARTS").moveToKey({Value(partNo)}))
      throw std::logic_error("no part " + partNo + " in the Parts browser");
    (*browser)["btnOK"].pushButton();
  });
}

void ClerkAt::click(const std::string& path) { TestClerk::click(*orders_, path); }

long ClerkAt::lineCount() { return data::DataModel::of(*orders_)->frameView(at("PARTSORD"))->rowCount(); }

// The stock is worded as given; for a part below zero pass 0, since the form counts that as none.
void ClerkAt::expectBackorderQuestion(double stock, const std::string& answer) {
  desk().answer(
      "Parts",
      "Quantity exceeds supply.  We have " + runtime::string(Value(stock)) + " units available.  Confirm backorder?",
      answer);
}

void ClerkAt::expectLeaveQuestion(double orderNo, const std::string& answer) {
  desk().answer("Order Form", "Order " + runtime::string(Value(orderNo)) + " has not been processed. Process it now?",
                answer);
}

void ClerkAt::expectPendingOffer(const std::string& custId, double orderNo, const std::string& answer) {
  desk().answer("Order Form",
                "Customer " + custId + " has an unprocessed order, " + runtime::string(Value(orderNo)) + " of " +
                    runtime::displayText(Value(runtime::today()), runtime::kFormatShortDate, rt().regional()) +
                    ". Continue it?",
                answer);
}

void ClerkAt::process(const std::string& answer) {
  // Queued before the click, since the question comes up while the click is handled.
  desk().answer("Process Order", "Process this Order now?", answer);
  click("visbox.btnDone");
}

}  // namespace oe::orders::testing
