#pragma once
// The store that holds the shared tables, and one clerk's session on it.
//
// A Store is one set of tables: an SQLite file in the data folder (embedded) or a PostgreSQL
// database (server). A Session is one clerk's connection to it and the owner of that clerk's record
// locks: every cursor and form object of the clerk works through one Session, and they share its
// locks. Sessions are not thread-safe; several sessions (clerks) may live in one process, each with its
// own connection, and they contend for locks as clerks in different processes would.
// A Transaction groups the writes of one session's cursors into one commit; record locks released
// inside it are released only when it ends, after the commit, so that no clerk ever sees a record
// unlocked before the write made under the lock is visible.
// When the connection to a server store breaks, the clerk's locks are gone: the operation that met
// it fails with Error(ConnectionLost), the session forgets every lock it held, and the operation
// after it connects again (never inside a transaction, which fails as a whole).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/catalog.h"
#include "engine/error.h"

namespace oe::engine {

namespace detail {
class Backend;
class SqlConnection;
struct Step;
struct ConnectionAccess;  // the engine's own way to the connections (sql_connection.h)
struct SessionAccess;     // the engine's own batches of steps (sql_connection.h)
}  // namespace detail

struct StoreConfig {
  std::filesystem::path dataDir;  // the SQLite file (embedded) and the zip-code files live here
  std::string server;             // libpq connection string; empty: the embedded store

  std::string databaseName = "orderentry.sqlite";  // the embedded store's file in dataDir

  bool embedded() const { return server.empty(); }
  std::filesystem::path databaseFile() const { return dataDir / databaseName; }
};

class Session;

// A store held against every other session (Store::holdAgainstSessions); let go when destroyed.
class StoreHold {
 public:
  virtual ~StoreHold() = default;
};

// Missing: no store, or one without any of the catalog's tables. Incomplete: tables without the
// completion mark, which is committed together with the tables and their first content (a set-up
// that was cut off). Complete: the mark is there.
enum class StoreState { Missing, Incomplete, Complete };

class Store {
 public:
  // Binds to the store the config names. Nothing is created or opened yet. Throws
  // Error(StoreUnavailable) when the embedded store's folder cannot be used.
  Store(StoreConfig config, const Catalog& catalog);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const StoreConfig& config() const { return config_; }
  const Catalog& catalog() const { return catalog_; }
  std::string describe() const;

  // True when every table of the catalog exists in the store. Throws Error(StoreUnavailable) for
  // an incomplete store, as every connection does.
  bool hasTables();
  StoreState state();
  // Creates the catalog's tables and the completion mark; with replace, drops existing ones first.
  // In the session's transaction (a set-up session's, see Session), so that tables, content and
  // mark are committed at once; the second form in a transaction of its own.
  void createTables(Session& setUp, bool replace);
  void createTables(bool replace);
  // Creates the catalog's tables (empty) and indexes that a complete store lacks (one made before
  // they were declared); a store that has them all is not written to. Needs the rights of the
  // tables' owner.
  void createMissingIndexes();
  // For replacing the store under the clerks (init --force): a hold, granted only when no other
  // session has the store open; else null, with `others` set to how many have (at least 1). A
  // session whose process died does not count. On the embedded store no session can connect while
  // the hold lives (each is refused, told the store is being replaced); on a server the other client
  // connections to the store's database are counted, and the hold keeps none out.
  std::unique_ptr<StoreHold> holdAgainstSessions(int& others);

 private:
  friend struct detail::ConnectionAccess;
  // A new connection. Throws Error(StoreUnavailable) when there is no store (yet), unless create,
  // and "the store in DIR is incomplete; run orderentry-admin init --force" for an incomplete one,
  // unless create (set-up works on it).
  std::unique_ptr<detail::SqlConnection> connect(bool create = false);

  StoreConfig config_;
  const Catalog& catalog_;
  std::unique_ptr<detail::Backend> backend_;
};

class Session {
 public:
  // setUp: the session of the store's set-up, which may create the store and works on an
  // incomplete one.
  explicit Session(Store& store, bool setUp = false);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Store& store() { return store_; }
  // Statements this clerk's connections have sent (round trips to a server), for measurements.
  uint64_t roundTrips() const;

  // Record locks, by lock id (see lockIdOf). `holder` is the cursor or form object that holds it.
  // acquire: true when the clerk now holds the lock (already holding it adds the holder, no
  // stacking); false when another clerk holds it. One attempt, never waits.
  bool acquire(uint64_t lockId, const void* holder);
  // The holder lets go; the lock is released when no holder of this clerk is left.
  void letGo(uint64_t lockId, const void* holder);
  // Releases the lock whoever of this clerk holds it (unlockRecord through any object).
  void release(uint64_t lockId);
  bool holds(uint64_t lockId) const { return held_.count(lockId) != 0; }
  // Locks that went with a broken connection and that some holder still counts on (it is told so
  // when it next uses them, and forgets them when it lets go or closes).
  std::size_t lostLocks() const { return lostHolds_.size(); }
  // True while `holder` still counts on a lock that went with a broken connection to the server.
  // acquire refuses such a holder (Error ConnectionLost) until it lets go, so that a change made
  // under the lost lock is never written as if the lock were still held.
  bool lostBy(uint64_t lockId, const void* holder) const;
  bool heldBy(uint64_t lockId, const void* holder) const;
  bool inTransaction() const { return txDepth_ > 0; }
  // How often this session's connection to the server broke (each time reported once).
  int connectionsLost() const { return connectionsLost_; }

  // A failure that happened where it could not be thrown (a cursor destroyed with a change it could
  // not store). The event dispatcher takes it and shows it.
  void deferFailure(const Error& e);
  std::optional<Error> takeDeferredFailure();

 private:
  friend class Transaction;
  friend struct detail::ConnectionAccess;
  friend struct detail::SessionAccess;
  // The clerk's connection, made on first use (a session that only reads the DBF table needs none).
  detail::SqlConnection& connection();
  // A batch of steps (detail::Step) sent in one round trip on a server store, for the engine's
  // cursors (detail::SessionAccess). Steps with a holder are the clerk's record locks: an attempt
  // at a lock the clerk holds is answered without one (a read waiting for it is made), a lock asked
  // twice is tried once, and a lock taken is the holder's. A holder's Unlock after its write lets
  // go of the lock when the write stored: with the write, when the store lets go of it then (its
  // only holder, outside a transaction), else after it. A write guarded by a lock held already that
  // meets a duplicate key: its holder lets go.
  void send(std::vector<detail::Step>& steps);
  // Whether letGo(lockId, holder) would now release the lock in the store.
  bool releasesOnLetGo(uint64_t lockId, const void* holder) const;
  // endsWith: the scope's lock attempts hold their locks until the outermost scope ends (see
  // Transaction::Locks); only an outermost scope may ask it.
  void beginScope(bool endsWith = false);
  void endScope(bool commit);
  // The locks that end with the open transaction: no longer the clerk's; the ids the store still
  // has to be told to let go, after the transaction's end.
  std::vector<uint64_t> endTransactionLocks();
  // The clerk holds the lock, or let it go inside the open transaction (taken back by acquire).
  bool heldOrReleasing(uint64_t lockId) const;
  // A lock taken in the open transaction that ends with it.
  bool endsWithTransaction(uint64_t lockId) const;
  // `holder` took the lock in the store just now.
  void took(uint64_t lockId, const void* holder);
  void flushReleases();
  void connectionLost();

  Store& store_;
  bool setUp_ = false;
  std::unique_ptr<detail::SqlConnection> conn_;
  uint64_t tripsBefore_ = 0;  // of connections that broke
  std::unordered_map<uint64_t, std::unordered_set<const void*>> held_;
  std::vector<uint64_t> pendingRelease_;
  int txDepth_ = 0;
  // The open transaction's lock attempts hold until it ends (Transaction::Locks::EndWithIt), and
  // the locks they took.
  bool txLocksEnd_ = false;
  std::vector<uint64_t> txLocks_;
  std::optional<Error> deferred_;
  // The connection broke (server store): the next connection() makes a new one, except inside a
  // transaction, whose writes the server dropped: that scope fails until it ends.
  bool lost_ = false;
  bool txLost_ = false;
  int connectionsLost_ = 0;
  std::unordered_map<uint64_t, std::unordered_set<const void*>> lostHolds_;
};

// Groups the writes of a session into one commit. Nested scopes join the outermost one.
// Destroyed without commit(): the writes are rolled back.
class Transaction {
 public:
  // What a lock the clerk takes inside the transaction holds to.
  enum class Locks {
    // Until it is let go (a record lock of the clerk's); let go inside, it goes after the commit.
    UntilLetGo,
    // Until the transaction ends, committed or rolled back, and not longer: a bounded transaction
    // for shared records. On a server store these are the server's transaction locks (in the key
    // space of the record locks), and the server ends such a transaction, with its locks, when its
    // clerk leaves it idle for about two seconds (frozen, or cut off). Outermost scopes only.
    EndWithIt,
  };
  explicit Transaction(Session& session, Locks locks = Locks::UntilLetGo);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();
  Session& session() const { return session_; }

 private:
  Session& session_;
  bool done_ = false;
};

// The lock id of a record: a 64-bit hash of its table name and key values.
uint64_t lockIdOf(const std::string& table, const std::vector<Value>& key);

}  // namespace oe::engine
