/*
 * Builds a store with sample data and works the Customer browser on it as a clerk would, through
 * focus changes, typed text, pointer events and row moves. The store helpers each open a session
 * of their own, so they see the store from outside the clerk's session. A clerk joins a session, a
 * scripted desk and a runtime, registers the forms, and must open the browser before calling a
 * helper that reads or clicks it. The writers report a refused record as a GoogleTest failure,
 * while the clerk's helpers throw std::logic_error when the browser does not open or a customer is
 * not listed.
 */
#include "customers_fixture.h"

#include <algorithm>
#include <filesystem>

#include "button/button.h"
#include "customers/patronview.h"
#include "desktop/frontdesk.h"
#include "engine/tcursor.h"
#include "library/switchboard.h"
#include "data/data_model.h"
#include "schema/sample.h"
#include "schema/tables.h"

namespace oe::customers::testing {

namespace fs = std::filesystem;
using engine::TCursor;
using engine::Value;
using runtime::FormObject;
using runtime::Object;

namespace {

// "Order Form": newOrder on visbox.Orders records the customer and whether another clerk could
// lock the customer's record at that moment.
class StandInOrders : public runtime::FormModule {
 public:
  StandInOrders(engine::Store& store, OrderLog& log) : store_(store), log_(log) {}
  void build(FormObject& form) override {
    form.setTitle("Order Form");
    Object& visbox = form.page(1).box("visbox", {0, 0, 8000, 5000});
    Object& header = visbox.box("Orders", {0, 0, 8000, 1200});
    // The handler keeps a pointer to this module, so the module has to live as long as newOrder
    // can be called.
    header.method("newOrder", [this](const std::vector<runtime::Value>& args) {
      const std::string cust = args.at(0).asString();
      engine::Session other(store_);
      TCursor c(other, "Customer");
      // A customer that is not found counts as not free, just like one whose record is locked. The
      // lock is given back at once, so the probe itself holds nothing up.
      bool free = c.qlocate(Value(cust)) && c.lockRecord();
      if (free) c.unlockRecord();
      log_.calls.push_back({cust, free});
      return runtime::Value();
    });
  }

 private:
  engine::Store& store_;
  OrderLog& log_;
};

// "Parts Browser": its OK button hides it, as after handing a part to a waiting form.
class StandInParts : public runtime::FormModule {
 public:
  void build(FormObject& form) override {
    form.setTitle("Parts Browser");
    auto& btnOK = form.page(1).add<button::Button>("btnOK", runtime::Rect{300, 1500, 957, 594}, button::Face::Ok);
    btnOK.onPushButton([&form] { form.hide(); });
  }
};

}  // namespace

Shop::Shop(Kind kind) : ts_(kind, schema::catalog()) {
  // When the store could not be set up, neither the zip-code files nor the sample data are put in;
  // tests ask ok() before they go on.
  if (!ts_.ok()) return;
  for (const char* f : {"Zipcodes.dbf", "Zipcodes.mdx"})
    fs::copy_file(fs::path(OE_DATA_DIR) / f, ts_.config().dataDir / f, fs::copy_options::overwrite_existing);
  schema::fillSample(ts_.store(), {150, 30});
}

long Shop::counter() {
  engine::Session s(store());
  TCursor c(s, "CustNo");
  // No record is looked up: the counter is field 1 of the record a new cursor stands on.
  return static_cast<long>(c.field(1).asNumber());
}

void Shop::setCounter(long next) {
  engine::Session s(store());
  TCursor c(s, "CustNo");
  c.edit();
  c.setField(1, Value(static_cast<double>(next)));
  c.endEdit();
}

std::vector<std::string> Shop::customerIds() {
  engine::Session s(store());
  TCursor c(s, "Customer");
  std::vector<std::string> ids;
  c.scan([&](TCursor& r) {
    ids.push_back(r.field("CustID").asString());
    return true;
  });
  return ids;
}

std::string Shop::customerField(const std::string& custId, const std::string& field) {
  engine::Session s(store());
  TCursor c(s, "Customer");
  // A blank field of an existing customer gives the same result as a missing customer. A test that
  // must tell them apart reads CustID itself.
  return c.qlocate(Value(custId)) ? c.field(field).asString() : std::string();
}

void Shop::addCustomer(const std::string& custId, const std::string& lastName) {
  engine::Session s(store());
  TCursor c(s, "Customer");
  c.edit();
  c.insertRecord();
  c.setField("CustID", Value(custId));
  c.setField("LName", Value(lastName));
  // A failed ASSERT_TRUE leaves only this function, which must return void for that; the calling
  // test runs on with the failure recorded.
  ASSERT_TRUE(c.postRecord()) << custId;
  c.endEdit();
}

bool Shop::lockedByAClerk(const std::string& custId) {
  engine::Session s(store());
  TCursor c(s, "Customer");
  // A missing customer gives false too, so false proves a free record only when the customer is
  // known to exist.
  if (!c.qlocate(Value(custId))) return false;
  const bool free = c.lockRecord();
  if (free) c.unlockRecord();
  return !free;
}

long Shop::ordersOf(const std::string& custId) {
  engine::Session s(store());
  TCursor c(s, "Orders");
  long n = 0;
  c.scan([&](const TCursor& r) { return r.field("CustID").asString() == custId; }, [&](TCursor&) {
    ++n;
    return true;
  });
  return n;
}

void Shop::addOrder(long orderNo, const std::string& custId) {
  engine::Session s(store());
  TCursor c(s, "Orders");
  c.edit();
  c.insertRecord();
  c.setField("OrderNo", Value(static_cast<double>(orderNo)));
  c.setField("CustID", Value(custId));
  c.setField("Processed", Value(engine::Date::today()));
  ASSERT_TRUE(c.postRecord()) << orderNo;
  c.endEdit();
}

// The factory for the Order form holds shop and log by reference, so both must outlive the clerk.
ClerkAt::ClerkAt(Shop& shop, OrderLog& log) : clerk_(shop.store()), rt_(desk_) {
  clerk_.workAt(rt_);
  library::registerSwitchboard(rt_);
  desktop::registerFrontdesk(rt_);
  registerPatronview(rt_);
  rt_.registerForm("Orders", [&shop, &log] { return std::make_unique<StandInOrders>(shop.store(), log); });
  rt_.registerForm("Stockview", [] { return std::make_unique<StandInParts>(); });
}

FormObject& ClerkAt::openBrowser() {
  browser_ = rt_.openForm("Patronview");
  if (!browser_) throw std::logic_error("the Customer browser did not open: " + (boxes().empty() ? "" : boxes().back()));
  return *browser_;
}

void ClerkAt::enter(Object& field, const std::string& text) {
  rt_.focus(field);
  rt_.editText(field, text);
  // Moving the focus away makes the form take the text; until then it is only being edited.
  rt_.focus(at("Customer"));
}

void ClerkAt::search(const std::string& text) {
  rt_.focus(at("lastName"));
  rt_.editText(at("lastName"), text);
  rt_.focus(at("Customer"));
}

std::vector<std::string> ClerkAt::listed() {
  data::FrameView* view = data::DataModel::of(*browser_)->frameView(at("Customer"));
  std::vector<std::string> ids;
  // The identifier is the frame's first column. The 100000 is a cap on the rows read, so a longer
  // list would come back cut short.
  for (const auto& row : view->rows(0, 100000)) ids.push_back(row.at(0));
  return ids;
}

std::string ClerkAt::selected() { return at("Customer.CustID").value().asString(); }

void ClerkAt::select(const std::string& custId) {
  const std::vector<std::string> ids = listed();
  const auto it = std::find(ids.begin(), ids.end(), custId);
  if (it == ids.end()) throw std::logic_error(custId + " is not listed");
  // Rows count from 0, so the third identifier listed is row 2.
  data::DataModel::of(*browser_)->frameView(at("Customer"))->moveToRow(it - ids.begin());
}

void ClerkAt::click(const std::string& object) {
  const runtime::Rect r = at(object).absoluteRect();
  // The runtime gets a point and not the object, so the object must be on the page that shows. A
  // button at 300, 1500 of size 957 by 594 is hit near 778, 1797.
  const runtime::Point p{r.x + r.width / 2, r.y + r.height / 2};
  rt_.mouseMove(*browser_, p, false);
  rt_.mouseDown(*browser_, p);
  rt_.mouseUp(*browser_, p);
}

std::vector<std::string> ClerkAt::boxes() const {
  std::vector<std::string> out;
  for (const auto& b : desk_.boxes()) out.push_back(b.title + "|" + b.text);
  return out;
}

}  // namespace oe::customers::testing
