/*
 * Gives each test a store of its own, in a new folder and, for PostgreSQL, in a new database on
 * the test server. The constructor finds the server through the environment, creates the database
 * and then the tables; the destructor undoes this in reverse. The connection string in
 * config_.server also carries the database name from one to the other. The remaining functions are
 * shortcuts for tests: raw SQL, connection errors, and batches of one step.
 */
#include "store_fixture.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fstream>
#include <sstream>

#include "engine/tcursor.h"

namespace oe::engine::testing {

namespace {
engine::FieldDef A(const char* n, int s) { return {n, FieldType::Alpha, s}; }
engine::FieldDef F(const char* n, FieldType t) { return {n, t, 0}; }
// Shared by folder and database names, so a PostgreSQL store takes two numbers: in process 4711
// the first gets folder oe-test-4711-0 and database oe_test_4711_1. The process id keeps test
// processes running side by side apart.
std::atomic<int> counter{0};

// The test server's connection string (maintenance database), or nullopt with the reason.
std::optional<std::string> testServer(std::string* whyNot) {
  auto no = [&](std::string why) -> std::optional<std::string> {
    if (whyNot) *whyNot = std::move(why);
    return std::nullopt;
  };
  // A string set directly wins over the folder. In the folder, a `skip` file is looked at before
  // `conninfo`, and its text becomes the reason.
  if (const char* direct = std::getenv("OE_PG_CONNINFO"); direct && *direct) return std::string(direct);
  const char* dir = std::getenv("OE_PG_DIR");
  if (!dir || !*dir)
    return no("no PostgreSQL test server: run the tests through ctest (it starts one), or set OE_PG_CONNINFO");
  std::ifstream skip(std::string(dir) + "/skip");
  if (skip) {
    std::stringstream why;
    why << skip.rdbuf();
    return no("PostgreSQL tests skipped: " + why.str());
  }
  std::ifstream info(std::string(dir) + "/conninfo");
  std::string line;
  if (!info || !std::getline(info, line) || line.empty())
    return no(std::string("the PostgreSQL test server did not start (no ") + dir + "/conninfo)");
  return line;
}

// Under CI=true a missing server is a failure, not a skip.
bool ciRequiresServer() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// The constructor appends this and the destructor searches for it, so both must use the same text.
// The leading space separates it from the word before.
constexpr const char* kDbKey = " dbname=";

// A fatal failure of the running test: its body does not run on a store that is not there.
void fatal(const std::string& why) { GTEST_FAIL() << why; }

}  // namespace

std::string serverExec(const std::string& conninfo, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  std::string why;
  if (PQstatus(c) != CONNECTION_OK) {
    // The text is copied because libpq's message belongs to the connection, which PQfinish()
    // frees. PQfinish() is due even when connecting failed.
    why = PQerrorMessage(c);
  } else {
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) why = PQerrorMessage(c);
    PQclear(r);
  }
  PQfinish(c);
  return why;
}

void addItem(Session& s, const char* no, double qty) {
  TCursor c(s, "Items");
  c.edit();
  c.insertRecord();
  c.setField("ItemNo", Value(no));
  c.setField("Qty", Value(qty));
  ASSERT_TRUE(c.postRecord());
}

Error connectError(const std::string& conninfo) {
  try {
    Store s(StoreConfig{"/nonexistent", conninfo}, testCatalog());
    Session clerk(s);
    TCursor c(clerk, "Items");
    // Goes as far as reading from a table, so that a store that connects late still has to reach
    // the server.
    c.nRecords();
  } catch (const Error& e) {
    return e;
  }
  // Reached when nothing failed: a test that expects a connection error then sees Internal and
  // this text.
  return Error(ErrorCode::Internal, "connected");
}

// Built once and shared by the tests of the process, so it must stay unchanged.
const Catalog& testCatalog() {
  static const Catalog c = [] {
    Catalog c;
    c.add({"PEOPLE",
           {A("ID", 8), A("Name", 20), F("Age", FieldType::Short), F("Balance", FieldType::Money),
            F("Born", FieldType::Date)},
           1});
    TableDef items{"ITEMS", {A("ItemNo", 8), A("Descr", 40), F("Qty", FieldType::Number)}, 1, {1}};
    items.indexedWhereBlank = {{1, 2}};
    c.add(items);
    c.add({"LINES", {F("OrderNo", FieldType::Number), F("Line", FieldType::Short), F("Qty", FieldType::Number)}, 2});
    c.add({"LOG", {A("Text", 20)}, 0});
    return c;
  }();
  return c;
}

std::vector<Kind> storeKinds() { return {Kind::Sqlite, Kind::Postgres}; }

TestStore::TestStore(Kind kind, const Catalog& catalog) {
  const char* tmp = std::getenv("TMPDIR");
  dir_ = std::filesystem::path(tmp ? tmp : "/tmp") /
         ("oe-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // A folder left by an earlier process with the same id would otherwise bring old data into this
  // store.
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  config_.dataDir = dir_;
  if (kind == Kind::Postgres) {
    auto server = testServer(&whyNot_);
    if (!server) {
      // A fatal failure, so that the test body does not run on the missing store.
      if (ciRequiresServer()) fatal("CI=true needs the PostgreSQL server: " + whyNot_);
      // store_ stays empty here, and whyNot_ already holds the reason from testServer().
      return;
    }
    // A database of its own, named after the process and the store; the destructor drops it.
    const std::string database = "oe_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    // GTEST_FAIL returns from a void function and cannot stand in a constructor, so fatal() wraps
    // it and the constructor must return by itself.
    if (std::string why = serverExec(*server, "CREATE DATABASE " + database); !why.empty()) {
      whyNot_ = why;
      fatal("cannot create the test database: " + why);
      return;
    }
    // The server's string may already name a maintenance database; libpq takes the last dbname
    // given, so the appended one counts.
    config_.server = *server + kDbKey + database;
  }
  store_ = std::make_unique<Store>(config_, catalog);
  store_->createTables(true);
}

TestStore::~TestStore() {
  // The store goes first, so that its connections are closed before the database is dropped; FORCE
  // ends sessions that remain.
  store_.reset();
  // Searching from the end finds the appended name even if the server's string has a dbname too.
  // For SQLite, or when the database was not created, the string is empty and nothing is dropped.
  if (const auto at = config_.server.rfind(kDbKey); at != std::string::npos) {
    const std::string admin = config_.server.substr(0, at), database = config_.server.substr(at + std::strlen(kDbKey));
    const std::string why = serverExec(admin, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    if (!why.empty()) ADD_FAILURE() << "cannot drop the test database " << database << ": " << why;
  }
  std::error_code ec;
  // The error_code form reports a failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(dir_, ec);
}

TCursor::KeyLock lockKey(TCursor& c, std::vector<Value> keyValues) {
  Batch batch;
  // lock() queues the step and returns its number; the outcome can be read by that number once
  // send() has run.
  const std::size_t step = batch.lock(c, std::move(keyValues));
  batch.send();
  return batch.locked(step);
}

bool postLocked(TCursor& c) {
  Batch batch;
  // The same pattern for a post: queue, send, then ask for the result of that step.
  const std::size_t step = batch.post(c);
  batch.send();
  return batch.posted(step);
}

}  // namespace oe::engine::testing
