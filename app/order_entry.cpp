/*
 * Passes one runtime through each module's registration, the library ahead of the forms.
 */
#include "order_entry.h"

#include "customers/patronview.h"
#include "desktop/frontdesk.h"
#include "library/switchboard.h"
#include "orders/orders.h"
#include "parts/stockview.h"

namespace oe {

std::vector<std::string> registerOrderEntry(runtime::Runtime& rt) {
  library::registerSwitchboard(rt);
  desktop::registerFrontdesk(rt);
  customers::registerPatronview(rt);
  parts::registerStockview(rt);
  orders::registerOrders(rt);
  // Frontdesk must stay first: orderentry opens the front name at start-up, and --screenshot
  // follows this order.
  return {"Frontdesk", "Patronview", "Stockview", "Orders"};
}

}  // namespace oe
