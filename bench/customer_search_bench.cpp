// The Customer browser on a store of a million customers against SQLite's own queries for what the
// form needs, prepared once, through the C API:
//   search  the clerk types three letters into `lastName` of the real form Patronview and leaves
//           the field; the search narrows the table frame `Customer` to the key range, the form
//           asks whether the range is empty (to offer a new customer), and the frame's first 20 rows
//           are read as a host shows them. Raw: EXISTS over the key range and the same 20 rows.
//   Last    Ctrl+End on the frame (the whole table) and the window of 64 rows a host holds at the
//           end. Raw: ORDER BY the key DESC LIMIT 64.
//
//   build/bin/customer_search_bench [--benchmark_min_time=0.5]
//
// The store is made once per run in a temporary folder: the sample data with 99,999 customers
// (identifiers hold five digits, so the sample stops there) and further customers with three-letter
// prefixes of their own up to 1,000,000 in all.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "customers/patronview.h"
#include "engine/store.h"
#include "library/switchboard.h"
#include "ratio_reporter.h"
#include "data/clerk.h"
#include "data/data_model.h"
#include "runtime/runtime.h"
#include "runtime/scripted_desk.h"
#include "schema/sample.h"
#include "schema/tables.h"

namespace {

namespace fs = std::filesystem;

constexpr long kCustomers = 1000000;
constexpr int kRowsShown = 20;
const char* const kSearches[] = {"smi", "joh", "bro", "mil", "wil", "and"};

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

struct Fixture {
  fs::path dir;
  std::unique_ptr<oe::engine::Store> store;
  Fixture() {
    dir = fs::temp_directory_path() / ("oe-customer-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    oe::engine::StoreConfig c;
    c.dataDir = dir;
    store = std::make_unique<oe::engine::Store>(c, oe::schema::catalog());
    store->createTables(true);
    oe::schema::fillSample(*store, {99999, 300});
    fillToAMillion(c.databaseFile());
  }
  ~Fixture() {
    store.reset();
    fs::remove_all(dir);
  }
  // Customers with prefixes AAA..ZZZ and numbers from 99999 down, skipping identifiers the sample
  // holds, until the table has kCustomers records.
  static void fillToAMillion(const fs::path& file) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* count = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM \"CUSTOMER\"", -1, &count, nullptr), db, "count");
    sqlite3_step(count);
    long have = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    sqlite3_stmt* ins = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT OR IGNORE INTO \"CUSTOMER\" (\"CustID\", \"EmpID\", \"FName\", \"LName\", "
                             "\"Phone1\", \"Zip\") VALUES (?, 'E1001', 'Pat', ?, '(555) 555-0100', '00501')",
                             -1, &ins, nullptr),
          db, "prepare insert");
    for (long i = 0; have < kCustomers; ++i) {
      const long p = i % 17576;
      const char prefix[4] = {static_cast<char>('A' + p / 676), static_cast<char>('A' + p / 26 % 26),
                              static_cast<char>('A' + p % 26), 0};
      char id[32];
      std::snprintf(id, sizeof id, "%s%05ld", prefix, (99999 - i / 17576) % 100000);
      const std::string last = std::string(1, prefix[0]) + static_cast<char>(prefix[1] + 32) +
                               static_cast<char>(prefix[2] + 32) + "ley";
      sqlite3_bind_text(ins, 1, id, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, last.c_str(), -1, SQLITE_TRANSIENT);
      check(sqlite3_step(ins), db, "insert");
      have += sqlite3_changes(db);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
    std::printf("store: %ld customers\n", have);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// One clerk with the Customer browser open.
struct Browser {
  oe::data::Clerk clerk{*fixture().store};
  oe::runtime::ScriptedDesk desk;
  oe::runtime::Runtime rt{desk};
  oe::runtime::FormObject* form = nullptr;
  Browser() {
    clerk.workAt(rt);
    oe::library::registerSwitchboard(rt);
    oe::customers::registerPatronview(rt);
    form = rt.openForm(oe::customers::kPatronviewName);
    if (!form) throw std::runtime_error("the Customer browser did not open");
  }
};

void BM_SearchPatronview(benchmark::State& st) {
  Browser b;
  oe::runtime::Object& lastName = (*b.form)["lastName"];
  oe::runtime::Object& frame = (*b.form)["Customer"];
  oe::data::FrameView* view = oe::data::DataModel::of(*b.form)->frameView(frame);
  std::size_t n = 0, rows = 0;
  for (auto _ : st) {
    b.rt.focus(lastName);
    b.rt.editText(lastName, kSearches[n++ % std::size(kSearches)]);
    b.rt.focus(frame);
    rows += view->rows(0, kRowsShown).size();
  }
  if (!b.desk.boxes().empty()) st.SkipWithError(b.desk.boxes().back().text.c_str());
  if (rows != static_cast<std::size_t>(kRowsShown) * st.iterations()) st.SkipWithError("a search showed too few rows");
}

// The key range of three characters compared over four: from "SMI0" up to, not including, "SMI:"
// (the character after "9").
void BM_SearchRawSqlite(benchmark::State& st) {
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(fixture().store->config().databaseFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db,
        "open");
  sqlite3_stmt* count = nullptr;
  sqlite3_stmt* first = nullptr;
  check(sqlite3_prepare_v3(db,
                           "SELECT EXISTS (SELECT 1 FROM \"CUSTOMER\" WHERE \"CustID\" >= ?1 AND \"CustID\" < ?2)",
                           -1, SQLITE_PREPARE_PERSISTENT, &count, nullptr),
        db, "prepare exists");
  check(sqlite3_prepare_v3(db,
                           "SELECT \"CustID\", \"FName\", \"LName\", \"Phone1\", \"Zip\" FROM \"CUSTOMER\" WHERE "
                           "\"CustID\" >= ?1 AND \"CustID\" < ?2 ORDER BY \"CustID\" LIMIT ?3",
                           -1, SQLITE_PREPARE_PERSISTENT, &first, nullptr),
        db, "prepare rows");
  std::size_t n = 0, rows = 0;
  for (auto _ : st) {
    std::string three = kSearches[n++ % std::size(kSearches)];
    for (char& c : three) c = static_cast<char>(c - 32);
    const std::string low = three + "0", high = three + ":";
    sqlite3_bind_text(count, 1, low.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(count, 2, high.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(count);
    benchmark::DoNotOptimize(sqlite3_column_int64(count, 0));
    sqlite3_reset(count);
    sqlite3_bind_text(first, 1, low.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(first, 2, high.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(first, 3, kRowsShown);
    while (sqlite3_step(first) == SQLITE_ROW) {
      for (int c = 0; c < 5; ++c) benchmark::DoNotOptimize(sqlite3_column_text(first, c));
      ++rows;
    }
    sqlite3_reset(first);
  }
  sqlite3_finalize(count);
  sqlite3_finalize(first);
  sqlite3_close(db);
  if (rows != static_cast<std::size_t>(kRowsShown) * st.iterations()) st.SkipWithError("a search found too few rows");
}

constexpr int kWindow = 64;  // the rows a frame reads at a time

void BM_LastPatronview(benchmark::State& st) {
  Browser b;
  oe::runtime::Object& frame = (*b.form)["Customer"];
  oe::data::FrameView* view = oe::data::DataModel::of(*b.form)->frameView(frame);
  b.rt.focus((*b.form)["Customer.CustID"]);
  std::size_t rows = 0;
  for (auto _ : st) {
    st.PauseTiming();
    b.rt.key("Ctrl+Home");
    st.ResumeTiming();
    b.rt.key("Ctrl+End");
    rows += view->window({}, false, true, kWindow).size();
  }
  if (!b.desk.boxes().empty()) st.SkipWithError(b.desk.boxes().back().text.c_str());
  if (rows != static_cast<std::size_t>(kWindow) * st.iterations()) st.SkipWithError("Last showed too few rows");
}

void BM_LastRawSqlite(benchmark::State& st) {
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(fixture().store->config().databaseFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db,
        "open");
  sqlite3_stmt* last = nullptr;
  check(sqlite3_prepare_v3(db,
                           "SELECT \"CustID\", \"FName\", \"LName\", \"Phone1\", \"Zip\" FROM \"CUSTOMER\" "
                           "ORDER BY \"CustID\" DESC LIMIT ?1",
                           -1, SQLITE_PREPARE_PERSISTENT, &last, nullptr),
        db, "prepare last");
  std::size_t rows = 0;
  for (auto _ : st) {
    sqlite3_bind_int(last, 1, kWindow);
    while (sqlite3_step(last) == SQLITE_ROW) {
      for (int c = 0; c < 5; ++c) benchmark::DoNotOptimize(sqlite3_column_text(last, c));
      ++rows;
    }
    sqlite3_reset(last);
  }
  sqlite3_finalize(last);
  sqlite3_close(db);
  if (rows != static_cast<std::size_t>(kWindow) * st.iterations()) st.SkipWithError("Last found too few rows");
}

BENCHMARK(BM_SearchPatronview);
BENCHMARK(BM_SearchRawSqlite);
BENCHMARK(BM_LastPatronview);
BENCHMARK(BM_LastRawSqlite);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();  // made before any timing
  oe::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios({{"last-name search, 1M customers", {"BM_SearchPatronview", "BM_SearchRawSqlite"}},
                        {"Last, 1M customers", {"BM_LastPatronview", "BM_LastRawSqlite"}}});
  benchmark::Shutdown();
  return 0;
}
