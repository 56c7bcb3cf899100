// The embedded store's file copied with SQLite's online backup, and the integrity check of a copy.

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/error.h"
#include "engine/store_backup.h"

namespace oe::engine {
namespace {

namespace fs = std::filesystem;

constexpr int kBusyTimeoutMs = 5000;

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

Db open(const fs::path& file, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  Db owned(db);
  if (rc != SQLITE_OK)
    throw Error(ErrorCode::StoreUnavailable,
                file.string() + " cannot be opened: " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ".");
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return owned;
}

// The failure of `rc` on `db`, which was reading or writing `file`.
[[noreturn]] void fail(sqlite3* db, int rc, const fs::path& file) {
  const int e = sqlite3_system_errno(db);
  const std::string why = sqlite3_errmsg(db);
  if ((rc & 0xFF) == SQLITE_FULL || e == ENOSPC || e == EDQUOT || e == EFBIG)
    throw Error(ErrorCode::Io,
                "There is no room left on the disk for " + file.string() + " (" + std::strerror(e ? e : ENOSPC) + ").");
  switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: throw Error(ErrorCode::Corrupt, file.string() + " is damaged or not a store: " + why + ".");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      throw Error(ErrorCode::StoreUnavailable, "The store stayed busy for more than 5 seconds; try again.");
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY: throw Error(ErrorCode::Io, file.string() + " could not be read or written: " + why + ".");
    default: throw Error(ErrorCode::Internal, "Store error on " + file.string() + ": " + why + ".");
  }
}

void exec(sqlite3* db, const char* sql, const fs::path& file) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(db, rc, file);
}

}  // namespace

void backupEmbeddedStore(const StoreConfig& config, const fs::path& to) {
  const fs::path from = config.databaseFile();
  if (!fs::exists(from))
    throw Error(ErrorCode::StoreUnavailable, "There is no store in " + config.dataDir.string() + " to back up.");
  Db src = open(from, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  Db dst = open(to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  sqlite3_backup* b = sqlite3_backup_init(dst.get(), "main", src.get(), "main");
  if (!b) fail(dst.get(), sqlite3_errcode(dst.get()), to);
  // All pages in one step: one read transaction on the store, so the copy is of one moment.
  const int rc = sqlite3_backup_step(b, -1);
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    // The step's failure is on whichever side met it; the destination says so when it was there.
    const int dstRc = sqlite3_errcode(dst.get());
    if (dstRc != SQLITE_OK && dstRc != SQLITE_DONE) fail(dst.get(), dstRc, to);
    fail(src.get(), rc, from);
  }
  // A self-contained file: the copy keeps no WAL mode of its own (a store opened on it sets it).
  exec(dst.get(), "PRAGMA journal_mode=DELETE", to);
  if (sqlite3_close(dst.release()) != SQLITE_OK)
    throw Error(ErrorCode::Io, to.string() + " could not be closed after the copy.");
}

std::string storeFileProblem(const fs::path& file) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) return raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
  std::string result;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK) return sqlite3_errmsg(raw);
  int step = 0;
  while ((step = sqlite3_step(st)) == SQLITE_ROW) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    const std::string line = t ? t : "";
    if (line != "ok") result += (result.empty() ? "" : "; ") + line;
  }
  if (step != SQLITE_DONE && result.empty()) result = sqlite3_errmsg(raw);
  sqlite3_finalize(st);
  return result;
}

}  // namespace oe::engine
