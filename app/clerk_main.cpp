// orderentry-clerk: a headless clerk. Drives the real forms through the form runtime, as a clerk at
// the keyboard would: opens the Customer browser from the menu, narrows the list to a last name,
// takes an order for a customer, enters lines and processes the order; a refusal (a counter or a
// record another clerk holds) is met by pressing again after a short pause, as a clerk would. Prints
// one summary line, then each message the forms showed with the number of times.
// The summary's "round trips an order" are the statements the forms sent for the orders: from the
// first Take Order to the last OK, divided by the orders processed. Left out of it are what this
// program sends for itself (its look at the shop before it starts: the customers' names and the
// part numbers; opening the first forms; after an OK the form did not report as processed, its own
// look at whether the order is stored and processed; while the server is away its probe whether it
// answers); the figure "in
// all" after it counts every statement of the session, those included.
// Several of them at once, on one store, are the load and fault tests.
//
//   orderentry-clerk [--data DIR | --server CONNINFO] [--orders N] [--seed N]
//
// Exit 0 when every order was processed; 1 when one could not be (the summary says why).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/error.h"
#include "app/settings.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "clerk_shop.h"
#include "order_entry.h"
#include "data/clerk.h"
#include "data/data_model.h"
#include "runtime/desk.h"
#include "runtime/menu.h"
#include "runtime/runtime.h"
#include "schema/tables.h"

namespace {

using oe::runtime::FormObject;
using oe::runtime::Object;

// The clerk's answers: yes to a backorder and to processing, no to anything else; what the forms
// show is counted by its text.
class ClerkDesk final : public oe::runtime::Desk {
 public:
  std::string msgQuestion(const std::string& title, const std::string&) override {
    return title == "Parts" || title == "Process Order" ? "Yes" : "No";
  }
  void msgStop(const std::string& title, const std::string& text) override {
    ++shown[title + ": " + text];
    last = text;
  }
  void msgInfo(const std::string& title, const std::string& text) override {
    ++shown[title + ": " + text];
    last = text;
  }
  void message(const std::string& text) override { status = text; }
  void beep() override {}
  void setMouseShape(oe::runtime::MouseShape) override {}
  void arrangeWindows(oe::runtime::Arrangement) override {}
  void delayScreenUpdates(bool) override {}
  std::optional<std::size_t> lookupHelp(const oe::runtime::LookupList&) override { return std::nullopt; }
  void runUntil(const std::function<bool()>&) override {}  // this clerk never waits on a form
  std::map<std::string, int> shown;
  std::string last;
  std::string status;  // the status line's last text
};

using Rng = oe::clerk::Rng;

// A clerk who is refused looks at the box for a moment before pressing again.
void pause(Rng& rng) { std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng.next() % 30)); }

// A lost connection, or a server that refuses connections while it restarts: the forms have said
// so (once per loss); the clerk waits for the server and carries on, as at the application.
// Only those: a store that is refused for another reason (incomplete, a login refused) is not waited for.
bool serverAway(const oe::engine::Error& e) {
  return e.code() == oe::engine::ErrorCode::ConnectionLost ||
         (e.code() == oe::engine::ErrorCode::StoreUnavailable &&
          std::string_view(e.what()).find("cannot be reached") != std::string_view::npos);
}

// Presses that meet a server that is away do not count against a button's attempts, for up to
// two minutes in a row; the clerk waits a moment before pressing again.
class ServerWait {
 public:
  // Call after a press that did not succeed, with whether the server answered. True: do not count it.
  bool notCounted(bool answers) {
    if (answers) {
      waiting_ = false;
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!waiting_) {
      waiting_ = true;
      since_ = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return now - since_ < std::chrono::seconds(120);
  }

 private:
  bool waiting_ = false;  // since_ holds the first press that met no server
  std::chrono::steady_clock::time_point since_;
};

enum class Stored { Processed, NotYet, Missing };

// The statements this program sends for itself (not the forms'), left out of the forms' figure.
struct OwnTrips {
  oe::engine::Session& session;
  std::uint64_t trips = 0;
  template <class F>
  auto operator()(F&& f) {
    const std::uint64_t before = session.roundTrips();
    struct Count {
      OwnTrips& own;
      std::uint64_t before;
      ~Count() { own.trips += own.session.roundTrips() - before; }
    } count{*this, before};
    return f();
  }
};

// The clerk's own look at the store, after pressing OK: the order stored with a Processed date, not
// yet, or not stored at all (its header went with a lost connection); nullopt when the server is away.
std::optional<Stored> orderState(oe::engine::Session& session, double orderNo) {
  try {
    oe::engine::TCursor o(session, "Orders");
    if (!o.qlocate(oe::engine::Value(orderNo))) return Stored::Missing;
    return o.field("Processed").isBlank() ? Stored::NotYet : Stored::Processed;
  } catch (const oe::engine::Error& e) {
    if (!serverAway(e)) throw;
    return std::nullopt;
  }
}

// Whether the server answers; false while it is away.
bool serverAnswers(oe::engine::Session& session) {
  try {
    oe::engine::TCursor c(session, "OrdNO");
    return true;
  } catch (const oe::engine::Error& e) {
    if (!serverAway(e)) throw;
    return false;
  }
}

void typeInto(oe::runtime::Runtime& rt, Object& field, const std::string& text, Object& next) {
  rt.focus(field);
  rt.editText(field, text);
  rt.focus(next);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int wanted = 10;
  unsigned long long seed = 1;
  try {
    oe::engine::StoreConfig config = oe::app::takeStoreSettings(args);
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--orders" && i + 1 < args.size())
        wanted = std::atoi(args[++i].c_str());
      else if (args[i] == "--seed" && i + 1 < args.size())
        seed = std::strtoull(args[++i].c_str(), nullptr, 10);
      else {
        std::fprintf(stderr, "usage: orderentry-clerk [--data DIR | --server CONNINFO] [--orders N] [--seed N]\n");
        return 2;
      }
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<oe::engine::Store> opened;
    for (ServerWait starting; !opened;) {
      try {
        opened = std::make_unique<oe::engine::Store>(config, oe::schema::catalog());
      } catch (const oe::engine::Error& e) {
        if (!serverAway(e) || !starting.notCounted(false)) throw;
      }
    }
    oe::engine::Store& store = *opened;
    oe::data::Clerk clerk(store);
    ClerkDesk desk;
    oe::runtime::Runtime rt(desk);
    clerk.workAt(rt);
    oe::registerOrderEntry(rt);

    // What this clerk knows of the shop: the last-name prefixes and the part numbers.
    oe::clerk::Shop shop;
    for (ServerWait starting;;) {
      try {
        shop = oe::clerk::readShop(clerk.session());
        break;
      } catch (const oe::engine::Error& e) {
        if (!serverAway(e) || !starting.notCounted(false)) throw;
      }
    }
    const auto& [prefixes, parts] = shop;
    if (prefixes.empty() || parts.empty()) {
      std::fprintf(stderr, "orderentry-clerk: the store has no customers or no parts\n");
      return 1;
    }
    Rng rng{seed * 7919 + 17};
    if (!rt.openForm("Frontdesk")) return 1;
    FormObject* browser = nullptr;
    ServerWait opening;
    for (int attempt = 0; !browser && attempt < 20; ++attempt) {
      rt.menuChoice(oe::runtime::UserMenu);  // &Customer Browser
      browser = rt.findByTitle("Customer Browser");
      if (browser) break;
      if (opening.notCounted(serverAnswers(clerk.session())))
        --attempt;
      else
        pause(rng);
    }
    if (!browser) {
      std::fprintf(stderr, "orderentry-clerk: the Customer Browser did not open: %s\n", desk.last.c_str());
      return 1;
    }
    int processed = 0, lines = 0, pressedAgain = 0, restarted = 0;
    // Everything before the first order is this program's setup.
    OwnTrips own{clerk.session(), clerk.session().roundTrips()};
    std::string failure;
    for (int n = 0; n < wanted && failure.empty(); ++n) {
      rt.activate(*browser);
      typeInto(rt, (*browser)["lastName"], prefixes[rng.next() % prefixes.size()], (*browser)["Customer.CustID"]);
      // Take Order; a refused order number is met by pressing again, a server that is away by
      // waiting for it (those presses do not count against the attempts).
      FormObject* order = nullptr;
      double orderNo = 0;
      ServerWait server;
      for (int attempt = 0; attempt < 400; ++attempt) {
        desk.last.clear();
        (*browser)["btnOrder"].pushButton();
        order = rt.findByTitle("Order Form");
        if (order && desk.last.empty()) {
          orderNo = (*order)["visbox.Orders.OrderNo"].value().asNumber();
          break;
        }
        ++pressedAgain;
        if (server.notCounted(own([&] { return serverAnswers(clerk.session()); })))
          --attempt;
        else
          pause(rng);
      }
      if (!order || !desk.last.empty()) {
        failure = "no order could be started: " + desk.last;
        break;
      }
      const int count = 1 + static_cast<int>(rng.next() % 3);
      for (int l = 0; l < count; ++l) {
        if (l > 0) {
          rt.focus((*order)["PartsOrd.PartNo"]);
          rt.key("Insert");
        }
        Object& partNo = (*order)["PartsOrd.PartNo"];
        typeInto(rt, partNo, parts[rng.next() % parts.size()], (*order)["PartsOrd.Ordered"]);
        typeInto(rt, (*order)["PartsOrd.Ordered"], std::to_string(1 + rng.next() % 9), partNo);
        ++lines;
      }
      // OK processes the order; a record another clerk holds is met by pressing again. A new line
      // that cannot be stored (typed while the connection was lost) is dropped, as a clerk would;
      // an order whose header went with the connection is started again.
      bool done = false, missing = false;
      auto& grid = oe::data::DataModel::of(*order)->table("PartsOrd");
      for (int attempt = 0; attempt < 400 && !done && !missing; ++attempt) {
        desk.last.clear();
        desk.status.clear();
        (*order)["visbox.btnDone"].pushButton();
        // The form says an order is processed only once its commit went through; after anything
        // else (a box, a lost connection) the clerk looks at the store.
        const bool told =
            desk.last.empty() && desk.status == "Order " + oe::engine::Value(orderNo).asString() + " processed.";
        const std::optional<Stored> now =
            told ? Stored::Processed : own([&] { return orderState(clerk.session(), orderNo); });
        done = now == Stored::Processed;
        missing = now == Stored::Missing;
        if (done || missing) break;
        ++pressedAgain;
        if (server.notCounted(now.has_value())) {
          --attempt;
          continue;
        }
        if (grid.isNew() && desk.last.find("was not stored") != std::string::npos) {
          rt.focus((*order)["PartsOrd.PartNo"]);
          rt.key("Ctrl+Delete");
        }
        // A line whose part went with the connection (the clerk was told, and the line read again)
        // is given its part again, as a clerk mends the line the box names.
        if (const auto at = desk.last.find("Line ");
            at != std::string::npos && desk.last.find("names no part") != std::string::npos) {
          const double item = std::atof(desk.last.c_str() + at + 5);
          if (grid.moveToKey({oe::engine::Value(orderNo), oe::engine::Value(item)}))
            typeInto(rt, (*order)["PartsOrd.PartNo"], parts[rng.next() % parts.size()], (*order)["PartsOrd.Ordered"]);
        }
        pause(rng);
      }
      if (missing) {
        ++restarted;
        --n;
      } else if (!done) {
        failure = "order " + oe::engine::Value(orderNo).asString() + " was not processed: " + desk.last;
      } else {
        ++processed;
      }
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::uint64_t all = clerk.session().roundTrips();
    const double trips = processed ? static_cast<double>(all - own.trips) / processed : 0;
    const double allTrips = processed ? static_cast<double>(all) / processed : 0;
    std::printf(
        "orderentry-clerk: %d orders processed (%d lines), pressed again %d times, connection lost %d times, "
        "%d orders started again, %.1f s, %.1f round trips an order (%.1f in all)%s%s\n",
        processed, lines, pressedAgain, clerk.session().connectionsLost(), restarted, secs, trips, allTrips,
        failure.empty() ? "" : "; ", failure.c_str());
    // What the forms told this clerk, by text (the refusals among it).
    for (const auto& [text, times] : desk.shown) std::printf("  %d x %s\n", times, text.c_str());
    return failure.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orderentry-clerk: %s\n", e.what());
    return 1;
  }
}
