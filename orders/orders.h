#pragma once
// The Order form: the form Orders, in the window "Order Form".
//
// One order at a time: a header (order number, customer, dates) in the record object
// `visbox.Orders`, its lines in the table frame `PARTSORD`, the order total and this sale's
// commission below them. `newOrder(custId)` on `visbox.Orders` starts an order: the number comes
// from the shared counter OrdNO, the header is stored with it at once, then the customer and
// today's date are written and the header is released. New lines are numbered 1, 2, 3...; a
// quantity is checked against the part's stock; the OK button `btnDone` processes the order:
// every line takes its shipped quantity off the part's stock and places a backorder for what it
// did not ship, and the representative is credited with the commission.
//
// Processing (orders/processing.h) is applied once; once processed, the order's lines can no longer
// be added, changed or deleted, nor a line that a stopped processing applied already.
//
// What the form fills in itself (the header's fields, the item number, description, price and
// total) refuses typing; the clerk types the part number, the quantity ordered and, to ship less,
// the quantity shipped: whole numbers from 0 to 99,999 (Shipped at most Ordered). A part changed on
// a line with a quantity runs the quantity check again; deleting a line asks first; a part picked
// in the Parts browser goes to the line that asked for it, or nowhere when the form has moved to
// another order meanwhile.
//
// Leaving an order (closing the form, newOrder for another order) that has lines and is not
// processed asks whether to process it now (Yes), leave it pending (No) or stay on it (Cancel,
// which keeps the form open or starts no new order); an order without lines is removed. newOrder
// offers the customer's newest pending order before it starts a new one.
//
// Contract with the other forms: the window title and form name below; `visbox.Orders.newOrder`
// (no result; fails with the text the clerk sees when no order number can be had or the number is
// taken); the Parts browser found by the title "Parts Browser" or opened as Stockview, whose wait
// yields the chosen part number (an empty text when the clerk cancelled). Processing closes the
// Parts browser.
//
// Opening the form needs a current clerk (data/clerk.h). The form opens the menu library
// Switchboard when it opens, and greys "Enter an &Order" when it becomes active.

#include "runtime/runtime.h"

namespace oe::orders {

inline constexpr const char* kOrdersName = "Orders";
inline constexpr const char* kOrdersTitle = "Order Form";

// Registers the form module under kOrdersName.
void registerOrders(runtime::Runtime& rt);

}  // namespace oe::orders
