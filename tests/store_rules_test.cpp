// The store's rules on the shop (sample data, the shipped zip-code files), on both stores: every
// rule has a violation planted here by hand (through the tables without their own-record rules,
// as an old store or a hand edit would hold it), and orderentry-admin check names the record with
// the rule's words; finish-orders mends what it is the repair of.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_outcome.h"
#include "admin_commands.h"
#include "engine/error.h"
#include "engine/money.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "schema/rules.h"
#include "schema/tables.h"
#include "shop.h"

namespace oe {
namespace {

using engine::Session;
using engine::TCursor;
using engine::Value;
using engine::testing::Kind;

using oe::testing::Outcome;

// Plants one violation at a time in a fresh sample shop and reads what the check and finish-orders
// commands print and return. The plants sit in one table, and the parameterized tests take a store
// kind and an index into it, so a new entry is tested on the store kinds without further code. A
// plant writes through a store opened with the unguarded catalog, and returns the record name and
// detail that the report must show. The later tests follow repairs through to stock, commission
// and order records, and compare checks of single records with the check of the whole store.
Outcome check(const engine::StoreConfig& config) {
  std::ostringstream out, err;
  const int code = admin::check(config, {}, out, err);
  return {code, out.str(), err.str()};
}

Outcome finishOrders(const engine::StoreConfig& config) {
  std::ostringstream out, err;
  const int code = admin::finishOrders(config, {}, out, err);
  return {code, out.str(), err.str()};
}

// Writes `fields` into the record of `table` with the key `key` (a new record when there is none).
void put(Session& s, const char* table, const std::vector<Value>& key,
         const std::vector<std::pair<std::string, Value>>& fields) {
  TCursor c(s, table);
  c.edit();
  if (!c.qlocate(key)) {
    c.insertRecord();
    // Fields are numbered from 1, so a key must list the table's leading fields in their order:
    // {1001, 9} fills fields 1 and 2 of a new order line.
    for (std::size_t k = 0; k < key.size(); ++k) c.setField(static_cast<int>(k) + 1, key[k]);
  }
  for (const auto& [name, v] : fields) c.setField(name, v);
  // The record has to be written before the cursor goes away. A failed ASSERT leaves only this
  // helper; the plant that called it carries on.
  ASSERT_TRUE(c.unlockRecord());
}

// Deletes just the one record. Records that refer to it stay as they are, and that dangling
// reference is what the plants using this want.
void remove(Session& s, const char* table, const std::vector<Value>& key) {
  TCursor c(s, table);
  c.edit();
  ASSERT_TRUE(c.qlocate(key)) << table;
  c.deleteRecord();
}

// A field of a record of the sample, read before the plant.
Value field(Session& s, const char* table, const std::vector<Value>& key, const char* name) {
  TCursor c(s, table);
  // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be used
  // in a function that returns one.
  EXPECT_TRUE(c.qlocate(key)) << table;
  return c.field(name);
}

// The first line of sample order 1001 (processed, applied), and its key.
const std::vector<Value> kLine{Value(1001), Value(1)};

// A sales representative of a region other than the customer's own representative's.
std::string repOfAnotherRegion(Session& s, const std::string& empId) {
  const std::string region = field(s, "Salesrep", {Value(empId)}, "Region").asString();
  TCursor c(s, "Salesrep");
  std::string other;
  // The scan goes on while the callback returns true, so it stops at the first representative of
  // another region. The result is empty when there is none, which the sample must not allow for
  // the plant to mean anything.
  c.scan([&](TCursor& r) {
    if (r.field("Region").asString() != region) other = r.field("EmpID").asString();
    return other.empty();
  });
  return other;
}

// One way of breaking one rule. The rule name must be known to schema::findRule, and why appears
// only in failure messages. The first string that plant returns must match the reported record
// name in full, the second need only occur somewhere in the same report line.
struct Plant {
  const char* rule;
  const char* why;
  // Plants the violation; returns the record as check names it and a part of what it found there.
  std::function<std::pair<std::string, std::string>(Session&, testing::Shop&)> plant;
};

const std::vector<Plant>& plants() {
  // Built on first call, which matters because the test parameters are computed from it while the
  // suites are being registered. A position in this table is the parameter of a test and part of
  // its name.
  static const std::vector<Plant> all = {
      {"line-applied-mark", "a mark only 0 and 1 mean anything",
       [](Session& s, testing::Shop&) {
         put(s, "PartsOrd", kLine, {{"Applied", Value(2)}});
         return std::pair{std::string("PARTSORD 1001/1"), std::string("Applied 2")};
       }},
      {"line-shipped-within-ordered", "more shipped than anybody ordered",
       [](Session& s, testing::Shop&) {
         const double ordered = field(s, "PartsOrd", kLine, "Ordered").asNumber();
         const double price = field(s, "PartsOrd", kLine, "Price").asNumber();
         // Total moves along with Shipped so that the line-total rule still holds. With 2 ordered
         // at 5.00, the line becomes 3 shipped with a total of 15.00.
         put(s, "PartsOrd", kLine, {{"Shipped", Value(ordered + 1)}, {"Total", Value((ordered + 1) * price)}});
         return std::pair{std::string("PARTSORD 1001/1"), "Shipped " + Value(ordered + 1).asString()};
       }},
      {"line-total", "a total a cent off Shipped x Price",
       [](Session& s, testing::Shop&) {
         const double total = field(s, "PartsOrd", kLine, "Total").asNumber();
         // One cent is the smallest step money has here, so this also shows that the comparison
         // allows no slack of a cent. The amounts depend on the sample, hence only the field name
         // is expected.
         put(s, "PartsOrd", kLine, {{"Total", Value(total + 0.01)}});
         return std::pair{std::string("PARTSORD 1001/1"), std::string("Total ")};
       }},
      {"applied-line-names-part", "an applied line of nothing",
       [](Session& s, testing::Shop&) {
         put(s, "PartsOrd", {Value(1001), Value(9)}, {{"Applied", Value(1)}});
         return std::pair{std::string("PARTSORD 1001/9"), std::string("PartNo blank")};
       }},
      {"money-whole-cents", "a price with a fraction of a cent",
       [](Session& s, testing::Shop& shop) {
         const std::string part = shop.partNos(1).at(0);
         put(s, "Parts", {Value(part)}, {{"Price", Value(12.345)}});
         return std::pair{"PARTS " + part, std::string("Price 12.345")};
       }},
      {"counter-one-record", "a second record in a counter",
       [](Session& s, testing::Shop&) {
         TCursor c(s, "CustNo");
         c.edit();
         c.insertRecord();
         // The counter already holds its one record, so this insert makes the two that the report
         // counts.
         c.setField("CustNo", Value(900));
         EXPECT_TRUE(c.postRecord());
         return std::pair{std::string("CustNo"), std::string("2 records")};
       }},
      {"order-counter-ahead", "an order number the counter will hand out again",
       [](Session&, testing::Shop& shop) {
         // 1003 is not above the sample's order 1005, so the counter would come to a number
         // already in use; the report names both numbers.
         shop.setCounter(testing::Counter::Order, 1003);
         return std::pair{std::string("OrdNO"), std::string("OrdNO holds 1003, order 1005 exists")};
       }},
      {"customer-counter-ahead", "a customer number ahead of the counter, its identifier of seven bytes",
       [](Session& s, testing::Shop& shop) {
         // The number is the digits after the letters: SM00500 gives 500. With two letters instead
         // of three the identifier is seven bytes long, so the digits do not begin at the usual
         // place.
         put(s, "Customer", {Value("SM00500")}, {{"LName", Value("Sm")}});
         return std::pair{
             std::string("CustNo"),
             "CustNo holds " + std::to_string(shop.counter(testing::Counter::Customer)) + ", SM00500 uses 500"};
       }},
      {"customer-counter-ahead", "the same with an identifier of nine bytes (a letter of two)",
       [](Session& s, testing::Shop&) {
         // É takes two bytes in UTF-8, so three letters and five digits make nine bytes, and the
         // number read must still be 700.
         put(s, "Customer", {Value("ÉMI00700")}, {{"LName", Value("Émi")}});
         return std::pair{std::string("CustNo"), std::string("ÉMI00700 uses 700")};
       }},
      {"customer-rep-known", "a representative who is not in SALESREP",
       [](Session&, testing::Shop& shop) {
         const std::string cust = shop.customerWithRep();
         shop.setCustomerRep(cust, "E9999");
         return std::pair{"CUSTOMER " + cust, std::string("EmpID E9999")};
       }},
      {"customer-rep-of-region", "the representative of another region",
       [](Session& s, testing::Shop& shop) {
         std::string emp;
         const std::string cust = shop.customerWithRep(&emp);
         // The replacement is a real representative, so customer-rep-known still holds and only
         // the region is wrong.
         const std::string other = repOfAnotherRegion(s, emp);
         shop.setCustomerRep(cust, other);
         return std::pair{"CUSTOMER " + cust, "EmpID " + other + ", zip "};
       }},
      {"rep-is-employee", "a representative whose employee record is gone",
       [](Session& s, testing::Shop& shop) {
         std::string emp;
         shop.customerWithRep(&emp);
         // The SALESREP record stays, now without the employee it stands for.
         remove(s, "Employee", {Value(emp)});
         return std::pair{"SALESREP " + emp, "EmpID " + emp};
       }},
      {"part-vendor-known", "a part whose vendor is gone",
       [](Session& s, testing::Shop& shop) {
         const std::string part = shop.partNos(1).at(0);
         const std::string vendor = field(s, "Parts", {Value(part)}, "VendNo").asString();
         // Other parts may come from the same vendor and be reported too; the test looks only for
         // the line of this part.
         remove(s, "Vendors", {Value(vendor)});
         return std::pair{"PARTS " + part, "VendNo " + vendor};
       }},
      {"order-customer-known", "an order whose customer is gone",
       [](Session& s, testing::Shop&) {
         const std::string cust = field(s, "Orders", {Value(1001)}, "CustID").asString();
         remove(s, "Customer", {Value(cust)});
         return std::pair{std::string("ORDERS 1001"), "CustID " + cust};
       }},
      {"line-order-known", "a line of an order that is not there",
       [](Session& s, testing::Shop&) {
         // No fields beyond the key: put still inserts the record, and a line of order 7777
         // without its header is enough to break the rule.
         put(s, "PartsOrd", {Value(7777), Value(1)}, {});
         return std::pair{std::string("PARTSORD 7777/1"), std::string("OrderNo 7777")};
       }},
      {"line-part-known", "a line of a part that is not there",
       [](Session& s, testing::Shop&) {
         put(s, "PartsOrd", kLine, {{"PartNo", Value("99999999")}});
         return std::pair{std::string("PARTSORD 1001/1"), std::string("PartNo 99999999")};
       }},
      {"processed-order-lines-applied", "a line stored after its order was processed",
       [](Session& s, testing::Shop& shop) {
         const std::string part = shop.partNos(1).at(0);
         // Applied is left out, so the line is not marked while its order 1001 already counts as
         // processed.
         put(s, "PartsOrd", {Value(1001), Value(9)},
             {{"PartNo", Value(part)}, {"Ordered", Value(2)}, {"Shipped", Value(2)}});
         return std::pair{std::string("ORDERS 1001"), std::string("line 9 not applied")};
       }},
      {"partly-processed-order", "a line applied, its order not processed",
       [](Session& s, testing::Shop& shop) {
         const std::string part = shop.partNos(1).at(0);
         // The new header borrows the customer of order 1001 so that order-customer-known holds.
         // Nothing marks it as processed, yet its only line is applied, which gives 1 of 1.
         put(s, "Orders", {Value(1100)}, {{"CustID", field(s, "Orders", {Value(1001)}, "CustID")}});
         put(s, "PartsOrd", {Value(1100), Value(1)}, {{"PartNo", Value(part)}, {"Applied", Value(1)}});
         return std::pair{std::string("ORDERS 1100"), std::string("1 of 1 lines applied")};
       }},
      {"order-without-lines", "a header no clerk holds, without lines",
       [](Session& s, testing::Shop&) {
         put(s, "Orders", {Value(1100)}, {{"CustID", field(s, "Orders", {Value(1001)}, "CustID")}});
         return std::pair{std::string("ORDERS 1100"), std::string("no lines")};
       }},
      {"regions-cover-zips", "the first region's range gone",
       [](Session& s, testing::Shop&) {
         TCursor c(s, "region");
         c.edit();
         // A newly opened cursor stands on the first record, so no search is needed. MinZip has to
         // be read before the delete, as the report quotes where the gap begins.
         const std::string lo = c.field("MinZip").asString();
         c.deleteRecord();
         return std::pair{std::string("region"), "the first " + lo};
       }},
      {"region-has-rep", "a region nobody represents",
       [](Session& s, testing::Shop&) {
         TCursor c(s, "region");
         c.edit();
         // The SALESREP records keep the old region code, so nobody represents ZZ.
         c.setField("Region", Value("ZZ"));
         EXPECT_TRUE(c.unlockRecord());
         return std::pair{std::string("region ZZ"), std::string("no SALESREP record of region ZZ")};
       }},
      {"stock-not-negative", "stock oversold by orders entered at once: a warning",
       [](Session& s, testing::Shop& shop) {
         const std::string part = shop.partNos(1).at(0);
         // This rule is a warning: the report goes to standard output and the exit code stays 0,
         // unlike the plants of problems.
         put(s, "Parts", {Value(part)}, {{"OnHand", Value(-3)}});
         return std::pair{"PARTS " + part, std::string("OnHand -3")};
       }},
  };
  return all;
}

// The parameter is a store kind and an index into plants(). SetUp builds a new shop for a test, so
// one plant never meets the damage of another.
class StoreRules : public ::testing::TestWithParam<std::tuple<Kind, std::size_t>> {
 protected:
  void SetUp() override {
    shop_ = std::make_unique<testing::Shop>(std::get<0>(GetParam()));
    // A store kind that cannot be used here skips the test with its reason, and a skip in SetUp
    // keeps the test body from running.
    if (!shop_->ok()) GTEST_SKIP() << shop_->whyNot();
  }
  std::unique_ptr<testing::Shop> shop_;
};

TEST_P(StoreRules, CheckNamesThePlantedViolationWithTheRulesWordsAndRepair) {
  const Plant& p = plants().at(std::get<1>(GetParam()));
  const schema::Rule* rule = schema::findRule(p.rule);
  ASSERT_NE(rule, nullptr) << p.rule;
  // The untouched shop must pass first; otherwise a finding after the plant could have been there
  // before it.
  const Outcome before = check(shop_->config());
  ASSERT_EQ(before.code, 0) << before.err;
  std::pair<std::string, std::string> named;
  {
    // The block ends the session and closes the store before check runs. An open session counts as
    // a clerk at work, and a header without lines would then be pending instead of a problem.
    engine::Store raw(shop_->config(), testing::unguardedCatalog());
    Session s(raw);
    named = p.plant(s, *shop_);
  }
  const Outcome r = check(shop_->config());
  const bool warning = rule->severity == schema::Severity::Warning;
  const std::string& said = warning ? r.out : r.err;
  // Builds the start of the report line up to the bracket, such as "problem: PARTSORD 1001/1: "
  // followed by the rule's words. Detail and repair are then sought in that line alone, so text
  // from another finding cannot satisfy them.
  const std::string head = std::string(warning ? "warning: " : "problem: ") + named.first + ": " + rule->words + " (";
  std::size_t at = said.find(head);
  ASSERT_NE(at, std::string::npos) << p.why << "\n" << said;
  const std::string line = said.substr(at, said.find('\n', at) - at);
  EXPECT_NE(line.find(named.second), std::string::npos) << line;
  EXPECT_NE(line.find(rule->repair), std::string::npos) << line;
  EXPECT_EQ(r.code, warning ? 0 : 1) << r.err;
}

// The checks asked of records written (each table's records, every order) find what the whole
// store's check finds, in the same words, but for the rules that read only tables whose records
// are not checked one by one (a region's, a counter's).
TEST_P(StoreRules, TheChecksOfRecordsWrittenFindWhatTheStoreCheckFinds) {
  const Plant& p = plants().at(std::get<1>(GetParam()));
  engine::Store raw(shop_->config(), testing::unguardedCatalog());
  Session s(raw);
  p.plant(s, *shop_);
  const auto text = [](const schema::Violation& v) { return v.text(); };
  // Multisets, so a violation reported twice on one side and once on the other makes the
  // comparison fail.
  std::multiset<std::string> whole, byRecord;
  for (const schema::Violation& v : schema::checkStore(s, schema::ClerksAtWork::None)) {
    // A rule takes part when at least one table it reads is checked record by record. Rules that
    // read only other tables have no counterpart below and would leave the two sides unequal.
    bool answered = false;
    for (const std::string& table : v.rule->reads)
      if (const engine::TableDef* t = schema::catalog().find(table)) answered |= schema::checkedByRecord(*t);
    if (answered) whole.insert(text(v));
  }
  std::vector<double> orders;
  for (const engine::TableDef& t : schema::catalog().tables()) {
    std::vector<std::vector<Value>> records;
    TCursor c(s, t.name);
    c.scan([&](TCursor& r) {
      std::vector<Value>& f = records.emplace_back();
      // The values are copied out in field order, from field 1 on, because the checks below need
      // them after the cursor has moved on.
      for (std::size_t i = 0; i < t.fields.size(); ++i) f.push_back(r.field(static_cast<int>(i) + 1));
      // Three levels feed one set: checkRecord looks at a record by itself, checkRecords at what a
      // table's records refer to, and checkCounters at the numbers they use.
      for (const schema::Violation& v : schema::checkRecord(t, f)) byRecord.insert(text(v));
      // Order numbers are only collected here and checked after the loop, in a single call for all
      // orders.
      if (t.name == "ORDERS") orders.push_back(f[0].asNumber());
      return true;
    });
    for (const schema::Violation& v : schema::checkRecords(s, t, records)) byRecord.insert(text(v));
    for (const schema::Violation& v : schema::checkCounters(s, t, records)) byRecord.insert(text(v));
  }
  // None is passed here as it was to checkStore, so unfinished orders are judged alike on both
  // sides although this test's own session is open.
  for (const schema::Violation& v : schema::checkOrders(s, orders, schema::ClerksAtWork::None))
    byRecord.insert(text(v));
  EXPECT_EQ(byRecord, whole) << p.why;
}

// Each rule has its plant above.
TEST(StoreRuleList, EveryRuleHasAPlantedViolation) {
  // A set, since a rule may have several plants, as customer-counter-ahead does. A plant naming an
  // unknown rule is caught by the findRule assertion in the parameterized test.
  std::set<std::string> planted;
  for (const Plant& p : plants()) planted.insert(p.rule);
  for (const schema::Rule& r : schema::rules()) {
    EXPECT_TRUE(planted.count(r.name)) << r.name << " has no planted violation";
    EXPECT_FALSE(r.words.empty() || r.repair.empty() || r.reads.empty()) << r.name;
  }
}

std::string plantName(const ::testing::TestParamInfo<std::tuple<Kind, std::size_t>>& info) {
  // The index keeps names unique where two plants share a rule: customer-counter-ahead sits at 7
  // and 8. The first plant becomes Sqlite_0_line_applied_mark, with the hyphens replaced because a
  // test name may hold only letters, digits and underscores.
  std::string name = std::string(std::get<0>(info.param) == Kind::Sqlite ? "Sqlite_" : "Postgres_") +
                     std::to_string(std::get<1>(info.param)) + "_" + plants().at(std::get<1>(info.param)).rule;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

// Gives 0 to size - 1, so a plant added to the table gets its tests without a change here.
std::vector<std::size_t> plantIndexes() {
  std::vector<std::size_t> n(plants().size());
  for (std::size_t i = 0; i < n.size(); ++i) n[i] = i;
  return n;
}

INSTANTIATE_TEST_SUITE_P(Plants, StoreRules,
                         ::testing::Combine(::testing::ValuesIn(engine::testing::storeKinds()),
                                            ::testing::ValuesIn(plantIndexes())),
                         plantName);

class StoreRepairs : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    shop_ = std::make_unique<testing::Shop>(GetParam());
    if (!shop_->ok()) GTEST_SKIP() << shop_->whyNot();
  }
  std::unique_ptr<testing::Shop> shop_;
};

// A line stored after its order was processed: finish-orders takes its stock and credits its
// commission, once however often it runs; check is then clean.
TEST_P(StoreRepairs, FinishOrdersAppliesALineAddedToAProcessedOrderOnce) {
  const std::string part = shop_->partNos(1).at(0);
  testing::PartRow stock = shop_->part(part);
  // A known stock makes the result exact: 10 on hand less the 3 shipped leaves 7.
  stock.onHand = 10;
  shop_->setPart(part, stock);
  std::string cust, emp;
  double price = 0;
  {
    Session s(shop_->store());
    cust = field(s, "Orders", {Value(1001)}, "CustID").asString();
    emp = field(s, "Customer", {Value(cust)}, "EmpID").asString();
    price = field(s, "Parts", {Value(part)}, "Price").asNumber();
    // Ordered 4 and Shipped 3 leave one piece short, so that the back order is exercised along
    // with stock and commission. The line goes in without a mark, under an order already
    // processed.
    put(s, "PartsOrd", {Value(1001), Value(9)},
        {{"PartNo", Value(part)},
         {"Ordered", Value(4)},
         {"Shipped", Value(3)},
         {"Price", Value(price)},
         {"Total", Value(engine::roundMoney(3 * price))}});
  }
  // Without a representative there would be no commission to look at below.
  ASSERT_FALSE(emp.empty());
  shop_->setRep(emp, 100, 0.1);
  Outcome r = finishOrders(shop_->config());
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("order 1001: the lines added after it was processed are applied"), std::string::npos) << r.out;
  const testing::PartRow after = shop_->part(part);
  EXPECT_EQ(after.onHand, 7);
  // The one missing piece is raised to the part's minimum order: a minimum of 5 adds 5 to the back
  // order, a minimum of 0 adds 1.
  EXPECT_EQ(after.backOrd, stock.backOrd + std::max(stock.minOrd, 1.0));
  // Rounded at each step, as the expected amount must agree to the cent. At a price of 19.99 the
  // total is 59.97, a tenth of it rounds to 6.00, and the commission goes from 100 to 106.00.
  EXPECT_DOUBLE_EQ(shop_->commission(emp),
                   engine::roundMoney(100 + engine::roundMoney(0.1 * engine::roundMoney(3 * price))));
  EXPECT_EQ(shop_->lines(1001).back().applied, 1);
  // The second run must find the line marked; taking the stock again would leave 4 instead of 7.
  r = finishOrders(shop_->config());
  EXPECT_EQ(r.out, "No partly processed orders.\n");
  EXPECT_EQ(shop_->part(part).onHand, 7) << "applied once";
  const Outcome c = check(shop_->config());
  EXPECT_EQ(c.code, 0) << c.err;
}

// A line whose mark says neither applied nor not: check names the mark, and finish-orders leaves
// the line's stock alone (it may have been taken already).
TEST_P(StoreRepairs, FinishOrdersLeavesALineWithADamagedMarkAlone) {
  const std::vector<Value> line{Value(1001), Value(1)};
  std::string part;
  {
    // The ordinary catalog carries the tables' own-record rules, so a mark of 2 is planted through
    // the unguarded one.
    engine::Store raw(shop_->config(), testing::unguardedCatalog());
    Session s(raw);
    part = field(s, "PartsOrd", line, "PartNo").asString();
    put(s, "PartsOrd", line, {{"Applied", Value(2)}});
  }
  const testing::PartRow stock = shop_->part(part);
  Outcome r = check(shop_->config());
  EXPECT_NE(r.err.find("problem: PARTSORD 1001/1: Applied is neither blank, 0 nor 1"), std::string::npos) << r.err;
  // The damaged mark is reported for the line only. The order must not also be listed for a line
  // not applied, since the mark does not tell whether it was.
  EXPECT_EQ(r.err.find("ORDERS 1001"), std::string::npos) << r.err;
  r = finishOrders(shop_->config());
  EXPECT_EQ(r.out, "No partly processed orders.\n");
  EXPECT_EQ(shop_->part(part), stock);
}

// An order header without lines: a clerk at work may have just started it (the Order form holds no
// lock on it until the first line), so it is pending then; with no clerk at work it was left
// behind, and finish-orders removes it.
TEST_P(StoreRepairs, FinishOrdersRemovesAnOrderWithoutLinesOnlyWhenNoClerkIsAtWork) {
  shop_->addOrder(1100);
  // The counter has to be above the new order 1100; otherwise order-counter-ahead would be broken
  // too and the last check could not return 0.
  shop_->setCounter(testing::Counter::Order, 1101);
  const std::string named = "problem: ORDERS 1100: the order is not processed and has no lines";
  {
    // This open session is what makes a clerk at work. While it lasts, the header is listed as
    // pending and finish-orders must keep it.
    Session clerk(shop_->store());
    TCursor at(clerk, "Orders");
    ASSERT_TRUE(at.qlocate(Value(1100)));  // the clerk's new order, no lock held
    Outcome r = check(shop_->config());
    EXPECT_EQ(r.err.find("ORDERS 1100"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("1 order is not processed yet:\n  order 1100 "), std::string::npos) << r.out;
    r = finishOrders(shop_->config());
    EXPECT_TRUE(shop_->orderExists(1100)) << r.out;
  }
  // The session ended with the block, so the same header, unchanged, is now reported as a problem.
  Outcome r = check(shop_->config());
  EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("not processed yet"), std::string::npos) << r.out;
  r = finishOrders(shop_->config());
  EXPECT_NE(r.out.find("order 1100: removed"), std::string::npos) << r.out;
  EXPECT_FALSE(shop_->orderExists(1100));
  r = check(shop_->config());
  EXPECT_EQ(r.code, 0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreRepairs, ::testing::ValuesIn(engine::testing::storeKinds()),
                         engine::testing::kindName);

using RecordChecks = StoreRepairs;  // the shop, on each store kind

// The parts and orders lines name are sought together when they lie close in key order, one by
// one when they are few among many: either way a missing one is found, and only that one.
TEST_P(RecordChecks, LinesNamingPartsNearAndFarFindTheMissingOnesAlone) {
  // Many parts are needed so that the first and the last lie far apart in key order, which the
  // second case depends on.
  const std::vector<std::string> all = shop_->partNos(300);
  ASSERT_EQ(all.size(), 300u);
  Session s(shop_->store());
  const engine::TableDef& t = *schema::catalog().find("PARTSORD");
  const auto line = [](double order, int item, const std::string& part) {
    // The values stand in the field order of PARTSORD, beginning with order number, item number
    // and part number, because checkRecords takes records as plain lists without names.
    return std::vector<Value>{Value(order), Value(item), Value(part), Value(1), Value(1), Value(0), Value(0), Value(0)};
  };
  struct Case {
    const char* why;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      {"neighbours", {all[10], all[11], "ZZ-NONE", all[12]}},
      {"the first and the last of many", {all.front(), "AA-NONE", all.back()}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<Value>> lines;
    std::multiset<std::string> missing;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      // Only the first line belongs to order 1001, which exists; the others name order 77777,
      // which does not. A missing order must therefore be found for all lines but one, 3 of the 4
      // in the first case.
      lines.push_back(line(i == 0 ? 1001 : 77777, static_cast<int>(i) + 1, c.parts[i]));
      // Parts with NONE in their number are the ones not in the shop. In the first case that is
      // the third line, expected as "line-part-known PARTSORD 77777/3".
      if (c.parts[i].find("NONE") != std::string::npos)
        missing.insert("line-part-known PARTSORD " + lines.back()[0].asString() + "/" + std::to_string(i + 1));
    }
    std::multiset<std::string> found, unknownOrders;
    for (const schema::Violation& v : schema::checkRecords(s, t, lines))
      (v.rule->name == "line-part-known" ? found : unknownOrders).insert(v.rule->name + " " + v.record);
    EXPECT_EQ(found, missing) << c.why;
    EXPECT_EQ(unknownOrders.size(), c.parts.size() - 1) << c.why << ": every line but that of order 1001";
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, RecordChecks, ::testing::ValuesIn(engine::testing::storeKinds()),
                         engine::testing::kindName);

}  // namespace
}  // namespace oe
