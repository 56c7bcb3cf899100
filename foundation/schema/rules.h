#pragma once
// The store's rules, declared once: what must hold of the records of the order-entry tables. Each
// rule has a name, the tables it reads, the words of a violation and its repair.
//
// A rule of one record (Rule::ownRecord) is decided by that record's fields alone (a line's Shipped
// against its Ordered, its Total against Shipped x Price). The tables of catalog() carry these
// rules, so every insert and update of a cursor asks them before it writes, whoever writes (a
// form, an admin command, an import): a record that breaks one is refused with the rule's words
// (engine::Error RuleBroken) and nothing of it is written. checkRecord asks them of a record that
// is about to be written, for a caller that wants the answer without the refusal.
// The other rules read across records and tables (a line's part, a customer's region, the
// counters): checkStore visits the whole store and names each record that breaks a rule, own
// rules included (a store written before a rule was declared, or by hand).
//
// Threading: none; checkStore reads through the session given, which takes no lock it keeps.

#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog.h"
#include "engine/value.h"

namespace oe::engine {
class Session;
}

namespace oe::schema {

enum class Severity {
  Fault,    // the store is wrong here: check exits 1
  Warning,  // worth a look, not wrong (stock oversold by concurrent orders)
};

struct Rule {
  std::string name;                // short and stable, e.g. "line-shipped-within-ordered"
  std::vector<std::string> reads;  // the tables it reads, as catalog() names them
  std::string words;               // what a violation is, as a clerk or an administrator reads it
  std::string repair;              // what mends it
  Severity severity = Severity::Fault;
  bool ownRecord = false;  // decided by one record alone, and asked before every write
};

// Every rule, in the order check reports them.
const std::vector<Rule>& rules();
// The rule of that name; nullptr when there is none.
const Rule* findRule(std::string_view name);

// One record (or table) that breaks a rule.
struct Violation {
  const Rule* rule = nullptr;
  std::string record;              // "PARTSORD 1008/2", "CUSTOMER SMI00042", or a table alone ("region")
  std::string detail;              // what was found there: "Shipped 15, Ordered 10"
  std::vector<engine::Value> key;  // the record's key values, where it is one record (else empty)
  // "PARTSORD 1008/2: Shipped is more than Ordered (Shipped 15, Ordered 10)."
  std::string text() const;
};

// The own-record rules that the record `fields` (in the table's field order) of `table` breaks.
// A table without such rules, or a record with too few fields, breaks none.
std::vector<Violation> checkRecord(const engine::TableDef& table, const std::vector<engine::Value>& fields);

// Whether clerks may be at work on the store while it is checked. A clerk's new order has no lines
// until the first is typed, and the Order form holds no lock on its header meanwhile: an order
// without lines counts as left behind only when no clerk is at work (Store::holdAgainstSessions
// counted no other session just before the check).
enum class ClerksAtWork { Maybe, None };

// Every rule over the whole store the session works on, violations in the order of rules(). The
// zip-code table of the data folder tells which zip codes are known (a customer whose zip code is
// not in it keeps whatever representative he had); without a usable one every zip code counts as
// known.
std::vector<Violation> checkStore(engine::Session& session, ClerksAtWork clerks = ClerksAtWork::Maybe);

// The rules across records asked of records of `table` just written (each whole, its fields in
// the table's order) rather than of the whole store: the violations checkStore finds in those
// records themselves but for their own-record rules (checkRecord's, asked before every write),
// in its words (a part's vendor, a customer's representative, a line's order
// and part, a representative's employee). What an order's lines decide is checkOrders's, the
// counters behind the numbers records use checkCounters's. For the tables whose records the rules reach from every
// customer or order (checkedByRecord false: region, SALESREP, the counters), ask checkStore after writing them.
bool checkedByRecord(const engine::TableDef& table);
std::vector<Violation> checkRecords(engine::Session& session, const engine::TableDef& table,
                                    const std::vector<std::vector<engine::Value>>& records);
// The counter rules of the numbers records of `table` use (ORDERS, CUSTOMER): a counter not ahead
// of the highest of them.
std::vector<Violation> checkCounters(engine::Session& session, const engine::TableDef& table,
                                     const std::vector<std::vector<engine::Value>>& records);
// The rules of the orders numbered that their lines decide (a processed order's lines applied, a
// partly processed order, the customer of an order with lines; with ClerksAtWork::None an order
// without lines), read from the store with their lines: checkStore's violations of those orders.
std::vector<Violation> checkOrders(engine::Session& session, const std::vector<double>& orderNos,
                                   ClerksAtWork clerks = ClerksAtWork::Maybe);

// A line the clerk started and left empty: it names no part and no quantity. It holds nothing of
// its order: it is never applied, nor printed; processing and the Order form remove it.
bool isBlankLine(const std::string& partNo, double ordered, double shipped);

// An order's age from its OrdDate: "entered today", "3 days old", "no order date".
std::string orderAge(const engine::Value& orderDate);

}  // namespace oe::schema
