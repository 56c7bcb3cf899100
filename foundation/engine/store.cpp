#include "engine/store.h"

#include <algorithm>

#include "engine/fault_point.h"
#include "engine/sql_connection.h"

namespace oe::engine {

namespace detail {
std::string quoteIdent(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}
bool SqlConnection::tryLockAll() { throw Error(ErrorCode::Internal, "This store has no lock file to hold still."); }
void SqlConnection::unlockAll() { throw Error(ErrorCode::Internal, "This store has no lock file to hold still."); }

void SqlConnection::send(std::vector<Step>& steps) {
  std::size_t i = 0;
  try {
    for (; i < steps.size(); ++i) {
      Step& s = steps[i];
      switch (s.kind) {
        case Step::Kind::Lock: s.taken = tryLock(s.lockId); break;
        case Step::Kind::Read:
          if (s.after != Step::kNone && !steps[s.after].taken) break;
          run(s.sql, s.params, s.types, &s.rows);
          s.ran = true;
          break;
        case Step::Kind::Write:
          s.result = run(s.sql, s.params);
          s.ran = true;
          if (s.result.outcome == WriteOutcome::Duplicate && s.after != Step::kNone && steps[s.after].taken) {
            steps[s.after].taken = false;
            unlock(steps[s.after].lockId);
          }
          if (s.result.outcome == WriteOutcome::Ok && s.result.changes == 0 && !s.gone.empty())
            throw Error(ErrorCode::NoRecord, s.gone);
          break;
        case Step::Kind::Unlock:
          if (s.after != Step::kNone && !(steps[s.after].ran && steps[s.after].result.outcome == WriteOutcome::Ok))
            break;
          for (uint64_t id : s.lockIds) unlock(id);
          s.ran = true;
          break;
        case Step::Kind::Commit: commit(); break;
        case Step::Kind::Counter: break;  // no such statement: the caller steps through the cursor
      }
    }
  } catch (...) {
    // The locks this batch took, and those its unconditional releases still had to let go.
    std::vector<uint64_t> ids;
    for (std::size_t j = 0; j < steps.size(); ++j) {
      Step& s = steps[j];
      if (s.kind == Step::Kind::Lock && s.taken) {
        ids.push_back(s.lockId);
        s.taken = false;
      } else if (s.kind == Step::Kind::Unlock && j > i && s.after == Step::kNone) {
        ids.insert(ids.end(), s.lockIds.begin(), s.lockIds.end());
        s.ran = true;
      }
    }
    for (uint64_t id : ids) {
      try {
        unlock(id);
      } catch (...) {}
    }
    throw;
  }
}

bool SqlConnection::lockedByOther(uint64_t) {
  throw Error(ErrorCode::Internal, "This store has no lock file to look into.");
}

// The table whose presence says the set-up finished: created with the others, in their transaction.
constexpr const char* kCompleteMark = "oe_store_complete";

namespace {
// A table's indexes (TableDef::indexed, indexedWhereBlank) by name, with the statement that makes
// each: the field, then the key; of the records whose other field is blank, for the second kind.
std::vector<std::pair<std::string, std::string>> indexesOf(const TableDef& t) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto add = [&](std::string name, int field, std::string where) {
    std::string sql =
        "CREATE INDEX " + quoteIdent(name) + " ON " + quoteIdent(t.name) + " (" + quoteIdent(t.fields[field].name);
    for (int k = 0; k < t.keyFields; ++k) sql += ", " + quoteIdent(t.fields[k].name);
    out.emplace_back(std::move(name), sql + ")" + where);
  };
  for (int f : t.indexed) add(t.name + "_" + t.fields[f].name, f, "");
  for (const TableDef::BlankIndex& b : t.indexedWhereBlank)
    add(t.name + "_" + t.fields[b.field].name + "_No" + t.fields[b.blank].name, b.field,
        " WHERE " + quoteIdent(t.fields[b.blank].name) + " IS NULL");
  return out;
}

void createTable(SqlConnection& c, const TableDef& t) {
  const Dialect& d = c.dialect();
  std::string sql = "CREATE TABLE " + quoteIdent(t.name) + " (";
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    sql += (i ? ", " : "") + quoteIdent(t.fields[i].name) + " " + d.columnType(t.fields[i]);
    if (static_cast<int>(i) < t.keyFields) sql += " NOT NULL";
  }
  if (t.keyed()) {
    sql += ", PRIMARY KEY (";
    for (int k = 0; k < t.keyFields; ++k) sql += (k ? ", " : "") + quoteIdent(t.fields[k].name);
    sql += ")";
  } else {
    sql += ", " + d.rowIdColumn();
  }
  sql += ")";
  sql += d.tableOptions(t.keyed());
  c.exec(sql);
  for (const auto& [name, make] : indexesOf(t)) c.exec(make);
}

}  // namespace

// A store made before a table or an index was declared gets it (empty) now.
void createMissingIndexesOn(SqlConnection& c, const Catalog& catalog) {
  for (const TableDef& t : catalog.tables()) {
    if (!c.tableExists(t.name)) {
      createTable(c, t);
      continue;
    }
    for (const auto& [name, make] : indexesOf(t))
      if (!c.indexExists(name)) c.exec(make);
  }
}

void createTablesOn(SqlConnection& c, const Catalog& catalog, bool replace) {
  if (replace) c.exec(std::string("DROP TABLE IF EXISTS ") + quoteIdent(kCompleteMark));
  for (const TableDef& t : catalog.tables()) {
    if (replace) c.exec("DROP TABLE IF EXISTS " + quoteIdent(t.name));
    createTable(c, t);
  }
  c.exec(std::string("CREATE TABLE ") + quoteIdent(kCompleteMark) + " (done INTEGER)");
}

}  // namespace detail

// The catalog is kept by reference, so it must outlive the Store.
Store::Store(StoreConfig config, const Catalog& catalog) : config_(std::move(config)), catalog_(catalog) {
  backend_ = config_.embedded() ? detail::makeSqliteBackend(config_) : detail::makePgBackend(config_);
}

Store::~Store() = default;

std::string Store::describe() const { return backend_->describe(); }

namespace {

bool hasRow(detail::SqlConnection& c, const std::string& table) {
  std::vector<detail::Row> rows;
  const detail::ColumnTypes t{FieldType::Number};
  c.run("SELECT 1 FROM " + detail::quoteIdent(table) + " LIMIT 1", {}, &t, &rows);
  return !rows.empty();
}

// The mark settles it when present. Otherwise the tables are counted: of three in the catalog,
// none gives Missing, two give Incomplete, and three give Complete only if one of them holds a
// row.
StoreState stateOf(detail::SqlConnection& c, const Catalog& catalog) {
  if (c.tableExists(detail::kCompleteMark)) return StoreState::Complete;
  std::size_t present = 0;
  bool anyRow = false;
  for (const TableDef& t : catalog.tables()) {
    if (!c.tableExists(t.name)) continue;
    ++present;
    if (!anyRow) anyRow = hasRow(c, t.name);
  }
  if (present == 0) return StoreState::Missing;
  // A store set up before the mark existed: that set-up created the tables, then filled them in one
  // transaction (the counters at least), so every table there and a row in any of them means it
  // finished. Such a store keeps working as it did; one cut off before its fill holds no row.
  if (present == catalog.tables().size() && anyRow) return StoreState::Complete;
  return StoreState::Incomplete;
}

}  // namespace

std::unique_ptr<detail::SqlConnection> Store::connect(bool create) {
  auto c = backend_->connect(create);
  // Only Incomplete is refused. A store with no tables still gets a connection, which lets
  // hasTables answer false for it.
  if (!create && stateOf(*c, catalog_) == StoreState::Incomplete)
    throw Error(ErrorCode::StoreUnavailable, "the store in " +
                                                 (config_.embedded() ? config_.dataDir.string() : describe()) +
                                                 " is incomplete; run orderentry-admin init --force");
  return c;
}

bool Store::hasTables() {
  std::unique_ptr<detail::SqlConnection> c;
  try {
    c = connect();
  } catch (const Error& e) {
    if (e.code() == ErrorCode::StoreUnavailable && config_.embedded() &&
        !std::filesystem::exists(config_.databaseFile()))
      return false;
    throw;
  }
  return std::all_of(catalog_.tables().begin(), catalog_.tables().end(),
                     [&](const TableDef& t) { return c->tableExists(t.name); });
}

StoreState Store::state() {
  if (config_.embedded() && !std::filesystem::exists(config_.databaseFile())) return StoreState::Missing;
  // Goes to the backend directly, because connect() would throw on the Incomplete state that this
  // method has to report.
  auto c = backend_->connect(false);
  return stateOf(*c, catalog_);
}

void Store::createTables(Session& setUp, bool replace) {
  // If the caller already has a transaction open, this one joins it, and the commit below leaves
  // the real commit to the outer scope.
  Transaction tx(setUp);
  detail::createTablesOn(detail::connectionOf(setUp), catalog_, replace);
  tx.commit();
}

void Store::createTables(bool replace) {
  Session setUp(*this, true);
  createTables(setUp, replace);
}

std::unique_ptr<StoreHold> detail::Backend::holdAgainstSessions(int& others) {
  auto c = connect(false);
  others = 0;
  if (const std::string count = c->dialect().countOtherSessions(); !count.empty()) {
    std::vector<detail::Row> rows;
    const detail::ColumnTypes t{FieldType::Number};
    c->run(count, {}, &t, &rows);
    if (!rows.empty()) others = static_cast<int>(rows[0][0].number());
  }
  return others > 0 ? nullptr : std::make_unique<StoreHold>();
}

std::unique_ptr<StoreHold> Store::holdAgainstSessions(int& others) { return backend_->holdAgainstSessions(others); }

void Store::createMissingIndexes() {
  Session s(*this);
  detail::createMissingIndexesOn(detail::connectionOf(s), catalog_);
}

uint64_t lockIdOf(const std::string& table, const std::vector<Value>& key) {
  // FNV-1a, 64 bit, over the table name and each key value with its kind.
  uint64_t h = 1469598103934665603ULL;
  auto mix = [&](std::string_view s) {
    for (unsigned char c : s) {
      h ^= c;
      h *= 1099511628211ULL;
    }
  };
  mix(table);
  for (const Value& v : key) {
    const char kind = static_cast<char>('0' + static_cast<int>(v.kind()));
    mix(std::string_view("\x1f", 1));
    mix(std::string_view(&kind, 1));
    if (v.kind() == Value::Kind::Text)
      mix(v.text());
    else
      mix(v.asString());
  }
  return h;
}

Session::Session(Store& store, bool setUp) : store_(store), setUp_(setUp) {}

uint64_t Session::roundTrips() const { return tripsBefore_ + (conn_ ? conn_->roundTrips() : 0); }

// Everything that needs the store comes through here. After a break it throws while a transaction
// is open, since a new connection would carry on without the earlier writes; outside one it
// replaces the broken connection, first saving its trip count.
detail::SqlConnection& Session::connection() {
  if (lost_) {
    if (txDepth_ > 0)
      throw Error(ErrorCode::ConnectionLost,
                  "The connection to the server was lost in the middle of a group of changes; none of them was "
                  "stored. Repeat them.");
    tripsBefore_ += conn_ ? conn_->roundTrips() : 0;
    conn_.reset();
    lost_ = false;
  }
  if (!conn_) {
    conn_ = detail::ConnectionAccess::connect(store_, setUp_);
    // The callback keeps a pointer to this session, which stays valid because a Session cannot be
    // copied or moved.
    conn_->onLost([this] { connectionLost(); });
  }
  return *conn_;
}

// Only records the loss. The broken conn_ stays until connection() replaces it, and the waiting
// releases are dropped because their locks are gone already.
void Session::connectionLost() {
  ++connectionsLost_;
  for (const auto& [id, holders] : held_) lostHolds_[id].insert(holders.begin(), holders.end());
  held_.clear();
  pendingRelease_.clear();
  lost_ = true;
  if (txDepth_ > 0) txLost_ = true;
}

bool Session::lostBy(uint64_t id, const void* holder) const {
  auto it = lostHolds_.find(id);
  return it != lostHolds_.end() && it->second.count(holder) != 0;
}

Session::~Session() {
  // Closing the connection drops the clerk's locks in the store; say so to the backend anyway.
  if (!conn_ || lost_) return;
  try {
    std::vector<uint64_t> ids = pendingRelease_;
    for (const auto& [id, holders] : held_) ids.push_back(id);
    std::vector<detail::Step> steps{detail::Step::unlock(std::move(ids))};
    if (!steps[0].lockIds.empty()) conn_->send(steps);
  } catch (...) {}
}

namespace {
[[noreturn]] void lockLost() {
  throw Error(ErrorCode::ConnectionLost,
              "The record lock went with the lost connection to the server, and no change made under it was "
              "stored. Cancel the change to the record (or close the table), then repeat it.");
}
}  // namespace

void Session::send(std::vector<detail::Step>& steps) {
  using Kind = detail::Step::Kind;
  constexpr std::size_t kNone = detail::Step::kNone;
  // What goes to the store: a holder's attempt at a lock the clerk holds is answered here, a lock
  // asked twice is tried once, and a holder's release goes with its write only when the store lets
  // go of the lock then (its only holder, outside a transaction); else it is let go here after.
  std::vector<detail::Step> out;
  std::vector<std::size_t> at(steps.size(), kNone);     // each step's place in out
  std::vector<std::size_t> first(steps.size(), kNone);  // a lock asked before: that step
  const auto placed = [&](std::size_t i) { return i == kNone ? kNone : at[i]; };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    detail::Step& s = steps[i];
    if (s.kind == Kind::Lock && s.holder) {
      if (lostBy(s.lockId, s.holder)) lockLost();
      for (std::size_t j = 0; j < i && first[i] == kNone; ++j)
        if (steps[j].kind == Kind::Lock && steps[j].holder && steps[j].lockId == s.lockId) first[i] = j;
      if (first[i] != kNone) continue;
      if (heldOrReleasing(s.lockId)) {
        s.taken = acquire(s.lockId, s.holder);  // held already: no attempt
        continue;
      }
    } else if (s.kind == Kind::Unlock && s.holder && !releasesOnLetGo(s.lockIds.at(0), s.holder)) {
      continue;
    }
    at[i] = out.size();
    out.push_back(s);
    detail::Step& o = out.back();
    // A read that waited for an attempt answered here is made, or not, as that answer says.
    const std::size_t a = s.after == kNone ? kNone : (first[s.after] != kNone ? first[s.after] : s.after);
    if (s.kind == Kind::Read && a != kNone && placed(a) == kNone) {
      if (!steps[a].taken) {
        out.pop_back();
        at[i] = kNone;
        continue;
      }
      o.after = kNone;
    } else {
      o.after = placed(a);
    }
  }
  if (!out.empty()) connection().send(out);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    detail::Step& s = steps[i];
    if (at[i] != kNone) {
      detail::Step& o = out[at[i]];
      s.taken = o.taken;
      s.ran = o.ran;
      s.rows = std::move(o.rows);
      s.result = o.result;
      s.counted = o.counted;
    }
    if (s.kind == Kind::Lock && s.holder) {
      if (at[i] != kNone && s.taken) took(s.lockId, s.holder);
      if (first[i] != kNone && held_.count(s.lockId)) s.taken = acquire(s.lockId, s.holder);
    } else if (s.kind == Kind::Unlock && s.holder) {
      const bool stored =
          s.after == kNone || (steps[s.after].ran && steps[s.after].result.outcome == detail::WriteOutcome::Ok);
      if (at[i] != kNone && s.ran) {
        held_.erase(s.lockIds[0]);  // the store let go of it with the write
      } else if (at[i] == kNone && stored) {
        letGo(s.lockIds[0], s.holder);
        s.ran = true;
      }
    } else if (s.kind == Kind::Write && s.after != kNone && placed(s.after) == kNone &&
               s.result.outcome == detail::WriteOutcome::Duplicate) {
      // The new record's lock, held already, guards no record: its holder lets go.
      detail::Step& l = steps[s.after];
      if (l.holder && l.taken) letGo(l.lockId, l.holder);
      l.taken = false;
    }
  }
}

bool Session::heldOrReleasing(uint64_t id) const {
  return held_.count(id) || std::find(pendingRelease_.begin(), pendingRelease_.end(), id) != pendingRelease_.end() ||
         endsWithTransaction(id);
}

bool Session::endsWithTransaction(uint64_t id) const {
  return std::find(txLocks_.begin(), txLocks_.end(), id) != txLocks_.end();
}

void Session::took(uint64_t id, const void* holder) {
  held_[id].insert(holder);
  if (txLocksEnd_) txLocks_.push_back(id);
}

std::vector<uint64_t> Session::endTransactionLocks() {
  std::vector<uint64_t> ids;
  if (!txLocksEnd_) return ids;
  txLocksEnd_ = false;
  ids.swap(txLocks_);
  for (uint64_t id : ids) held_.erase(id);
  if (!conn_ || lost_) return {};
  conn_->lockForTransaction(false);
  if (conn_->transactionLocksEnd()) return {};  // the store lets go of them with the transaction
  return ids;
}

bool Session::acquire(uint64_t id, const void* holder) {
  if (lostBy(id, holder)) lockLost();
  if (auto it = held_.find(id); it != held_.end()) {
    it->second.insert(holder);
    return true;
  }
  // Released inside the open transaction but not yet let go in the store: take it back.
  if (auto p = std::find(pendingRelease_.begin(), pendingRelease_.end(), id); p != pendingRelease_.end()) {
    pendingRelease_.erase(p);
    held_[id].insert(holder);
    return true;
  }
  // Let go inside a transaction whose locks end with it: still held there.
  if (endsWithTransaction(id)) {
    held_[id].insert(holder);
    return true;
  }
  if (!connection().tryLock(id)) return false;
  took(id, holder);
  return true;
}

bool Session::heldBy(uint64_t id, const void* holder) const {
  auto it = held_.find(id);
  return it != held_.end() && it->second.count(holder) != 0;
}

// Also clears the holder's claim on a lost lock, after which it may acquire again. With two
// holders, the first to let go leaves the lock in place and the second releases it.
void Session::letGo(uint64_t id, const void* holder) {
  if (auto l = lostHolds_.find(id); l != lostHolds_.end()) {
    l->second.erase(holder);
    if (l->second.empty()) lostHolds_.erase(l);
  }
  auto it = held_.find(id);
  if (it == held_.end()) return;
  it->second.erase(holder);
  if (it->second.empty()) release(id);
}

void Session::release(uint64_t id) {
  if (held_.erase(id) == 0) return;
  if (txDepth_ > 0) {
    if (!endsWithTransaction(id)) pendingRelease_.push_back(id);  // else it goes with the transaction
  } else {
    connection().unlock(id);
  }
}

bool Session::releasesOnLetGo(uint64_t id, const void* holder) const {
  if (txDepth_ > 0 || lostHolds_.count(id)) return false;
  auto it = held_.find(id);
  return it != held_.end() && it->second.size() == 1 && it->second.count(holder) == 1;
}

void Session::flushReleases() {
  std::vector<uint64_t> ids;
  ids.swap(pendingRelease_);
  const std::vector<uint64_t> ending = endTransactionLocks();
  ids.insert(ids.end(), ending.begin(), ending.end());
  std::vector<detail::Step> steps{detail::Step::unlock(std::move(ids))};
  if (!steps[0].lockIds.empty()) connection().send(steps);
}

void Session::beginScope(bool endsWith) {
  if (endsWith && txDepth_ > 0)
    throw Error(ErrorCode::Internal, "A transaction whose locks end with it cannot be part of another transaction.");
  if (txDepth_ == 0) {
    detail::SqlConnection& c = connection();
    c.begin();
    if (endsWith) {
      c.lockForTransaction(true);
      txLocksEnd_ = true;
    }
  }
  ++txDepth_;
}

void Session::endScope(bool commit) {
  if (--txDepth_ > 0) return;
  if (txLost_) {
    // The server dropped the transaction with the connection; there is nothing to end.
    txLost_ = false;
    pendingRelease_.clear();
    endTransactionLocks();
    if (commit)
      throw Error(ErrorCode::ConnectionLost,
                  "The connection to the server was lost before the changes were committed; none of them was "
                  "stored. Repeat them.");
    return;
  }
  try {
    faultPoint("commit");
  } catch (...) {
    flushReleases();
    throw;
  }
  if (commit) {
    // A failed commit was rolled back by the store; the locks go either way, after it.
    std::vector<uint64_t> ids;
    ids.swap(pendingRelease_);
    const std::vector<uint64_t> ending = endTransactionLocks();
    ids.insert(ids.end(), ending.begin(), ending.end());
    std::vector<detail::Step> steps{detail::Step::commit()};
    if (!ids.empty()) steps.push_back(detail::Step::unlock(std::move(ids)));
    connection().send(steps);
    return;
  }
  try {
    connection().rollback();
  } catch (...) {
    flushReleases();
    throw;
  }
  flushReleases();
}

void Session::deferFailure(const Error& e) {
  // The first failure is kept; later ones are dropped until takeDeferredFailure empties the slot.
  if (!deferred_) deferred_ = e;
}

std::optional<Error> Session::takeDeferredFailure() {
  std::optional<Error> e;
  e.swap(deferred_);
  return e;
}

Transaction::Transaction(Session& session, Locks locks) : session_(session) {
  session_.beginScope(locks == Locks::EndWithIt);
}

Transaction::~Transaction() {
  if (done_) return;
  try {
    session_.endScope(false);
  } catch (...) {}
}

void Transaction::commit() {
  if (done_) return;
  // Set before endScope, which may throw: otherwise the destructor would end the scope a second
  // time and take the depth from 0 to -1.
  done_ = true;
  session_.endScope(true);
}

}  // namespace oe::engine
