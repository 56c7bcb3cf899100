// The Parts browser's description search on a store of 100,000 parts, through the form (the
// accelerator letter of Locate, as the clerk presses it: the event, the pattern search of a cursor
// attached to the list, the list and its vendor following the found part, the focus moves and the
// stop box) against the store's own pattern query over the same rows (SQLite's LIKE, case-blind;
// on the server store PostgreSQL's ILIKE through libpq, prepared; in key order, first match only).
//
// Three searches: one that the first part answers (the fixed cost of a search), one whose only
// match lies in the middle of the table, and one that matches nothing (the whole table read).
//
//   build/bin/parts_search_bench [--benchmark_min_time=0.5]
// The server store: ORDERENTRY_SERVER names it, else a throwaway cluster runs (tools/pg/cluster.sh);
// OE_BENCH_NO_PG=1 leaves it out. OE_BENCH_PG_TRGM=1 gives the server's PARTS trigram indexes
// (pg_trgm, GIN) on the description, one on the expression the store's search filters on and one
// on the column for the raw query, to measure whether they pay.

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/store.h"
#include "engine/tcursor.h"
#include "library/switchboard.h"
#include "parts/stockview.h"
#include "pg_server.h"
#include "ratio_reporter.h"
#include "data/clerk.h"
#include "runtime/runtime.h"
#include "runtime/scripted_desk.h"
#include "schema/sample.h"
#include "schema/tables.h"

namespace {

namespace fs = std::filesystem;
using oe::bench::pgExec;
using oe::engine::TCursor;
using oe::engine::Value;

constexpr int kParts = 100000;
// The part in the middle of the key order gets a description that no other part has.
const char* const kMiddleText = "sprocket";
const char* const kNoText = "gizmo";

// The server of the PostgreSQL half (its maintenance database); empty when left out.
std::string pgAdmin;

struct Fixture {
  fs::path dir;
  std::string db;
  std::unique_ptr<oe::engine::Store> store;
  std::string firstNo, firstText, middleNo;
  explicit Fixture(bool server) {
    dir = fs::temp_directory_path() / ("oe-parts-bench-" + std::to_string(::getpid()) + (server ? "-pg" : ""));
    fs::remove_all(dir);
    oe::engine::StoreConfig c;
    c.dataDir = dir;
    if (server) {
      db = "oe_parts_bench_" + std::to_string(::getpid());
      if (!pgExec(pgAdmin, "CREATE DATABASE " + db + " ENCODING 'UTF8' TEMPLATE template0")) std::exit(1);
      c.server = pgAdmin + " dbname=" + db;
    }
    store = std::make_unique<oe::engine::Store>(c, oe::schema::catalog());
    store->createTables(true);
    oe::schema::fillSample(*store, {150, kParts});
    oe::engine::Session s(*store);
    TCursor parts(s, "Parts");
    firstNo = parts.field("PartNo").asString();
    firstText = parts.field("PartDesc").asString().substr(0, 12);
    parts.edit();
    if (!parts.moveToPosition(kParts / 2)) {
      std::fprintf(stderr, "the sample has fewer than %d parts\n", kParts);
      std::exit(1);
    }
    middleNo = parts.field("PartNo").asString();
    parts.setField("PartDesc", Value("Sprocket, 40 teeth, #40 chain"));
    parts.endEdit();
    if (!server) return;
    std::string prepare;
    if (std::getenv("OE_BENCH_PG_TRGM"))
      prepare =
          "CREATE EXTENSION IF NOT EXISTS pg_trgm; "
          "CREATE INDEX parts_desc_trgm ON \"PARTS\" USING gin ((coalesce(\"PartDesc\", '') COLLATE \"C\") gin_trgm_ops); "
          "CREATE INDEX parts_desc_trgm_raw ON \"PARTS\" USING gin (\"PartDesc\" gin_trgm_ops); ";
    // The planner's statistics as they are after the fill, with or without the indexes.
    if (!pgExec(c.server, prepare + "ANALYZE \"PARTS\"")) std::exit(1);
  }
  ~Fixture() {
    store.reset();
    fs::remove_all(dir);
    if (!db.empty()) pgExec(pgAdmin, "DROP DATABASE IF EXISTS " + db);
  }
};

Fixture& fixture() {
  static Fixture f(false);
  return f;
}
Fixture& pgFixture() {
  static Fixture f(true);
  return f;
}

// One clerk with the Parts browser open and `text` committed as its search text; each iteration is
// the letter "I" reaching the form (Locate).
void searchThroughForm(benchmark::State& st, Fixture& fx, const std::string& text, const std::string* expected) {
  oe::data::Clerk clerk(*fx.store);
  oe::runtime::ScriptedDesk desk;
  oe::runtime::Runtime rt(desk);
  clerk.workAt(rt);
  oe::library::registerSwitchboard(rt);
  oe::parts::registerStockview(rt);
  oe::runtime::FormObject* browser = rt.openForm("Stockview");
  if (!browser) {
    st.SkipWithError("the Parts browser did not open");
    return;
  }
  oe::runtime::Object& PartID = (*browser)["PartID"];
  rt.focus(PartID);
  rt.editText(PartID, text);
  rt.focus((*browser)["PARTS"]);
  desk.clearBoxes();
  const uint64_t before = clerk.session().roundTrips();
  for (auto _ : st) {
    rt.key("I", "i", true);
    if (desk.boxes().size() > 1000) desk.clearBoxes();
  }
  // What one search sends to the store (the raw side sends one statement).
  st.counters["statements"] = benchmark::Counter(static_cast<double>(clerk.session().roundTrips() - before),
                                                 benchmark::Counter::kAvgIterations);
  const std::string found = (*browser)["PARTS.PartNo"].value().asString();
  if (expected && found != *expected) st.SkipWithError(("found " + found + ", not " + *expected).c_str());
  if (!expected && desk.boxes().empty()) st.SkipWithError("a search without match showed no box");
}

// The store's own pattern query: the first row in key order whose description contains the text,
// every column read as a cursor keeps the whole record.
void searchRaw(benchmark::State& st, const std::string& text, const std::string* expected) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(fixture().store->config().databaseFile().c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                  nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v3(db,
                     "SELECT \"PartNo\", \"VendNo\", \"PartDesc\", \"MinOrd\", \"OnHand\", \"BackOrd\", \"Bin\", "
                     "\"Price\", \"Wholesale\" FROM \"PARTS\" WHERE \"PartDesc\" LIKE ? ORDER BY \"PartNo\" LIMIT 1",
                     -1, SQLITE_PREPARE_PERSISTENT, &q, nullptr);
  const std::string pattern = "%" + text + "%";
  std::string found;
  for (auto _ : st) {
    sqlite3_bind_text(q, 1, pattern.data(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
    found.clear();
    if (sqlite3_step(q) == SQLITE_ROW) {
      for (int c = 0; c < 9; ++c) benchmark::DoNotOptimize(sqlite3_column_text(q, c));
      found = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
    }
    sqlite3_reset(q);
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  if (found != (expected ? *expected : std::string())) st.SkipWithError(("raw query found '" + found + "'").c_str());
}

// The server's own query of the same meaning: ILIKE, prepared once, every column as text.
void searchRawPg(benchmark::State& st, const std::string& text, const std::string* expected) {
  PGconn* c = PQconnectdb(pgFixture().store->config().server.c_str());
  PGresult* p =
      PQprepare(c, "q",
                "SELECT \"PartNo\", \"VendNo\", \"PartDesc\", \"MinOrd\", \"OnHand\", \"BackOrd\", \"Bin\", "
                "\"Price\", \"Wholesale\" FROM \"PARTS\" WHERE \"PartDesc\" ILIKE $1 ORDER BY \"PartNo\" LIMIT 1",
                1, nullptr);
  PQclear(p);
  const std::string pattern = "%" + text + "%";
  const char* values[] = {pattern.c_str()};
  std::string found;
  for (auto _ : st) {
    PGresult* r = PQexecPrepared(c, "q", 1, values, nullptr, nullptr, 0);
    found = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
  }
  PQfinish(c);
  if (found != (expected ? *expected : std::string())) st.SkipWithError(("raw query found '" + found + "'").c_str());
}

void BM_FirstPartForm(benchmark::State& st) {
  searchThroughForm(st, fixture(), fixture().firstText, &fixture().firstNo);
}
void BM_FirstPartRaw(benchmark::State& st) { searchRaw(st, fixture().firstText, &fixture().firstNo); }
void BM_MiddlePartForm(benchmark::State& st) { searchThroughForm(st, fixture(), kMiddleText, &fixture().middleNo); }
void BM_MiddlePartRaw(benchmark::State& st) { searchRaw(st, kMiddleText, &fixture().middleNo); }
void BM_NoMatchForm(benchmark::State& st) { searchThroughForm(st, fixture(), kNoText, nullptr); }
void BM_NoMatchRaw(benchmark::State& st) { searchRaw(st, kNoText, nullptr); }

void BM_PgFirstPartForm(benchmark::State& st) {
  searchThroughForm(st, pgFixture(), pgFixture().firstText, &pgFixture().firstNo);
}
void BM_PgFirstPartRaw(benchmark::State& st) { searchRawPg(st, pgFixture().firstText, &pgFixture().firstNo); }
void BM_PgMiddlePartForm(benchmark::State& st) {
  searchThroughForm(st, pgFixture(), kMiddleText, &pgFixture().middleNo);
}
void BM_PgMiddlePartRaw(benchmark::State& st) { searchRawPg(st, kMiddleText, &pgFixture().middleNo); }
void BM_PgNoMatchForm(benchmark::State& st) { searchThroughForm(st, pgFixture(), kNoText, nullptr); }
void BM_PgNoMatchRaw(benchmark::State& st) { searchRawPg(st, kNoText, nullptr); }

BENCHMARK(BM_FirstPartForm);
BENCHMARK(BM_FirstPartRaw);
BENCHMARK(BM_MiddlePartForm);
BENCHMARK(BM_MiddlePartRaw);
BENCHMARK(BM_NoMatchForm);
BENCHMARK(BM_NoMatchRaw);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();
  std::unique_ptr<oe::bench::PgServer> server;
  if (!std::getenv("OE_BENCH_NO_PG")) {
    server = std::make_unique<oe::bench::PgServer>();
    pgAdmin = server->conninfo();
  }
  if (!pgAdmin.empty()) {
    pgFixture();
    benchmark::RegisterBenchmark("BM_PgFirstPartForm", BM_PgFirstPartForm);
    benchmark::RegisterBenchmark("BM_PgFirstPartRaw", BM_PgFirstPartRaw);
    benchmark::RegisterBenchmark("BM_PgMiddlePartForm", BM_PgMiddlePartForm);
    benchmark::RegisterBenchmark("BM_PgMiddlePartRaw", BM_PgMiddlePartRaw);
    benchmark::RegisterBenchmark("BM_PgNoMatchForm", BM_PgNoMatchForm);
    benchmark::RegisterBenchmark("BM_PgNoMatchRaw", BM_PgNoMatchRaw);
  }
  oe::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios({{"Locate, the first part matches", {"BM_FirstPartForm", "BM_FirstPartRaw"}},
                        {"Locate, one match mid-table", {"BM_MiddlePartForm", "BM_MiddlePartRaw"}},
                        {"Locate, no match (whole table)", {"BM_NoMatchForm", "BM_NoMatchRaw"}},
                        {"PG Locate, the first part matches", {"BM_PgFirstPartForm", "BM_PgFirstPartRaw"}},
                        {"PG Locate, one match mid-table", {"BM_PgMiddlePartForm", "BM_PgMiddlePartRaw"}},
                        {"PG Locate, no match (whole table)", {"BM_PgNoMatchForm", "BM_PgNoMatchRaw"}}});
  benchmark::Shutdown();
  if (!pgAdmin.empty()) {
    // The fixture's database goes before its server.
    pgExec(pgAdmin, "DROP DATABASE IF EXISTS " + pgFixture().db);
    pgFixture().db.clear();
  }
  return 0;
}
