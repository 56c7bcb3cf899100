// A whole store read table by table in key order, in chunks (never a whole table in memory): its
// digests, its record locks (and the idle sessions of a server that hold some), and its copy into
// another store.

#include "engine/store_transfer.h"

#include <bit>
#include <cstring>
#include <unordered_map>

#include "engine/error.h"
#include "engine/sql_connection.h"

namespace oe::engine {
namespace {

using detail::ColumnTypes;
using detail::Row;
using detail::SqlConnection;

// forEachRow takes a read of fewer rows than this as the last one, so a table of exactly 4000
// records costs a third, empty read.
constexpr std::size_t kChunk = 2000;      // records read per statement
// Each row binds one parameter per column, so a statement carries this many times the column
// count: 30 columns make 3000. Databases cap the parameters of one statement, which limits how far
// this can be raised.
constexpr std::size_t kInsertRows = 100;  // records written per statement

// The statements' pieces for one table: its fields in order, then the hidden row number of an
// unkeyed table; the key columns that order it.
struct TableSql {
  // Keeps a reference to the definition, so the TableDef must outlive this object. `columns` and
  // `types` grow in step, because a row's values are matched to their types by position.
  explicit TableSql(const TableDef& d) : def(d), table(detail::quoteIdent(d.name)) {
    for (const FieldDef& f : d.fields) {
      columns += (columns.empty() ? "" : ", ") + detail::quoteIdent(f.name);
      types.push_back(f.type);
    }
    if (d.keyed()) {
      for (int k = 0; k < d.keyFields; ++k) keys += (k ? ", " : "") + detail::quoteIdent(d.fields[k].name);
    } else {
      // The row number goes last in both lists; keyOf relies on that when it takes the last value
      // of an unkeyed row.
      keys = detail::quoteIdent("oe_row");
      columns += ", " + keys;
      types.push_back(FieldType::Number);
    }
  }
  std::vector<Value> keyOf(const Row& r) const {
    if (def.keyed()) return {r.begin(), r.begin() + def.keyFields};
    return {r.back()};
  }
  // Names a record for people: key values A and B in table T give "T A/B", and row number 7 of an
  // unkeyed table gives "T #7".
  std::string describe(const Row& r) const {
    std::string k;
    for (const Value& v : keyOf(r)) {
      if (!k.empty()) k += '/';
      k += v.asString();
    }
    return def.name + (def.keyed() ? " " : " #") + k;
  }
  const TableDef& def;
  std::string table, columns, keys;
  ColumnTypes types;
};

// Visits every record of the table in key order.
void forEachRow(SqlConnection& c, const TableSql& t, const std::function<void(const Row&)>& visit) {
  // The key of the last row read; empty only for the first statement, which therefore has no
  // WHERE. Later reads resume strictly after it by comparing whole keys: after (5, 9) come (5, 10)
  // and (6, 1), but not (5, 9) again. The chunks are separate statements, so a view of one moment
  // needs a transaction opened by the caller.
  std::vector<Value> after;
  const std::size_t nKeys = t.def.keyed() ? static_cast<std::size_t>(t.def.keyFields) : 1;
  std::string marks;
  for (std::size_t k = 0; k < nKeys; ++k) marks += k ? ", ?" : "?";
  for (;;) {
    std::string sql = "SELECT " + t.columns + " FROM " + t.table;
    if (!after.empty()) sql += " WHERE (" + t.keys + ") > (" + marks + ")";
    sql += " ORDER BY " + t.keys + " LIMIT " + std::to_string(kChunk);
    std::vector<Row> rows;
    c.run(sql, after, &t.types, &rows);
    // The chunk is fully fetched before the visits start, so a visitor may run statements on the
    // same connection, as lockedRecords does.
    for (const Row& r : rows) visit(r);
    if (rows.size() < kChunk) return;
    after = t.keyOf(rows.back());
  }
}

long countRows(SqlConnection& c, const TableSql& t) {
  std::vector<Row> rows;
  const ColumnTypes n{FieldType::Number};
  c.run("SELECT count(*) FROM " + t.table, {}, &n, &rows);
  return rows.empty() ? 0 : static_cast<long>(rows[0][0].number());
}

class Fnv {
 public:
  // Every byte changes the state that the next one meets, so the result depends on order: two
  // tables agree only if their rows and fields are fed in the same sequence.
  void bytes(const void* p, std::size_t n) {
    for (const auto* b = static_cast<const unsigned char*>(p); n--; ++b) {
      h_ ^= *b;
      h_ *= 1099511628211ULL;
    }
  }
  void tag(unsigned char t) { bytes(&t, 1); }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 1469598103934665603ULL;
};

// The leading tag keeps a blank apart from a zero or an empty piece of data, and text apart from
// numbers and dates.
void mixField(Fnv& h, FieldType type, const Value& v) {
  if (v.isBlank()) {
    h.tag(0);
    return;
  }
  switch (type) {
    case FieldType::Alpha: {
      h.tag(1);
      const std::string& s = v.text();
      // The length goes in first so that neighbouring fields cannot run together: "ab", "c" and
      // "a", "bc" would otherwise feed the same characters.
      const uint64_t n = s.size();
      h.bytes(&n, sizeof n);
      h.bytes(s.data(), s.size());
      return;
    }
    case FieldType::Number:
    case FieldType::Money:
    case FieldType::Short: {
      h.tag(2);
      const double d = v.number() == 0 ? 0.0 : v.number();  // -0 and 0 alike
      const auto bits = std::bit_cast<uint64_t>(d);
      h.bytes(&bits, sizeof bits);
      return;
    }
    case FieldType::Date: {
      h.tag(3);
      const int32_t days = v.date().days;
      h.bytes(&days, sizeof days);
      return;
    }
  }
}

std::vector<TableDigest> digestOn(SqlConnection& c, const Catalog& catalog) {
  std::vector<TableDigest> out;
  for (const TableDef& def : catalog.tables()) {
    const TableSql t(def);
    TableDigest d{def.name, 0, 0};
    Fnv h;
    forEachRow(c, t, [&](const Row& r) {
      // The hidden row number of an unkeyed table is hashed too, so a copy matches only if it kept
      // those numbers.
      for (std::size_t i = 0; i < r.size(); ++i) mixField(h, t.types[i], r[i]);
      ++d.records;
    });
    d.checksum = h.value();
    out.push_back(d);
  }
  return out;
}

std::vector<std::string> lockedRecords(SqlConnection& c, const Catalog& catalog) {
  std::vector<std::string> out;
  for (const TableDef& def : catalog.tables()) {
    const TableSql t(def);
    forEachRow(c, t, [&](const Row& r) {
      // Asks about one record at a time across the whole store, so moveStore calls this only after
      // tryLockAll has failed.
      if (c.lockedByOther(lockIdOf(def.name, t.keyOf(r)))) out.push_back(t.describe(r));
    });
  }
  return out;
}

void copyTable(SqlConnection& from, SqlConnection& to, const TableSql& t, const CopyProgress& progress) {
  const long total = countRows(from, t);
  const std::size_t width = t.types.size();
  std::string one = "(";
  for (std::size_t i = 0; i < width; ++i) one += i ? ", ?" : "?";
  one += ")";
  std::vector<Value> params;
  std::size_t pending = 0;
  long done = 0;
  auto flush = [&] {
    // The last call may find nothing left, and an INSERT without rows is not valid SQL. With 250
    // records the flushes write 100, 100 and 50; with 200 the final one stops here.
    if (pending == 0) return;
    std::string sql = "INSERT INTO " + t.table + " (" + t.columns + ") VALUES ";
    for (std::size_t i = 0; i < pending; ++i) sql += (i ? ", " : "") + one;
    // A duplicate key comes back as an outcome, not an exception; throwing makes moveStore roll
    // back the whole target.
    if (to.run(sql, params).outcome == detail::WriteOutcome::Duplicate)
      throw Error(ErrorCode::Internal, "A key of " + t.def.name + " came twice while copying; nothing was kept.");
    done += static_cast<long>(pending);
    params.clear();
    pending = 0;
    if (progress) progress(t.def.name, done, total);
  };
  if (progress) progress(t.def.name, 0, total);
  forEachRow(from, t, [&](const Row& r) {
    params.insert(params.end(), r.begin(), r.end());
    if (++pending == kInsertRows) flush();
  });
  flush();
  if (!t.def.keyed()) {
    const std::string cont = to.dialect().continueRowIds(t.def.name);
    if (!cont.empty()) to.run(cont, {});
  }
}

}  // namespace

std::vector<TableDigest> digestTables(Store& store) {
  auto c = detail::ConnectionAccess::connect(store);
  // One snapshot spans all the tables, so their digests belong to the same moment. Nothing is
  // written, so the transaction simply ends with a rollback.
  c->exec(c->dialect().beginSnapshot());
  try {
    auto d = digestOn(*c, store.catalog());
    c->rollback();
    return d;
  } catch (...) {
    try {
      c->rollback();
    } catch (...) {}
    throw;
  }
}

std::vector<IdleLockHolder> idleLockHolders(Store& store, long idleSeconds) {
  auto c = detail::ConnectionAccess::connect(store);
  std::vector<IdleLockHolder> out = c->idleLockHolders(idleSeconds);
  // Without holders the full read of the store below is spared.
  if (out.empty()) return out;
  // A lock id is a hash of a record's table and key: the records are found by hashing them all.
  std::unordered_map<uint64_t, IdleLockHolder*> byId;
  // The map points into `out`, which must not grow or be reordered while the map is in use.
  for (IdleLockHolder& h : out)
    for (uint64_t id : h.lockIds) byId.emplace(id, &h);
  for (const TableDef& def : store.catalog().tables()) {
    const TableSql t(def);
    forEachRow(*c, t, [&](const Row& r) {
      if (auto it = byId.find(lockIdOf(def.name, t.keyOf(r))); it != byId.end())
        it->second->records.push_back(t.describe(r));
    });
  }
  return out;
}

// Target checks come first, so a refused target leaves the source unlocked. The target commits
// while the source is still held, so no clerk's write can slip in between copy and commit.
MoveOutcome moveStore(Store& from, Store& to, const CopyProgress& progress) {
  MoveOutcome out;
  auto dst = detail::ConnectionAccess::connect(to);
  out.setupProblem = dst->shopSetupProblem();
  if (!out.setupProblem.empty()) return out;
  out.targetTables = dst->tableNames();
  if (!out.targetTables.empty()) return out;

  auto src = detail::ConnectionAccess::connect(from);
  if (!src->tryLockAll()) {
    out.lockedRecords = lockedRecords(*src, from.catalog());
    // A locked key may have no stored record to name; the entry keeps the list from being empty,
    // so the caller can tell why nothing moved.
    if (out.lockedRecords.empty()) out.lockedRecords.push_back("a record being added or just deleted");
    return out;
  }
  // Held still until the end: the locks, and the write lock of the store (BEGIN IMMEDIATE).
  struct Still {
    // Declared after `src`, so it is destroyed while that connection still exists. The transaction
    // ends before the locks go, and `inTx` is set only once begin has succeeded.
    SqlConnection& c;
    bool inTx = false;
    ~Still() {
      try {
        if (inTx) c.rollback();
        c.unlockAll();
      } catch (...) {}
    }
  } still{*src};
  src->begin();
  still.inTx = true;

  dst->begin();
  try {
    // The tables are created inside the target's transaction, so a failure later on takes them
    // away together with the rows.
    detail::createTablesOn(*dst, to.catalog(), false);
    for (const TableDef& def : from.catalog().tables()) copyTable(*src, *dst, TableSql(def), progress);
    // Both sides are read back within their open transactions, the target seeing its own
    // uncommitted rows. On a difference the target is rolled back, `moved` stays false and both
    // digest lists remain in the result for comparison.
    out.source = digestOn(*src, from.catalog());
    out.target = digestOn(*dst, to.catalog());
    if (out.source == out.target) {
      dst->commit();
      out.moved = true;
    } else {
      dst->rollback();
    }
  } catch (...) {
    try {
      dst->rollback();
    } catch (...) {}
    throw;
  }
  return out;
}

}  // namespace oe::engine
