#pragma once
// BulkInsert: many new records of one table written inside the session's open transaction, as an
// administrator's import writes them: each record checked as a cursor's insert checks it (every
// field's type and size, the key given, the table's own rules) before anything of it is written,
// then written in batches: a multi-row INSERT prepared once and run for each full batch (values only
// ever travel as parameters).
//
// Records are written when a batch is full and at flush(); what was written is committed or rolled
// back with the transaction. Not copyable; one thread, one session.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/value.h"

namespace oe::engine {

class Session;
struct TableDef;

class BulkInsert {
 public:
  // Throws Error(UnknownTable) for a table the store does not have, Error(Internal) outside a
  // transaction.
  BulkInsert(Session& session, std::string_view table);
  ~BulkInsert();
  BulkInsert(const BulkInsert&) = delete;
  BulkInsert& operator=(const BulkInsert&) = delete;

  const TableDef& tableDef() const { return def_; }

  // Queues a new record: its fields in the table's order (a blank where none; fewer fields are
  // blanks). Refused as a cursor's insert refuses it, with the same words: Error(BadValue) for a
  // value its field cannot hold or a blank key field, Error(RuleBroken) for a record that breaks
  // one of the table's own rules. A refused record is not queued.
  void add(std::vector<Value> fields);
  // Writes every queued record. A key the store holds already, or one given twice, throws
  // Error(KeyViolation) naming the record; nothing of that batch is written.
  void flush();
  // Records written so far.
  std::size_t written() const { return written_; }

 private:
  std::string insertSql(std::size_t records) const;
  [[noreturn]] void refuseDuplicate();

  Session& session_;
  const TableDef& def_;
  std::size_t batch_ = 1;      // records a statement writes
  std::vector<Value> queued_;  // the queued records' fields, one record after another
  std::string batchSql_;       // the INSERT of a full batch
  std::size_t written_ = 0;
};

}  // namespace oe::engine
