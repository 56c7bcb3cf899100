// The server store as shops deploy it: behind a connection pooler (pgbouncer, run by
// tools/pg/pooler.sh in front of the shared test server), and with a hot standby (made with
// pg_basebackup from a cluster of this test's own, which it promotes when the primary goes).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/error.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "store_fixture.h"

namespace oe::engine::testing {
namespace {

namespace fs = std::filesystem;

bool ci() {
  const char* c = std::getenv("CI");
  return c && std::string(c) == "true";
}

std::string firstLineOf(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Runs a script of tools/pg; true on exit 0.
bool script(const std::string& args) {
  const std::string cmd = std::string(OE_SOURCE_DIR "/tools/pg/") + args + " >/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// A private folder for a server or pooler of this test, removed at the end.
class Folder {
 public:
  explicit Folder(const std::string& what)
      : path_(fs::temp_directory_path() / ("oe-deploy-" + what + "-" + std::to_string(::getpid()))) {}
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string str() const { return path_.string(); }
  std::string conninfo() const { return firstLineOf(path_ / "conninfo"); }
  std::string skip() const { return firstLineOf(path_ / "skip"); }

 private:
  fs::path path_;
};

// A pgbouncer in the given pool mode in front of the shared test server.
class Pooler {
 public:
  explicit Pooler(const std::string& mode, int poolSize = 10) : dir_("pgb-" + mode) {
    const char* server = std::getenv("OE_PG_DIR");
    if (server && *server)
      started_ = script("pooler.sh start " + dir_.str() + " " + mode + " " + server + " " + std::to_string(poolSize));
  }
  ~Pooler() { script("pooler.sh stop " + dir_.str()); }
  // Empty when there is none, with the reason in whyNot().
  std::string conninfo() const { return started_ ? dir_.conninfo() : ""; }
  std::string whyNot() const { return started_ ? dir_.skip() : "pgbouncer did not start"; }

 private:
  Folder dir_;
  bool started_ = false;
};

std::string dbOf(const StoreConfig& c) { return c.server.substr(c.server.rfind("dbname=")); }

// Record locks and prepared statements live in the server session: a pooler that shares one among
// clients (transaction, statement) is refused before any clerk works through it; in session mode two
// clerks work and meet each other's locks as they do on the server itself.
TEST(ServerDeploy, OnlyASessionPoolerIsAccepted) {
  TestStore shared(Kind::Postgres);
  if (!shared.ok()) GTEST_SKIP() << shared.whyNot();
  for (const char* mode : {"transaction", "statement"}) {
    Pooler pooler(mode);
    if (pooler.conninfo().empty()) {
      if (ci()) FAIL() << "CI=true needs pgbouncer: " << pooler.whyNot();
      GTEST_SKIP() << pooler.whyNot();
    }
    const std::string conninfo = pooler.conninfo() + " " + dbOf(shared.config());
    for (int clerk = 0; clerk < 2; ++clerk) {
      const Error e = connectError(conninfo);
      EXPECT_EQ(e.code(), ErrorCode::StoreUnavailable) << mode << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("pool_mode = session"), std::string::npos) << mode << ": " << e.what();
    }
  }
  Pooler pooler("session");
  ASSERT_FALSE(pooler.conninfo().empty()) << pooler.whyNot();
  Store store(StoreConfig{"/nonexistent", pooler.conninfo() + " " + dbOf(shared.config())}, testCatalog());
  Session ann(store), bob(store);
  addItem(ann, "P1", 1);
  TCursor a(ann, "Items"), b(bob, "Items");
  a.edit();
  b.edit();
  ASSERT_TRUE(a.lockRecord());
  EXPECT_FALSE(b.lockRecord());
  a.setField("Qty", Value(2));
  ASSERT_TRUE(a.postRecord());
  a.unlockRecord();
  EXPECT_TRUE(b.lockRecord());
  EXPECT_EQ(b.field("Qty").asNumber(), 2);
}

// The check asks a second client of the pooler; in a session pool whose every server session is
// taken that client waits for one, and the clerk must not wait with it (nor be refused).
TEST(ServerDeploy, ASessionPoolWithEveryServerSessionTakenStillTakesTheClerk) {
  TestStore shared(Kind::Postgres);
  if (!shared.ok()) GTEST_SKIP() << shared.whyNot();
  Pooler pooler("session", 1);
  if (pooler.conninfo().empty()) {
    if (ci()) FAIL() << "CI=true needs pgbouncer: " << pooler.whyNot();
    GTEST_SKIP() << pooler.whyNot();
  }
  Store store(StoreConfig{"/nonexistent", pooler.conninfo() + " " + dbOf(shared.config())}, testCatalog());
  Session ann(store);
  addItem(ann, "P1", 1);
  TCursor a(ann, "Items");
  EXPECT_EQ(a.nRecords(), 1);
}

// A clerk pointed at a standby is refused with what to do; one whose setting lists both servers
// with target_session_attrs=read-write reaches the primary, loses its connection when the primary
// goes, and carries on at the promoted standby, where every commit of synchronous replication is.
TEST(ServerDeploy, AStandbyIsRefusedAndAPromotionMidRunIsFollowed) {
  Folder primary("primary"), standby("standby");
  struct Stop {
    const Folder& f;
    ~Stop() { script("cluster.sh stop " + f.str()); }
  } stopPrimary{primary}, stopStandby{standby};
  ASSERT_TRUE(script("cluster.sh start " + primary.str()));
  if (primary.conninfo().empty()) {
    if (ci()) FAIL() << "CI=true needs the PostgreSQL server binaries";
    GTEST_SKIP() << primary.skip();
  }
  ASSERT_EQ(serverExec(primary.conninfo(), "CREATE DATABASE shop"), "");
  ASSERT_TRUE(script("cluster.sh standby " + standby.str() + " " + primary.str()));
  // Commits wait until the standby has applied them (set after the copy: the standby, once
  // promoted, must not wait for a standby of its own).
  ASSERT_EQ(serverExec(primary.conninfo(), "ALTER SYSTEM SET synchronous_standby_names = '*'"), "");
  ASSERT_EQ(serverExec(primary.conninfo(), "ALTER SYSTEM SET synchronous_commit = remote_apply"), "");
  ASSERT_EQ(serverExec(primary.conninfo(), "SELECT pg_reload_conf()"), "");

  auto socket = [](const Folder& f) {
    const std::string c = f.conninfo();
    return c.substr(5, c.find(' ') - 5);
  };
  const std::string standbyShop = "host=" + socket(standby) + " port=5432 user=postgres dbname=shop";
  const std::string both = "host=" + socket(standby) + "," + socket(primary) +
                           " port=5432 user=postgres dbname=shop target_session_attrs=read-write";
  const Error refused = connectError(standbyShop);
  EXPECT_EQ(refused.code(), ErrorCode::StoreUnavailable) << refused.what();
  EXPECT_EQ(std::string(refused.what()),
            "The server on " + socket(standby) +
                ":5432 is a standby (read only); connect to the primary, or list both hosts with "
                "target_session_attrs=read-write.");

  Store store(StoreConfig{"/nonexistent", both}, testCatalog());
  store.createTables(true);
  Session ann(store);
  addItem(ann, "P1", 5);
  {
    TCursor a(ann, "Items");
    a.edit();
    ASSERT_TRUE(a.lockRecord());
    ASSERT_TRUE(script("cluster.sh stop " + primary.str()));
    const Error between = connectError(both);
    EXPECT_NE(std::string(between.what()).find("No server that takes writes"), std::string::npos) << between.what();
    ASSERT_TRUE(script("cluster.sh promote " + standby.str()));
    a.setField("Qty", Value(6));
    try {
      a.postRecord();
      FAIL() << "the primary's end went unnoticed";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::ConnectionLost) << e.what();
    }
    EXPECT_FALSE(a.recordStatus("Locked"));
    EXPECT_EQ(a.field("Qty").asNumber(), 6) << "what was typed is kept";
    // The next operation reaches the promoted standby, where the commit before the failover is: the
    // record is as it was when the change began, and the change is written.
    ASSERT_TRUE(a.postRecord());
  }
  EXPECT_FALSE(ann.takeDeferredFailure().has_value());
  Session bob(store);
  TCursor b(bob, "Items");
  EXPECT_EQ(b.field("Qty").asNumber(), 6);
}

}  // namespace
}  // namespace oe::engine::testing
