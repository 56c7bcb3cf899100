// The table engine on SQLite against the plain SQLite C API doing the same statements: a counter
// allocation (read the counter, lock its record, read it again, write value + 1, unlock) and a
// locate of a part by its number in a store of 50,000 parts.
//
//   build/bin/engine_bench [--benchmark_min_time=0.5]

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/store.h"
#include "engine/tcursor.h"
#include "ratio_reporter.h"
#include "schema/counter.h"
#include "schema/sample.h"
#include "schema/tables.h"

namespace {

namespace fs = std::filesystem;

// The store that the benchmarks share, in a folder named by the process id. The destructor closes
// the store before it deletes the files beneath it.
struct Fixture {
  fs::path dir;
  std::unique_ptr<oe::engine::Store> store;
  Fixture() {
    dir = fs::temp_directory_path() / ("oe-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    oe::engine::StoreConfig c;
    c.dataDir = dir;
    store = std::make_unique<oe::engine::Store>(c, oe::schema::catalog());
    store->createTables(true);
    oe::schema::fillSample(*store, {1000, 50000});
  }
  ~Fixture() {
    store.reset();
    fs::remove_all(dir);
  }
};

// Built on the first call and destroyed at program exit.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Must equal the number of parts given to fillSample, so that the wrapped index stays within the
// parts made.
constexpr int kParts = 50000;
// Numbers run in steps of 10: index 0 gives "10010", 7919 gives "89200" and 49999 gives "510000",
// as %05d sets only a minimum width.
std::string partNo(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "%05d", 10010 + (i % kParts) * 10);
  return b;
}

void BM_CounterEngine(benchmark::State& st) {
  oe::engine::Session s(*fixture().store);
  for (auto _ : st) {
    auto a = oe::schema::allocateNumber(s, "OrdNO", oe::schema::kOrderNumberPolicy);
    benchmark::DoNotOptimize(a.number);
  }
}

// The same work through the C API: the statements the engine sends, prepared once, and the same OFD
// lock on the same sidecar file.
struct Raw {
  sqlite3* db = nullptr;
  int lockFd = -1;
  Raw() {
    const fs::path file = fixture().store->config().databaseFile();
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_busy_timeout(db, 5000);
    // FULL makes a commit wait for the disk, a cost that belongs in the comparison.
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    lockFd = ::open((file.string() + ".locks").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  }
  ~Raw() {
    sqlite3_close(db);
    ::close(lockFd);
  }
  // The caller finalizes the statement before Raw goes away, because sqlite3_close refuses to
  // close a connection with open statements.
  sqlite3_stmt* prep(const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    return st;
  }
  // Locks or unlocks a single byte of the sidecar file. F_OFD_SETLK does not wait: if another open
  // file description holds the byte, the result is false at once. The lock belongs to this
  // descriptor's open file, so other descriptors closed in the same process do not release it.
  bool lock(bool on) {
    struct flock fl {};
    fl.l_type = on ? F_WRLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 12345;
    fl.l_len = 1;
    return ::fcntl(lockFd, F_OFD_SETLK, &fl) == 0;
  }
};

void BM_CounterRaw(benchmark::State& st) {
  Raw raw;
  sqlite3_stmt* first = raw.prep("SELECT \"OrdNO\", \"oe_row\" FROM \"OrdNO\" ORDER BY \"oe_row\" LIMIT 1");
  sqlite3_stmt* again = raw.prep("SELECT \"OrdNO\", \"oe_row\" FROM \"OrdNO\" WHERE \"oe_row\" = ?");
  sqlite3_stmt* update = raw.prep("UPDATE \"OrdNO\" SET \"OrdNO\" = ? WHERE \"oe_row\" = ?");
  for (auto _ : st) {
    // This first read only finds the row. Resetting the statement ends its read transaction before
    // the lock is taken.
    sqlite3_step(first);
    const sqlite3_int64 row = sqlite3_column_int64(first, 1);
    sqlite3_reset(first);
    raw.lock(true);
    sqlite3_bind_int64(again, 1, row);
    // Read again under the lock, since the value seen before it could have been changed by another
    // holder.
    sqlite3_step(again);
    const double n = sqlite3_column_double(again, 0);
    sqlite3_reset(again);
    sqlite3_bind_double(update, 1, n + 1);
    sqlite3_bind_int64(update, 2, row);
    // Outside an explicit transaction the update commits by itself, so the new value is stored
    // before the lock is released.
    sqlite3_step(update);
    sqlite3_reset(update);
    raw.lock(false);
    benchmark::DoNotOptimize(n);
  }
  sqlite3_finalize(first);
  sqlite3_finalize(again);
  sqlite3_finalize(update);
}

void BM_LocateEngine(benchmark::State& st) {
  oe::engine::Session s(*fixture().store);
  oe::engine::TCursor c(s, "Parts");
  int i = 0;
  for (auto _ : st) {
    // The stride 7919 shares no factor with 50000, so the lookups jump about the table and reach
    // every part before one repeats.
    const bool found = c.locate("PartNo", oe::engine::Value(partNo(i += 7919)));
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(c.field("OnHand").asNumber());
  }
}

void BM_LocateRaw(benchmark::State& st) {
  Raw raw;
  sqlite3_stmt* q = raw.prep(
      "SELECT \"PartNo\", \"VendNo\", \"PartDesc\", \"MinOrd\", \"OnHand\", \"BackOrd\", \"Bin\", \"Price\", "
      "\"Wholesale\" FROM \"PARTS\" WHERE \"PartNo\" = ? ORDER BY \"PartNo\" LIMIT 1");
  int i = 0;
  for (auto _ : st) {
    // The same start and stride as the engine's loop, so both sides look up the same sequence of
    // keys.
    const std::string key = partNo(i += 7919);
    sqlite3_bind_text(q, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(q) == SQLITE_ROW;
    benchmark::DoNotOptimize(found);
    // Read every column, as the cursor keeps the whole record.
    for (int c = 0; c < 9; ++c) benchmark::DoNotOptimize(sqlite3_column_text(q, c));
    // Required before the next round can bind a new key.
    sqlite3_reset(q);
  }
  sqlite3_finalize(q);
}

BENCHMARK(BM_CounterEngine);
BENCHMARK(BM_CounterRaw);
BENCHMARK(BM_LocateEngine);
BENCHMARK(BM_LocateRaw);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Filling 50,000 parts happens here, outside the timing of whichever benchmark runs first.
  fixture();
  oe::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Each pair names the engine's benchmark first and its raw counterpart second.
  reporter.printRatios({{"counter allocation (SQLite)", {"BM_CounterEngine", "BM_CounterRaw"}},
                        {"locate by part number (SQLite)", {"BM_LocateEngine", "BM_LocateRaw"}}});
  benchmark::Shutdown();
  return 0;
}
