// The Customer browser on a store of a million customers against the store's own queries for what
// the form needs, prepared once, through the C API (SQLite) and libpq (the server store):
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
// prefixes of their own up to 1,000,000 in all. The server store (ORDERENTRY_SERVER, else a
// throwaway cluster; none: its benchmarks are skipped) gets the same customers, copied.

#include <libpq-fe.h>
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
#include "pg_server.h"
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
// Must be lower-case ASCII, since the raw benchmarks make capitals by subtracting 32. Each prefix
// also needs at least 20 customers, or the row checks after the loops report an error.
const char* const kSearches[] = {"smi", "joh", "bro", "mil", "wil", "and"};

// Takes SQLITE_DONE and SQLITE_ROW as success too, so that one helper serves open, prepare, exec
// and step. The message is read from db, which must therefore still be open.
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// Used for both the SELECT and the COPY, so that the values arrive in the order the server
// expects. The copying loop counts 11 columns; a column added here needs that count raised as
// well.
constexpr const char* kColumns =
    "\"CustID\", \"EmpID\", \"FName\", \"LName\", \"Title\", \"Company\", \"Addr1\", \"Addr2\", \"Zip\", \"Phone1\", \"Phone2\"";

// Holds the stores that all the benchmarks share. Without a server, pgDb and pgConninfo stay empty
// and pgStore stays null, and the server benchmarks test for just that.
struct Fixture {
  fs::path dir;
  std::unique_ptr<oe::engine::Store> store;
  oe::bench::PgServer server;
  std::string pgDb, pgConninfo;  // empty: no server store
  std::unique_ptr<oe::engine::Store> pgStore;
  // The order is fixed: the tables and the sample come first, fillToAMillion then tops up the
  // database file directly, and the server copy reads that finished file.
  Fixture() {
    dir = fs::temp_directory_path() / ("oe-customer-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    oe::engine::StoreConfig c;
    c.dataDir = dir;
    store = std::make_unique<oe::engine::Store>(c, oe::schema::catalog());
    store->createTables(true);
    oe::schema::fillSample(*store, {99999, 300});
    fillToAMillion(c.databaseFile());
    if (!server.conninfo().empty()) makeServerStore(c.databaseFile());
  }
  // Both stores are closed before their database and folder go. The server member outlives this
  // body, so its conninfo can still be used for the DROP; FORCE ends sessions that are still
  // connected to the database.
  ~Fixture() {
    store.reset();
    pgStore.reset();
    if (!pgDb.empty()) oe::bench::pgExec(server.conninfo(), "DROP DATABASE IF EXISTS " + pgDb + " WITH (FORCE)");
    fs::remove_all(dir);
  }
  // The server store: the sample's other tables, and the customers of the embedded store copied.
  void makeServerStore(const fs::path& file) {
    pgDb = "oe_customer_bench_" + std::to_string(::getpid());
    // template0 lets the database have UTF8 whatever encoding the server's default template uses.
    if (!oe::bench::pgExec(server.conninfo(), "CREATE DATABASE " + pgDb + " ENCODING 'UTF8' TEMPLATE template0"))
      throw std::runtime_error("the server store's database cannot be made");
    pgConninfo = server.conninfo() + " dbname=" + pgDb;
    oe::engine::StoreConfig c;
    c.dataDir = dir / "pg";
    c.server = pgConninfo;
    fs::create_directories(c.dataDir);
    pgStore = std::make_unique<oe::engine::Store>(c, oe::schema::catalog());
    pgStore->createTables(true);
    // One customer is enough here, because the customers are deleted again before the copy. The
    // second number equals the embedded store's.
    oe::schema::fillSample(*pgStore, {1, 300});
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
    sqlite3_stmt* all = nullptr;
    check(sqlite3_prepare_v2(db, (std::string("SELECT ") + kColumns + " FROM \"CUSTOMER\"").c_str(), -1, &all, nullptr),
          db, "read customers");
    PGconn* pg = PQconnectdb(pgConninfo.c_str());
    // PQexec stops at the COPY and returns PGRES_COPY_IN. A failed connection or DELETE gives
    // another status, so copying is false and the loop below sends nothing.
    PGresult* r =
        PQexec(pg, (std::string("DELETE FROM \"CUSTOMER\"; COPY \"CUSTOMER\" (") + kColumns + ") FROM STDIN").c_str());
    const bool copying = PQresultStatus(r) == PGRES_COPY_IN;
    PQclear(r);
    std::string batch;
    for (long n = 0; copying && sqlite3_step(all) == SQLITE_ROW; ++n) {
      for (int col = 0; col < 11; ++col) {
        if (col) batch += '\t';
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(all, col));
        // COPY's text format writes NULL as \N, which keeps it apart from an empty string.
        if (!t) {
          batch += "\\N";
          continue;
        }
        for (; *t; ++t) {
          // Tab and newline separate fields and rows in this format, so inside a value they are
          // sent as a backslash and a letter: a tab becomes \t. A backslash is doubled.
          if (*t == '\\' || *t == '\t' || *t == '\n' || *t == '\r') batch += '\\';
          batch += *t == '\t' ? 't' : *t == '\n' ? 'n' : *t == '\r' ? 'r' : *t;
        }
      }
      batch += '\n';
      // Sends the rows in pieces of a little over 1 MiB (1048576 bytes) instead of holding a
      // million customers in memory. What is left after the last row goes out below the loop.
      if (batch.size() > (1 << 20)) {
        PQputCopyData(pg, batch.data(), static_cast<int>(batch.size()));
        batch.clear();
      }
    }
    sqlite3_finalize(all);
    sqlite3_close(db);
    const bool ok = copying && PQputCopyData(pg, batch.data(), static_cast<int>(batch.size())) == 1 &&
                    PQputCopyEnd(pg, nullptr) == 1 && PQresultStatus(r = PQgetResult(pg)) == PGRES_COMMAND_OK;
    // Copied now because the text belongs to the connection, which PQfinish frees.
    const std::string why = PQerrorMessage(pg);
    if (copying) PQclear(r);
    PQfinish(pg);
    // ANALYZE gives the planner statistics for the table as filled, so that it does not plan the
    // timed queries for a nearly empty one.
    if (!ok || !oe::bench::pgExec(pgConninfo, "ANALYZE \"CUSTOMER\""))
      throw std::runtime_error("the customers were not copied to the server: " + why);
  }
  // Customers with prefixes AAA..ZZZ and numbers from 99999 down, skipping identifiers the sample
  // holds, until the table has kCustomers records.
  static void fillToAMillion(const fs::path& file) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    // One transaction for all the inserts; otherwise SQLite would commit each of the roughly
    // 900,000 rows by itself.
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
    // Counts the records the table holds, not the attempts, so i runs on past identifiers that
    // were already taken.
    for (long i = 0; have < kCustomers; ++i) {
      // 17576 is 26 * 26 * 26, one round of all the prefixes with the same number. i = 0 gives
      // AAA99999, i = 1 gives AAB99999 and i = 17576 gives AAA99998. Within a round p = 703 gives
      // BBB, as 703 = 676 + 26 + 1.
      const long p = i % 17576;
      const char prefix[4] = {static_cast<char>('A' + p / 676), static_cast<char>('A' + p / 26 % 26),
                              static_cast<char>('A' + p % 26), 0};
      char id[32];
      std::snprintf(id, sizeof id, "%s%05ld", prefix, (99999 - i / 17576) % 100000);
      // The name starts with the letters of the identifier's prefix, adding 32 to make the second
      // and third lower-case: SMI gives Smiley.
      const std::string last =
          std::string(1, prefix[0]) + static_cast<char>(prefix[1] + 32) + static_cast<char>(prefix[2] + 32) + "ley";
      // SQLITE_TRANSIENT makes SQLite take its own copy, since id and last end with this round
      // while the binding lasts until the next one.
      sqlite3_bind_text(ins, 1, id, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, last.c_str(), -1, SQLITE_TRANSIENT);
      check(sqlite3_step(ins), db, "insert");
      // Adds 1 for a stored row and 0 for one that OR IGNORE dropped.
      have += sqlite3_changes(db);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
    std::printf("store: %ld customers\n", have);
  }
};

// Built on the first call and destroyed when the program exits. main makes that first call, so the
// long filling falls into no benchmark's time.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// One clerk with the Customer browser open.
struct Browser {
  // open() runs in the body, when desk, rt and form are already initialised. Members are destroyed
  // in reverse order, so the runtime goes before the desk and the clerk it works with.
  explicit Browser(oe::engine::Store& store) : clerk(store) { open(); }
  oe::data::Clerk clerk;
  oe::runtime::ScriptedDesk desk;
  oe::runtime::Runtime rt{desk};
  oe::runtime::FormObject* form = nullptr;
  void open() {
    clerk.workAt(rt);
    oe::library::registerSwitchboard(rt);
    oe::customers::registerPatronview(rt);
    form = rt.openForm(oe::customers::kPatronviewName);
    if (!form) throw std::runtime_error("the Customer browser did not open");
  }
};

// Drives the form as a clerk would, by focus and text alone. The form, the field and the view are
// looked up once, outside the timed loop.
void searchPatronview(benchmark::State& st, oe::engine::Store& store) {
  Browser b(store);
  oe::runtime::Object& lastName = (*b.form)["lastName"];
  oe::runtime::Object& frame = (*b.form)["Customer"];
  oe::data::FrameView* view = oe::data::DataModel::of(*b.form)->frameView(frame);
  std::size_t n = 0, rows = 0;
  for (auto _ : st) {
    b.rt.focus(lastName);
    // n walks through the six searches in turn, so successive iterations ask for different key
    // ranges. The typed text takes effect when the focus moves on to the frame.
    b.rt.editText(lastName, kSearches[n++ % std::size(kSearches)]);
    b.rt.focus(frame);
    rows += view->rows(0, kRowsShown).size();
  }
  // A message box would mean that the form objected to something; the text of the last one becomes
  // the benchmark's error.
  if (!b.desk.boxes().empty()) st.SkipWithError(b.desk.boxes().back().text.c_str());
  // Every iteration must deliver exactly 20 rows, or the form would be timed for less work than
  // the raw query.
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
  // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement will be kept and run many times.
  check(sqlite3_prepare_v3(db, "SELECT EXISTS (SELECT 1 FROM \"CUSTOMER\" WHERE \"CustID\" >= ?1 AND \"CustID\" < ?2)",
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
    // Subtracting 32 makes ASCII capitals, since the identifiers have them: "smi" becomes "SMI",
    // and the range runs from "SMI0" to "SMI:".
    for (char& c : three) c = static_cast<char>(c - 32);
    const std::string low = three + "0", high = three + ":";
    sqlite3_bind_text(count, 1, low.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(count, 2, high.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(count);
    benchmark::DoNotOptimize(sqlite3_column_int64(count, 0));
    // A statement that has been stepped must be reset before it takes new bindings in the next
    // iteration.
    sqlite3_reset(count);
    sqlite3_bind_text(first, 1, low.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(first, 2, high.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(first, 3, kRowsShown);
    while (sqlite3_step(first) == SQLITE_ROW) {
      // Fetches all five columns, so that reading the values counts in the time; DoNotOptimize
      // keeps the compiler from dropping the calls.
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

void lastPatronview(benchmark::State& st, oe::engine::Store& store) {
  Browser b(store);
  oe::runtime::Object& frame = (*b.form)["Customer"];
  oe::data::FrameView* view = oe::data::DataModel::of(*b.form)->frameView(frame);
  // The keys act on what has the focus, so it is put into a field of the frame first.
  b.rt.focus((*b.form)["Customer.CustID"]);
  std::size_t rows = 0;
  for (auto _ : st) {
    // Going back to the first record is not timed, but it is needed: without it every Ctrl+End
    // after the first would start at the end already.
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
  // A connection of its own, read-only, to the file that the fixture's store uses.
  check(sqlite3_open_v2(fixture().store->config().databaseFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db,
        "open");
  sqlite3_stmt* last = nullptr;
  // The rows come last key first. Only their number and the reading of their values matter here,
  // so they are not turned round.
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

// ---- the server store

// A connection to the server store with the statements prepared; nullptr (the benchmark skipped)
// without a server.
PGconn* rawPg(benchmark::State& st, const std::vector<std::pair<const char*, std::string>>& statements) {
  // Callers return at once on nullptr, as the error is already recorded. Any other result is
  // theirs to close with PQfinish.
  if (fixture().pgConninfo.empty()) {
    st.SkipWithError("no PostgreSQL server");
    return nullptr;
  }
  PGconn* c = PQconnectdb(fixture().pgConninfo.c_str());
  for (const auto& [name, sql] : statements) {
    // No parameter types are given, so the server infers them from the SQL. A connection that
    // failed shows up here too, because the prepare then fails and throws.
    PGresult* r = PQprepare(c, name, sql.c_str(), 0, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) throw std::runtime_error(PQerrorMessage(c));
    PQclear(r);
  }
  return c;
}

// Runs a prepared statement and reads every value of its rows; the number of rows.
int runPg(PGconn* c, const char* name, std::vector<const char*> params) {
  // All parameters travel as null-terminated text, so no lengths or formats are passed; the
  // strings behind the pointers must live until this call returns. The final 0 asks for text
  // results.
  PGresult* r = PQexecPrepared(c, name, static_cast<int>(params.size()), params.data(), nullptr, nullptr, 0);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) throw std::runtime_error(PQerrorMessage(c));
  const int rows = PQntuples(r);
  for (int i = 0; i < rows; ++i)
    for (int f = 0; f < PQnfields(r); ++f) benchmark::DoNotOptimize(PQgetvalue(r, i, f));
  PQclear(r);
  return rows;
}

void BM_SearchRawPg(benchmark::State& st) {
  PGconn* c =
      rawPg(st, {{"exists", "SELECT EXISTS (SELECT 1 FROM \"CUSTOMER\" WHERE \"CustID\" >= $1 AND \"CustID\" < $2)"},
                 {"first",
                  "SELECT \"CustID\", \"FName\", \"LName\", \"Phone1\", \"Zip\" FROM \"CUSTOMER\" WHERE "
                  "\"CustID\" >= $1 AND \"CustID\" < $2 ORDER BY \"CustID\" LIMIT $3"}});
  if (!c) return;
  // The LIMIT goes as text like the other parameters, and is converted once, outside the loop.
  const std::string shown = std::to_string(kRowsShown);
  std::size_t n = 0, rows = 0;
  for (auto _ : st) {
    std::string three = kSearches[n++ % std::size(kSearches)];
    for (char& ch : three) ch = static_cast<char>(ch - 32);
    const std::string low = three + "0", high = three + ":";
    // The single row that EXISTS returns is read but not added to rows, which counts only the
    // customers shown.
    runPg(c, "exists", {low.c_str(), high.c_str()});
    rows += static_cast<std::size_t>(runPg(c, "first", {low.c_str(), high.c_str(), shown.c_str()}));
  }
  PQfinish(c);
  if (rows != static_cast<std::size_t>(kRowsShown) * st.iterations()) st.SkipWithError("a search found too few rows");
}

void BM_LastRawPg(benchmark::State& st) {
  PGconn* c = rawPg(st, {{"last",
                          "SELECT \"CustID\", \"FName\", \"LName\", \"Phone1\", \"Zip\" FROM \"CUSTOMER\" "
                          "ORDER BY \"CustID\" DESC LIMIT $1"}});
  if (!c) return;
  const std::string window = std::to_string(kWindow);
  std::size_t rows = 0;
  for (auto _ : st) rows += static_cast<std::size_t>(runPg(c, "last", {window.c_str()}));
  PQfinish(c);
  if (rows != static_cast<std::size_t>(kWindow) * st.iterations()) st.SkipWithError("Last found too few rows");
}

void BM_SearchPatronview(benchmark::State& st) { searchPatronview(st, *fixture().store); }
void BM_LastPatronview(benchmark::State& st) { lastPatronview(st, *fixture().store); }
// pgStore is null when no server was found; the benchmark then reports that and does no work.
void BM_SearchPatronviewPg(benchmark::State& st) {
  if (fixture().pgStore)
    searchPatronview(st, *fixture().pgStore);
  else
    st.SkipWithError("no PostgreSQL server");
}
void BM_LastPatronviewPg(benchmark::State& st) {
  if (fixture().pgStore)
    lastPatronview(st, *fixture().pgStore);
  else
    st.SkipWithError("no PostgreSQL server");
}

// The names registered here are the ones main uses to pair each form benchmark with its raw query,
// so a function renamed here must be renamed there too.
BENCHMARK(BM_SearchPatronview);
BENCHMARK(BM_SearchRawSqlite);
BENCHMARK(BM_LastPatronview);
BENCHMARK(BM_LastRawSqlite);
BENCHMARK(BM_SearchPatronviewPg);
BENCHMARK(BM_SearchRawPg);
BENCHMARK(BM_LastPatronviewPg);
BENCHMARK(BM_LastRawPg);

}  // namespace

int main(int argc, char** argv) {
  // Takes the benchmark library's own options out of argv before anything else runs.
  benchmark::Initialize(&argc, argv);
  fixture();  // made before any timing
  oe::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The reporter has collected the results by now. Each entry names the form's benchmark first and
  // the raw one second.
  reporter.printRatios({{"SQLite last-name search, 1M customers", {"BM_SearchPatronview", "BM_SearchRawSqlite"}},
                        {"SQLite Last, 1M customers", {"BM_LastPatronview", "BM_LastRawSqlite"}},
                        {"PG last-name search, 1M customers", {"BM_SearchPatronviewPg", "BM_SearchRawPg"}},
                        {"PG Last, 1M customers", {"BM_LastPatronviewPg", "BM_LastRawPg"}}});
  benchmark::Shutdown();
  return 0;
}
