#pragma once
// Inside the engine: one clerk's connection to a store, as the SQL backends offer it. Nothing above
// the engine sees this header. Not thread-safe: one session, one thread.
//
// Statements are written with '?' placeholders; a backend that numbers its parameters rewrites them.
// Every statement is prepared and cached by its text; values only ever travel as parameters.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/store.h"
#include "engine/store_transfer.h"
#include "engine/tcursor.h"
#include "engine/value.h"

namespace oe::engine {
struct StoreConfig;
}

namespace oe::engine::detail {

using Row = std::vector<Value>;

// The column types of a result, in order, so that the backend can decode each value.
using ColumnTypes = std::vector<FieldType>;

enum class WriteOutcome { Ok, Duplicate };

struct RunResult {
  WriteOutcome outcome = WriteOutcome::Ok;
  int64_t changes = 0;
};

// What the store needs for a counter's step (Step::count): `column` (quoted) of the one row of
// `table` (quoted) that `rowCondition` picks, with the step's params as its parameters.
struct CounterAsk {
  std::string table, column, rowCondition;
  double lowest = 0, highest = 0;
};

// One step of a batch (SqlConnection::send), with its answer.
struct Step {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  enum class Kind {
    Lock,     // one attempt at lockId; answers taken
    Read,     // a statement that reads rows; answers rows (ran: it was made)
    Write,    // a statement that writes; answers result (ran: it was made)
    Unlock,   // lets go of lockIds (ran: it was made)
    Commit,   // commits the open transaction
    Counter,  // the step of Batch::count on lockId's record; answers counted, ran false
              // where the store has no such statement
  };
  Kind kind = Kind::Read;
  // Read: made only when that Lock step took its lock. Unlock: made only when that Write stored
  // (no duplicate). Write: that Lock step's lock guards the new record, and is let go again when
  // the write does not store it.
  std::size_t after = kNone;
  uint64_t lockId = 0;
  std::vector<uint64_t> lockIds;
  // Session::send only: the cursor or form object whose record lock a Lock takes (an Unlock of a
  // holder names one lock).
  const void* holder = nullptr;
  std::string sql;
  std::vector<Value> params;
  const ColumnTypes* types = nullptr;
  // Write: it leaves its record's key as it was (the keys are the only unique columns), so it can
  // meet no duplicate.
  bool keyKept = false;
  // Write that keeps its key: when its record is gone it fails with Error(NoRecord, gone). Alone in
  // a batch inside a transaction, the store may send it with the transaction's next round trip
  // (its commit, at the latest), whose failure its own then is.
  std::string gone;
  CounterAsk counter;

  bool taken = false;
  bool ran = false;
  std::vector<Row> rows;
  RunResult result;
  CounterStep counted;

  static Step lock(uint64_t id, const void* holder = nullptr) {
    Step s(Kind::Lock);
    s.lockId = id;
    s.holder = holder;
    return s;
  }
  static Step read(std::string sql, std::vector<Value> params, const ColumnTypes* types, std::size_t after = kNone) {
    Step s(Kind::Read);
    s.sql = std::move(sql);
    s.params = std::move(params);
    s.types = types;
    s.after = after;
    return s;
  }
  static Step write(std::string sql, std::vector<Value> params, bool keyKept = false) {
    Step s(Kind::Write);
    s.sql = std::move(sql);
    s.params = std::move(params);
    s.keyKept = keyKept;
    return s;
  }
  static Step unlock(std::vector<uint64_t> ids, std::size_t after = kNone) {
    Step s(Kind::Unlock);
    s.lockIds = std::move(ids);
    s.after = after;
    return s;
  }
  // The holder's lock let go with its write `after` (Session::send).
  static Step letGo(uint64_t id, const void* holder, std::size_t after) {
    Step s = unlock({id}, after);
    s.holder = holder;
    return s;
  }
  static Step commit() { return Step(Kind::Commit); }
  static Step count(CounterAsk ask, std::vector<Value> key, uint64_t id) {
    Step s(Kind::Counter);
    s.counter = std::move(ask);
    s.params = std::move(key);
    s.lockId = id;
    return s;
  }

  Step() = default;
  explicit Step(Kind k) : kind(k) {}
};

class Dialect {
 public:
  virtual ~Dialect() = default;
  // Column type for a field, with the constraint that enforces its size.
  virtual std::string columnType(const FieldDef& f) const = 0;
  // Column definition of the hidden row number of an unkeyed table.
  virtual std::string rowIdColumn() const = 0;
  // Condition that column `col` matches the pattern parameter (a '?'); pattern language of pattern.h.
  virtual std::string patternCondition(const std::string& col, bool ignoreCase) const = 0;
  // The pattern parameter value that patternCondition expects.
  virtual Value patternParameter(const std::string& pattern, bool ignoreCase) const = 0;
  // Trailing clause of a CREATE TABLE (e.g. WITHOUT ROWID), given whether the table is keyed.
  virtual std::string tableOptions(bool keyed) const = 0;
  // A statement (no parameters) that makes the hidden row numbers of the unkeyed table continue after
  // rows were inserted with row numbers given; "" where the store does so by itself.
  virtual std::string continueRowIds(const std::string& table) const = 0;
  // The statement that begins a read-only transaction whose reads all see one moment, without
  // holding up the clerks' writes.
  virtual std::string beginSnapshot() const = 0;
  // A statement without parameters whose one value is the number of other client sessions connected
  // to the store; "" where the backend counts them another way.
  virtual std::string countOtherSessions() const { return ""; }
  // A statement without parameters that readies the connection for many records written in one
  // transaction (BulkInsert); "" where the store needs none.
  virtual std::string prepareBulkWrite() const { return ""; }
};

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  virtual const Dialect& dialect() const = 0;

  // A statement without parameters or result (DDL).
  virtual void exec(const std::string& sql) = 0;
  // Runs a statement with parameters; appends decoded rows to *rows when given (types says how to
  // decode each column). A unique-key violation is returned as Duplicate, not thrown; every other
  // failure throws Error with a text for the clerk.
  virtual RunResult run(const std::string& sql, const std::vector<Value>& params, const ColumnTypes* types = nullptr,
                        std::vector<Row>* rows = nullptr) = 0;

  // Writes that read first (and groups of writes) go inside begin/commit. begin() takes the write
  // lock of the store at once where the store has one (SQLite BEGIN IMMEDIATE).
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;

  virtual bool tableExists(const std::string& table) = 0;
  virtual bool indexExists(const std::string& index) = 0;
  // Every table in the store, the catalog's and any other, by name.
  virtual std::vector<std::string> tableNames() = 0;

  // The server store only: what keeps this database from being a shop database as db/shop-setup.sql
  // prepares it, used by its owner role ("" when nothing). The embedded store answers "".
  virtual std::string shopSetupProblem() { return ""; }
  // The server store only: idleLockHolders (store_transfer.h) with their lock ids, records unnamed.
  // The embedded store answers none.
  virtual std::vector<IdleLockHolder> idleLockHolders(long /*idleSeconds*/) { return {}; }

  // The embedded store only (others throw Error Internal): every record lock at once, so that no
  // clerk can take one until unlockAll; false when a clerk holds one. lockedByOther: whether a clerk
  // (another connection) holds the lock.
  virtual bool tryLockAll();
  virtual void unlockAll();
  virtual bool lockedByOther(uint64_t lockId);

  // Record locks of this connection's clerk. tryLock makes one attempt; locks are not counted:
  // the session takes each at most once and releases it once.
  virtual bool tryLock(uint64_t lockId) = 0;
  virtual void unlock(uint64_t lockId) = 0;
  // While on (inside a transaction only), every attempt takes a lock that ends with the open
  // transaction (Transaction::Locks::EndWithIt). Where the store has such locks
  // (transactionLocksEnd), it lets go of them itself at the transaction's end, and bounds how long
  // the transaction may stand idle; elsewhere the attempts take ordinary locks, which the session
  // lets go after the transaction's end.
  virtual void lockForTransaction(bool on) { (void)on; }
  virtual bool transactionLocksEnd() const { return false; }
  // Makes the steps of a batch in order (Step says what each does and what it answers). A server
  // store sends them in one round trip; this default makes them one by one. A step after a failure
  // is not made, except an Unlock without `after`, which lets go whatever came before; the locks
  // the batch took are let go too, and then the failure is thrown. A write that meets a duplicate
  // key is no failure: its result says so, and the steps after it are made (an Unlock after it
  // not). Outside a transaction, a write with an Unlock after it is committed before that Unlock.
  virtual void send(std::vector<Step>& steps);

  // Called when the connection is found broken (a server store), before the ConnectionLost error
  // is thrown: the clerk's locks went with it. A broken connection refuses all further work.
  void onLost(std::function<void()> handler) { onLost_ = std::move(handler); }

  // Statements sent so far: round trips to a server (a statement prepared the first time counts
  // once more), statements run on the embedded store.
  uint64_t roundTrips() const { return trips_; }

 protected:
  void countTrip() { ++trips_; }
  void reportLost() {
    if (onLost_) onLost_();
  }

 private:
  std::function<void()> onLost_;
  uint64_t trips_ = 0;
};

// Makes the connections of one store's sessions.
class Backend {
 public:
  virtual ~Backend() = default;
  // create: make the store's file or database when it is missing (only init does).
  virtual std::unique_ptr<SqlConnection> connect(bool create) = 0;
  // Where the store is, for messages; never a password.
  virtual std::string describe() const = 0;
  // Store::holdAgainstSessions. This default counts with the dialect's countOtherSessions.
  virtual std::unique_ptr<StoreHold> holdAgainstSessions(int& others);
};

// The connections behind a Store and a Session, which keep them private: for the engine's own code
// and its tests, never for a layer above.
struct ConnectionAccess {
  static SqlConnection& of(Session& session) { return session.connection(); }
  static std::unique_ptr<SqlConnection> connect(Store& store, bool create = false) { return store.connect(create); }
};
inline SqlConnection& connectionOf(Session& session) { return ConnectionAccess::of(session); }

// The batches a Session keeps private (Session::send): for the engine's cursors, whose lock steps
// travel with their own statements and reads.
struct SessionAccess {
  static void send(Session& s, std::vector<Step>& steps) { s.send(steps); }
};

std::unique_ptr<Backend> makeSqliteBackend(const StoreConfig& config);
std::unique_ptr<Backend> makePgBackend(const StoreConfig& config);

// Quoted SQL identifier of a name from the catalog (never of clerk input).
std::string quoteIdent(const std::string& name);

// Creates the catalog's tables and the completion mark on the connection (dropping existing ones
// first with replace), inside whatever transaction the caller has begun.
void createTablesOn(SqlConnection& c, const Catalog& catalog, bool replace);
// Creates the catalog's indexes that the store lacks (a store made before they were declared).
void createMissingIndexesOn(SqlConnection& c, const Catalog& catalog);

}  // namespace oe::engine::detail
