// Zip-code lookups through the xBase room against a primary-key point lookup in SQLite on the same
// rows, in the same run:
//   BM_XbaseZipLookup   open Zipcodes.dbf and Zipcodes.mdx, select tag ZIP, seek, read City and State
//   BM_XbaseBareSeek    seek on an index and table already open (deleted records skipped)
//   BM_SqliteLookup     prepared SELECT city, state FROM zipcodes WHERE zip = ? on an in-memory database
//   BM_SqliteFileLookup the same on an open database file (each statement takes the file's lock)
//   BM_SqliteOpenLookup open the database file, prepare, look up, read, close
// Each iteration takes the next of the shipped zip codes in a shuffled order.
//
//   build/bin/xbase_bench [--benchmark_min_time=0.5]

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/xbase/dbf.h"
#include "engine/xbase/mdx.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;
using oe::xbase::Index;
using oe::xbase::Table;

const fs::path kDbf = fs::path(OE_DATA_DIR) / "Zipcodes.dbf";
const fs::path kMdx = fs::path(OE_DATA_DIR) / "Zipcodes.mdx";

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

// The shipped rows, their zip codes shuffled, and the same rows in an SQLite file.
struct Data {
  std::vector<std::string> zips;
  fs::path sqliteFile = fs::temp_directory_path() / ("oe-xbase-bench-" + std::to_string(::getpid()) + ".db");

  Data() {
    Table table = Table::open(kDbf);
    const size_t zip = *table.fieldIndex("ZIP"), city = *table.fieldIndex("City"), state = *table.fieldIndex("State");
    fs::remove(sqliteFile);
    sqlite3* db = nullptr;
    check(sqlite3_open(sqliteFile.c_str(), &db), db, "open");
    check(sqlite3_exec(db, "CREATE TABLE zipcodes(zip TEXT PRIMARY KEY, city TEXT, state TEXT); BEGIN", nullptr,
                       nullptr, nullptr),
          db, "create");
    sqlite3_stmt* ins = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO zipcodes VALUES(?,?,?)", -1, &ins, nullptr), db, "prepare");
    for (uint32_t r = 1; r <= table.recordCount(); ++r) {
      if (table.isDeleted(r)) continue;
      std::string z = table.text(r, zip), c = table.text(r, city), s = table.text(r, state);
      sqlite3_bind_text(ins, 1, z.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, c.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 3, s.c_str(), -1, SQLITE_TRANSIENT);
      check(sqlite3_step(ins), db, "insert");
      sqlite3_reset(ins);
      zips.push_back(z);
    }
    sqlite3_finalize(ins);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
    std::shuffle(zips.begin(), zips.end(), std::mt19937(42));
  }
  ~Data() { fs::remove(sqliteFile); }
  const std::string& next(size_t& i) const { return zips[i++ % zips.size()]; }
};

const Data& data() {
  static const Data d;
  return d;
}

void BM_XbaseZipLookup(benchmark::State& state) {
  const Data& d = data();
  size_t i = 0;
  for (auto _ : state) {
    Table table = Table::open(kDbf);
    Index index = Index::open(kMdx);
    if (!index.selectTag("ZIP")) state.SkipWithError("no tag ZIP");
    auto hit = index.seek(d.next(i), table);
    if (!hit) state.SkipWithError("zip not found");
    std::string city = table.text(*hit, *table.fieldIndex("City"));
    std::string st = table.text(*hit, *table.fieldIndex("State"));
    benchmark::DoNotOptimize(city.data());
    benchmark::DoNotOptimize(st.data());
  }
}

void BM_XbaseBareSeek(benchmark::State& state) {
  const Data& d = data();
  Table table = Table::open(kDbf);
  Index index = Index::open(kMdx);
  index.selectTag("ZIP");
  size_t i = 0;
  for (auto _ : state) {
    auto hit = index.seek(d.next(i), table);
    benchmark::DoNotOptimize(hit);
  }
}

// Looks up one zip code on a prepared statement and copies city and state out, as a caller would.
void lookup(sqlite3* db, sqlite3_stmt* q, const std::string& zip) {
  sqlite3_bind_text(q, 1, zip.data(), int(zip.size()), SQLITE_STATIC);
  check(sqlite3_step(q), db, "step");
  std::string city(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
  std::string st(reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
  benchmark::DoNotOptimize(city.data());
  benchmark::DoNotOptimize(st.data());
  sqlite3_reset(q);
}

const char* kSelect = "SELECT city, state FROM zipcodes WHERE zip = ?";

void sqliteLookup(benchmark::State& state, bool inMemory) {
  const Data& d = data();
  sqlite3* db = nullptr;
  if (inMemory) {
    check(sqlite3_open(":memory:", &db), db, "open");
    sqlite3* file = nullptr;
    check(sqlite3_open_v2(d.sqliteFile.c_str(), &file, SQLITE_OPEN_READONLY, nullptr), file, "open");
    sqlite3_backup* copy = sqlite3_backup_init(db, "main", file, "main");
    check(sqlite3_backup_step(copy, -1), db, "copy");
    sqlite3_backup_finish(copy);
    sqlite3_close(file);
  } else {
    check(sqlite3_open_v2(d.sqliteFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
  }
  sqlite3_stmt* q = nullptr;
  check(sqlite3_prepare_v2(db, kSelect, -1, &q, nullptr), db, "prepare");
  size_t i = 0;
  for (auto _ : state) lookup(db, q, d.next(i));
  sqlite3_finalize(q);
  sqlite3_close(db);
}

void BM_SqliteLookup(benchmark::State& state) { sqliteLookup(state, true); }
void BM_SqliteFileLookup(benchmark::State& state) { sqliteLookup(state, false); }

void BM_SqliteOpenLookup(benchmark::State& state) {
  const Data& d = data();
  size_t i = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(d.sqliteFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
    sqlite3_stmt* q = nullptr;
    check(sqlite3_prepare_v2(db, kSelect, -1, &q, nullptr), db, "prepare");
    lookup(db, q, d.next(i));
    sqlite3_finalize(q);
    sqlite3_close(db);
  }
}

BENCHMARK(BM_XbaseZipLookup);
BENCHMARK(BM_XbaseBareSeek);
BENCHMARK(BM_SqliteLookup);
BENCHMARK(BM_SqliteFileLookup);
BENCHMARK(BM_SqliteOpenLookup);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  oe::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios({{"bare seek / SQLite point lookup", {"BM_XbaseBareSeek", "BM_SqliteLookup"}},
                        {"bare seek / SQLite lookup, file", {"BM_XbaseBareSeek", "BM_SqliteFileLookup"}},
                        {"zip lookup / SQLite point lookup", {"BM_XbaseZipLookup", "BM_SqliteLookup"}},
                        {"zip lookup / SQLite open+lookup", {"BM_XbaseZipLookup", "BM_SqliteOpenLookup"}}});
  benchmark::Shutdown();
  return 0;
}
