#include "schema/tables.h"

#include "schema/own_rules.h"

namespace oe::schema {

using engine::FieldType;

namespace {

engine::FieldDef A(const char* name, int n) { return {name, FieldType::Alpha, n}; }
engine::FieldDef N(const char* name) { return {name, FieldType::Number, 0}; }
engine::FieldDef M(const char* name) { return {name, FieldType::Money, 0}; }
engine::FieldDef S(const char* name) { return {name, FieldType::Short, 0}; }
engine::FieldDef D(const char* name) { return {name, FieldType::Date, 0}; }

engine::Catalog build() {
  engine::Catalog c;
  c.add({"CUSTOMER",
         {A("CustID", 8), A("EmpID", 9), A("FName", 20), A("LName", 20), A("Title", 40), A("Company", 40),
          A("Addr1", 40), A("Addr2", 40), A("Zip", 9), A("Phone1", 20), A("Phone2", 20)},
         1});
  c.add({"SALESREP", {A("EmpID", 9), A("Region", 4), N("CommRate"), M("Commission")}, 1});
  c.add({"EMPLOYEE", {A("EmpID", 9), A("FName", 20), A("LName", 20), A("Phone", 20)}, 1});
  // Field 7 (the storage bin) is used by no form; it keeps Price and Wholesale at 8 and 9.
  c.add({"PARTS",
         {A("PartNo", 8), A("VendNo", 6), A("PartDesc", 40), N("MinOrd"), N("OnHand"), N("BackOrd"), A("Bin", 8),
          M("Price"), M("Wholesale")},
         1});
  c.add({"VENDORS", {A("VendNo", 6), A("Company", 40), A("Phone", 20)}, 1});
  // Processed: the day the order was processed, blank before; it stops an order from being applied
  // twice.
  // A customer's orders are looked for by CustID: they have an index of their own; and the orders
  // not yet processed (when an order is taken) one more, of those only, however many the customer
  // has had processed.
  engine::TableDef orders{
      "ORDERS", {N("OrderNo"), A("CustID", 8), D("Processed"), D("OrdDate"), D("BillDate")}, 1, {1}};
  orders.indexedWhereBlank = {{1, 2}};
  c.add(orders);
  // Applied: 1 once the line's stock and backorder were applied.
  c.add(
      {"PARTSORD",
       {N("OrderNo"), S("LineItem"), A("PartNo", 8), N("Ordered"), N("Shipped"), M("Price"), S("Applied"), M("Total")},
       2});
  // The counters hold one record each and have no key: a key on the counter itself would change
  // with every number handed out, and the record's lock with it.
  c.add({"OrdNO", {N("OrdNO")}, 0});
  c.add({"CustNo", {N("CustNo")}, 0});
  // Kept in the order the ranges were entered: the first range that holds a zip code wins.
  c.add({"region", {A("MinZip", 9), A("MaxZip", 9), A("Region", 4)}, 0});
  // The delivery notes taken in (orderentry-admin receive), one record each, so that a note is
  // booked once: its number, the day it was received, its lines and the units they brought.
  c.add({"DELIVERY", {A("NoteNo", 20), D("Received"), N("Lines"), N("Units")}, 1});
  return c;
}

// Every table carries the rules its records keep on their own (rules.h).
engine::Catalog withRules(const engine::Catalog& plain) {
  engine::Catalog c;
  for (const engine::TableDef& t : plain.tables()) c.add(withOwnRules(t));
  return c;
}

}  // namespace

const engine::Catalog& catalog() {
  static const engine::Catalog c = withRules(build());
  return c;
}

}  // namespace oe::schema
