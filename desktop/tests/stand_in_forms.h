#pragma once
// Stand-ins of the tests' own for the three working forms, under their real form names and window
// titles, carrying the real menu plumbing in each form's role. They hold only what the menu
// commands reach: the Customer browser's table frame `Customer` with its `CustID`, the Order
// form's `visbox.Orders.newOrder`, the Parts browser's OK button that hides it.

#include <memory>
#include <string>
#include <vector>

#include "button/button.h"
#include "forms/menu_plumbing.h"
#include "runtime/failure.h"
#include "runtime/runtime.h"

namespace oe::desktop::testing {

using forms::MenuPlumbing;
using forms::OrderItem;

// What the stand-ins saw: the windows closed, each with the host window's title at that moment,
// and the customers newOrder was called with. A non-empty newOrderFailure makes newOrder fail with
// that text, as the real one does when no order number can be had.
struct StandInLog {
  struct Closed {
    std::string window;
    std::string hostTitle;
    bool operator==(const Closed&) const = default;
  };
  std::vector<Closed> closed;
  std::vector<std::string> newOrders;
  std::string newOrderFailure;
};

class StandIn : public runtime::FormModule {
 public:
  explicit StandIn(StandInLog& log) : log_(log) {}

 protected:
  void logClose(runtime::FormObject& form) {
    form.onClose([this, &form](runtime::Event& ev) {
      if (!ev.isPreFilter()) log_.closed.push_back({form.title(), runtime::Runtime::current().title()});
    });
  }
  StandInLog& log_;
  MenuPlumbing plumbing_;
};

// "Customer Browser": opens the library after the default open; enables the order item on focus.
class StandInCustomers : public StandIn {
 public:
  using StandIn::StandIn;
  void build(runtime::FormObject& form) override {
    form.setTitle("Customer Browser");
    runtime::Object& page = form.page(1);
    page.field("lastName", {1800, 300, 900, 300}, "Last Name (first 3 chars):");
    page.box("Customer", {300, 900, 5000, 2000}).field("CustID", {0, 0, 1200, 300});
    form.onOpen([this](runtime::Event& ev) {
      if (ev.isPreFilter()) return;
      ev.doDefault();
      plumbing_.openLibrary("Switchboard");
    });
    plumbing_.attach(form, OrderItem::EnableOnFocus);
    logClose(form);
  }
};

// "Parts Browser": opening the library is its open's only step; its arrival greys the order item.
class StandInParts : public StandIn {
 public:
  using StandIn::StandIn;
  void build(runtime::FormObject& form) override {
    form.setTitle("Parts Browser");
    runtime::Object& page = form.page(1);
    page.field("PartID", {1800, 300, 1500, 300}, "Description:");
    auto& btnOK = page.add<button::Button>("btnOK", runtime::Rect{300, 1500, 957, 594}, button::Face::Ok);
    btnOK.onPushButton([&form] { form.hide(); });
    plumbing_.openLibraryOnOpen(form, "Switchboard");
    plumbing_.attach(form, OrderItem::DisableOnArrival);
    logClose(form);
  }
};

// "Order Form": opens the library first; newOrder on visbox.Orders; its arrival greys the item.
class StandInOrders : public StandIn {
 public:
  using StandIn::StandIn;
  void build(runtime::FormObject& form) override {
    form.setTitle("Order Form");
    runtime::Object& visbox = form.page(1).box("visbox", {0, 0, 8000, 5000});
    visbox.setVisible(false);
    runtime::Object& header = visbox.box("ORDERS", {0, 0, 8000, 1200});
    header.field("CustID", {300, 300, 1200, 300}, "Customer:");
    header.method("newOrder", [this, &visbox, &header](const std::vector<runtime::Value>& args) {
      if (!log_.newOrderFailure.empty()) runtime::fail(1, log_.newOrderFailure);
      visbox.setVisible(true);
      header["CustID"].setValue(args.at(0));
      log_.newOrders.push_back(args.at(0).asString());
      return runtime::Value();
    });
    form.onOpen([this](runtime::Event& ev) {
      if (ev.isPreFilter()) return;
      plumbing_.openLibrary("Switchboard");
    });
    plumbing_.attach(form, OrderItem::DisableOnArrival);
    logClose(form);
  }
};

// Registers the three stand-ins under "Patronview", "Stockview" and "Orders"; `without` names one
// to leave out (a form module that cannot be opened).
inline void registerStandIns(runtime::Runtime& rt, StandInLog& log, const std::string& without = {}) {
  if (without != "Patronview") rt.registerForm("Patronview", [&log] { return std::make_unique<StandInCustomers>(log); });
  if (without != "Stockview") rt.registerForm("Stockview", [&log] { return std::make_unique<StandInParts>(log); });
  if (without != "Orders") rt.registerForm("Orders", [&log] { return std::make_unique<StandInOrders>(log); });
}

// A click as a pointer makes it: move onto the middle of the object, press, release.
inline void click(runtime::Runtime& rt, runtime::FormObject& form, std::string_view object) {
  const runtime::Rect r = form[object].absoluteRect();
  const runtime::Point p{r.x + r.width / 2, r.y + r.height / 2};
  rt.mouseMove(form, p, false);
  rt.mouseDown(form, p);
  rt.mouseUp(form, p);
}

}  // namespace oe::desktop::testing
