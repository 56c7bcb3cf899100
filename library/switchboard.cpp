#include "library/switchboard.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/failure.h"
#include "runtime/feedback.h"
#include "runtime/menu.h"

namespace oe::library {

using namespace oe::runtime;  // NOLINT: the library reads like the commands it carries out

namespace {

class Switchboard : public LibraryModule {
 public:
  Switchboard() {
    method("handleMenu", [this](const std::vector<Value>& args) {
      if (args.empty()) fail(1, "handleMenu needs the menu identifier.");
      handleMenu(std::lround(args.front().asNumber()));
      return Value();
    });
  }

  // The identifiers are the host's, computed the way the desktop form computes them.
  void open() override {
    custbrowser = UserMenu;
    partsbrowser = UserMenu + 1;
    orderform = UserMenu + 2;
    exit = UserMenu + 3;
  }

 private:
  // mID is compared as it came, never narrowed first, so no identifier can wrap onto a command.
  void handleMenu(long mID) {
    if (mID == custbrowser) {
      f.bringUp("Customer Browser", "Patronview");
    } else if (mID == partsbrowser) {
      f.bringUp("Parts Browser", "Stockview");
    } else if (mID == orderform) {
      enterAnOrder();
    } else if (mID == exit) {
      if (msgQuestion("Exit", "Exit this application?") != "Yes") return;
      // The four windows close as one: a question of any of them (an order not processed) comes
      // before any closes, and Cancel there leaves them all open.
      formClose({"About Order Entry", "Parts Browser", "Customer Browser", "Order Form"});
    }
  }

  // An order is always for the customer selected in the Customer browser. Without one there is
  // nothing to start, so the clerk is told and no order form is opened, no number taken.
  void enterAnOrder() {
    Form customers;
    if (!customers.attach("Customer Browser") || customers["Customer.CustID"].isBlank()) {
      msgInfo(kNoCustomerTitle, kNoCustomerText);
      return;
    }
    f.bringUp("Order Form", "Orders");
    const Value cust = customers["Customer.CustID"].value();
    f.call("visbox.Orders", "newOrder", {cust});
  }

  static void formClose(const std::vector<std::string>& captions) { closeForms(captions); }

  std::int16_t custbrowser = 0;
  std::int16_t partsbrowser = 0;
  std::int16_t orderform = 0;
  std::int16_t exit = 0;
  Form f;  // the form handleMenu last brought up
};

static_assert(UserMenu + 3 <= INT16_MAX, "user menu identifiers are 16-bit signed integers");

}  // namespace

void registerSwitchboard(Runtime& rt) {
  rt.registerLibrary(kSwitchboardName, [] { return std::make_unique<Switchboard>(); });
}

}  // namespace oe::library
