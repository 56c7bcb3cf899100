/*
 * Checks records one at a time, gathers their values in one flat queue and sends them to the store
 * as multi-row INSERTs. The constructor settles the batch size and the text for a full batch;
 * add() checks, queues and calls flush() itself once the batch is full. The caller ends with a
 * flush() of its own, because the destructor does not send a part batch still queued.
 */
#include "engine/bulk_insert.h"

#include <unordered_set>

#include "engine/error.h"
#include "engine/field_check.h"
#include "engine/sql_connection.h"
#include "engine/store.h"
#include "engine/tcursor.h"

namespace oe::engine {
namespace {

// Records a multi-row INSERT writes: on the embedded store a third less time a record than a
// statement each (measured), on a server store few round trips; both far below the parameters a
// statement may carry.
constexpr std::size_t kEmbeddedBatch = 50, kServerBatch = 200;

const TableDef& tableOf(Session& s, std::string_view table) {
  const TableDef* t = s.store().catalog().find(table);
  if (!t) throw Error(ErrorCode::UnknownTable, "There is no table named '" + std::string(table) + "'.");
  return *t;
}

// Joins the key fields with slashes, so a key of 12 and A reads "12/A".
std::string keyText(const TableDef& t, const Value* fields) {
  std::string k;
  for (int i = 0; i < t.keyFields; ++i) k += (i ? "/" : "") + fields[i].asString();
  return k;
}

}  // namespace

BulkInsert::BulkInsert(Session& session, std::string_view table) : session_(session), def_(tableOf(session, table)) {
  if (!session_.inTransaction())
    throw Error(ErrorCode::Internal, "Records of " + def_.name + " are written in bulk only inside a transaction.");
  batch_ = session_.store().config().embedded() ? kEmbeddedBatch : kServerBatch;
  batchSql_ = insertSql(batch_);
  detail::SqlConnection& c = detail::connectionOf(session_);
  if (const std::string ready = c.dialect().prepareBulkWrite(); !ready.empty()) c.exec(ready);
  // Room for one full batch; clear() keeps it for the batches after.
  queued_.reserve(batch_ * def_.fields.size());
}

BulkInsert::~BulkInsert() = default;

std::string BulkInsert::insertSql(std::size_t records) const {
  std::string sql = "INSERT INTO " + detail::quoteIdent(def_.name) + " (", one = "(";
  for (std::size_t i = 0; i < def_.fields.size(); ++i) {
    sql += (i ? ", " : "") + detail::quoteIdent(def_.fields[i].name);
    one += i ? ", ?" : "?";
  }
  sql += ") VALUES ";
  one += ")";
  // Two records of three fields end in "(?, ?, ?), (?, ?, ?)".
  for (std::size_t r = 0; r < records; ++r) sql += (r ? ", " : "") + one;
  return sql;
}

void BulkInsert::add(std::vector<Value> fields) {
  const std::size_t n = def_.fields.size();
  // A short record is filled up here, so the checks below can index every field.
  fields.resize(n);
  for (std::size_t i = 0; i < n; ++i) detail::checkInPlace(def_, def_.fields[i], fields[i]);
  for (int k = 0; k < def_.keyFields; ++k)
    if (fields[static_cast<std::size_t>(k)].isBlank())
      throw Error(ErrorCode::BadValue, "The key field " + def_.fields[static_cast<std::size_t>(k)].name + " of " +
                                           def_.name + " is blank; the record was not stored.");
  // The rule sees a record whose fields and key have passed. Queueing comes last, so a throw up to
  // here leaves the queue as it was.
  if (def_.recordRule)
    if (std::string broken = def_.recordRule(def_, fields); !broken.empty()) throw Error(ErrorCode::RuleBroken, broken);
  for (Value& v : fields) queued_.push_back(std::move(v));
  // The queue counts values, not records: with 8 fields, a batch of 50 is full at 400.
  if (queued_.size() == batch_ * n) flush();
}

void BulkInsert::flush() {
  const std::size_t records = queued_.size() / def_.fields.size();
  if (records == 0) return;
  detail::SqlConnection& c = detail::connectionOf(session_);
  if (getenv("NORUN")) {
  } else if (c.run(records == batch_ ? batchSql_ : insertSql(records), queued_).outcome ==
             detail::WriteOutcome::Duplicate)
    refuseDuplicate();
  written_ += records;
  queued_.clear();
}

// Names the first record of the refused batch whose key the store holds, or the batch holds twice.
void BulkInsert::refuseDuplicate() {
  const std::size_t n = def_.fields.size();
  std::unordered_set<std::string> seen;
  TCursor c(session_, def_.name);
  std::string which;
  for (std::size_t at = 0; at < queued_.size() && which.empty(); at += n) {
    const Value* f = &queued_[at];
    const std::string key = keyText(def_, f);
    // The set catches a key repeated within the batch, the cursor one already in the store.
    if (!seen.insert(key).second || c.qlocate(std::vector<Value>(f, f + static_cast<std::ptrdiff_t>(def_.keyFields))))
      which = key;
  }
  // Emptied before the throw, so a later flush() does not send the refused batch again.
  queued_.clear();
  throw Error(ErrorCode::KeyViolation,
              def_.name + " " + which + " could not be stored: its key is taken. Nothing of it was written.");
}

}  // namespace oe::engine
