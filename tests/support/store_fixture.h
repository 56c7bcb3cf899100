#pragma once
// A real store in a temporary folder (or a database of its own on the test cluster), empty, with
// the tables of the catalog given: the engine tests' small one by default, the order-entry tables
// for the shop (shop.h). Parameterised over the backends: every test of a suite that uses StoreTest
// runs on each store kind that this machine can start.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/error.h"
#include "engine/store.h"
#include "engine/tcursor.h"

namespace oe::engine::testing {

enum class Kind { Sqlite, Postgres };

inline void PrintTo(Kind k, std::ostream* os) { *os << (k == Kind::Sqlite ? "Sqlite" : "Postgres"); }

inline std::string kindName(const ::testing::TestParamInfo<Kind>& info) {
  return info.param == Kind::Sqlite ? "Sqlite" : "Postgres";
}

// PEOPLE (ID A8 key, Name A20, Age S, Balance $, Born D), ITEMS (ItemNo A8 key, Descr A40 indexed, also among the
// records with Qty blank, Qty N), LINES (OrderNo N, Line S: key of two fields, Qty N), LOG (Text A20, no key).
const Catalog& testCatalog();

// A fresh, empty store of the given kind with the test catalog's tables. Skips the test (GTEST_SKIP
// is done by the caller through ok()) when the kind is not available here.
class TestStore {
 public:
  explicit TestStore(Kind kind, const Catalog& catalog = testCatalog());
  ~TestStore();
  bool ok() const { return store_ != nullptr; }
  const std::string& whyNot() const { return whyNot_; }
  Store& store() { return *store_; }
  const StoreConfig& config() const { return config_; }

 private:
  std::filesystem::path dir_;
  StoreConfig config_;
  std::unique_ptr<Store> store_;
  std::string whyNot_;
};

// An ITEMS record of the test catalog, stored (a fatal failure of the test when it is not).
void addItem(Session& s, const char* no, double qty);
// What refuses a clerk's first read of ITEMS in the store `conninfo` names; Internal "connected"
// when nothing does.
Error connectError(const std::string& conninfo);
// Runs statements on a server through libpq alone, as its administrator would; "" or why they failed.
std::string serverExec(const std::string& conninfo, const std::string& sql);

// A lock step (Batch::lock) or a post step (Batch::post) of one cursor, sent alone: what it came to.
TCursor::KeyLock lockKey(TCursor& c, std::vector<Value> keyValues);
bool postLocked(TCursor& c);

// The store kinds to run the parameterised suites on.
std::vector<Kind> storeKinds();

class StoreTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    ts_ = std::make_unique<TestStore>(GetParam());
    if (!ts_->ok()) GTEST_SKIP() << ts_->whyNot();
  }
  Store& store() { return ts_->store(); }
  std::unique_ptr<TestStore> ts_;
};

}  // namespace oe::engine::testing
