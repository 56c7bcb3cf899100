/*
 * Holds the store's consistency rules as one ordered list and finds the records that break them.
 * Checks come in three widths: a single record by its own fields, a batch of records or orders
 * with the tables they refer to, and the whole store table by table. Every finding is a Violation
 * that points into the static list, so the list's order also serves as the order of reports. The
 * wider checks first collect keys from the tables referred to and then test records against them,
 * which makes the order of the reads matter. The single-record check also serves as the refusal
 * the engine asks for before a write.
 */
#include "schema/rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

#include "engine/error.h"
#include "engine/money.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "schema/own_rules.h"

namespace oe::schema {

using engine::FieldType;
using engine::Session;
using engine::TableDef;
using engine::TCursor;
using engine::Value;

namespace {

// Shared by the two rules on a customer's representative, because the same step mends both.
const char* const kEnterZipAgain =
    "Enter the customer's zip code again on the details page of the Customer Browser: it assigns the "
    "representative of its region.";

// The order of this list is the order in which sorted findings are reported, so moving an entry
// moves its findings. The names are looked up as plain strings by the checks below: renaming one
// here without its uses makes rule() throw when a record breaks it. The last argument marks the
// rules that can be judged from one record's fields without reading other tables.
std::vector<Rule> build() {
  const auto fault = [](std::string name, std::vector<std::string> reads, std::string words, std::string repair,
                        bool own = false) {
    return Rule{std::move(name), std::move(reads), std::move(words), std::move(repair), Severity::Fault, own};
  };
  return {
      // A line of its own.
      fault("line-applied-mark", {"PARTSORD"}, "Applied is neither blank, 0 nor 1",
            "Set Applied to 1 if the line's stock was taken, else to 0, then run orderentry-admin finish-orders.",
            true),
      fault("line-shipped-within-ordered", {"PARTSORD"}, "Shipped is more than Ordered",
            "Set Shipped to at most Ordered; for an applied line give the part's OnHand the difference back.", true),
      fault("line-total", {"PARTSORD"}, "Total is not Shipped x Price to the cent",
            "Set Total to Shipped x Price, rounded to the cent.", true),
      fault("applied-line-names-part", {"PARTSORD"}, "the line is applied but names no part",
            "Remove the line: a line without a part took nothing off the stock.", true),
      fault("money-whole-cents", {"SALESREP", "PARTS", "PARTSORD"}, "a money amount is not in whole cents",
            "Round the amount to the cent.", true),
      // The counters.
      fault("counter-one-record", {"OrdNO", "CustNo"}, "the counter does not hold exactly one record",
            "Leave one record in it, holding the next free number."),
      fault("order-counter-ahead", {"OrdNO", "ORDERS"},
            "the order-number counter is not ahead of the order numbers in use",
            "Set OrdNO to one more than the highest order number."),
      fault("customer-counter-ahead", {"CustNo", "CUSTOMER"},
            "the customer-number counter is not ahead of the customer numbers in use",
            "Set CustNo to one more than the highest customer number (the last five digits of a CustID)."),
      // Links between the tables.
      fault("customer-rep-known", {"CUSTOMER", "SALESREP"}, "the customer's representative is not in SALESREP",
            kEnterZipAgain),
      fault("customer-rep-of-region", {"CUSTOMER", "Zipcodes", "region", "SALESREP"},
            "the customer's EmpID is not the representative of his zip code's region", kEnterZipAgain),
      fault("rep-is-employee", {"SALESREP", "EMPLOYEE"}, "the sales representative is not in EMPLOYEE",
            "Add the representative's EMPLOYEE record."),
      fault("part-vendor-known", {"PARTS", "VENDORS"}, "the part's vendor is not in VENDORS",
            "Add the vendor to VENDORS, or set the part's VendNo to its vendor."),
      fault("order-customer-known", {"ORDERS", "CUSTOMER"}, "the order's customer is not in CUSTOMER",
            "Add the customer again, or set the order's CustID to the customer it was taken for."),
      fault("line-order-known", {"PARTSORD", "ORDERS"}, "the line belongs to no order",
            "Remove the line, or add its order again."),
      fault("line-part-known", {"PARTSORD", "PARTS"}, "the line names a part that is not in PARTS",
            "Add the part again, or set the line's PartNo to the part ordered."),
      // Orders and their processing.
      fault("processed-order-lines-applied", {"ORDERS", "PARTSORD"},
            "the order is processed but a line of it is not applied: its stock was never taken",
            "Run orderentry-admin finish-orders: it applies the line and credits its commission."),
      fault("partly-processed-order", {"ORDERS", "PARTSORD"},
            "the order is partly processed: lines of it are applied, the order is not",
            "Run orderentry-admin finish-orders."),
      fault("order-without-lines", {"ORDERS", "PARTSORD"},
            "the order is not processed and has no lines, and no clerk is at work to add them",
            "Run orderentry-admin finish-orders: it removes the order."),
      // Regions.
      fault("regions-cover-zips", {"region"}, "zip codes lie in no region",
            "Add a region whose range (MinZip to MaxZip) holds them."),
      fault("region-has-rep", {"region", "SALESREP"}, "the region has no sales representative",
            "Add a SALESREP record for the region."),
      Rule{"stock-not-negative",
           {"PARTS"},
           "the part's OnHand or BackOrd is below zero (orders entered at the same "
           "time may sell more than the stock)",
           "Count the part's stock and set OnHand (and BackOrd) to it.",
           Severity::Warning,
           false},
  };
}

// For names written in this code, where a miss is a programming error and so throws; findRule
// answers null instead. The reference may be kept, since the list lives as long as the program.
const Rule& rule(std::string_view name) {
  const Rule* r = findRule(name);
  if (!r) throw engine::Error(engine::ErrorCode::Internal, "No store rule is named " + std::string(name) + ".");
  return *r;
}

// An amount as money shows it, or with every digit it holds when it is not whole cents.
std::string amountText(double x) {
  char buf[64];
  // 12.5 is shown as 12.50, but 0.125 as 0.125: rounding it to two decimals would hide the very
  // digits the finding is about.
  std::snprintf(buf, sizeof buf, engine::isWholeCents(x) ? "%.2f" : "%.17g", x);
  return buf;
}

// The shorter of the key length and the field count is taken, so a record with too few fields is
// not read past its end.
std::vector<Value> keyValues(const TableDef& t, const std::vector<Value>& f) {
  return {f.begin(), f.begin() + std::min<std::ptrdiff_t>(t.keyFields, static_cast<std::ptrdiff_t>(f.size()))};
}

std::string keyOf(const TableDef& t, const std::vector<Value>& f) {
  std::string k = t.name;
  if (!t.keyed()) return k;
  for (int i = 0; i < t.keyFields && i < static_cast<int>(f.size()); ++i) k += (i ? "/" : " ") + f[i].asString();
  return k;
}

// A line's own rules, on its fields in PARTSORD's order.
void lineRules(const TableDef& t, const std::vector<Value>& f, std::vector<Violation>& out) {
  // The index is used unchecked, so the field name must exist in the table and the record must
  // have all its fields; checkRecord tests the field count before it comes here.
  const auto at = [&](const char* name) -> const Value& { return f[static_cast<std::size_t>(t.fieldIndex(name))]; };
  const Value& applied = at("Applied");
  const double ordered = at("Ordered").asNumber(), shipped = at("Shipped").asNumber();
  const double price = at("Price").asNumber(), total = at("Total").asNumber();
  // The record's key is written out only for a rule it breaks: most lines break none.
  const auto key = [&] { return keyOf(t, f); };
  if (!applied.isBlank() && applied.asNumber() != 0 && applied.asNumber() != 1)
    out.push_back({&rule("line-applied-mark"), key(), "Applied " + applied.asString()});
  if (shipped > ordered)
    out.push_back({&rule("line-shipped-within-ordered"), key(),
                   "Shipped " + Value(shipped).asString() + ", Ordered " + Value(ordered).asString()});
  const double want = engine::roundMoney(shipped * price);
  // Half a cent separates a real difference from binary rounding. Shipped 3 at 1.25 wants 3.75: a
  // Total of 3.76 is off by a cent and is reported, while one that differs in the last binary
  // digits passes.
  if (std::fabs(total - want) >= 0.005)
    out.push_back({&rule("line-total"), key(),
                   "Total " + amountText(total) + ", Shipped " + Value(shipped).asString() + " x Price " +
                       amountText(price) + " = " + amountText(want)});
  if (applied.asNumber() == 1 && at("PartNo").isBlank())
    out.push_back({&rule("applied-line-names-part"), key(), "Applied 1, PartNo blank"});
}

// The refusal of a write: the words of the first own rule the record breaks.
std::string refusal(const TableDef& t, const std::vector<Value>& f) {
  // An empty answer means no rule is broken. Otherwise the first finding speaks for the record:
  // line rules come before the money rule, and money fields follow the table's field order.
  const std::vector<Violation> broken = checkRecord(t, f);
  if (broken.empty()) return {};
  return broken.front().text() + " " + broken.front().rule->repair + " The record was not stored.";
}

// The last five characters of a customer identifier as its number (the three letters before them
// may be fewer, or letters of several bytes); nullopt when they are not five digits.
std::optional<long> customerNumber(const std::string& id) {
  // "ABC00042" gives 42. The cut is made in bytes, which is enough here: digits are one byte each
  // in UTF-8, and a piece of a longer letter fails the digit test. Five digits always fit a long,
  // so the conversion cannot overflow.
  if (id.size() < 5) return std::nullopt;
  const std::string digits = id.substr(id.size() - 5);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::stol(digits);
}

// One range of zip codes, both ends included. The bounds stay text because they are compared with
// zip codes as text.
struct Region {
  std::string lo, hi, code;
};

using Add = std::function<void(const char* rule, std::string record, std::string detail)>;

// What a customer's representative is checked against: the regions, the representative each
// region's customers get (its first SALESREP in key order), every representative, and the zip-code
// table when it is usable (a zip code it does not hold assigns nobody).
struct RepsOfRegions {
  std::vector<Region> regions;
  std::map<std::string, std::string> repOfRegion;
  std::set<std::string> reps;
  TCursor* zips = nullptr;

  // Keeps the table's scan order, which matters where ranges overlap: check takes the first region
  // that holds the zip code.
  void readRegions(Session& s) {
    TCursor c(s, "region");
    c.scan([&](TCursor& r) {
      regions.push_back({r.field("MinZip").asString(), r.field("MaxZip").asString(), r.field("Region").asString()});
      return true;
    });
  }
  void addRep(const std::string& emp, const std::string& region) {
    reps.insert(emp);
    // emplace leaves an existing entry alone, so a region's representative depends on the order of
    // the calls. Callers must add the records in the order in which SALESREP is scanned.
    repOfRegion.emplace(region, emp);  // the first one stays
  }
  // The zip-code table, when it can be sought; else every zip code counts as known.
  void openZips(TCursor& c) {
    try {
      c.open("Zipcodes.dbf");
      // The cursor belongs to the caller and is only pointed to, so it must outlive each call of
      // check. The pointer is set once both the table and its index are usable.
      if (c.switchIndex("Zipcodes.mdx", "ZIP")) zips = &c;
    } catch (const engine::Error&) {
      zips = nullptr;  // check says so about the files
    }
  }

  // The rules of one customer's representative.
  void check(const std::string& id, const std::string& emp, const std::string& zip, const Add& add) const {
    // Two separate questions: whether the representative exists at all, and whether he is the one
    // the zip code's region assigns. A customer can break both rules at once. Regions and
    // representatives must have been read before.
    const std::string record = "CUSTOMER " + id;
    if (!emp.empty() && !reps.count(emp)) add("customer-rep-known", record, "EmpID " + emp);
    if (engine::characterCount(zip) < 5) return;  // no representative is assigned from it
    const auto region =
        std::find_if(regions.begin(), regions.end(), [&zip](const Region& g) { return g.lo <= zip && zip <= g.hi; });
    // A zip code outside all ranges is not held against the customer; regions-cover-zips reports
    // the gap once for the store. Likewise a region without a representative, next, is left to
    // region-has-rep.
    if (region == regions.end()) return;
    const auto rep = repOfRegion.find(region->code);
    if (rep == repOfRegion.end() || rep->second == emp) return;
    // Asked last because it is a seek in a table: customers whose representative already matches
    // never cost one. Without a usable zip-code table the mismatch is reported without this test.
    if (zips && !zips->qlocate(Value(zip))) return;  // an invalid zip code assigns nobody
    add("customer-rep-of-region", record,
        "EmpID " + (emp.empty() ? std::string("blank") : emp) + ", zip " + zip + " in region " + region->code + " of " +
            rep->second);
  }
};

// The lines of one order, as the rules of orders count them.
struct OrderLines {
  long lines = 0, applied = 0;
  std::vector<std::string> unapplied;  // line numbers

  void count(const Value& lineItem, const Value& mark) {
    ++lines;
    // A mark other than blank, 0 or 1 is its own rule's: neither applied nor waiting to be.
    if (mark.asNumber() == 1)
      ++applied;
    else if (mark.isBlank() || mark.asNumber() == 0)
      unapplied.push_back(lineItem.asString());
  }
};

// The rules of one order that read its lines (none: the order has no lines); `withoutLines` is
// told of an unprocessed order without lines.
void orderRules(TCursor& order, const OrderLines* l, bool customerKnown, const Add& add,
                const std::function<void(double)>& withoutLines) {
  const double no = order.field("OrderNo").asNumber();
  const std::string record = "ORDERS " + order.field("OrderNo").asString();
  const std::string cust = order.field("CustID").asString();
  const bool processed = !order.field("Processed").isBlank();
  // An order without lines ends here, so its customer is not judged; checkOrders relies on this
  // when it skips the customer lookup for such orders. A processed order without lines breaks no
  // rule.
  if (!l) {
    if (!processed) withoutLines(no);
    return;
  }
  if (!customerKnown) add("order-customer-known", record, cust.empty() ? "CustID blank" : "CustID " + cust);
  if (processed && !l->unapplied.empty()) {
    std::string which;
    for (const std::string& n : l->unapplied) which += (which.empty() ? "" : ", ") + n;
    add("processed-order-lines-applied", record,
        "processed " + order.field("Processed").asString() + "; line" + (l->unapplied.size() == 1 ? " " : "s ") +
            which + " not applied");
  }
  // With 2 of 3 lines applied, the detail reads "2 of 3 lines applied; missing: 1 line, the
  // commission and the processed mark". When no line waits to be applied, the line part drops out
  // and the commission and the mark remain.
  if (!processed && l->applied > 0)
    add("partly-processed-order", record,
        "customer " + cust + ", " + orderAge(order.field("OrdDate")) + ", " + std::to_string(l->applied) + " of " +
            std::to_string(l->lines) + " lines applied; missing: " +
            (l->unapplied.empty()
                 ? std::string()
                 : std::to_string(l->unapplied.size()) + (l->unapplied.size() == 1 ? " line, " : " lines, ")) +
            "the commission and the processed mark");
}

// The visits of checkStore, one table after another, each read once.
class StoreCheck {
 public:
  StoreCheck(Session& s, ClerksAtWork clerks) : s_(s), clerks_(clerks) {}

  // The visits feed each other and must keep this order. Employee and vendor keys come before reps
  // and parts, counters before the customers and orders they are compared with, customers and
  // parts before the orders that name them, and regions last, on what customers read into links_.
  // Swapping two of them would test against empty sets and report good records.
  std::vector<Violation> run() {
    readKeys();
    counters();
    customers();
    reps();
    parts();
    orders();
    regions();
    // Subtracting the rule pointers gives the difference of their places in the list, which works
    // because every finding points into the same vector. The sort is stable so that findings of
    // one rule keep the order in which the records were read.
    std::stable_sort(found_.begin(), found_.end(), [](const Violation& a, const Violation& b) {
      return a.rule - &rules().front() < b.rule - &rules().front();
    });
    // Moves the findings out of the object, so a StoreCheck is good for one run.
    return std::move(found_);
  }

 private:
  void add(const char* name, std::string record, std::string detail, std::vector<Value> key = {}) {
    found_.push_back({&rule(name), std::move(record), std::move(detail), std::move(key)});
  }

  // Own rules of every record of a table, and what `visit` wants of it.
  void eachRecord(const char* table, const std::function<void(TCursor&)>& visit = {}) {
    // Used for the three tables that have own rules: Salesrep, Parts and PartsOrd. One scan serves
    // both the own rules and the visitor, so a table need not be read twice.
    TCursor c(s_, table);
    const TableDef& t = c.tableDef();
    std::vector<Value> f(t.fields.size());
    c.scan([&](TCursor& r) {
      // Field numbers of a cursor start at 1, places in the vector at 0. The vector is reused from
      // record to record, and each pass overwrites every field.
      for (std::size_t i = 0; i < f.size(); ++i) f[i] = r.field(static_cast<int>(i) + 1);
      for (Violation& v : checkRecord(t, f)) found_.push_back(std::move(v));
      if (visit) visit(r);
      return true;
    });
  }

  void readKeys() {
    const auto keys = [&](const char* table, const char* field, std::set<std::string>& into) {
      TCursor c(s_, table);
      c.scan([&](TCursor& r) {
        into.insert(r.field(field).asString());
        return true;
      });
    };
    keys("Employee", "EmpID", employees_);
    keys("Vendors", "VendNo", vendors_);
  }

  // The value of a counter; nullopt when it does not hold exactly one record.
  std::optional<double> counter(const char* table) {
    TCursor c(s_, table);
    const long n = c.nRecords();
    // Without exactly one record there is no value to compare, so the empty result also switches
    // off the matching "counter ahead" rule, and one fault is not reported twice.
    if (n != 1) {
      add("counter-one-record", table, std::to_string(n) + " records");
      return std::nullopt;
    }
    return c.field(1).asNumber();
  }

  void counters() {
    nextOrder_ = counter("OrdNO");
    nextCustomer_ = counter("CustNo");
  }

  // Regions, representatives and zip codes are loaded before the customer scan, since each
  // customer is checked as he passes. The scan also collects the identifiers that orders needs
  // later and the highest number in use.
  void customers() {
    links_.readRegions(s_);
    eachRecord("Salesrep",
               [&](TCursor& r) { links_.addRep(r.field("EmpID").asString(), r.field("Region").asString()); });
    TCursor zips(s_);
    links_.openZips(zips);
    // Starts below every possible number, so a store without numbered customers does not find
    // fault with a counter that holds 0.
    long highest = -1;
    std::string highestId;
    TCursor c(s_, "Customer");
    const Add add = [&](const char* rule, std::string record, std::string detail) {
      this->add(rule, std::move(record), std::move(detail));
    };
    c.scan([&](TCursor& r) {
      const std::string id = r.field("CustID").asString();
      customers_.insert(id);
      if (const auto no = customerNumber(id); no && *no > highest) {
        highest = *no;
        highestId = id;
      }
      links_.check(id, r.field("EmpID").asString(), r.field("Zip").asString(), add);
      return true;
    });
    // The cursor is local to this method while links_ lives on, so the pointer is cleared before
    // the cursor goes.
    links_.zips = nullptr;
    // The counter holds the next number to give out, so equal is already too low: with 42 in use,
    // 42 breaks the rule and 43 keeps it.
    if (nextCustomer_ && *nextCustomer_ <= highest)
      add("customer-counter-ahead", "CustNo",
          "CustNo holds " + Value(*nextCustomer_).asString() + ", " + highestId + " uses " + std::to_string(highest));
  }

  void reps() {
    // Goes through the set of identifiers, so a representative with several SALESREP records is
    // reported once.
    for (const std::string& r : links_.reps)
      if (!employees_.count(r)) add("rep-is-employee", "SALESREP " + r, "EmpID " + r);
  }

  void parts() {
    eachRecord("Parts", [&](TCursor& r) {
      const std::string no = r.field("PartNo").asString();
      // Collected for orders, which tests the part of each line against this set.
      parts_.insert(no);
      const std::string vend = r.field("VendNo").asString();
      if (!vend.empty() && !vendors_.count(vend)) add("part-vendor-known", "PARTS " + no, "VendNo " + vend);
      const double onHand = r.field("OnHand").asNumber(), backOrd = r.field("BackOrd").asNumber();
      if (onHand < 0 || backOrd < 0)
        add("stock-not-negative", "PARTS " + no,
            "OnHand " + Value(onHand).asString() + ", BackOrd " + Value(backOrd).asString());
    });
  }

  void orders() {
    // The lines are read before the orders and tallied by order number, so each order finds its
    // tally ready without a read of its own. Whether a line's order exists can be told only after
    // the orders are read, so the lines' keys are kept until then.
    std::map<double, OrderLines> byOrder;
    std::vector<std::pair<double, std::string>> lineOrders;  // each line's order and key, for the order's existence
    eachRecord("PartsOrd", [&](TCursor& r) {
      const double order = r.field("OrderNo").asNumber();
      const std::string key = "PARTSORD " + r.field("OrderNo").asString() + "/" + r.field("LineItem").asString();
      byOrder[order].count(r.field("LineItem"), r.field("Applied"));
      lineOrders.emplace_back(order, key);
      const std::string part = r.field("PartNo").asString();
      if (!part.empty() && !parts_.count(part)) add("line-part-known", key, "PartNo " + part);
    });
    std::set<double> orders;
    double highest = 0;
    std::vector<double> withoutLines;
    const Add add = [&](const char* rule, std::string record, std::string detail) {
      // Passes along the key of the order being visited, which the scan sets just before it calls
      // orderRules. Findings that are not about an order go through this->add with their own key
      // or none.
      this->add(rule, std::move(record), std::move(detail), keyOfOrder_);
    };
    TCursor c(s_, "Orders");
    c.scan([&](TCursor& r) {
      const double no = r.field("OrderNo").asNumber();
      orders.insert(no);
      highest = std::max(highest, no);
      keyOfOrder_ = {Value(no)};
      const auto lines = byOrder.find(no);
      // A null tally stands for an order without lines, a case orderRules treats apart.
      orderRules(r, lines == byOrder.end() ? nullptr : &lines->second,
                 customers_.count(r.field("CustID").asString()) > 0, add, [&](double n) { withoutLines.push_back(n); });
      return true;
    });
    // While clerks are at work, an order without lines may be one still being entered, so these
    // are reported only when none is.
    if (clerks_ == ClerksAtWork::None)
      for (double no : withoutLines)
        this->add("order-without-lines", "ORDERS " + Value(no).asString(), "no lines", {Value(no)});
    for (const auto& [order, key] : lineOrders)
      if (!orders.count(order)) this->add("line-order-known", key, "OrderNo " + Value(order).asString());
    // The highest number starts at 0, so the test for an empty table is needed: without it, a
    // counter holding 0 in a store without orders would be reported.
    if (nextOrder_ && !orders.empty() && *nextOrder_ <= highest)
      this->add("order-counter-ahead", "OrdNO",
                "OrdNO holds " + Value(*nextOrder_).asString() + ", order " + Value(highest).asString() + " exists");
  }

  void regions() {
    std::set<std::string> codes;
    // A region may have several ranges; the set makes sure that its code is asked about once.
    for (const Region& g : links_.regions) codes.insert(g.code);
    for (const std::string& code : codes)
      if (!links_.repOfRegion.count(code))
        add("region-has-rep", "region " + code, "no SALESREP record of region " + code);
    char zip[6];
    std::string first;
    long gaps = 0;
    // Tries each five-digit code in turn instead of comparing the ranges with each other, so
    // overlaps, gaps and unsorted regions need no special care.
    for (int z = 0; z <= 99999; ++z) {
      // The leading zeros make text order agree with number order: "00501" sorts before "10001",
      // as 501 comes before 10001. The buffer holds the five digits and the closing zero.
      std::snprintf(zip, sizeof zip, "%05d", z);
      const bool in = std::any_of(links_.regions.begin(), links_.regions.end(),
                                  [&](const Region& g) { return zip >= g.lo && zip <= g.hi; });
      // The count rises only for uncovered codes, and the first of them is kept. If the ranges
      // stop at 89999, the finding reads "10000 zip codes, the first 90000".
      if (!in && gaps++ == 0) first = zip;
    }
    if (gaps) add("regions-cover-zips", "region", std::to_string(gaps) + " zip codes, the first " + first);
  }

  Session& s_;
  const ClerksAtWork clerks_;
  std::vector<Violation> found_;
  // Keys as text, each set filled by one visit and asked by a later one; run fixes that order.
  std::set<std::string> employees_, vendors_, customers_, parts_;
  RepsOfRegions links_;
  std::vector<Value> keyOfOrder_;  // the key of the order its rules are asked of
  // Empty when the counter table does not hold exactly one record; the comparison with the numbers
  // in use is then skipped.
  std::optional<double> nextOrder_, nextCustomer_;
};

// Values in the store's key order: numbers by value, texts byte by byte.
bool keyLess(const Value& a, const Value& b) {
  // Numbers must not be compared as text, where "10" comes before "9": the first and last key
  // would then not be the bounds of the range that visitWanted scans. Keys of mixed kinds fall
  // back to their texts.
  if (a.isNumber() && b.isNumber()) return a.number() < b.number();
  if (a.isText() && b.isText()) return a.text() < b.text();
  return a.asString() < b.asString();
}

// The keys wanted, each once, blanks left out, in the store's key order; and their texts.
struct Wanted {
  std::vector<Value> keys;
  std::unordered_set<std::string> texts;

  void add(const Value& v) {
    // The insert into texts tells whether the key is new, so keys takes each one once. Both
    // members must be filled through here to stay in step.
    if (!v.isBlank() && texts.insert(v.isText() ? v.text() : v.asString()).second) keys.push_back(v);
  }
  void sort() { std::sort(keys.begin(), keys.end(), keyLess); }
};

// Visits the records of `table` whose first key field holds one of the keys wanted: in one scan of
// the keys from the least wanted to the greatest when those hold few more records than are wanted
// (the rows of a file in key order: a statement or two on a server), else key by key.
void visitWanted(Session& s, const char* table, Wanted wanted, const std::function<void(TCursor&)>& visit) {
  // Needed before the first and last key are taken below, which an empty list does not have. The
  // list comes by value, so sorting it leaves the caller's own copy as it was.
  if (wanted.keys.empty()) return;
  wanted.sort();
  const auto each = [&](TCursor& r) {
    visit(r);
    return true;
  };
  // A range from the least to the greatest key also holds records nobody asked for; this test
  // keeps them from the visitor.
  const auto isWanted = [&](const TCursor& r) { return wanted.texts.count(r.field(1).asString()) > 0; };
  TCursor c(s, table);
  c.setFilter(wanted.keys.front(), wanted.keys.back());
  // For 10 keys the single scan is taken when the range holds at most 84 records (2 x 10 + 64).
  // The fixed part favours one scan for short lists; widely scattered keys in a large table go one
  // by one instead.
  if (c.nRecords() <= static_cast<long>(2 * wanted.keys.size()) + 64) return c.scan(isWanted, each);
  for (const Value& v : wanted.keys) {
    c.setRange(engine::equalRange(v));
    c.scan(isWanted, each);
  }
}

// Which of the keys wanted (of a table's one-field key) are in the store: read together at once.
class Known {
 public:
  // Reads everything in the constructor, so has() never touches the store and answers as of that
  // moment. A key that was not among those wanted counts as absent even if the table holds it.
  Known(Session& s, const char* table, Wanted wanted) {
    visitWanted(s, table, std::move(wanted), [&](TCursor& r) { in_.insert(r.field(1).asString()); });
  }
  bool has(const Value& key) const { return in_.count(key.isText() ? key.text() : key.asString()) > 0; }

 private:
  std::set<std::string, std::less<>> in_;
};

// The values of one field of the records, as keys wanted.
Wanted column(const std::vector<std::vector<Value>>& records, std::size_t field) {
  // `field` is a place counted from 0, as fieldIndex gives it. Blank and repeated values drop out
  // in add.
  Wanted w;
  for (const std::vector<Value>& f : records) w.add(f[field]);
  return w;
}

// A counter that is not ahead of the highest number the records written use; `user`: the record
// that uses it, as checkStore names it.
void counterAhead(Session& s, const char* counter, const char* rule, double highest, const std::string& user,
                  std::vector<Violation>& out) {
  TCursor c(s, counter);
  // Three reasons to be silent: no number was found among the records (highest is still -1), the
  // counter has no single record to read, or it is ahead as it should be. The record count is
  // tested before the field is read.
  if (highest < 0 || c.nRecords() != 1 || c.field(1).asNumber() > highest) return;
  out.push_back(
      {&schema::rule(rule), counter, std::string(counter) + " holds " + c.field(1).asString() + ", " + user, {}});
}

}  // namespace

// False for the tables whose change can upset rules of records that were not written. A new range
// in region can give customers another representative, and a counter is judged against the highest
// number in use; looking at the written record alone would miss that.
bool checkedByRecord(const TableDef& table) {
  for (const char* t : {"region", "SALESREP", "OrdNO", "CustNo"})
    if (engine::equalsIgnoreCase(table.name, t)) return false;
  return true;
}

// Applies the rules that link a written record to other tables, with the same rule names and
// details as the whole-store check. What a record breaks by itself is left to checkRecord, and the
// counters to checkCounters. A table without a branch here gives no findings.
std::vector<Violation> checkRecords(Session& session, const TableDef& t,
                                    const std::vector<std::vector<Value>>& records) {
  std::vector<Violation> out;
  const auto add = [&](const char* name, std::string record, std::string detail) {
    out.push_back({&rule(name), std::move(record), std::move(detail), {}});
  };
  const auto at = [&t](const char* field) { return static_cast<std::size_t>(t.fieldIndex(field)); };
  const auto is = [&t](const char* name) { return engine::equalsIgnoreCase(t.name, name); };
  if (records.empty()) return out;
  if (is("PARTS")) {
    const std::size_t partNo = at("PartNo"), vendNo = at("VendNo"), onHandAt = at("OnHand"), backOrdAt = at("BackOrd");
    // The vendors named by all the records are fetched together up front, so the loop below makes
    // no reads.
    const Known vendors(session, "Vendors", column(records, vendNo));
    for (const std::vector<Value>& f : records) {
      const std::string no = f[partNo].asString(), vend = f[vendNo].asString();
      if (!vend.empty() && !vendors.has(Value(vend))) add("part-vendor-known", "PARTS " + no, "VendNo " + vend);
      const double onHand = f[onHandAt].asNumber(), backOrd = f[backOrdAt].asNumber();
      if (onHand < 0 || backOrd < 0)
        add("stock-not-negative", "PARTS " + no,
            "OnHand " + Value(onHand).asString() + ", BackOrd " + Value(backOrd).asString());
    }
  } else if (is("CUSTOMER")) {
    RepsOfRegions links;
    links.readRegions(session);
    TCursor reps(session, "Salesrep");
    // Representatives are added in scan order, as the whole-store check does, so both settle on
    // the same one for a region.
    reps.scan([&](TCursor& r) {
      links.addRep(r.field("EmpID").asString(), r.field("Region").asString());
      return true;
    });
    TCursor zips(session);
    links.openZips(zips);
    const std::size_t custId = at("CustID"), empId = at("EmpID"), zip = at("Zip");
    for (const std::vector<Value>& f : records)
      links.check(f[custId].asString(), f[empId].asString(), f[zip].asString(), add);
  } else if (is("PARTSORD")) {
    const std::size_t orderNo = at("OrderNo"), lineItem = at("LineItem"), partNo = at("PartNo");
    const Known orders(session, "Orders", column(records, orderNo)), parts(session, "Parts", column(records, partNo));
    for (const std::vector<Value>& f : records) {
      const std::string key = "PARTSORD " + f[orderNo].asString() + "/" + f[lineItem].asString();
      // A blank order number is never among the keys wanted, so such a line is reported as
      // belonging to no order. A blank part number is allowed, and the next test lets it pass.
      if (!orders.has(f[orderNo])) add("line-order-known", key, "OrderNo " + f[orderNo].asString());
      const std::string part = f[partNo].asString();
      if (!part.empty() && !parts.has(Value(part))) add("line-part-known", key, "PartNo " + part);
    }
  } else if (is("SALESREP")) {
    const std::size_t empId = at("EmpID");
    const Known employees(session, "Employee", column(records, empId));
    for (const std::vector<Value>& f : records)
      if (!employees.has(f[empId]))
        add("rep-is-employee", "SALESREP " + f[empId].asString(), "EmpID " + f[empId].asString());
  }
  // Findings arise record by record; sorting puts them in rule order and keeps the record order
  // within each rule.
  std::stable_sort(out.begin(), out.end(), [](const Violation& a, const Violation& b) {
    return a.rule - &rules().front() < b.rule - &rules().front();
  });
  return out;
}

// Compares the counter with the numbers of the given records alone, not with the whole table, so a
// higher number elsewhere goes unnoticed here. CUSTOMER and ORDERS are the two tables with a
// counter; others give no findings.
std::vector<Violation> checkCounters(Session& session, const TableDef& t,
                                     const std::vector<std::vector<Value>>& records) {
  std::vector<Violation> out;
  if (engine::equalsIgnoreCase(t.name, "CUSTOMER")) {
    long highest = -1;
    std::string highestId;
    const auto custId = static_cast<std::size_t>(t.fieldIndex("CustID"));
    for (const std::vector<Value>& f : records) {
      const std::string id = f[custId].asString();
      // Number and identifier change together, so that the finding names the customer who holds
      // the highest number.
      if (const auto no = customerNumber(id); no && *no > highest) highest = *no, highestId = id;
    }
    counterAhead(session, "CustNo", "customer-counter-ahead", static_cast<double>(highest),
                 highestId + " uses " + std::to_string(highest), out);
  } else if (engine::equalsIgnoreCase(t.name, "ORDERS")) {
    double highest = -1;
    const auto orderNo = static_cast<std::size_t>(t.fieldIndex("OrderNo"));
    for (const std::vector<Value>& f : records) highest = std::max(highest, f[orderNo].asNumber());
    counterAhead(session, "OrdNO", "order-counter-ahead", highest, "order " + Value(highest).asString() + " exists",
                 out);
  }
  return out;
}

// Judges the given orders without scanning the store. Lines are tallied first, then the orders are
// visited twice: once to collect their customers, so that those can be fetched together, and once
// to apply the rules. Numbers that are not in ORDERS are passed over in silence.
std::vector<Violation> checkOrders(Session& session, const std::vector<double>& orderNos, ClerksAtWork clerks) {
  std::vector<Violation> out;
  Wanted wanted;
  for (double no : orderNos) wanted.add(Value(no));
  std::map<double, OrderLines> byOrder;
  visitWanted(session, "PartsOrd", wanted, [&](TCursor& r) {
    byOrder[r.field("OrderNo").asNumber()].count(r.field("LineItem"), r.field("Applied"));
  });
  Wanted custIds;
  visitWanted(session, "Orders", wanted, [&](TCursor& r) { custIds.add(r.field("CustID")); });
  const Known customers(session, "Customer", custIds);
  visitWanted(session, "Orders", wanted, [&](TCursor& c) {
    const double no = c.field("OrderNo").asNumber();
    const auto l = byOrder.find(no);
    // An order without lines is passed as having a known customer, since orderRules returns before
    // it would use the answer.
    orderRules(
        c, l == byOrder.end() ? nullptr : &l->second, l == byOrder.end() || customers.has(c.field("CustID")),
        [&](const char* name, std::string record, std::string detail) {
          out.push_back({&rule(name), std::move(record), std::move(detail), {Value(no)}});
        },
        [&](double n) {
          // The same condition as in the whole-store check: a lineless order counts as a fault
          // only when no clerk can be adding to it.
          if (clerks == ClerksAtWork::None)
            out.push_back({&rule("order-without-lines"), "ORDERS " + Value(n).asString(), "no lines", {Value(n)}});
        });
  });
  std::stable_sort(out.begin(), out.end(), [](const Violation& a, const Violation& b) {
    return a.rule - &rules().front() < b.rule - &rules().front();
  });
  return out;
}

const std::vector<Rule>& rules() {
  // Built on the first call and never changed afterwards. Violations hold pointers into this
  // vector and the sorts subtract them, so adding or moving rules later would break both.
  static const std::vector<Rule> all = build();
  return all;
}

const Rule* findRule(std::string_view name) {
  for (const Rule& r : rules())
    if (r.name == name) return &r;
  return nullptr;
}

// Reads, for example, "PARTSORD 1001/2: Shipped is more than Ordered (Shipped 5, Ordered 3)." The
// rule pointer must be set.
std::string Violation::text() const { return record + ": " + rule->words + " (" + detail + ")."; }

std::vector<Violation> checkRecord(const TableDef& table, const std::vector<Value>& fields) {
  std::vector<Violation> out;
  // A record with fewer fields than its table cannot be judged and gives no findings; the test
  // also protects the unchecked indexing in lineRules and in the loop below.
  if (fields.size() < table.fields.size()) return out;
  if (engine::equalsIgnoreCase(table.name, "PARTSORD")) lineRules(table, fields, out);
  for (std::size_t i = 0; i < table.fields.size(); ++i) {
    // A blank amount is allowed. The fields are picked by type and not by name, so a money field
    // added to a table is checked without a change here.
    if (table.fields[i].type != FieldType::Money || fields[i].isBlank()) continue;
    if (!engine::isWholeCents(fields[i].asNumber()))
      out.push_back({&rule("money-whole-cents"), keyOf(table, fields),
                     table.fields[i].name + " " + amountText(fields[i].asNumber())});
  }
  // Set in one place at the end, so that every finding, from the line rules or the money rule,
  // carries the record's key.
  for (Violation& v : out) v.key = keyValues(table, fields);
  return out;
}

bool isBlankLine(const std::string& partNo, double ordered, double shipped) {
  // All three must hold: a line with a part but no quantities still counts, as does one with a
  // quantity and no part.
  return partNo.empty() && ordered == 0 && shipped == 0;
}

std::string orderAge(const Value& orderDate) {
  if (!orderDate.isDate()) return "no order date";
  // Counts calendar days: an order dated yesterday is "1 day old", one from two weeks back "14
  // days old".
  const int days = engine::Date::today().days - orderDate.date().days;
  return days == 0 ? "entered today" : std::to_string(days) + (days == 1 ? " day old" : " days old");
}

std::vector<Violation> checkStore(Session& session, ClerksAtWork clerks) { return StoreCheck(session, clerks).run(); }

engine::TableDef withOwnRules(engine::TableDef table) {
  // Hooks the own rules to the table definition, so they travel with it. The definition is taken
  // and returned by value: the caller's copy stays without the rule, and the returned one must be
  // used.
  table.recordRule = refusal;
  return table;
}

}  // namespace oe::schema
