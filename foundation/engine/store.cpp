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
std::string indexName(const TableDef& t, int field) { return t.name + "_" + t.fields[field].name; }
// The index of a field of its own (TableDef::indexed): the field, then the key.
std::string createIndex(const TableDef& t, int field) {
  std::string sql = "CREATE INDEX " + quoteIdent(indexName(t, field)) + " ON " + quoteIdent(t.name) + " (" +
                    quoteIdent(t.fields[field].name);
  for (int k = 0; k < t.keyFields; ++k) sql += ", " + quoteIdent(t.fields[k].name);
  return sql + ")";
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
  for (int f : t.indexed) c.exec(createIndex(t, f));
}

}  // namespace

// A store made before a table or an index was declared gets it (empty) now.
void createMissingIndexesOn(SqlConnection& c, const Catalog& catalog) {
  for (const TableDef& t : catalog.tables()) {
    if (!c.tableExists(t.name)) {
      createTable(c, t);
      continue;
    }
    for (int f : t.indexed)
      if (!c.indexExists(indexName(t, f))) c.exec(createIndex(t, f));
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
  auto c = backend_->connect(false);
  return stateOf(*c, catalog_);
}

void Store::createTables(Session& setUp, bool replace) {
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
    mix(std::string_view("\x1f", 1));
    mix(std::string(1, static_cast<char>('0' + static_cast<int>(v.kind()))));
    mix(v.asString());
  }
  return h;
}

Session::Session(Store& store, bool setUp) : store_(store), setUp_(setUp) {}

uint64_t Session::roundTrips() const { return tripsBefore_ + (conn_ ? conn_->roundTrips() : 0); }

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
    conn_->onLost([this] { connectionLost(); });
  }
  return *conn_;
}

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
// A read step's answer, into the read it was made for.
void ranInto(detail::ReadAfterLock& read, detail::Step& step) {
  read.rows = std::move(step.rows);
  read.ran = step.ran;
}

[[noreturn]] void lockLost() {
  throw Error(ErrorCode::ConnectionLost,
              "The record lock went with the lost connection to the server, and no change made under it was "
              "stored. Cancel the change to the record (or close the table), then repeat it.");
}
}  // namespace

std::vector<bool> Session::acquireEach(const std::vector<Acquire>& each,
                                       const std::vector<detail::ReadAfterLock*>& alsoRead) {
  for (const Acquire& a : each)
    if (lostBy(a.lockId, a.holder)) lockLost();
  return acquireEachThrough(each, [&](const Attempts& attempts) {
    // Each attempt with the read that goes with it, then the other reads.
    std::vector<detail::Step> steps;
    std::vector<std::size_t> lockAt;
    for (const auto& [id, then] : attempts) {
      lockAt.push_back(steps.size());
      steps.push_back(detail::Step::lock(id));
      if (then) steps.push_back(detail::Step::read(then->sql, then->params, then->types, lockAt.back()));
    }
    for (detail::ReadAfterLock* r : alsoRead) steps.push_back(detail::Step::read(r->sql, r->params, r->types));
    if (!steps.empty()) connection().send(steps);
    std::vector<bool> got;
    for (std::size_t k = 0; k < attempts.size(); ++k) {
      got.push_back(steps[lockAt[k]].taken);
      if (detail::ReadAfterLock* then = attempts[k].second; then && steps[lockAt[k]].taken)
        ranInto(*then, steps[lockAt[k] + 1]);
    }
    const std::size_t readsAt = steps.size() - alsoRead.size();
    for (std::size_t k = 0; k < alsoRead.size(); ++k) ranInto(*alsoRead[k], steps[readsAt + k]);
    return got;
  });
}

std::vector<bool> Session::acquireEachThrough(const std::vector<Acquire>& each,
                                              const std::function<std::vector<bool>(const Attempts&)>& tryInStore) {
  std::vector<bool> got(each.size(), false);
  std::vector<std::size_t> asked;  // the attempts that go to the store, first of their lock
  Attempts attempts;
  const auto askedBefore = [&](uint64_t id) {
    return std::any_of(asked.begin(), asked.end(), [&](std::size_t j) { return each[j].lockId == id; });
  };
  for (std::size_t i = 0; i < each.size(); ++i) {
    const Acquire& a = each[i];
    if (askedBefore(a.lockId)) continue;
    if (heldOrReleasing(a.lockId)) {
      got[i] = acquire(a.lockId, a.holder, a.then);  // held already: no attempt
      continue;
    }
    asked.push_back(i);
    attempts.push_back({a.lockId, a.then});
  }
  const std::vector<bool> answer = tryInStore(attempts);
  for (std::size_t k = 0; k < asked.size(); ++k) {
    if (!answer[k]) continue;
    took(each[asked[k]].lockId, each[asked[k]].holder);
    got[asked[k]] = true;
  }
  // A lock asked again in the same call: held now or refused, as its first asking found.
  for (std::size_t i = 0; i < each.size(); ++i) {
    if (std::find(asked.begin(), asked.end(), i) != asked.end() || got[i] || !askedBefore(each[i].lockId)) continue;
    if (held_.count(each[i].lockId)) got[i] = acquire(each[i].lockId, each[i].holder, nullptr);
  }
  return got;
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

bool Session::insertHoldingLock(uint64_t id, const void* holder, const std::string& sql,
                                const std::vector<Value>& params, bool& taken) {
  taken = false;
  if (lostBy(id, holder)) lockLost();
  if (heldOrReleasing(id)) {
    // Held already: no attempt.
    if (connection().run(sql, params).outcome == detail::WriteOutcome::Duplicate) return false;
    taken = acquire(id, holder);
    return true;
  }
  std::vector<detail::Step> steps{detail::Step::lock(id), detail::Step::write(sql, params)};
  steps[1].after = 0;  // the new record's lock: let go again when it is not stored
  connection().send(steps);
  taken = steps[0].taken;
  if (steps[1].result.outcome == detail::WriteOutcome::Duplicate) return false;
  if (taken) took(id, holder);
  return true;
}

bool Session::acquire(uint64_t id, const void* holder) { return acquire(id, holder, nullptr); }

bool Session::acquire(uint64_t id, const void* holder, detail::ReadAfterLock* then) {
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
  if (!then) {
    if (!connection().tryLock(id)) return false;
  } else {
    std::vector<detail::Step> steps{detail::Step::lock(id),
                                    detail::Step::read(then->sql, then->params, then->types, 0)};
    connection().send(steps);
    if (!steps[0].taken) return false;
    ranInto(*then, steps[1]);
  }
  took(id, holder);
  return true;
}

bool Session::heldBy(uint64_t id, const void* holder) const {
  auto it = held_.find(id);
  return it != held_.end() && it->second.count(holder) != 0;
}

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

void Session::releasedInStore(uint64_t id) { held_.erase(id); }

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
  done_ = true;
  session_.endScope(true);
}

}  // namespace oe::engine
