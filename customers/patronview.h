#pragma once
// The Customer browser: the form Patronview, in the window "Customer Browser".
//
// It lists the shared CUSTOMER table in the table frame `Customer`, narrows the list to the
// identifiers that begin with the first three letters typed into `lastName`, creates customers
// with identifiers from the shared CustNo counter, keeps a customer's details on page 2 (a zip
// code fills city and state and assigns the representative of its region), and hands the
// selected customer to the Order form or brings up the Parts browser.
//
// Contract with the other forms: the window title and the form name below; the table frame
// `Customer` and its column `CustID` (the menu library reads "Customer.CustID" of this window to
// start an order); the Order form's `visbox.Orders.newOrder(custId)` and the Parts browser's
// window "Parts Browser" / form Stockview, found by title and opened by name when not open.
//
// Opening the form needs a current clerk (data/clerk.h): its data model and the cursors
// of its methods work in that clerk's session and under that clerk's record locks. The form
// opens the menu library Switchboard when it opens.

#include "runtime/runtime.h"

namespace oe::customers {

inline constexpr const char* kPatronviewName = "Patronview";
inline constexpr const char* kPatronviewTitle = "Customer Browser";

// Registers the form module under kPatronviewName.
void registerPatronview(runtime::Runtime& rt);

}  // namespace oe::customers
