#include "admin_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>

#include "engine/error.h"
#include "engine/money.h"
#include "engine/store.h"
#include "engine/tcursor.h"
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
    TCursor c(s, t.name);
    out << "  " << t.name << std::string(t.name.size() < 10 ? 10 - t.name.size() : 1, ' ') << c.nRecords() << " records\n";
  }
  out << "  Zipcodes  ";
  try {
    TCursor z(s, "Zipcodes.dbf");
    out << z.nRecords() << " records, in " << store.config().dataDir.string() << "\n";
  } catch (const engine::Error& e) {
    out << "not usable: " << e.what() << "\n";
  }
}

}  // namespace

int init(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool empty = false, force = false, ifMissing = false;
  schema::SampleSize size;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--sample") empty = false;
    else if (a == "--empty") empty = true;
    else if (a == "--force") force = true;
    else if (a == "--if-missing") ifMissing = true;
    else if (a == "--scale" && i + 1 < args.size()) size = schema::parseScale(args[++i]);
    else if (a.rfind("--scale=", 0) == 0) size = schema::parseScale(a.substr(8));
    else {
      err << "orderentry-admin init: unknown option '" << a << "'\n";
      return 2;
    }
  }
  removeInitLeftovers(config.dataDir);
  Store store(config, schema::catalog());
  const engine::StoreState state = store.state();
  if (state == engine::StoreState::Incomplete && !force) {
    try {
      store.hasTables();  // refuses an incomplete store, saying what is wrong and what to do
    } catch (const engine::Error& e) {
      err << e.what() << "\n";
    }
    return 1;
  }
  if (state == engine::StoreState::Complete) {
    if (ifMissing) {
      // A store made before an index was declared gets it now; without it the store works, slower.
      try {
        store.createMissingIndexes();
      } catch (const engine::Error& e) {
        err << "orderentry-admin init: the store lacks an index that speeds up the search for a customer's "
               "orders, and it could not be made (" << e.what() << "). Run this again as the owner of the tables.\n";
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
    hold = store.holdAgainstSessions(others);
    if (!hold) {
      err << others << (others == 1 ? " clerk has" : " clerks have") << " the store "
          << (config.embedded() ? "in " + config.dataDir.string() + " open" : store.describe() + " open (connected)")
          << "; nothing was changed.\nReplace it when every clerk has closed the application (orderentry, "
             "orderentry-clerk and the other orderentry-admin commands count too).\n";
      return 1;
    }
  }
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
  std::vector<std::string> problems;
  Session s(store);

  auto keys = [&](const char* table, const char* field) {
    std::set<std::string> k;
    TCursor c(s, table);
    c.scan([&](TCursor& r) {
      k.insert(r.field(field).asString());
      return true;
    });
    return k;
  };
  const auto employees = keys("Employee", "EmpID");
  const auto reps = keys("Salesrep", "EmpID");
  const auto parts = keys("Parts", "PartNo");

  auto counter = [&](const char* table) -> double {
    TCursor c(s, table);
    if (c.nRecords() != 1) {
      problems.push_back(std::string(table) + " holds " + std::to_string(c.nRecords()) + " records instead of 1.");
      return -1;
    }
    return c.field(1).asNumber();
  };
  const double nextOrder = counter("OrdNO");
  const double nextCust = counter("CustNo");

  {
    TCursor c(s, "Customer");
    long maxNo = 0;
    c.scan([&](TCursor& r) {
      const std::string id = r.field("CustID").asString();
      if (id.size() == 8) maxNo = std::max(maxNo, std::strtol(id.c_str() + 3, nullptr, 10));
      const std::string emp = r.field("EmpID").asString();
      if (!emp.empty() && !reps.count(emp)) problems.push_back("Customer " + id + " has the representative " + emp + ", who is not in SALESREP.");
      return true;
    });
    if (nextCust >= 0 && nextCust <= maxNo)
      problems.push_back("CustNo holds " + Value(nextCust).asString() + " but customer number " + std::to_string(maxNo) + " is used already.");
  }
  for (const auto& r : reps)
    if (!employees.count(r)) problems.push_back("Sales representative " + r + " is not in EMPLOYEE.");
  std::set<double> orders;
  {
    TCursor c(s, "Orders");
    c.scan([&](TCursor& r) {
      orders.insert(r.field("OrderNo").asNumber());
      return true;
    });
    if (!orders.empty() && nextOrder >= 0 && nextOrder <= *orders.rbegin())
      problems.push_back("OrdNO holds " + Value(nextOrder).asString() + " but order " + Value(*orders.rbegin()).asString() + " exists already.");
  }
  {
    TCursor c(s, "PartsOrd");
    c.scan([&](TCursor& r) {
      const std::string line = Value(r.field("OrderNo")).asString() + "/" + r.field("LineItem").asString();
      if (!orders.count(r.field("OrderNo").asNumber())) problems.push_back("Order line " + line + " belongs to no order.");
      const std::string p = r.field("PartNo").asString();
      if (!p.empty() && !parts.count(p)) problems.push_back("Order line " + line + " names the unknown part " + p + ".");
      return true;
    });
  }
  {
    // Money is kept to the cent: an amount with more places was stored without rounding.
    for (const auto& t : store.catalog().tables()) {
      std::vector<int> money;
      for (std::size_t f = 0; f < t.fields.size(); ++f)
        if (t.fields[f].type == engine::FieldType::Money) money.push_back(static_cast<int>(f) + 1);
      if (money.empty()) continue;
      long off = 0;
      std::string first;
      TCursor c(s, t.name);
      c.scan([&](TCursor& r) {
        for (int f : money) {
          const Value v = r.field(f);
          if (v.isBlank() || engine::isWholeCents(v.asNumber())) continue;
          if (off++ == 0) {
            char amount[64];
            std::snprintf(amount, sizeof amount, "%.17g", v.asNumber());
            first = r.field(1).asString();
            if (t.keyFields > 1) {
              first += '/';
              first += r.field(2).asString();
            }
            first += " ";
            first += t.fields[f - 1].name;
            first += " ";
            first += amount;
          }
        }
        return true;
      });
      if (off)
        problems.push_back(std::to_string(off) + " money amounts in " + t.name + " are not whole cents, the first " +
                           first + ".");
    }
  }
  {
    // Orders entered but not processed yet, none of their lines applied: not a fault (a clerk may be
    // at one), listed with their age. One with lines applied was left half-way: a finding.
    TCursor o(s, "Orders"), l(s, "PartsOrd");
    std::vector<std::string> pending;
    o.scan([&](TCursor& r) {
      if (!r.field("Processed").isBlank()) return true;
      l.setFilter(r.field("OrderNo"), r.field("OrderNo"));
      long lines = 0, applied = 0;
      l.scan([&](TCursor& line) {
        ++lines;
        applied += line.field("Applied").asNumber() == 1 ? 1 : 0;
        return true;
      });
      if (applied) return true;
      pending.push_back("  order " + r.field("OrderNo").asString() + " of customer " + r.field("CustID").asString() +
                        ", " + std::to_string(lines) + (lines == 1 ? " line, " : " lines, ") +
                        orderAge(r.field("OrdDate")) + "\n");
      return true;
    });
    for (const PartlyProcessed& p : partlyProcessedOrders(s)) problems.push_back(p.describe());
    if (!pending.empty()) {
      out << pending.size() << (pending.size() == 1 ? " order is" : " orders are") << " not processed yet:\n";
      for (const auto& p : pending) out << p;
    }
  }
  {
    // Every five-digit zip code lies in a region, and every region has a representative.
    struct Range { std::string lo, hi, region; };
    std::vector<Range> ranges;
    TCursor c(s, "region");
    c.scan([&](TCursor& r) {
      ranges.push_back({r.field("MinZip").asString(), r.field("MaxZip").asString(), r.field("Region").asString()});
      return true;
    });
    std::map<std::string, bool> regionHasRep;
    TCursor sr(s, "Salesrep");
    for (const auto& r : ranges) regionHasRep[r.region] = sr.locate("Region", Value(r.region));
    for (const auto& [region, ok] : regionHasRep)
      if (!ok) problems.push_back("Region " + region + " has no sales representative.");
    char zip[6];
    std::string firstGap;
    long gaps = 0;
    for (int z = 0; z <= 99999; ++z) {
      std::snprintf(zip, sizeof zip, "%05d", z);
      const bool in = std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) { return zip >= r.lo && zip <= r.hi; });
      if (!in && gaps++ == 0) firstGap = zip;
    }
    if (gaps) problems.push_back(std::to_string(gaps) + " zip codes lie in no region, the first " + firstGap + ".");
  }
  for (auto& p : checkZipcodes(config.dataDir)) problems.push_back(std::move(p));

  if (problems.empty()) {
    out << "No problems found.\n";
    return 0;
  }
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
    if (city.empty() || state.empty()) {
      err << "The record of " << args[0] << " in " << (config.dataDir / "Zipcodes.dbf").string()
          << " has no city or no state: it is damaged. Put a sound table in place with: "
             "orderentry-admin import-zipcodes FILE.dbf\n";
      return 2;
    }
    out << city << ", " << state << "\n";
    return 0;
  } catch (const engine::Error& e) {
    if (e.code() != engine::ErrorCode::Corrupt) throw;
    err << e.what() << "\n";
    return 2;
  }
}

}  // namespace oe::admin
