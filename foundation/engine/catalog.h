#pragma once
// The tables a store holds: names, fields in their fixed positions, and keys.
//
// A table's key is its first `keyFields` fields; records are kept and walked in key order, text
// compared byte by byte. A table with no key fields is kept in the order its records were inserted
// (a hidden row number is its key). Names are matched without regard to case, and a table name may
// carry the extension ".db".

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/value.h"

namespace oe::engine {

struct TableDef {
  std::string name;
  std::vector<FieldDef> fields;
  int keyFields = 1;
  // Fields (0-based) with an index of their own, for locating records by them: each index holds
  // the field and then the key, so the records of one value are found in key order.
  std::vector<int> indexed = {};
  // Indexes of only the records whose field `blank` is blank: each holds `field` and then the key,
  // so the records of one value still blank there (a customer's orders not processed yet) are
  // found in key order without a walk over the others.
  struct BlankIndex {
    int field;
    int blank;
  };
  std::vector<BlankIndex> indexedWhereBlank = {};
  // The rules a record of this table keeps on its own, declared by whoever defines the tables:
  // given the record's fields in order, the words of the first rule it breaks, or an empty text.
  // Every insert and update of a cursor asks it before it writes; a record that breaks a rule is
  // refused with Error(RuleBroken) carrying those words, and nothing is written. Empty: no rules.
  std::function<std::string(const TableDef&, const std::vector<Value>&)> recordRule = {};

  // 0-based index of the field, -1 when the table has no such field. Case-insensitive.
  int fieldIndex(std::string_view field) const;
  bool keyed() const { return keyFields > 0; }
};

class Catalog {
 public:
  void add(TableDef table);
  // nullptr when no table has that name.
  const TableDef* find(std::string_view name) const;
  const std::vector<TableDef>& tables() const { return tables_; }

 private:
  std::vector<TableDef> tables_;
};

bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace oe::engine
