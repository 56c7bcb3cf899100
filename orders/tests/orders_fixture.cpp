/*
 * Lets tests work the Order form as clerks do and then check the tables behind it. The table
 * helpers open a short session of their own for every call, so they read what is stored, not what
 * a form is still holding. The clerk side drives the real forms through focus, keys and pointer
 * events on a scripted desk. Answers to questions are queued on that desk before the action that
 * raises them, and the boxes shown are collected for the test to compare. An order must be opened
 * or started before any helper that touches the form's fields.
 */
#include "orders_fixture.h"

#include "button/button.h"
#include "engine/tcursor.h"
#include "library/switchboard.h"
#include "orders/orders.h"
#include "parts/stockview.h"
#include "data/data_model.h"
#include "runtime/display_format.h"
#include "schema/sample.h"
#include "schema/tables.h"

namespace oe::orders::testing {

using engine::TCursor;
using engine::Value;
using runtime::FormObject;
using runtime::Object;

namespace {

// Starts an order as the other forms do: through a handle on the Order form.
class Starter : public runtime::FormModule {
 public:
  explicit Starter(std::string& cust) : cust_(cust) {}
  void build(FormObject& form) override {
    form.setTitle("Order Starter");
    auto& btnOrder = form.page(1).add<button::Button>("btnOrder", runtime::Rect{300, 300, 957, 594}, button::Face::TakeOrder);
    btnOrder.onPushButton([this] {
      runtime::Form orders;
      // An Order form already open is found by its title and reused; only when there is none is
      // one opened, by its form name.
      if (!orders.attach("Order Form")) orders.open("Orders");
      orders.call("visbox.Orders", "newOrder", {runtime::Value(cust_)});
      orders.bringToTop();
    });
  }

 private:
  std::string& cust_;
};

}  // namespace

Shop::Shop(Kind kind) : ts_(kind, schema::catalog()) {
  // A store kind that could not start is left unfilled, so that ShopTest can skip it through ok().
  if (ts_.ok()) schema::fillSample(ts_.store(), {40, 30});
}

long Shop::counter() {
  engine::Session s(store());
  TCursor c(s, "OrdNO");
  // There is no locate: the record the cursor stands on after opening holds the counter.
  return static_cast<long>(c.field(1).asNumber());
}

void Shop::setCounter(long next) {
  engine::Session s(store());
  TCursor c(s, "OrdNO");
  c.edit();
  c.setField(1, Value(static_cast<double>(next)));
  c.endEdit();
}

PartRow Shop::part(const std::string& partNo) {
  engine::Session s(store());
  TCursor c(s, "Parts");
  // A part that is not stored gives a row of zeros, which compares equal to a real part with
  // nothing in it.
  if (!c.qlocate(Value(partNo))) return {};
  return {c.field("OnHand").asNumber(), c.field("BackOrd").asNumber(), c.field("MinOrd").asNumber(),
          c.field("Price").asNumber()};
}

void Shop::setPart(const std::string& partNo, const PartRow& row) {
  engine::Session s(store());
  TCursor c(s, "Parts");
  // A fatal assertion leaves only this helper, so the test itself runs on unless it checks for the
  // failure.
  ASSERT_TRUE(c.qlocate(Value(partNo))) << partNo;
  c.edit();
  c.setField("OnHand", Value(row.onHand));
  c.setField("BackOrd", Value(row.backOrd));
  c.setField("MinOrd", Value(row.minOrd));
  c.setField("Price", Value(row.price));
  c.endEdit();
}

std::vector<std::string> Shop::partNos(int n) {
  engine::Session s(store());
  TCursor c(s, "Parts");
  std::vector<std::string> out;
  c.scan([&](TCursor& r) {
    out.push_back(r.field("PartNo").asString());
    // The part is added before the count is tested: for n = 2 the scan goes on at 1 and stops at
    // 2, and for n = 0 one part still comes back. A shorter table gives fewer than n.
    return static_cast<int>(out.size()) < n;
  });
  return out;
}

std::string Shop::customerWithRep(std::string* empId) {
  engine::Session s(store());
  TCursor c(s, "Customer");
  TCursor reps(s, "Salesrep");
  std::string found;
  c.scan([&](TCursor& r) {
    // Customers with no EmpID, or one that Salesrep lacks, are passed over; if nobody is left the
    // result is empty and empId stays untouched.
    if (r.field("EmpID").isBlank() || !reps.qlocate(r.field("EmpID"))) return true;
    found = r.field("CustID").asString();
    if (empId) *empId = r.field("EmpID").asString();
    return false;
  });
  return found;
}

std::string Shop::anotherCustomer(const std::string& custId) {
  engine::Session s(store());
  TCursor c(s, "Customer");
  std::string other;
  c.scan([&](TCursor& r) {
    if (r.field("CustID").asString() != custId) other = r.field("CustID").asString();
    return other.empty();
  });
  return other;
}

double Shop::commission(const std::string& empId) {
  engine::Session s(store());
  TCursor c(s, "Salesrep");
  // -1 marks a missing representative, since 0 is a possible commission.
  return c.qlocate(Value(empId)) ? c.field("Commission").asNumber() : -1;
}

void Shop::setRep(const std::string& empId, double commission, double rate) {
  engine::Session s(store());
  TCursor c(s, "Salesrep");
  ASSERT_TRUE(c.qlocate(Value(empId))) << empId;
  c.edit();
  c.setField("Commission", Value(commission));
  c.setField("CommRate", Value(rate));
  c.endEdit();
}

void Shop::setCustomerRep(const std::string& custId, const std::string& empId) {
  engine::Session s(store());
  TCursor c(s, "Customer");
  ASSERT_TRUE(c.qlocate(Value(custId))) << custId;
  c.edit();
  c.setField("EmpID", Value(empId));
  c.endEdit();
}

bool Shop::orderExists(double orderNo) {
  engine::Session s(store());
  TCursor c(s, "Orders");
  return c.qlocate(Value(orderNo));
}

Value Shop::orderField(double orderNo, const std::string& field) {
  engine::Session s(store());
  TCursor c(s, "Orders");
  return c.qlocate(Value(orderNo)) ? c.field(field) : Value();
}

void Shop::addOrder(double orderNo) {
  engine::Session s(store());
  TCursor c(s, "Orders");
  c.edit();
  c.insertRecord();
  c.setField("OrderNo", Value(orderNo));
  ASSERT_TRUE(c.postRecord());
  c.endEdit();
}

std::vector<LineRow> Shop::lines(double orderNo) {
  engine::Session s(store());
  TCursor c(s, "PartsOrd");
  // The same number as lower and upper bound keeps just this order's lines.
  c.setFilter(Value(orderNo), Value(orderNo));
  std::vector<LineRow> out;
  c.scan([&](TCursor& r) {
    out.push_back({static_cast<int>(r.field("LineItem").asNumber()), r.field("PartNo").asString(),
                   r.field("Ordered").asNumber(), r.field("Shipped").asNumber(), r.field("Price").asNumber(),
                   r.field("Total").asNumber(), r.field("Applied").asNumber()});
    return true;
  });
  return out;
}

// rt_ is built on desk_, so desk_ must stay declared before it in the class.
ClerkAt::ClerkAt(engine::Store& store) : clerk_(store), rt_(desk_) {
  clerk_.workAt(rt_);
  library::registerSwitchboard(rt_);
  registerOrders(rt_);
  parts::registerStockview(rt_);
  rt_.registerForm("OrderStarter", [this] { return std::make_unique<Starter>(custToStart_); });
}

FormObject& ClerkAt::openOrders() {
  orders_ = rt_.openForm("Orders");
  // Throws because a fatal assertion cannot be used in a function that returns a value;
  // clerkProcess turns the exception into exit code 20.
  if (!orders_) throw std::logic_error("the Order form did not open");
  return *orders_;
}

void ClerkAt::startOrder(const std::string& custId) {
  // Set before the button is pressed: the starter holds a reference to this string, so a starter
  // already open also sees the new customer.
  custToStart_ = custId;
  FormObject* starter = rt_.findByTitle("Order Starter");
  if (!starter) starter = rt_.openForm("OrderStarter");
  (*starter)["btnOrder"].pushButton();
  // The button may have opened the Order form itself, so the pointer is taken again.
  if (FormObject* f = rt_.findByTitle("Order Form")) orders_ = f;
}

void ClerkAt::enter(const std::string& path, const std::string& text) {
  rt_.focus(at(path));
  rt_.editText(at(path), text);
  // Moving the focus away is what leaves the field, so questions raised by the entry must be
  // scripted before this call.
  rt_.focus(at("visbox.ordTotal"));
}

void ClerkAt::keyIn(const std::string& path, const std::string& key) {
  rt_.focus(at(path));
  rt_.key(key);
}

void ClerkAt::addLine(const std::string& partNo, const std::string& ordered) {
  // The first line is typed straight into the empty grid; Insert is needed from the second on.
  if (lineCount() > 0) keyIn("PartsOrd.PartNo", "Insert");
  enter("PartsOrd.PartNo", partNo);
  enter("PartsOrd.Ordered", ordered);
}

void ClerkAt::pickWhileWaiting(const std::string& partNo) {
  // The part number is captured by copy because the callback runs after this call has returned.
  desk_.whileWaiting([this, partNo] {
    FormObject* browser = rt_.findByTitle("Parts Browser");
    if (!browser || !browser->shown()) throw std::logic_error("the Parts browser is not shown to pick in");
    if (partNo.empty()) return (*browser)["btnCancel"].pushButton();
    if (!data::DataModel::of(*browser)->table("PARTS").moveToKey({Value(partNo)}))
      throw std::logic_error("no part " + partNo + " in the Parts browser");
    (*browser)["btnOK"].pushButton();
  });
}

void ClerkAt::click(const std::string& path) {
  // The runtime gets only the form and a point, the object's centre: x 300 and width 900 give 750.
  const runtime::Rect r = at(path).absoluteRect();
  const runtime::Point p{r.x + r.width / 2, r.y + r.height / 2};
  rt_.mouseMove(*orders_, p, false);
  rt_.mouseDown(*orders_, p);
  rt_.mouseUp(*orders_, p);
}

long ClerkAt::lineCount() {
  // Counts the rows in the form's grid, whereas Shop::lines counts stored ones.
  return data::DataModel::of(*orders_)->frameView(at("PARTSORD"))->rowCount();
}

void ClerkAt::expectBackorderQuestion(double stock, const std::string& answer) {
  // The stock is the quantity before processing: entering orders takes nothing off it, so
  // clerkProcess expects 2 for every order.
  desk_.answer("Parts",
               "Quantity exceeds supply.  We have " + runtime::string(Value(stock)) + " units available.  Confirm backorder?",
               answer);
}

void ClerkAt::expectLeaveQuestion(double orderNo, const std::string& answer) {
  desk_.answer("Order Form", "Order " + runtime::string(Value(orderNo)) + " has not been processed. Process it now?",
               answer);
}

void ClerkAt::expectPendingOffer(const std::string& custId, double orderNo, const std::string& answer) {
  desk_.answer("Order Form",
               "Customer " + custId + " has an unprocessed order, " + runtime::string(Value(orderNo)) + " of " +
                   runtime::displayText(Value(runtime::today()), runtime::kFormatShortDate, rt_.regional()) +
                   ". Continue it?",
               answer);
}

void ClerkAt::process(const std::string& answer) {
  // Queued first, because the question comes up during the click. For an order already processed
  // the tests use click alone, as the form then shows a box instead of asking.
  desk_.answer("Process Order", "Process this Order now?", answer);
  click("visbox.btnDone");
}

std::vector<std::string> ClerkAt::boxes() const {
  std::vector<std::string> out;
  for (const auto& b : desk_.boxes())
    if (b.kind != runtime::ScriptedDesk::Box::Kind::Question) out.push_back(b.title + "|" + b.text);
  return out;
}

}  // namespace oe::orders::testing
