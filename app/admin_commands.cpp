/*
 * Creates or replaces a store, reports on its condition and looks up single zip codes. The init
 * command decides from the store's state and its options whether to refuse, add missing indexes or
 * rebuild, and holds an existing store against other sessions before it touches it. The check
 * command prints record counts, then gathers rule violations and zip-code faults into problems and
 * warnings, and only problems make it fail. Orders still pending and idle lock holders are listed
 * for information. Engine errors not handled here pass to the caller.
 */
#include "admin_commands.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <set>

#include "engine/error.h"
#include "engine/store.h"
#include "engine/store_transfer.h"
#include "engine/tcursor.h"
#include "schema/rules.h"
#include "schema/sample.h"
#include "schema/tables.h"
#include "admin_setup.h"
#include "admin_xbase.h"

namespace oe::admin {

namespace fs = std::filesystem;
using engine::Session;
using engine::Store;
using engine::TCursor;
using engine::Value;

namespace {

void summary(Store& store, std::ostream& out) {
  Session s(store);
  out << "The store in the " << store.describe() << " holds:\n";
  for (const auto& t : store.catalog().tables()) {
    // Pads names to ten columns: "Orders" gets four spaces, and a name of ten or more characters
    // gets one.
    TCursor c(s, t.name);
    out << "  " << t.name << std::string(t.name.size() < 10 ? 10 - t.name.size() : 1, ' ') << c.nRecords()
        << " records\n";
  }
  out << "  Zipcodes  ";
  // The zip-code table lies outside the store, so its failure becomes a line of the report and
  // does not stop check.
  try {
    TCursor z(s, "Zipcodes.dbf");
    out << z.nRecords() << " records, in " << store.config().dataDir.string() << "\n";
  } catch (const engine::Error& e) {
    out << "not usable: " << e.what() << "\n";
  }
}

// A clerk machine that vanished loses its locks within about a minute when its connection reaches
// the server itself; behind a pooler that probes its clients later, they stay. Listed, not a fault:
// a clerk who left a form open holds its locks rightly.
constexpr long kLockIdleSeconds = 60;

std::string idleFor(long seconds) {
  // Whole minutes below an hour, rounded down: 3599 gives "59 min". From there on minutes have two
  // digits: 3725 gives "1 h 02 min".
  if (seconds < 3600) return std::to_string(seconds / 60) + " min";
  const long min = seconds / 60 % 60;
  return std::to_string(seconds / 3600) + " h " + (min < 10 ? "0" : "") + std::to_string(min) + " min";
}

void reportIdleLocks(Store& store, std::ostream& out) {
  const std::vector<engine::IdleLockHolder> idle = engine::idleLockHolders(store, kLockIdleSeconds);
  if (idle.empty()) return;
  // Set when a session's idle time is negative, which marks a time this role may not see; the
  // closing hint is printed once for all of them.
  bool hidden = false;
  out << idle.size() << (idle.size() == 1 ? " session holds" : " sessions hold")
      << " record locks and has sent nothing for more than a minute:\n";
  for (const engine::IdleLockHolder& h : idle) {
    out << "  session " << h.pid << " of " << (h.user.empty() ? std::string("a user not shown") : h.user);
    if (!h.client.empty()) out << " from " << h.client;
    if (!h.application.empty()) out << " (" << h.application << ")";
    out << ", "
        << (h.idleSeconds < 0 ? std::string("idle for a time not shown to this role")
                              : "idle " + idleFor(h.idleSeconds))
        << ": " << h.lockIds.size() << (h.lockIds.size() == 1 ? " lock" : " locks");
    for (std::size_t i = 0; i < h.records.size(); ++i) out << (i ? ", " : ": ") << h.records[i];
    out << "\n";
    hidden = hidden || h.idleSeconds < 0;
  }
  out << "  A clerk away from an open form holds them rightly. A clerk machine that is gone keeps them until its\n"
         "  session ends: behind pgbouncer set tcp_keepidle, tcp_keepintvl and tcp_keepcnt (see the README). To\n"
         "  free them now, as a superuser: SELECT pg_terminate_backend(N); with N the session's number.\n";
  if (hidden)
    out << "  Run check as a member of pg_read_all_stats (or a superuser) to see how long every session is idle.\n";
}

}  // namespace

int init(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
         std::ostream& err) {
  // Without options the sample store is made. Of --sample and --empty the last one given wins, and
  // --empty makes --scale irrelevant.
  bool empty = false, force = false, ifMissing = false;
  schema::SampleSize size;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--sample")
      empty = false;
    else if (a == "--empty")
      empty = true;
    else if (a == "--force")
      force = true;
    else if (a == "--if-missing")
      ifMissing = true;
    else if (a == "--scale" && i + 1 < args.size())
      size = schema::parseScale(args[++i]);
    else if (a.rfind("--scale=", 0) == 0)
      size = schema::parseScale(a.substr(8));
    else {
      // Also reached by --scale as the last argument with no value after it. The options are read
      // through before anything on disk is touched.
      err << "orderentry-admin init: unknown option '" << a << "'\n";
      return 2;
    }
  }
  // Runs before the state is read, even when init then refuses to replace the store.
  removeInitLeftovers(config.dataDir);
  Store store(config, schema::catalog());
  const engine::StoreState state = store.state();
  // Only --force gets past an incomplete store; --if-missing does not, since a broken store is not
  // a missing one.
  if (state == engine::StoreState::Incomplete && !force) {
    try {
      store.hasTables();  // refuses an incomplete store, saying what is wrong and what to do
    } catch (const engine::Error& e) {
      err << e.what() << "\n";
    }
    return 1;
  }
  if (state == engine::StoreState::Complete) {
    // Tested before --force, so with both options a complete store is kept and not replaced.
    if (ifMissing) {
      // A store made before an index was declared gets it now; without it the store works, slower.
      try {
        store.createMissingIndexes();
      } catch (const engine::Error& e) {
        // Only a warning: the exit code stays 0 because the store is usable without the index.
        err << "orderentry-admin init: the store lacks an index that speeds up the search for a customer's "
               "orders, and it could not be made ("
            << e.what() << "). Run this again as the owner of the tables.\n";
      }
      return 0;
    }
    if (!force) {
      err << "The store " << store.describe() << " exists already; nothing was changed.\n"
          << "To replace it and lose its data, run: orderentry-admin init --force\n";
      return 1;
    }
  }
  // Replacing a store clerks have open would pull it from under them: held against them first.
  std::unique_ptr<engine::StoreHold> hold;
  if (state != engine::StoreState::Missing) {
    int others = 0;
    // Yields no hold when others have the store open and sets `others` to their number for the
    // message.
    hold = store.holdAgainstSessions(others);
    if (!hold) {
      const bool one = others == 1;
      err << others << (one ? " clerk " : " clerks ")
          << (config.embedded()
                  ? std::string(one ? "has" : "have") + " the store in " + config.dataDir.string() + " open"
                  : std::string(one ? "is" : "are") + " connected to the server store (" + store.describe() + ")")
          << "; nothing was changed.\nReplace it when every clerk has closed the application (orderentry, "
             "orderentry-clerk and the other orderentry-admin commands count too).\n";
      return 1;
    }
  }
  // Comes after every refusal, so an init that is turned away leaves the zip-code files alone.
  provideZipcodes(config.dataDir, out);
  buildStore(config, schema::catalog(), [&](Session& s) {
    if (empty)
      schema::fillEmpty(s);
    else
      schema::fillSample(s, size);
  });
  out << "Created " << (empty ? "an empty store" : "the sample store") << " in the " << store.describe() << ".\n";
  return 0;
}

int check(const engine::StoreConfig& config, const std::vector<std::string>&, std::ostream& out, std::ostream& err) {
  Store store(config, schema::catalog());
  if (!store.hasTables()) {
    err << "There is no store at " << store.describe() << ". Create one with: orderentry-admin init\n";
    return 1;
  }
  summary(store, out);
  // Only `problems` decides the exit code; a store with nothing but warnings passes.
  std::vector<std::string> problems, warnings;
  std::set<double> leftBehind;  // orders without lines while no clerk works: a problem, not pending
  // Must be asked before the session below is opened, or check might count itself as a clerk. The
  // session summary used has ended by now.
  const schema::ClerksAtWork clerks = clerksAtWork(store);
  Session s(store);
  for (const schema::Violation& v : schema::checkStore(s, clerks)) {
    (v.rule->severity == schema::Severity::Warning ? warnings : problems).push_back(v.text() + " " + v.rule->repair);
    // Tied to the rule by its name: if that rule is renamed, its orders would be listed a second
    // time as pending. The first key value is the order number.
    if (v.rule->name == "order-without-lines") leftBehind.insert(v.key.at(0).asNumber());
  }
  {
    // Orders entered but not processed yet, none of their lines applied: not a fault (a clerk may be
    // at one), listed with their age. One with lines applied was left half-way: a rule's finding.
    TCursor o(s, "Orders"), l(s, "PartsOrd");
    std::vector<std::string> pending;
    o.scan([&](TCursor& r) {
      // Skips processed orders and those already reported as problems. Returning true lets the
      // scan go on to the next order.
      if (!r.field("Processed").isBlank() || leftBehind.count(r.field("OrderNo").asNumber())) return true;
      // The same value as lower and upper bound limits the second cursor to the lines of this
      // order.
      l.setFilter(r.field("OrderNo"), r.field("OrderNo"));
      long lines = 0, applied = 0;
      l.scan([&](TCursor& line) {
        ++lines;
        applied += line.field("Applied").asNumber() == 1 ? 1 : 0;
        return true;
      });
      // One applied line is enough to drop the order from this list: with three lines and one
      // applied it is half-way, not pending.
      if (applied) return true;
      pending.push_back("  order " + r.field("OrderNo").asString() + " of customer " + r.field("CustID").asString() +
                        ", " + std::to_string(lines) + (lines == 1 ? " line, " : " lines, ") +
                        schema::orderAge(r.field("OrdDate")) + "\n");
      return true;
    });
    if (!pending.empty()) {
      out << pending.size() << (pending.size() == 1 ? " order is" : " orders are") << " not processed yet:\n";
      for (const auto& p : pending) out << p;
    }
  }
  if (!config.embedded()) reportIdleLocks(store, out);
  // Added to the rules' findings, so a fault in the zip-code table alone makes check return 1.
  for (auto& p : checkZipcodes(config.dataDir)) problems.push_back(std::move(p));

  for (const auto& w : warnings) out << "warning: " << w << "\n";
  if (problems.empty()) {
    out << "No problems found.\n";
    return 0;
  }
  // Problems go to `err` and warnings to `out`, so a script can separate the two.
  for (const auto& p : problems) err << "problem: " << p << "\n";
  return 1;
}

int lookupZip(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err) {
  if (args.size() != 1) {
    err << "usage: orderentry-admin lookup-zip ZIP\n";
    return 2;
  }
  Store store(config, schema::catalog());
  Session s(store);
  TCursor c(s, "Zipcodes.dbf");
  // Exit code 2 stands for a table or index that cannot be used, 1 for a zip code that is not in
  // it.
  if (!c.switchIndex("Zipcodes.mdx", "ZIP")) {
    err << "The index Zipcodes.mdx (tag ZIP) in " << config.dataDir.string() << " cannot be used.\n";
    return 2;
  }
  try {
    if (!c.qlocate(Value(args[0]))) {
      err << args[0] << " is not in the zip-code table.\n";
      return 1;
    }
    const std::string city = c.field("City").asString(), state = c.field("State").asString();
    // A record that was found but lacks a city or state counts as damage, not as an unknown zip
    // code.
    if (city.empty() || state.empty()) {
      err << "The record of " << args[0] << " in " << (config.dataDir / "Zipcodes.dbf").string()
          << " has no city or no state: it is damaged. Put a sound table in place with: "
             "orderentry-admin import-zipcodes FILE.dbf\n";
      return 2;
    }
    out << city << ", " << state << "\n";
    return 0;
  } catch (const engine::Error& e) {
    // Only corruption is turned into a message and exit code here; other engine errors go on to
    // the caller.
    if (e.code() != engine::ErrorCode::Corrupt) throw;
    err << e.what() << "\n";
    return 2;
  }
}

}  // namespace oe::admin
