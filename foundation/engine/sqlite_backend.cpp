// The embedded store: one SQLite file in the data folder, in WAL mode, shared by the clerk processes
// of one machine. Record locks are Linux open-file-description (OFD) byte-range locks on a sidecar
// file: each session opens the file itself, so two sessions in one process contend as two processes
// would, and the kernel drops a dead process's locks. The byte locked for a record is its lock id.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/error.h"
#include "engine/pattern.h"
#include "engine/sql_connection.h"
#include "engine/store.h"

namespace oe::engine::detail {
namespace {

namespace fs = std::filesystem;

// fail() tells the user "within 5 seconds" in fixed text, so that message has to change whenever
// this value does.
constexpr int kBusyTimeoutMs = 5000;

// Above the bytes of the record locks (below 2^62) the lock file holds the sessions' presence: every
// connection holds a shared lock on the gate byte and an exclusive one on a presence slot of its
// own (the first free of kPresenceSlots bytes after the gate), for as long as it is open. A hold
// against every session (init --force) is an exclusive lock on the gate, granted only when no
// session is open and refusing every new one while it lives; the slots count the sessions. The
// kernel drops a dead process's locks, so a killed clerk never counts.
constexpr off_t kGateByte = off_t{1} << 62;
constexpr off_t kPresenceSlots = off_t{1} << 16;

bool setRangeOn(int fd, off_t start, off_t len, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool busy(int e) { return e == EAGAIN || e == EACCES; }

// How many locks others hold on the bytes [start, start + len) of the file open as fd.
int countLocked(int fd, off_t start, off_t len) {
  int found = 0;
  std::vector<std::pair<off_t, off_t>> ranges{{start, start + len}};  // half-open
  while (!ranges.empty()) {
    const auto [lo, hi] = ranges.back();
    ranges.pop_back();
    if (lo >= hi) continue;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = lo;
    fl.l_len = hi - lo;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
      throw Error(ErrorCode::Io, std::string("The record locks could not be read: ") + std::strerror(errno) + ".");
    if (fl.l_type == F_UNLCK) continue;
    ++found;
    const off_t at = std::max(fl.l_start, lo);
    const off_t end = fl.l_len == 0 ? hi : std::min(fl.l_start + fl.l_len, hi);
    ranges.emplace_back(lo, at);
    ranges.emplace_back(end, hi);
  }
  return found;
}

// The hold of SqliteBackend::holdAgainstSessions: the lock file open with the gate locked.
class GateHold final : public StoreHold {
 public:
  explicit GateHold(int fd) : fd_(fd) {}
  ~GateHold() override { ::close(fd_); }

 private:
  int fd_;
};

class SqliteDialect final : public Dialect {
 public:
  std::string columnType(const FieldDef& f) const override {
    switch (f.type) {
      case FieldType::Alpha: return "TEXT CHECK (length(" + quoteIdent(f.name) + ") <= " + std::to_string(f.size) + ")";
      case FieldType::Number:
      case FieldType::Money: return "REAL";
      case FieldType::Short: return "INTEGER";
      case FieldType::Date: return "TEXT";
    }
    return "TEXT";
  }
  std::string rowIdColumn() const override { return "\"oe_row\" INTEGER PRIMARY KEY"; }
  // A page cache of 64 MiB for the connection (2 MiB by default): the pages of a large import stay
  // in memory until its commit, instead of being written to the log twice.
  std::string prepareBulkWrite() const override { return "PRAGMA cache_size = -65536"; }
  std::string patternCondition(const std::string& col, bool ignoreCase) const override {
    return "oe_match(?, " + col + ", " + (ignoreCase ? "1" : "0") + ")";
  }
  Value patternParameter(const std::string& pattern, bool) const override { return Value(pattern); }
  std::string tableOptions(bool keyed) const override { return keyed ? " WITHOUT ROWID" : ""; }
  std::string continueRowIds(const std::string&) const override { return ""; }  // max + 1 by itself
  std::string beginSnapshot() const override { return "BEGIN"; }                // WAL: a reader sees its start
};

const SqliteDialect kDialect;

// oe_match(pattern, value, ignoreCase): the engine's pattern language, so that both stores agree.
void matchFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // Each text pointer is fetched before its byte count, since fetching may convert the value and
  // change its length. A NULL field arrives as a null pointer and is matched as empty text, so the
  // result is 0 or 1 and not NULL.
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  const int plen = sqlite3_value_bytes(argv[0]);
  const int tlen = t ? sqlite3_value_bytes(argv[1]) : 0;
  const bool ic = sqlite3_value_int(argv[2]) != 0;
  sqlite3_result_int(ctx, matchPattern(std::string_view(p ? p : "", plen), std::string_view(t ? t : "", tlen), ic));
}

class SqliteConnection final : public SqlConnection {
 public:
  SqliteConnection(const fs::path& file, const fs::path& lockFile, bool create) : file_(file) {
    if (!create && !fs::exists(file))
      throw Error(ErrorCode::StoreUnavailable,
                  "There is no store in " + file.parent_path().string() + ". Create one with: orderentry-admin init");
    const int rc = sqlite3_open_v2(
        file.c_str(), &db_, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw Error(ErrorCode::StoreUnavailable, "The store " + file.string() + " cannot be opened: " + why + ".");
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_handler(db_, &SqliteConnection::waitWhileBusy, this);
    try {
      exec("PRAGMA journal_mode=WAL");
      exec("PRAGMA synchronous=FULL");
    } catch (...) {
      sqlite3_close(db_);
      db_ = nullptr;
      throw;
    }
    sqlite3_create_function(db_, "oe_match", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, matchFunction, nullptr,
                            nullptr);
    lockFd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (lockFd_ < 0) {
      const int e = errno;
      sqlite3_close(db_);
      db_ = nullptr;
      throw Error(ErrorCode::StoreUnavailable,
                  "The lock file " + lockFile.string() + " cannot be opened: " + std::strerror(e) + ".");
    }
    if (!setRangeOn(lockFd_, kGateByte, 1, F_RDLCK)) {
      const int e = errno;
      ::close(lockFd_);
      lockFd_ = -1;
      sqlite3_close(db_);
      db_ = nullptr;
      if (busy(e))
        throw Error(ErrorCode::StoreUnavailable, "The store in " + file.parent_path().string() +
                                                     " is being replaced (orderentry-admin init --force); start "
                                                     "again when that is done.");
      throw Error(ErrorCode::StoreUnavailable,
                  "The lock file " + lockFile.string() + " cannot be locked: " + std::strerror(e) + ".");
    }
    for (off_t slot = 0; slot < kPresenceSlots; ++slot)
      if (setRangeOn(lockFd_, kGateByte + 1 + slot, 1, F_WRLCK)) break;
  }

  ~SqliteConnection() override {
    // Statements go before the connection: sqlite3_close refuses to close while one is left
    // unfinalized.
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    sqlite3_close(db_);
    // Closing the descriptor drops the record locks still held through it.
    if (lockFd_ >= 0) ::close(lockFd_);
  }

  const Dialect& dialect() const override { return kDialect; }

  void exec(const std::string& sql) override {
    char* msg = nullptr;
    countTrip();
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
    // SQLite allocated the message, so it is copied and freed before fail() throws.
    const std::string text = msg ? msg : "";
    sqlite3_free(msg);
    if (rc != SQLITE_OK) fail(rc, text);
  }

  RunResult run(const std::string& sql, const std::vector<Value>& params, const ColumnTypes* types,
                std::vector<Row>* rows) override {
    sqlite3_stmt* st = prepare(sql);
    countTrip();
    sqlite3_reset(st);
    // Texts are bound without a copy, for as long as this call: the bindings go when it returns.
    struct Unbind {
      sqlite3_stmt* st;
      ~Unbind() {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
      }
    } unbind{st};
    for (std::size_t i = 0; i < params.size(); ++i) bind(st, static_cast<int>(i + 1), params[i]);
    RunResult result;
    for (;;) {
      const int rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) {
        if (rows) rows->push_back(decode(st, *types));
        continue;
      }
      if (rc == SQLITE_DONE) break;
      sqlite3_reset(st);
      if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE) {
        result.outcome = WriteOutcome::Duplicate;
        return result;
      }
      fail(rc, sqlite3_errmsg(db_));
    }
    result.changes = sqlite3_changes(db_);
    sqlite3_reset(st);
    return result;
  }

  // Takes the write lock at once, so waiting for another writer happens here. A transaction that
  // began by reading could be refused at its first write if another clerk had committed in
  // between.
  void begin() override { exec("BEGIN IMMEDIATE"); }
  void commit() override {
    try {
      exec("COMMIT");
    } catch (...) {
      // A commit that fails, for instance on a busy store, can leave the transaction open. The
      // rollback bypasses exec() so that a second failure cannot hide the first, which is
      // rethrown.
      if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
  void rollback() override {
    // SQLite rolls back by itself after some errors, such as a full disk, and a ROLLBACK without
    // an open transaction would be an error.
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
  }

  bool indexExists(const std::string& index) override {
    std::vector<Row> rows;
    const ColumnTypes t{FieldType::Number};
    run("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?", {Value(index)}, &t, &rows);
    return !rows.empty() && rows[0][0].number() > 0;
  }

  bool tableExists(const std::string& table) override {
    std::vector<Row> rows;
    const ColumnTypes t{FieldType::Number};
    run("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {Value(table)}, &t, &rows);
    return !rows.empty() && rows[0][0].number() > 0;
  }

  std::vector<std::string> tableNames() override {
    std::vector<Row> rows;
    const ColumnTypes t{FieldType::Alpha};
    run("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
        {}, &t, &rows);
    std::vector<std::string> names;
    for (const Row& r : rows) names.push_back(r[0].text());
    return names;
  }

  // Locks the whole span in one attempt, which succeeds only while no other session holds any
  // record. Until unlockAll, tryLock fails in the other sessions.
  bool tryLockAll() override {
    if (setRange(0, kLockSpan, F_WRLCK)) return true;
    if (errno == EAGAIN || errno == EACCES) return false;
    throw Error(ErrorCode::Io, std::string("The record locks could not be taken: ") + std::strerror(errno) + ".");
  }
  // Clears the whole span for this descriptor, including bytes that tryLock had locked one by one.
  void unlockAll() override { setRange(0, kLockSpan, F_UNLCK); }
  // Asks the kernel whether a write lock could be placed, without placing it. The session's own
  // locks do not conflict with the question, so a record held here alone gives false.
  bool lockedByOther(uint64_t id) override {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(id & kLockMask);
    fl.l_len = 1;
    if (::fcntl(lockFd_, F_OFD_GETLK, &fl) != 0)
      throw Error(ErrorCode::Io, std::string("The record locks could not be read: ") + std::strerror(errno) + ".");
    return fl.l_type != F_UNLCK;
  }

  // False means another session holds the byte; any other failure throws. The call does not wait.
  bool tryLock(uint64_t id) override {
    if (setLock(id, F_WRLCK)) return true;
    if (errno == EAGAIN || errno == EACCES) return false;
    throw Error(ErrorCode::Io, std::string("A record lock could not be taken: ") + std::strerror(errno) + ".");
  }

  void unlock(uint64_t id) override { setLock(id, F_UNLCK); }

 private:
  // One attempt on the byte of the lock id (kept below 2^62, a valid offset with room for its length).
  static constexpr uint64_t kLockMask = 0x3FFFFFFFFFFFFFFFULL;
  static constexpr off_t kLockSpan = static_cast<off_t>(kLockMask + 1);  // every byte a lock id can take

  bool setLock(uint64_t id, short type) { return setRange(static_cast<off_t>(id & kLockMask), 1, type); }
  bool setRange(off_t start, off_t len, short type) { return setRangeOn(lockFd_, start, len, type); }

  sqlite3_stmt* prepare(const std::string& sql) {
    if (auto it = cache_.find(sql); it != cache_.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    const int rc =
        sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) fail(rc, sqlite3_errmsg(db_));
    cache_.emplace(sql, st);
    return st;
  }

  static void bind(sqlite3_stmt* st, int i, const Value& v) {
    switch (v.kind()) {
      case Value::Kind::Blank: sqlite3_bind_null(st, i); break;
      case Value::Kind::Text:
        sqlite3_bind_text(st, i, v.text().data(), static_cast<int>(v.text().size()), SQLITE_STATIC);
        break;
      case Value::Kind::Number: sqlite3_bind_double(st, i, v.number()); break;
      case Value::Kind::Date: {
        const std::string iso = v.date().iso();
        sqlite3_bind_text(st, i, iso.data(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
        break;
      }
    }
  }

  // Reads as many columns as types has entries, by the engine's type and not SQLite's. The three
  // number types come back as double, and date text that does not parse becomes a blank.
  static Row decode(sqlite3_stmt* st, const ColumnTypes& types) {
    Row r;
    r.reserve(types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
      const int c = static_cast<int>(i);
      if (sqlite3_column_type(st, c) == SQLITE_NULL) {
        r.emplace_back();
        continue;
      }
      switch (types[i]) {
        case FieldType::Alpha: {
          const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
          r.emplace_back(std::string(t, sqlite3_column_bytes(st, c)));
          break;
        }
        case FieldType::Number:
        case FieldType::Money:
        case FieldType::Short: r.emplace_back(sqlite3_column_double(st, c)); break;
        case FieldType::Date: {
          const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
          auto d = Date::parseIso(std::string_view(t, sqlite3_column_bytes(st, c)));
          r.emplace_back(d ? Value(*d) : Value());
          break;
        }
      }
    }
    return r;
  }

  [[noreturn]] void fail(int rc, const std::string& detail) const {
    // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xFF is 10, SQLITE_IOERR.
    const int primary = rc & 0xFF;
    const std::string where = "the store " + file_.string();
    // A full disk is SQLite's full-disk code, or a write error whose cause the system says is no
    // room (some writes, of the shared-memory file for one, report only an I/O error).
    const int sys = db_ ? sqlite3_system_errno(db_) : 0;
    if (primary == SQLITE_FULL || (primary == SQLITE_IOERR && (sys == ENOSPC || sys == EDQUOT)))
      throw Error(ErrorCode::Io, "the disk holding " + file_.parent_path().string() + " is full; nothing was stored");
    switch (primary) {
      case SQLITE_BUSY:
      case SQLITE_LOCKED:
        throw Error(ErrorCode::StoreUnavailable,
                    "The store is busy: another clerk's write did not finish within 5 seconds. Try again.");
      case SQLITE_READONLY:
        throw Error(ErrorCode::ReadOnly, where + " cannot be written (" + detail + "); nothing was written.");
      case SQLITE_CORRUPT:
      case SQLITE_NOTADB: throw Error(ErrorCode::Corrupt, where + " is damaged or not a store: " + detail + ".");
      case SQLITE_IOERR:
      case SQLITE_CANTOPEN: throw Error(ErrorCode::Io, where + " could not be read or written: " + detail + ".");
      default: throw Error(ErrorCode::Internal, "Store error in " + where + ": " + detail + ".");
    }
  }

  // SQLite's busy handler: while another clerk writes, short waits of random length (so that clerks
  // who met do not meet again in step), from about 0.1 ms growing to at most 2 ms, until
  // kBusyTimeoutMs has passed since the first; then the statement fails as busy. `count` is 0 at
  // the first call of each wait.
  static int waitWhileBusy(void* self, int count) {
    auto& c = *static_cast<SqliteConnection*>(self);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    if (count == 0) {
      c.busySince_ = now;
      c.busyPause_ = std::chrono::microseconds(100);
    }
    if (now - c.busySince_ >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
    thread_local std::minstd_rand rng(std::random_device{}());
    std::uniform_int_distribution<long> spread(c.busyPause_.count() / 2, c.busyPause_.count());
    std::this_thread::sleep_for(std::chrono::microseconds(spread(rng)));
    c.busyPause_ = std::min(std::chrono::microseconds(2000), c.busyPause_ * 3 / 2);
    return 1;
  }

  fs::path file_;
  sqlite3* db_ = nullptr;
  std::chrono::steady_clock::time_point busySince_;
  std::chrono::microseconds busyPause_{100};
  int lockFd_ = -1;
  // Owns the statements, which the destructor finalizes.
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

class SqliteBackend final : public Backend {
 public:
  explicit SqliteBackend(const StoreConfig& c)
      : file_(c.databaseFile()), lockFile_(c.databaseFile().string() + ".locks") {
    const fs::path dir = c.dataDir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
      throw Error(ErrorCode::StoreUnavailable, "The data folder " + dir.string() + " cannot be created (" +
                                                   ec.message() +
                                                   "). Choose another folder with --data DIR or ORDERENTRY_DATA.");
    if (!fs::is_directory(dir, ec))
      throw Error(ErrorCode::StoreUnavailable,
                  dir.string() + " is not a folder. Choose a data folder with --data DIR or ORDERENTRY_DATA.");
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
      throw Error(ErrorCode::StoreUnavailable, "The data folder " + dir.string() + " is not writable (" +
                                                   std::strerror(errno) +
                                                   "). Choose another folder with --data DIR or ORDERENTRY_DATA.");
  }
  std::unique_ptr<SqlConnection> connect(bool create) override {
    return std::make_unique<SqliteConnection>(file_, lockFile_, create);
  }
  std::string describe() const override { return "SQLite file " + file_.string(); }
  std::unique_ptr<StoreHold> holdAgainstSessions(int& others) override {
    const int fd = ::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0)
      throw Error(ErrorCode::StoreUnavailable,
                  "The lock file " + lockFile_.string() + " cannot be opened: " + std::strerror(errno) + ".");
    others = 0;
    if (setRangeOn(fd, kGateByte, 1, F_WRLCK)) return std::make_unique<GateHold>(fd);
    const int e = errno;
    try {
      // A session between its gate and its slot has no slot yet, and counts all the same.
      if (busy(e)) others = std::max(1, countLocked(fd, kGateByte + 1, kPresenceSlots));
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    if (!busy(e))
      throw Error(ErrorCode::StoreUnavailable,
                  "The lock file " + lockFile_.string() + " cannot be locked: " + std::strerror(e) + ".");
    return nullptr;
  }

 private:
  fs::path file_, lockFile_;
};

}  // namespace

std::unique_ptr<Backend> makeSqliteBackend(const StoreConfig& config) {
  return std::make_unique<SqliteBackend>(config);
}

}  // namespace oe::engine::detail
