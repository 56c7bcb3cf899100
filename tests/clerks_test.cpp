// Several clerk processes on one store, embedded (SQLite) and server (PostgreSQL): the counter hands
// out each number once and reports every allocation that gave up; a killed clerk's record lock is
// free for the others at once; both stores hold the same sample, record for record.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cut_link.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "schema/counter.h"
#include "schema/sample.h"
#include "schema/tables.h"
#include "spawn_logged.h"
#include "store_fixture.h"

namespace oe::engine::testing {
namespace {

struct Probe {
  pid_t pid = -1;
  std::string out, err;  // files
};

// Starts the probe with the store settings of `config`; its stdout and stderr go to files. `env`
// entries (NAME=VALUE) are added to this process's environment.
Probe startProbe(const StoreConfig& config, const std::vector<std::string>& command, const std::string& tag,
                 const std::vector<std::string>& env = {}) {
  Probe p;
  p.out = config.dataDir.string() + "/probe-" + tag + ".out";
  p.err = config.dataDir.string() + "/probe-" + tag + ".err";
  std::vector<std::string> args{OE_CLERK_PROBE, "--data", config.dataDir.string()};
  if (!config.server.empty()) {
    args.push_back("--server");
    args.push_back(config.server);
  }
  args.insert(args.end(), command.begin(), command.end());
  p.pid = oe::testing::spawnLogged(args, p.out, p.err, env);
  return p;
}

std::string slurp(const std::string& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

double counterValueOf(Store& store, const std::string& counter) {
  Session s(store);
  TCursor c(s, counter);
  EXPECT_EQ(c.nRecords(), 1);
  return c.field(1).asNumber();
}
double counterValue(Store& store) { return counterValueOf(store, "OrdNO"); }

class ClerksTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    ts_ = std::make_unique<TestStore>(GetParam(), schema::catalog());
    if (!ts_->ok()) GTEST_SKIP() << ts_->whyNot();
    schema::fillEmpty(ts_->store());
  }
  std::unique_ptr<TestStore> ts_;
};

TEST_P(ClerksTest, EightProcessesHandOutDistinctNumbersAndReportEveryGiveUp) {
  constexpr int kProcesses = 8, kEach = 500;
  const double start = counterValue(ts_->store());
  std::vector<Probe> probes;
  for (int i = 0; i < kProcesses; ++i)
    probes.push_back(startProbe(ts_->config(), {"allocate", std::to_string(kEach)}, std::to_string(i)));
  std::set<long> numbers;
  long handed = 0, failed = 0;
  for (const Probe& p : probes) {
    ASSERT_GT(p.pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(p.pid, &status, 0), p.pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(p.err);
    std::istringstream lines(slurp(p.out));
    std::string word;
    long lineCount = 0;
    while (lines >> word) {
      ++lineCount;
      if (word == "failed") {
        ++failed;
        continue;
      }
      ASSERT_EQ(word, "n");
      long n = 0;
      lines >> n;
      ++handed;
      EXPECT_TRUE(numbers.insert(n).second) << n << " was handed out twice";
    }
    EXPECT_EQ(lineCount, kEach) << "every allocation is reported, handed out or failed";
  }
  EXPECT_EQ(handed + failed, long{kProcesses} * kEach);
  EXPECT_EQ(static_cast<long>(numbers.size()), handed);
  EXPECT_EQ(counterValue(ts_->store()), start + static_cast<double>(handed))
      << "the counter moved once for each number handed out";
  if (!numbers.empty()) {
    EXPECT_EQ(*numbers.begin(), static_cast<long>(start));
    EXPECT_EQ(*numbers.rbegin(), static_cast<long>(start) + handed - 1) << "no gaps: each number was used";
  }
  RecordProperty("handed_out", static_cast<int>(handed));
  RecordProperty("gave_up", static_cast<int>(failed));
  std::printf("%ld numbers handed out, %ld allocations gave up after %d attempts (%.1f %%)\n", handed, failed,
              schema::kOrderNumberPolicy.attempts, 100.0 * failed / (handed + failed));
}

TEST_P(ClerksTest, AKilledClerksLockIsFreeForTheOthersAtOnce) {
  Probe p = startProbe(ts_->config(), {"hold", "OrdNO"}, "holder");
  ASSERT_GT(p.pid, 0);
  for (int i = 0; i < 1000 && slurp(p.out).find("locked") == std::string::npos; ++i) {
    int status = 0;
    ASSERT_EQ(::waitpid(p.pid, &status, WNOHANG), 0) << "the holder ended: " << slurp(p.err);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(slurp(p.out).find("locked"), std::string::npos) << slurp(p.err);

  Session me(ts_->store());
  TCursor c(me, "OrdNO");
  c.edit();
  EXPECT_FALSE(c.lockRecord()) << "held by the other process";
  ::kill(p.pid, SIGKILL);
  int status = 0;
  ::waitpid(p.pid, &status, 0);
  const auto killed = std::chrono::steady_clock::now();
  bool got = false;
  while (!got && std::chrono::steady_clock::now() - killed < std::chrono::seconds(2)) {
    got = c.lockRecord();
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(got) << "the killed clerk's lock is still held";
  c.unlockRecord();
}

// Held elsewhere through every attempt: no number and the counter unchanged; a value out of the
// accepted range: refused, unchanged and free; else the number, once. The same on both stores,
// whichever way the store makes the step.
TEST_P(ClerksTest, CounterOutcomesAreTheSameOnBothStores) {
  Store& store = ts_->store();
  const double start = counterValue(store);
  Session other(store), me(store);
  {
    TCursor holder(other, "OrdNO");
    ASSERT_TRUE(holder.lockRecord());
    const schema::Allocation a =
        schema::allocateNumber(me, "OrdNO", schema::CounterPolicy{5, std::chrono::milliseconds(0)});
    EXPECT_EQ(a.outcome, schema::Allocation::Outcome::Locked);
    EXPECT_EQ(a.attempts, 5);
    EXPECT_EQ(counterValue(store), start);
  }
  const schema::Allocation a = schema::allocateNumber(me, "OrdNO", schema::kOrderNumberPolicy);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.number, static_cast<long>(start));
  EXPECT_EQ(counterValue(store), start + 1);
  EXPECT_TRUE(TCursor(other, "OrdNO").lockRecord()) << "the step let its lock go";

  {
    TCursor c(other, "CustNo");
    c.edit();
    c.setField(1, Value(100000));
    c.unlockRecord();
  }
  const schema::Allocation r =
      schema::allocateNumber(me, "CustNo", schema::kCustomerNumberPolicy, schema::Accepted{0, 99999});
  EXPECT_EQ(r.outcome, schema::Allocation::Outcome::Refused);
  EXPECT_EQ(r.number, 100000);
  TCursor check(other, "CustNo");
  EXPECT_EQ(check.field(1).asNumber(), 100000) << "a refused value is not advanced";
  EXPECT_TRUE(check.lockRecord()) << "and the counter is free";
}

// A clerk stopped in its counter step (a machine frozen, a process stopped) or cut off there (its
// link gone, nothing arriving either way) must not keep the others from numbers, for orders
// (Take Order) or customers (New): on the server the step is one statement, so nothing is held
// when the clerk stops. The embedded store keeps its short record lock instead (one machine: no
// network in between), so this is a server test.
TEST_P(ClerksTest, AClerkStoppedOrCutOffInTheCounterStepHoldsUpNoOtherClerk) {
  if (GetParam() != Kind::Postgres) GTEST_SKIP() << "the embedded store holds the counter by its record lock";
  const struct {
    const char* counter;
    const schema::CounterPolicy& policy;
  } counters[] = {{"OrdNO", schema::kOrderNumberPolicy}, {"CustNo", schema::kCustomerNumberPolicy}};
  for (const auto& k : counters)
    for (const bool cut : {false, true}) {
      SCOPED_TRACE(std::string(k.counter) + (cut ? ", cut off" : ", stopped"));
      const double start = counterValueOf(ts_->store(), k.counter);
      oe::testing::CutLink link(ts_->config().server);
      ASSERT_TRUE(link.ok()) << link.whyNot();
      StoreConfig through = ts_->config();
      if (cut) through.server = link.conninfo();
      Probe p = startProbe(through, {"allocate", "1", k.counter}, std::string("held-") + k.counter,
                           {"ORDERENTRY_FAULT_AT=counter:stop"});
      ASSERT_GT(p.pid, 0);
      int status = 0;
      ASSERT_EQ(::waitpid(p.pid, &status, WUNTRACED), p.pid);
      ASSERT_TRUE(WIFSTOPPED(status)) << "the probe did not stop at the counter: " << slurp(p.err);
      if (cut) {
        link.cut();
        ::kill(p.pid, SIGCONT);  // on, into a link that answers no more
      }
      Session me(ts_->store());
      std::set<long> mine;
      for (int i = 0; i < 3; ++i) {
        const schema::Allocation a = schema::allocateNumber(me, k.counter, k.policy);
        EXPECT_TRUE(a.ok()) << "allocation " << i << " gave up while the other clerk was held";
        if (a.ok()) mine.insert(a.number);
      }
      EXPECT_EQ(mine.size(), 3u);
      if (cut) {
        ::kill(p.pid, SIGKILL);  // however far it got, its number was taken before the cut
        ::waitpid(p.pid, &status, 0);
        EXPECT_EQ(link.connectionsCut(), 1);
        EXPECT_EQ(mine.count(static_cast<long>(start)), 0u) << "the cut-off clerk's number was handed out again";
      } else {
        ::kill(p.pid, SIGCONT);
        ASSERT_EQ(::waitpid(p.pid, &status, 0), p.pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(p.err);
        long theirs = 0;
        ASSERT_EQ(std::sscanf(slurp(p.out).c_str(), "n %ld", &theirs), 1) << slurp(p.out);
        EXPECT_EQ(mine.count(theirs), 0u) << theirs << " was handed out twice";
      }
      EXPECT_EQ(counterValueOf(ts_->store(), k.counter), start + 4);
    }
}

// A server that drops a clerk's new connection before it answers the session's settings (it is
// restarting, or failing over) is a server away, as one that cannot be reached, which a clerk waits
// for; not a server that refused the settings, which ends the clerk.
TEST_P(ClerksTest, AConnectionDroppedWhileItIsSetUpIsAServerAway) {
  if (GetParam() != Kind::Postgres) GTEST_SKIP() << "a server's connection";
  Probe p = startProbe(ts_->config(), {"allocate", "1"}, "dropped", {"ORDERENTRY_FAULT_AT=pg-connected:stop"});
  ASSERT_GT(p.pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(p.pid, &status, WUNTRACED), p.pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the probe did not stop after connecting: " << slurp(p.err);
  // The probe's session is the one of this database that has not sent a statement yet.
  PGconn* admin = PQconnectdb(ts_->config().server.c_str());
  ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
  PGresult* r = PQexec(admin,
                       "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE datname = "
                       "current_database() AND pid <> pg_backend_pid() AND backend_type = 'client backend' AND "
                       "query = ''");
  const bool ended =
      PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && std::string(PQgetvalue(r, 0, 0)) == "t";
  const std::string why = PQerrorMessage(admin);
  PQclear(r);
  PQfinish(admin);
  ::kill(p.pid, SIGCONT);
  ASSERT_EQ(::waitpid(p.pid, &status, 0), p.pid);
  ASSERT_TRUE(ended) << "the probe's session was not found: " << why;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const std::string err = slurp(p.err);
  EXPECT_NE(err.find("cannot be reached"), std::string::npos) << err;
  EXPECT_EQ(err.find("refused the session settings"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Stores, ClerksTest, ::testing::ValuesIn(storeKinds()), kindName);

// Every record of every table as text, in key order.
std::vector<std::string> contents(Store& store) {
  std::vector<std::string> all;
  Session s(store);
  for (const TableDef& t : store.catalog().tables()) {
    TCursor c(s, t.name);
    c.scan([&](TCursor& r) {
      std::string line = t.name;
      for (std::size_t i = 0; i < t.fields.size(); ++i) {
        line += '|';
        line += r.field(static_cast<int>(i) + 1).asString();
      }
      all.push_back(line);
      return true;
    });
  }
  return all;
}

TEST(SampleStores, BothStoresHoldTheSameSampleRecordForRecord) {
  TestStore embedded(Kind::Sqlite, schema::catalog()), server(Kind::Postgres, schema::catalog());
  if (!server.ok()) GTEST_SKIP() << server.whyNot();
  ASSERT_TRUE(embedded.ok());
  schema::fillSample(embedded.store(), schema::SampleSize{});
  schema::fillSample(server.store(), schema::SampleSize{});
  const auto a = contents(embedded.store()), b = contents(server.store());
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "record " << i;
}

}  // namespace
}  // namespace oe::engine::testing
