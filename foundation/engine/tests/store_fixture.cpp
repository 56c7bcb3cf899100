/*
 * Gives each test its own store: a fixed catalog of four small tables and a fresh temporary
 * directory. The constructor prepares the directory before it opens the store there and creates
 * the tables. For Kind::Postgres it stops early, leaving store_ empty and the reason in whyNot_.
 */
#include "store_fixture.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace oe::engine::testing {

namespace {
engine::FieldDef A(const char* n, int s) { return {n, FieldType::Alpha, s}; }
engine::FieldDef F(const char* n, FieldType t) { return {n, t, 0}; }
std::atomic<int> counter{0};
}  // namespace

const Catalog& testCatalog() {
  static const Catalog c = [] {
    Catalog c;
    c.add({"PEOPLE", {A("ID", 8), A("Name", 20), F("Age", FieldType::Short), F("Balance", FieldType::Money), F("Born", FieldType::Date)}, 1});
    c.add({"ITEMS", {A("ItemNo", 8), A("Descr", 40), F("Qty", FieldType::Number)}, 1});
    c.add({"LINES", {F("OrderNo", FieldType::Number), F("Line", FieldType::Short), F("Qty", FieldType::Number)}, 2});
    c.add({"LOG", {A("Text", 20)}, 0});
    return c;
  }();
  return c;
}

std::vector<Kind> storeKinds() { return {Kind::Sqlite}; }

TestStore::TestStore(Kind kind, const Catalog& catalog) {
  const char* tmp = std::getenv("TMPDIR");
  // The process id separates test processes running at once, and the counter separates fixtures
  // within one process.
  dir_ = std::filesystem::path(tmp ? tmp : "/tmp") /
         ("oe-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  config_.dataDir = dir_;
  if (kind == Kind::Postgres) {
    whyNot_ = "no PostgreSQL server in this build";
    return;
  }
  store_ = std::make_unique<Store>(config_, catalog);
  store_->createTables(true);
}

TestStore::~TestStore() {
  // The store must be gone before its directory is deleted under it.
  store_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace oe::engine::testing
