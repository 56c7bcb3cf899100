/*
 * Builds three small forms that take the place of the working ones and write what happens to them
 * into a StandInLog. registerStandIns() hands the runtime a factory for each wanted form; build()
 * then lays out the fields and hooks up the handlers. The modules share the one log by reference,
 * so a test can read it after driving the forms with click().
 */
#include "stand_in_forms.h"

#include <algorithm>
#include <memory>

#include "button/button.h"
#include "forms/menu_plumbing.h"
#include "runtime/failure.h"
#include "runtime/form.h"

namespace oe::testing {

namespace {

using forms::MenuPlumbing;
using forms::OrderItem;
using runtime::Event;
using runtime::FormObject;
using runtime::Object;

// Common base: each module has its own menu plumbing, while the log belongs to the test and must
// outlive the module.
class StandIn : public runtime::FormModule {
 public:
  explicit StandIn(StandInLog& log) : log_(log) {}

 protected:
  void logClose(FormObject& form) {
    form.onClose([this, &form](Event& ev) {
      // The pre-filter pass is skipped so that it adds no entry of its own. The host's title is
      // read at this moment, which shows what the window displayed as the form closed.
      if (!ev.isPreFilter()) log_.closed.push_back({form.title(), runtime::Runtime::current().title()});
    });
  }
  StandInLog& log_;
  MenuPlumbing plumbing_;
};

class StandInCustomers : public StandIn {
 public:
  using StandIn::StandIn;
  void build(FormObject& form) override {
    form.setTitle("Customer Browser");
    Object& page = form.page(1);
    page.field("lastName", {1800, 300, 900, 300}, "Last Name (first 3 chars):");
    page.box("Customer", {300, 900, 5000, 2000}).field("CustID", {0, 0, 1200, 300});
    form.onOpen([this](Event& ev) {
      if (ev.isPreFilter()) return;
      // The default open has to run first, so that the library is opened from a form that is
      // already open.
      ev.doDefault();
      plumbing_.openLibrary("Switchboard");
    });
    plumbing_.attach(form, OrderItem::EnableOnFocus);
    logClose(form);
  }
};

class StandInParts : public StandIn {
 public:
  using StandIn::StandIn;
  void build(FormObject& form) override {
    form.setTitle("Parts Browser");
    Object& page = form.page(1);
    page.field("PartID", {1800, 300, 1500, 300}, "Description:");
    auto& btnOK = page.add<button::Button>("btnOK", runtime::Rect{300, 1500, 957, 594}, button::Face::Ok);
    // Hides the form without closing it, so pressing OK is not itself a close for the log.
    btnOK.onPushButton([&form] { form.hide(); });
    plumbing_.openLibraryOnOpen(form, "Switchboard");
    plumbing_.attach(form, OrderItem::DisableOnArrival);
    logClose(form);
  }
};

class StandInOrders : public StandIn {
 public:
  using StandIn::StandIn;
  void build(FormObject& form) override {
    form.setTitle("Order Form");
    Object& page = form.page(1);
    Object& visbox = page.box("visbox", {0, 0, 8000, 5000});
    // Starts hidden; a successful newOrder call shows it.
    visbox.setVisible(false);
    Object& header = visbox.box("ORDERS", {0, 0, 8000, 1200});
    header.field("CustID", {300, 300, 1200, 300}, "Customer:");
    header.method("newOrder", [this, &visbox, &header](const std::vector<runtime::Value>& args) {
      // Checked before anything is recorded or shown, so a failed call leaves newOrders and the
      // hidden box as they were.
      if (!log_.newOrderFailure.empty()) runtime::fail(1, log_.newOrderFailure);
      const std::string cust = args.at(0).asString();
      // recordFree is asked during the call itself, because a lock released later would give a
      // different answer.
      log_.newOrders.push_back({cust, log_.recordFree ? log_.recordFree(cust) : true});
      visbox.setVisible(true);
      header["CustID"].setValue(args.at(0));
      return runtime::Value();
    });
    // Below the order box, so that it can be pressed while the box is hidden.
    auto& btnLocate1 =
        page.add<button::Button>("btnLocate1", runtime::Rect{300, 5300, 957, 594}, button::Face::LocatePart);
    btnLocate1.onPushButton([this] {
      runtime::Form parts;
      // attach() looks for the window title of a form already open, while open() takes the
      // registered form name; the two strings are not interchangeable.
      if (!parts.attach("Parts Browser")) parts.open("Stockview");
      parts.bringToTop();
      // The entry is added once wait() returns, so `picked` does not grow while the Parts browser
      // is still being waited on.
      log_.picked.push_back(parts.wait());
    });
    plumbing_.openLibraryOnOpen(form, "Switchboard");
    plumbing_.attach(form, OrderItem::DisableOnArrival);
    logClose(form);
  }
};

}  // namespace

std::vector<std::string> StandInLog::newOrderCustomers() const {
  std::vector<std::string> out;
  for (const NewOrder& n : newOrders) out.push_back(n.custId);
  return out;
}

void registerStandIns(runtime::Runtime& rt, StandInLog& log, const std::vector<std::string_view>& forms) {
  // Names are compared exactly, and a name that matches none of the three is ignored without an
  // error.
  const auto wanted = [&forms](std::string_view name) {
    return std::find(forms.begin(), forms.end(), name) != forms.end();
  };
  // The factory runs when the runtime calls it, not here, and makes a new module each time. It
  // holds a reference to the log, hence the rule on its lifetime.
  if (wanted("Patronview")) rt.registerForm("Patronview", [&log] { return std::make_unique<StandInCustomers>(log); });
  if (wanted("Stockview")) rt.registerForm("Stockview", [&log] { return std::make_unique<StandInParts>(log); });
  if (wanted("Orders")) rt.registerForm("Orders", [&log] { return std::make_unique<StandInOrders>(log); });
}

void click(runtime::Runtime& rt, FormObject& form, std::string_view path) { click(rt, form, form[path]); }

void click(runtime::Runtime& rt, FormObject& form, Object& object) {
  const runtime::Rect r = object.absoluteRect();
  // A rectangle at x 1800, y 300 with width 900 and height 300 gives the point 2250, 450.
  const runtime::Point p{r.x + r.width / 2, r.y + r.height / 2};
  rt.mouseMove(form, p, false);
  rt.mouseDown(form, p);
  rt.mouseUp(form, p);
}

}  // namespace oe::testing
