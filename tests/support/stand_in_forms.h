#pragma once
// Stand-ins of the tests' own for the three working forms, one per form: under the real form names
// ("Patronview", "Stockview", "Orders") and window titles, each carrying the real menu plumbing in
// its form's role, and holding only what the other forms and the menu library reach of it:
// - "Customer Browser": the search field `lastName`, the table frame `Customer` with its `CustID`;
//   opens the library after the default open; enables the order item on focus.
// - "Parts Browser": the search field `PartID` and the OK button that hides it (as after handing
//   a part to a waiting form); opening the library is its open's only step; its arrival greys the
//   order item.
// - "Order Form": `visbox.Orders.newOrder(custId)`, which shows the order box with the customer;
//   the button `btnLocate1`, which attaches the Parts browser by title (or opens it by name),
//   brings it to the top and waits on it, as the real form's part pick does; opens the library
//   first; its arrival greys the order item.
// Links the runtime, the button and the menu plumbing only: no store.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/value.h"

namespace oe::testing {

// What the stand-ins saw. The log outlives the runtime the stand-ins are registered on.
struct StandInLog {
  struct Closed {
    std::string window;
    std::string hostTitle;  // the host window's title when the window closed
    bool operator==(const Closed&) const = default;
  };
  struct NewOrder {
    std::string custId;
    bool recordFree = true;  // what recordFree answered at the call (true when it is not set)
  };
  std::vector<Closed> closed;
  std::vector<NewOrder> newOrders;
  // Each wait of the Order form's part pick on the Parts browser, with what the wait yielded.
  std::vector<std::optional<runtime::Value>> picked;

  // A non-empty newOrderFailure makes newOrder fail with that text, as the real one does when no
  // order number can be had.
  std::string newOrderFailure;
  // When set, newOrder asks it whether another clerk could lock the customer's record at that
  // moment (a form that starts an order must release its own lock first).
  std::function<bool(const std::string& custId)> recordFree;

  // The customers newOrder was called with, in order.
  std::vector<std::string> newOrderCustomers() const;
};

// The form names of the three stand-ins.
inline const std::vector<std::string_view> kStandInForms{"Patronview", "Stockview", "Orders"};

// Registers the stand-ins named in `forms` on `rt`; a test registers the real module for a form it
// leaves out, or none (a form module that cannot be opened). REQUIRES: `log` outlives `rt`.
void registerStandIns(runtime::Runtime& rt, StandInLog& log,
                      const std::vector<std::string_view>& forms = kStandInForms);

// A click as a pointer makes it: move onto the middle of the object, press, release.
void click(runtime::Runtime& rt, runtime::FormObject& form, runtime::Object& object);
void click(runtime::Runtime& rt, runtime::FormObject& form, std::string_view path);

}  // namespace oe::testing
