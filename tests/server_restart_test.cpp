// A server restarted in the middle of clerks' work, on a cluster of this test's own (the shared
// test server keeps serving the other tests): the clerk is told once, holds no lock it believes it
// has, nothing is half-written, and the next operation works on a new connection; headless clerks
// all finish their orders through restarts, and through a failover to a synchronous standby, and
// the tables add up.
//
//   server_restart_tests [--long] [gtest options]
// --long: more clerks and orders, and a second restart (immediate: as after a crash).

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clerk_runs.h"
#include "admin_commands.h"
#include "schema/rules.h"
#include "shop_books.h"

#include "engine/error.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "schema/counter.h"
#include "schema/sample.h"
#include "schema/tables.h"

namespace oe::engine {
namespace {

namespace fs = std::filesystem;

bool longRun = false;

class OwnCluster {
 public:
  OwnCluster() : dir_(folder("restart")) {
    if (!cluster("start")) return;
    readConninfo();
  }
  // A hot standby of `primary` (streaming from it), for a failover.
  explicit OwnCluster(const OwnCluster& primary) : dir_(folder("standby")) {
    if (!cluster("standby " + primary.dir_.string())) return;
    readConninfo();
  }
  ~OwnCluster() {
    cluster("stop");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Empty when the server binaries are missing.
  const std::string& conninfo() const { return conninfo_; }
  // The test clusters commit asynchronously (fast, and nothing is lost when the server stops in
  // order); an immediate restart would then drop the last commits, as a crash of the machine can
  // with such a setting. A test that restarts that way wants every commit kept.
  bool keepEveryCommit() { return configure({"ALTER SYSTEM SET synchronous_commit = on"}); }
  // Every commit waits until the standby has applied it: a failover then loses none. (Set after the
  // standby was copied, so that the standby, once promoted, waits for no standby of its own.)
  bool commitOnlyWithTheStandby() {
    return configure(
        {"ALTER SYSTEM SET synchronous_standby_names = '*'", "ALTER SYSTEM SET synchronous_commit = remote_apply"});
  }
  bool restart(const char* mode = "fast") { return cluster(std::string("restart ") + mode); }
  bool stop() { return cluster("stop"); }
  bool promote() { return cluster("promote"); }
  // The socket folder, for a connection string that lists several servers.
  std::string host() const { return conninfo_.substr(5, conninfo_.find(' ') - 5); }

 private:
  static fs::path folder(const char* what) {
    return fs::temp_directory_path() / ("oe-" + std::string(what) + "-" + std::to_string(::getpid()));
  }
  void readConninfo() {
    std::ifstream info(dir_ / "conninfo");
    std::getline(info, conninfo_);
  }
  bool configure(const std::vector<const char*>& settings) {
    PGconn* c = PQconnectdb(conninfo_.c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    std::vector<const char*> sqls = settings;
    sqls.push_back("SELECT pg_reload_conf()");
    for (const char* sql : sqls) {
      if (!ok) break;
      PGresult* r = PQexec(c, sql);
      ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
      PQclear(r);
    }
    PQfinish(c);
    return ok;
  }
  // cluster.sh COMMAND DIR [ARGS]: `what` is the command and its arguments.
  bool cluster(const std::string& what) {
    std::string w = what, rest;
    if (const auto sp = w.find(' '); sp != std::string::npos) {
      rest = w.substr(sp);
      w.resize(sp);
    }
    const std::string cmd =
        std::string(OE_SOURCE_DIR "/tools/pg/cluster.sh ") + w + " " + dir_.string() + rest + " >/dev/null";
    return std::system(cmd.c_str()) == 0;
  }
  fs::path dir_;
  std::string conninfo_;
};

bool noServer(const OwnCluster& server) { return server.conninfo().empty(); }

#define SKIP_WITHOUT_SERVER(server)                                                                \
  if (noServer(server)) {                                                                          \
    const char* ci = std::getenv("CI");                                                            \
    if (ci && std::string(ci) == "true") FAIL() << "CI=true needs the PostgreSQL server binaries"; \
    GTEST_SKIP() << "no PostgreSQL server binaries here";                                          \
  }

double counter(Store& store) {
  Session s(store);
  TCursor c(s, "OrdNO");
  return c.field(1).asNumber();
}

TEST(ServerRestart, AClerkMidWorkIsToldOnceAndCarriesOnAfterTheRestart) {
  OwnCluster server;
  SKIP_WITHOUT_SERVER(server);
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
    EXPECT_TRUE(c.postRecord()) << "the change pending at the restart is kept and stored on the new connection";
  }
  EXPECT_FALSE(ann.takeDeferredFailure().has_value());
  EXPECT_EQ(counter(store), start + 100);
  const auto a = schema::allocateNumber(ann, "OrdNO", schema::kOrderNumberPolicy);
  ASSERT_TRUE(a.ok()) << "the clerk carries on with a new connection";
  EXPECT_EQ(a.number, static_cast<long>(start) + 100);
  EXPECT_EQ(counter(store), start + 101);
}

// Orders processed so far since `from`; -1 while the server does not answer.
long processedSince(Store& store, double from) {
  try {
    Session s(store);
    return testing::processedSince(s, from);
  } catch (const Error&) {
    return -1;
  }
}

// Whether the clerk is still at work; an ended one is left for testing::waitFor to collect.
bool stillRunning(const testing::ClerkRun& c) {
  siginfo_t info{};
  return c.pid > 0 && ::waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// Waits (without a clock limit of its own: the test's timeout is the limit) until `n` orders are
// processed, or every clerk has ended.
void waitForProcessed(Store& store, double from, long n, std::vector<testing::ClerkRun>& clerks) {
  while (processedSince(store, from) < n) {
    bool anyRunning = false;
    for (auto& c : clerks) anyRunning = anyRunning || stillRunning(c);
    if (!anyRunning) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Restarts the server with the clerks that are still at work held still meanwhile, so that each of
// them meets the restart in the middle of its orders; unheld, fast clerks could finish every order
// before the server went down, and none would be told of a lost connection.
bool holdingClerks(std::vector<testing::ClerkRun>& clerks, const std::function<bool()>& meanwhile) {
  std::vector<pid_t> held;
  for (auto& c : clerks)
    if (stillRunning(c) && ::kill(c.pid, SIGSTOP) == 0) held.push_back(c.pid);
  const bool done = meanwhile();
  for (pid_t pid : held) ::kill(pid, SIGCONT);
  return done;
}
bool restartUnder(OwnCluster& server, std::vector<testing::ClerkRun>& clerks, const char* mode = "fast") {
  return holdingClerks(clerks, [&] { return server.restart(mode); });
}

// Headless clerks on a fresh sample store of `server`, through `interrupt` (called once a fifth of
// their orders are processed): each is told of the lost connection, carries on, and finishes every
// one of its orders; the tables add up afterwards.
using Interrupt = std::function<void(Store&, double firstOrder, long total, std::vector<testing::ClerkRun>&)>;
void clerksFinishThrough(const std::string& server, int clerks, int ordersEach, const Interrupt& interrupt) {
  const fs::path dir = fs::temp_directory_path() / ("oe-restart-data-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const StoreConfig config{dir, server};
  Store store(config, schema::catalog());
  store.createTables(true);
  schema::fillSample(store, {});
  const testing::Books before = testing::booksOf(store);

  std::vector<testing::ClerkRun> runs;
  for (int k = 0; k < clerks; ++k) runs.push_back(testing::startClerk(config, ordersEach, k + 1));
  const long total = long{clerks} * ordersEach;
  waitForProcessed(store, before.nextOrder, total / 5, runs);
  interrupt(store, before.nextOrder, total, runs);
  long lost = 0;
  for (testing::ClerkRun& c : runs) {
    const int status = testing::waitFor(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a clerk did not finish: " << c.output();
    EXPECT_EQ(testing::summaryFigure(c, "orderentry-clerk:"), ordersEach) << c.output();
    lost += std::max(0L, testing::summaryFigure(c, "lost"));
  }
  EXPECT_GE(lost, 1) << "no clerk noticed the loss of its connection";
  const testing::OrdersSeen seen = testing::expectBooksAddUp(store, before);
  EXPECT_EQ(seen.processed, total);
  {
    // finish-orders mends what the losses left (an order header whose lines never came); then
    // every rule of the store holds, oversold stock being only a warning.
    std::ostringstream o, e;
    EXPECT_EQ(admin::finishOrders(config, {}, o, e), 0) << o.str() << e.str();
    engine::Session s(store);
    for (const schema::Violation& v : schema::checkStore(s))
      EXPECT_EQ(v.rule->severity, schema::Severity::Warning) << v.text();
  }
  // What a lost connection once did to typed lines: applied, with no part (the rules above name it
  // too; counted here for the run's figures).
  long lines = 0, partless = 0;
  {
    engine::Session s(store);
    TCursor l(s, "PartsOrd");
    l.scan([&](TCursor& r) {
      ++lines;
      partless += r.field("Applied").asNumber() == 1 && r.field("PartNo").isBlank() ? 1 : 0;
      return true;
    });
  }
  EXPECT_EQ(partless, 0) << "applied lines without a part";
  std::printf(
      "%d clerks, %ld orders processed, %ld pending, %ld lines (%ld applied without a part), %ld connection "
      "losses told\n",
      clerks, seen.processed, seen.pending, lines, partless, lost);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST(ServerRestart, EveryClerkFinishesItsOrdersThroughRestarts) {
  OwnCluster server;
  SKIP_WITHOUT_SERVER(server);
  ASSERT_TRUE(server.keepEveryCommit());
  clerksFinishThrough(server.conninfo(), longRun ? 12 : 4, longRun ? 40 : 10,
                      [&](Store& store, double first, long total, std::vector<testing::ClerkRun>& runs) {
                        ASSERT_TRUE(restartUnder(server, runs));
                        if (longRun) {
                          waitForProcessed(store, first, total / 2, runs);
                          ASSERT_TRUE(restartUnder(server, runs, "immediate"));
                        }
                      });
}

// The whole shop through a bad morning: eight clerks on the server, restarted fast three times while
// they work, then finish-orders. Every clerk finishes, no applied line is left without its part, and
// every rule of the store holds.
TEST(ServerRestart, EightClerksFinishThroughThreeFastRestarts) {
  OwnCluster server;
  SKIP_WITHOUT_SERVER(server);
  ASSERT_TRUE(server.keepEveryCommit());
  clerksFinishThrough(server.conninfo(), 8, longRun ? 100 : 30,
                      [&](Store& store, double first, long total, std::vector<testing::ClerkRun>& runs) {
                        ASSERT_TRUE(restartUnder(server, runs));
                        for (int fifth : {2, 3}) {
                          waitForProcessed(store, first, total * fifth / 5, runs);
                          ASSERT_TRUE(restartUnder(server, runs));
                        }
                      });
}

// The clerks' setting lists a primary and its synchronous standby (target_session_attrs=read-write);
// the primary goes, the standby is promoted, and the clerks carry on there with nothing lost.
TEST(ServerRestart, EveryClerkFinishesItsOrdersThroughAFailover) {
  OwnCluster primary;
  SKIP_WITHOUT_SERVER(primary);
  OwnCluster standby(primary);
  ASSERT_FALSE(standby.conninfo().empty()) << "the standby did not start";
  ASSERT_TRUE(primary.commitOnlyWithTheStandby());
  const std::string both = "host=" + standby.host() + "," + primary.host() +
                           " port=5432 user=postgres dbname=postgres target_session_attrs=read-write";
  clerksFinishThrough(both, longRun ? 12 : 4, longRun ? 40 : 10,
                      [&](Store&, double, long, std::vector<testing::ClerkRun>& runs) {
                        ASSERT_TRUE(holdingClerks(runs, [&] { return primary.stop() && standby.promote(); }));
                      });
}

}  // namespace
}  // namespace oe::engine

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--long") == 0) oe::engine::longRun = true;
  return RUN_ALL_TESTS();
}
