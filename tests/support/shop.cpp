/*
 * Fills a fresh store with sample data and gives tests direct access to its records. Each read or
 * write opens its own session and a cursor on one table, finds the record by key or scan, and lets
 * both go on return. Writes put their field changes between edit() and endEdit(). The methods need
 * ok() to be true, because a store that failed to start leaves nothing to open a session on.
 */
#include "shop.h"

#include <gtest/gtest.h>

#include "engine/tcursor.h"
#include "schema/tables.h"

namespace oe::testing {

// Copies each table definition by value before emptying its recordRule, so the real catalog keeps
// its rules. The copy is built once, at the first call, and the reference stays good for the rest
// of the run.
const engine::Catalog& unguardedCatalog() {
  static const engine::Catalog c = [] {
    engine::Catalog plain;
    for (engine::TableDef t : schema::catalog().tables()) {
      t.recordRule = {};
      plain.add(std::move(t));
    }
    return plain;
  }();
  return c;
}

namespace fs = std::filesystem;
using engine::TCursor;
using engine::Value;

namespace {
// The names are the tables' own spelling; any value other than Customer selects the order counter.
const char* counterTable(Counter which) { return which == Counter::Customer ? "CustNo" : "OrdNO"; }
}  // namespace

Shop::Shop(Kind kind, const schema::SampleSize& sample) : ts_(kind, schema::catalog()) {
  // Without a store there is nothing to fill, and the constructor leaves the reason to whyNot().
  if (!ts_.ok()) return;
  for (const char* f : {"Zipcodes.dbf", "Zipcodes.mdx"})
    fs::copy_file(fs::path(OE_DATA_DIR) / f, dataDir() / f, fs::copy_options::overwrite_existing);
  schema::fillSample(ts_.store(), sample);
}

// No locate is needed, as the table has a single record. Its first field holds the number, which
// is converted from the engine's floating-point value.
long Shop::counter(Counter which) {
  engine::Session s(store());
  TCursor c(s, counterTable(which));
  return static_cast<long>(c.field(1).asNumber());
}

void Shop::setCounter(Counter which, long next) {
  engine::Session s(store());
  TCursor c(s, counterTable(which));
  c.edit();
  c.setField(1, Value(static_cast<double>(next)));
  c.endEdit();
}

// The callback's return value tells scan() whether to go on; true here visits the whole table.
std::vector<std::string> Shop::customerIds() {
  engine::Session s(store());
  TCursor c(s, "Customer");
  std::vector<std::string> ids;
  c.scan([&](TCursor& r) {
    ids.push_back(r.field("CustID").asString());
    return true;
  });
  return ids;
}

std::string Shop::customerField(const std::string& custId, const std::string& field) {
  engine::Session s(store());
  TCursor c(s, "Customer");
  return c.qlocate(Value(custId)) ? c.field(field).asString() : std::string();
}

// The record is inserted, filled and then posted; a refused post, such as for a number already
// taken, is a fatal test failure. ASSERT_TRUE leaves just this method, so the calling test goes on
// unless it checks for the failure itself.
void Shop::addCustomer(const std::string& custId, const std::string& lastName) {
  engine::Session s(store());
  TCursor c(s, "Customer");
  c.edit();
  c.insertRecord();
  c.setField("CustID", Value(custId));
  c.setField("LName", Value(lastName));
  ASSERT_TRUE(c.postRecord()) << custId;
  c.endEdit();
}

// Finds out by trying: if the lock can be had it is given back at once, and the answer is false.
// An unknown customer also gives false, so a test should use one that exists.
bool Shop::lockedByAClerk(const std::string& custId) {
  engine::Session s(store());
  TCursor c(s, "Customer");
  if (!c.qlocate(Value(custId))) return false;
  const bool free = c.lockRecord();
  if (free) c.unlockRecord();
  return !free;
}

// Takes the first customer whose EmpID is filled in and found in Salesrep. When there is none, the
// result is empty and *empId is left as it was.
std::string Shop::customerWithRep(std::string* empId) {
  engine::Session s(store());
  TCursor c(s, "Customer");
  TCursor reps(s, "Salesrep");
  std::string found;
  c.scan([&](TCursor& r) {
    if (r.field("EmpID").isBlank() || !reps.qlocate(r.field("EmpID"))) return true;
    found = r.field("CustID").asString();
    if (empId) *empId = r.field("EmpID").asString();
    return false;
  });
  return found;
}

std::string Shop::anotherCustomer(const std::string& custId) {
  engine::Session s(store());
  TCursor c(s, "Customer");
  std::string other;
  // Stops at the first different identifier: with 1001 and 1002 stored and custId 1001, the first
  // record leaves `other` empty and the scan goes on, the second ends it with 1002. The result is
  // empty when no other customer exists.
  c.scan([&](TCursor& r) {
    if (r.field("CustID").asString() != custId) other = r.field("CustID").asString();
    return other.empty();
  });
  return other;
}

// The customer must exist, since the edit applies to the record that qlocate() found. The
// representative is not looked up here.
void Shop::setCustomerRep(const std::string& custId, const std::string& empId) {
  engine::Session s(store());
  TCursor c(s, "Customer");
  ASSERT_TRUE(c.qlocate(Value(custId))) << custId;
  c.edit();
  c.setField("EmpID", Value(empId));
  c.endEdit();
}

double Shop::commission(const std::string& empId) {
  engine::Session s(store());
  TCursor c(s, "Salesrep");
  return c.qlocate(Value(empId)) ? c.field("Commission").asNumber() : -1;
}

void Shop::setRep(const std::string& empId, double commission, double rate) {
  engine::Session s(store());
  TCursor c(s, "Salesrep");
  ASSERT_TRUE(c.qlocate(Value(empId))) << empId;
  c.edit();
  c.setField("Commission", Value(commission));
  c.setField("CommRate", Value(rate));
  c.endEdit();
}

PartRow Shop::part(const std::string& partNo) {
  engine::Session s(store());
  TCursor c(s, "Parts");
  if (!c.qlocate(Value(partNo))) return {};
  // The values fill PartRow by position, so their order must follow its members: onHand, backOrd,
  // minOrd, price.
  return {c.field("OnHand").asNumber(), c.field("BackOrd").asNumber(), c.field("MinOrd").asNumber(),
          c.field("Price").asNumber()};
}

// Overwrites all four fields. To change one, start from what part() returns; a fresh PartRow would
// set the others to zero.
void Shop::setPart(const std::string& partNo, const PartRow& row) {
  engine::Session s(store());
  TCursor c(s, "Parts");
  ASSERT_TRUE(c.qlocate(Value(partNo))) << partNo;
  c.edit();
  c.setField("OnHand", Value(row.onHand));
  c.setField("BackOrd", Value(row.backOrd));
  c.setField("MinOrd", Value(row.minOrd));
  c.setField("Price", Value(row.price));
  c.endEdit();
}

std::vector<std::string> Shop::partNos(int n) {
  engine::Session s(store());
  TCursor c(s, "Parts");
  std::vector<std::string> out;
  // With n = 2, the first record gives 1 < 2 and the scan goes on; the second gives 2 < 2 and it
  // stops. A shorter table gives fewer numbers.
  c.scan([&](TCursor& r) {
    out.push_back(r.field("PartNo").asString());
    return static_cast<int>(out.size()) < n;
  });
  return out;
}

bool Shop::orderExists(double orderNo) {
  engine::Session s(store());
  TCursor c(s, "Orders");
  return c.qlocate(Value(orderNo));
}

// A missing order gives a default Value, so use orderExists() to tell it from a field left blank.
Value Shop::orderField(double orderNo, const std::string& field) {
  engine::Session s(store());
  TCursor c(s, "Orders");
  return c.qlocate(Value(orderNo)) ? c.field(field) : Value();
}

void Shop::addOrder(double orderNo) {
  engine::Session s(store());
  TCursor c(s, "Orders");
  c.edit();
  c.insertRecord();
  c.setField("OrderNo", Value(orderNo));
  ASSERT_TRUE(c.postRecord()) << orderNo;
  c.endEdit();
}

void Shop::addProcessedOrder(double orderNo, const std::string& custId) {
  engine::Session s(store());
  TCursor c(s, "Orders");
  c.edit();
  c.insertRecord();
  c.setField("OrderNo", Value(orderNo));
  c.setField("CustID", Value(custId));
  // The date in Processed is what sets this order apart from one made by addOrder().
  c.setField("Processed", Value(engine::Date::today()));
  ASSERT_TRUE(c.postRecord()) << orderNo;
  c.endEdit();
}

long Shop::ordersOf(const std::string& custId) {
  engine::Session s(store());
  TCursor c(s, "Orders");
  long n = 0;
  // The first callback picks the customer's orders and the second counts them.
  c.scan([&](const TCursor& r) { return r.field("CustID").asString() == custId; },
         [&](TCursor&) {
           ++n;
           return true;
         });
  return n;
}

std::vector<LineRow> Shop::lines(double orderNo) {
  engine::Session s(store());
  TCursor c(s, "PartsOrd");
  // The same value as lower and upper bound narrows the cursor to the lines of this one order.
  c.setFilter(Value(orderNo), Value(orderNo));
  std::vector<LineRow> out;
  c.scan([&](TCursor& r) {
    // Filled by position as well: a change to the order of LineRow's members must be made here
    // too.
    out.push_back({static_cast<int>(r.field("LineItem").asNumber()), r.field("PartNo").asString(),
                   r.field("Ordered").asNumber(), r.field("Shipped").asNumber(), r.field("Price").asNumber(),
                   r.field("Total").asNumber(), r.field("Applied").asNumber()});
    return true;
  });
  return out;
}

}  // namespace oe::testing
