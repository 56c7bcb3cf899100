#pragma once
// The menu library Switchboard: carries out the four user menu commands of the main menu for
// whichever form is active. It has no window; every form opens the one shared instance by name and
// hands it each user menu identifier through handleMenu(mID).
//
//   identifier   command
//   UserMenu     bring up "Customer Browser", opening the form Patronview when it is not open
//   UserMenu+1   bring up "Parts Browser", opening Stockview when it is not open
//   UserMenu+2   start an order: bring up "Order Form" (opening Orders) and call its
//                visbox.Orders.newOrder with the CustID of the current record of the table frame
//                Customer of "Customer Browser". Without that window, or with no customer
//                selected in it, an information box tells the clerk to select one first and
//                nothing else happens.
//   UserMenu+3   exit: ask "Exit" / "Exit this application?"; on "Yes" close "About Order Entry",
//                "Parts Browser", "Customer Browser" and "Order Form", each only if open. The
//                host keeps running.
//   any other    nothing
//
// A form is found by its window title (hidden forms count as open) and opened by its form name
// when a command runs; a form name that cannot be opened ends the command with the runtime's
// failure for open, as does a failure of newOrder.

#include "runtime/runtime.h"

namespace oe::library {

inline constexpr const char* kSwitchboardName = "Switchboard";

// What the order command shows when there is no customer to take an order for.
inline constexpr const char* kNoCustomerTitle = "Enter an Order";
inline constexpr const char* kNoCustomerText =
    "Please open the Customer Browser and select a customer first, then choose Enter an Order again.";

// Registers the library under kSwitchboardName.
void registerSwitchboard(runtime::Runtime& rt);

}  // namespace oe::library
