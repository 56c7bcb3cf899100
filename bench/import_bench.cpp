// orderentry-admin import of 100,000 parts from a CSV file (read by libcsv, each row checked by
// field types and sizes, keys and the store's rules, written through TCursor in one transaction)
// against the raw bulk insert of the same rows: the SQLite C API, one prepared INSERT in one
// transaction, the values already in memory. Each run starts on a fresh embedded store holding
// only the counters and the parts' vendors.
//
//   build-bench/bin/import_bench [--benchmark_min_time=...]

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "admin_csv.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "ratio_reporter.h"
#include "schema/sample.h"
#include "schema/tables.h"

namespace {

namespace fs = std::filesystem;
using oe::engine::Value;

// The label in main spells out the count of parts as text, so it has to change together with
// kParts.
constexpr int kParts = 100000, kVendors = 20;

struct Part {
  std::string partNo, vendNo, desc;
  double minOrd, onHand, backOrd, price, wholesale;
};

// Built on the first call and kept for the whole process, so both benchmarks work on the same
// rows. Each value follows from the index alone: part 425 is P000425 of vendor V005, size 37, with
// MinOrd 10, OnHand 25, BackOrd 5, Price 7.50 and Wholesale 4.50.
const std::vector<Part>& parts() {
  static const std::vector<Part> all = [] {
    std::vector<Part> p;
    char no[16], vend[16];
    for (int i = 0; i < kParts; ++i) {
      std::snprintf(no, sizeof no, "P%06d", i);
      // The number wraps at kVendors and has the same format as in freshStore, so each part names
      // a vendor that is stored there.
      std::snprintf(vend, sizeof vend, "V%03d", i % kVendors);
      p.push_back({no, vend, "Hex bolt, zinc plated, size " + std::to_string(i % 97), double(5 + i % 20),
                   double(i % 400), double(i % 7), 1.25 + (i % 300) * 0.05, 0.75 + (i % 300) * 0.03});
    }
    return p;
  }();
  return all;
}

// The process id keeps runs at the same time out of each other's files.
fs::path dir() { return fs::temp_directory_path() / ("oe-import-bench-" + std::to_string(::getpid())); }

// The CSV file of the parts, written once.
const fs::path& csvFile() {
  static const fs::path file = [] {
    fs::create_directories(dir());
    const fs::path f = dir() / "parts.csv";
    std::ofstream out(f, std::ios::binary);
    out << "PartNo,VendNo,PartDesc,MinOrd,OnHand,BackOrd,Price,Wholesale\r\n";
    for (const Part& p : parts()) {
      char money[64];
      // Fixed to two decimals, since the price sums are binary fractions. The description below is
      // quoted because it contains commas.
      std::snprintf(money, sizeof money, "%.2f,%.2f", p.price, p.wholesale);
      out << p.partNo << "," << p.vendNo << ",\"" << p.desc << "\"," << p.minOrd << "," << p.onHand << "," << p.backOrd
          << "," << money << "\r\n";
    }
    return f;
  }();
  return file;
}

// A fresh embedded store: the tables, the counters, the vendors.
oe::engine::StoreConfig freshStore() {
  oe::engine::StoreConfig c;
  c.dataDir = dir() / "store";
  // Drops the rows of the iteration before, whose part numbers would otherwise come again.
  fs::remove_all(c.dataDir);
  fs::create_directories(c.dataDir);
  // Store, session and cursor are local and end on return, in reverse order. The caller gets only
  // the configuration and opens the database itself.
  oe::engine::Store store(c, oe::schema::catalog());
  store.createTables(true);
  oe::schema::fillEmpty(store);
  oe::engine::Session s(store);
  oe::engine::TCursor v(s, "Vendors");
  v.edit();
  char no[16];
  for (int i = 0; i < kVendors; ++i) {
    std::snprintf(no, sizeof no, "V%03d", i);
    v.insertRecord();
    v.setField("VendNo", Value(no));
    v.setField("Company", Value("Vendor " + std::to_string(i)));
    v.postRecord();
  }
  v.endEdit();
  return c;
}

void BM_ImportParts(benchmark::State& st) {
  // Called ahead of the loop so that writing the file falls outside the timing.
  csvFile();
  for (auto _ : st) {
    st.PauseTiming();
    const oe::engine::StoreConfig c = freshStore();
    std::ostringstream out, err;
    st.ResumeTiming();
    if (oe::admin::importTable(c, {"PARTS", csvFile().string()}, out, err) != 0) st.SkipWithError(err.str().c_str());
  }
}

void BM_RawBulkInsert(benchmark::State& st) {
  parts();
  for (auto _ : st) {
    st.PauseTiming();
    const oe::engine::StoreConfig c = freshStore();
    st.ResumeTiming();
    sqlite3* db = nullptr;
    sqlite3_open_v2(c.databaseFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=FULL; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO \"PARTS\" (\"PartNo\", \"VendNo\", \"PartDesc\", \"MinOrd\", \"OnHand\", "
                       "\"BackOrd\", \"Price\", \"Wholesale\") VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &ins, nullptr);
    for (const Part& p : parts()) {
      // SQLITE_STATIC makes SQLite keep the pointer without copying, which holds because the
      // strings live in the static vector of parts().
      sqlite3_bind_text(ins, 1, p.partNo.c_str(), int(p.partNo.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins, 2, p.vendNo.c_str(), int(p.vendNo.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins, 3, p.desc.c_str(), int(p.desc.size()), SQLITE_STATIC);
      sqlite3_bind_double(ins, 4, p.minOrd);
      sqlite3_bind_double(ins, 5, p.onHand);
      sqlite3_bind_double(ins, 6, p.backOrd);
      sqlite3_bind_double(ins, 7, p.price);
      sqlite3_bind_double(ins, 8, p.wholesale);
      if (sqlite3_step(ins) != SQLITE_DONE) st.SkipWithError(sqlite3_errmsg(db));
      sqlite3_reset(ins);
    }
    // An unfinalized statement would make sqlite3_close fail with SQLITE_BUSY and leave the
    // connection open.
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
}

// Wall time, because waiting for the disk uses no processor time.
BENCHMARK(BM_ImportParts)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RawBulkInsert)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  oe::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios({{"import of 100,000 parts from CSV", {"BM_ImportParts", "BM_RawBulkInsert"}}});
  benchmark::Shutdown();
  // Comes last, as csvFile() would go on returning the path of the deleted file.
  fs::remove_all(dir());
  return 0;
}
