// A server restarted in the middle of a clerk's work, on a cluster of this test's own (the shared
// test server keeps serving the other tests): the clerk is told once, holds no lock it believes it
// has, nothing is half-written, and the next operation works on a new connection.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/error.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "schema/counter.h"
#include "schema/sample.h"
#include "schema/tables.h"

namespace oe::engine {
namespace {

namespace fs = std::filesystem;

class OwnCluster {
 public:
  OwnCluster() : dir_(fs::temp_directory_path() / ("oe-restart-" + std::to_string(::getpid()))) {
    if (!cluster("start")) return;
    std::ifstream info(dir_ / "conninfo");
    std::getline(info, conninfo_);
  }
  ~OwnCluster() {
    cluster("stop");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Empty when the server binaries are missing.
  const std::string& conninfo() const { return conninfo_; }
  bool restart() { return cluster("restart"); }

 private:
  bool cluster(const char* what) {
    const std::string cmd = std::string(OE_SOURCE_DIR "/tools/pg/cluster.sh ") + what + " " + dir_.string() + " >/dev/null";
    return std::system(cmd.c_str()) == 0;
  }
  fs::path dir_;
  std::string conninfo_;
};

double counter(Store& store) {
  Session s(store);
  TCursor c(s, "OrdNO");
  return c.field(1).asNumber();
}

TEST(ServerRestart, AClerkMidWorkIsToldOnceAndCarriesOnAfterTheRestart) {
  OwnCluster server;
  if (server.conninfo().empty()) {
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << "CI=true needs the PostgreSQL server binaries";
    GTEST_SKIP() << "no PostgreSQL server binaries here";
  }
  Store store(StoreConfig{fs::temp_directory_path(), server.conninfo()}, schema::catalog());
  store.createTables(true);
  schema::fillEmpty(store);
  const double start = counter(store);

  Session ann(store);
  ASSERT_TRUE(schema::allocateNumber(ann, "OrdNO", schema::kOrderNumberPolicy).ok());
  {
    TCursor c(ann, "OrdNO");
    c.edit();
    ASSERT_TRUE(c.lockRecord());
    c.setField(1, Value(start + 100));  // a change pending under the lock
    ASSERT_TRUE(server.restart());
    try {
      c.postRecord();
      FAIL() << "the restart went unnoticed";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::ConnectionLost) << e.what();
      EXPECT_NE(std::string(e.what()).find("connection to"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(c.recordStatus("Locked"));
  }
  ann.takeDeferredFailure();
  EXPECT_EQ(counter(store), start + 1) << "the change pending at the restart was not written later";
  const auto a = schema::allocateNumber(ann, "OrdNO", schema::kOrderNumberPolicy);
  ASSERT_TRUE(a.ok()) << "the clerk carries on with a new connection";
  EXPECT_EQ(a.number, static_cast<long>(start) + 1);
  EXPECT_EQ(counter(store), start + 2);
}

}  // namespace
}  // namespace oe::engine
