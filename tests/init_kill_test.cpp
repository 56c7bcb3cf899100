// orderentry-admin init cut off at a step the test arms (ORDERENTRY_FAULT_AT, the process ends there
// as a kill would): the store is whole or as it was before, never half made. A store without its
// completion mark is refused by every executable with the repair.

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/fault_point.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "schema/tables.h"
#include "store_fixture.h"

namespace oe {
namespace {

namespace fs = std::filesystem;
using engine::testing::Kind;

struct Ran {
  int code;
  std::string output;  // standard output and error
};

// A process started on the store, its standard output and error going to a file.
struct Started {
  pid_t pid;
  fs::path log;
};

// Starts `exe` with the store settings of `config`; with faultAt, armed at that step (NAME to end
// there, NAME:stop to stop there).
Started start(const char* exe, std::vector<std::string> args, const engine::StoreConfig& config,
              const char* faultAt = nullptr) {
  static int started = 0;
  args.insert(args.end(), {"--data", config.dataDir.string()});
  if (!config.server.empty()) args.insert(args.end(), {"--server", config.server});
  const fs::path log = fs::temp_directory_path() /
                       ("oe-init-kill-" + std::to_string(::getpid()) + "-" + std::to_string(started++) + ".log");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    if (faultAt) ::setenv("ORDERENTRY_FAULT_AT", faultAt, 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<char*> argv{const_cast<char*>(exe)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe, argv.data());
    ::_exit(127);
  }
  return {pid, log};
}

// Waits for the process to end: its exit code (128 + the signal that ended it) and output.
Ran finish(const Started& p) {
  int status = 0;
  ::waitpid(p.pid, &status, 0);
  std::ifstream in(p.log);
  std::string text(std::istreambuf_iterator<char>(in), {});
  fs::remove(p.log);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

// Waits until the process has stopped itself (at a fault point armed with :stop).
bool stopped(const Started& p) {
  int status = 0;
  return ::waitpid(p.pid, &status, WUNTRACED) == p.pid && WIFSTOPPED(status);
}

Ran run(const char* exe, std::vector<std::string> args, const engine::StoreConfig& config,
        const char* faultAt = nullptr) {
  return finish(start(exe, std::move(args), config, faultAt));
}

Ran admin(std::vector<std::string> args, const engine::StoreConfig& config, const char* faultAt = nullptr) {
  return run(OE_ADMIN, std::move(args), config, faultAt);
}

// The hidden files an init works on (its store build, its zip-code copies) found in `dir`.
std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (const std::string name = e.path().filename().string();
        name[0] == '.' && name.find(".init-") != std::string::npos)
      found.push_back(name);
  return found;
}
bool leftBuilds(const fs::path& dir) { return !leftovers(dir).empty(); }

std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class InitKill : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    ts_ = std::make_unique<engine::testing::TestStore>(GetParam(), schema::catalog());
    if (!ts_->ok()) GTEST_SKIP() << ts_->whyNot();
  }
  const engine::StoreConfig& config() const { return ts_->config(); }
  std::unique_ptr<engine::testing::TestStore> ts_;
};

TEST_P(InitKill, AnInitCutOffLeavesTheStoreAsItWas) {
  const bool embedded = GetParam() == Kind::Sqlite;
  if (embedded) {
    // A fresh data folder: an init cut off before its commit leaves no store at all.
    for (const char* s : {"", "-wal", "-shm", ".locks"}) fs::remove(config().databaseFile().string() + s);
    Ran r = admin({"init"}, config(), "init-before-commit");
    ASSERT_EQ(r.code, engine::kFaultExitCode) << r.output;
    EXPECT_FALSE(fs::exists(config().databaseFile()));
    r = admin({"check"}, config());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("There is no store"), std::string::npos) << r.output;
    r = admin({"init", "--if-missing"}, config());
    ASSERT_EQ(r.code, 0) << r.output;
  } else {
    ASSERT_EQ(admin({"init", "--force"}, config()).code, 0);
  }
  ASSERT_NE(admin({"check"}, config()).output.find("CUSTOMER  150 records"), std::string::npos);

  // Replacing the store, cut off: the old one stays whole.
  std::vector<const char*> steps = {"init-before-commit"};
  if (embedded) steps.push_back("init-before-rename");
  for (const char* step : steps) {
    Ran r = admin({"init", "--force", "--empty"}, config(), step);
    ASSERT_EQ(r.code, engine::kFaultExitCode) << step << ": " << r.output;
    r = admin({"check"}, config());
    EXPECT_EQ(r.code, 0) << step << ": " << r.output;
    EXPECT_NE(r.output.find("CUSTOMER  150 records"), std::string::npos) << step << ": " << r.output;
  }
  Ran r = admin({"init", "--force", "--empty"}, config());
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_NE(admin({"check"}, config()).output.find("CUSTOMER  0 records"), std::string::npos);
  if (embedded) {
    EXPECT_FALSE(leftBuilds(config().dataDir)) << "the builds of the cut-off runs are gone";
  }
}

// The zip-code files as a killed init of an earlier version could leave them (copied in place, cut
// off), and the hidden copies of one killed now: the next init puts the shipped pair in place.
TEST(InitKillZipcodes, TheNextInitReplacesZipFilesThatFailTheCheckAndRemovesLeftovers) {
  engine::testing::TestStore ts(Kind::Sqlite, schema::catalog());
  ASSERT_TRUE(ts.ok());
  const auto& config = ts.config();
  const fs::path dir = config.dataDir, shipped = OE_SHIPPED_DATA;
  const std::string dbf = readBytes(shipped / "Zipcodes.dbf"), mdx = readBytes(shipped / "Zipcodes.mdx");
  ASSERT_GT(dbf.size(), 100000u);

  // Cut off between writing the copies and renaming them: nothing in place yet, hidden copies left.
  Ran r = admin({"init", "--force"}, config, "init-zipcodes-before-rename");
  ASSERT_EQ(r.code, engine::kFaultExitCode) << r.output;
  EXPECT_FALSE(fs::exists(dir / "Zipcodes.dbf"));
  EXPECT_EQ(leftovers(dir).size(), 2u) << ::testing::PrintToString(leftovers(dir));

  const struct {
    const char* what;
    std::string dbf, mdx;  // the files planted; "" for none
  } cases[] = {
      {"the table cut off", dbf.substr(0, dbf.size() / 2), mdx},
      {"the index cut off", dbf, mdx.substr(0, 4096)},
      {"the table cut off in its last record", dbf.substr(0, dbf.size() - 5), mdx},
      {"the index missing", dbf, ""},
  };
  for (const auto& c : cases) {
    for (const auto& [name, bytes] : {std::pair{"Zipcodes.dbf", c.dbf}, std::pair{"Zipcodes.mdx", c.mdx}}) {
      fs::remove(dir / name);
      if (!bytes.empty()) std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    r = admin({"init", "--force"}, config);
    ASSERT_EQ(r.code, 0) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find("do not pass the check"), std::string::npos) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find("so init puts the shipped ones in their place."), std::string::npos)
        << c.what << ": " << r.output;
    EXPECT_TRUE(readBytes(dir / "Zipcodes.dbf") == dbf && readBytes(dir / "Zipcodes.mdx") == mdx) << c.what;
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{}) << c.what;
    r = admin({"check"}, config);
    EXPECT_EQ(r.code, 0) << c.what << ": " << r.output;
  }
  // A sound pair is kept as it is, without a word.
  r = admin({"init", "--force"}, config);
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output.find("zip-code"), std::string::npos) << r.output;

  // A store build of a killed init is removed by the next init, also one that refuses to replace.
  r = admin({"init", "--force"}, config, "init-before-rename");
  ASSERT_EQ(r.code, engine::kFaultExitCode) << r.output;
  ASSERT_TRUE(leftBuilds(dir));
  r = admin({"init"}, config);
  EXPECT_EQ(r.code, 1) << "a store is there: " << r.output;
  EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

// init --force replaces the store only when no clerk has it open (a clerk here: a session of this
// process, or an orderentry-clerk stopped in the middle of an order); a killed clerk does not count.
TEST_P(InitKill, InitForceRefusesWhileClerksHaveTheStoreOpen) {
  ASSERT_EQ(admin({"init", "--force"}, config()).code, 0);
  const bool embedded = GetParam() == Kind::Sqlite;
  const std::string two = embedded ? "2 clerks have the store in " + config().dataDir.string() + " open"
                                   : "2 clerks are connected to the server store",
                    one = embedded ? "1 clerk has the store in " + config().dataDir.string() + " open"
                                   : "1 clerk is connected to the server store";
  auto customers = [&] { return admin({"check"}, config()).output.find("CUSTOMER  150 records") != std::string::npos; };
  {
    auto clerk = [&] {
      auto s = std::make_unique<engine::Session>(ts_->store());
      EXPECT_EQ(engine::TCursor(*s, "Customer").nRecords(), 150);  // connected
      return s;
    };
    auto first = clerk(), second = clerk();
    Ran r = admin({"init", "--force", "--empty"}, config());
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find(two), std::string::npos) << r.output;
    second.reset();
    r = admin({"init", "--force", "--empty"}, config());
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find(one), std::string::npos) << r.output;
    EXPECT_TRUE(customers()) << "nothing was replaced";
  }
  const Started clerk = start(OE_CLERK, {"--orders", "5"}, config(), "counter:stop");
  ASSERT_TRUE(stopped(clerk)) << finish(clerk).output;
  Ran r = admin({"init", "--force", "--empty"}, config());
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_NE(r.output.find(one), std::string::npos) << r.output;
  EXPECT_TRUE(customers());
  ::kill(clerk.pid, SIGKILL);
  EXPECT_EQ(finish(clerk).code, 128 + SIGKILL);
  // A server notices a killed client's connection gone on its own time; the kernel at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    r = admin({"init", "--force", "--empty"}, config());
    if (r.code == 0 || embedded) break;
    ::usleep(100 * 1000);
  }
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_NE(admin({"check"}, config()).output.find("CUSTOMER  0 records"), std::string::npos);

  if (!embedded) return;
  // While init replaces the embedded store, a clerk that starts is refused and told why.
  const Started init = start(OE_ADMIN, {"init", "--force"}, config(), "init-before-rename:stop");
  ASSERT_TRUE(stopped(init)) << finish(init).output;
  r = run(OE_CLERK, {"--orders", "1"}, config());
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.output.find("The store in " + config().dataDir.string() +
                          " is being replaced (orderentry-admin init --force); start again when that is done."),
            std::string::npos)
      << r.output;
  ::kill(init.pid, SIGCONT);
  r = finish(init);
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(run(OE_CLERK, {"--orders", "1"}, config()).code, 0) << "the new store works";
}

INSTANTIATE_TEST_SUITE_P(Stores, InitKill, ::testing::ValuesIn(engine::testing::storeKinds()),
                         engine::testing::kindName);

// Takes the completion mark away, as from a store set up before there was one; with emptied, every
// table's rows too, as such a set-up cut off between creating the tables and filling them left it.
void asSetUpBeforeTheMark(const engine::StoreConfig& config, bool emptied) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(config.databaseFile().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE oe_store_complete", nullptr, nullptr, nullptr), SQLITE_OK);
  if (emptied) {
    for (const auto& t : schema::catalog().tables())
      ASSERT_EQ(sqlite3_exec(db, ("DELETE FROM \"" + t.name + "\"").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  sqlite3_close(db);
}

// A store set up whole before the completion mark existed keeps working: the shop's data is not
// declared incomplete.
TEST(IncompleteStore, AStoreSetUpBeforeTheMarkKeepsWorking) {
  engine::testing::TestStore ts(Kind::Sqlite, schema::catalog());
  ASSERT_TRUE(ts.ok());
  const auto& config = ts.config();
  for (const char* how : {"--sample", "--empty"}) {
    ASSERT_EQ(admin({"init", "--force", how}, config).code, 0) << how;
    asSetUpBeforeTheMark(config, false);
    const Ran check = run(OE_ADMIN, {"check"}, config);
    EXPECT_EQ(check.output.find("incomplete"), std::string::npos) << how << ": " << check.output;
    if (std::string(how) == "--sample") {  // an empty store has no regions, which check reports
      EXPECT_EQ(check.code, 0) << check.output;
      EXPECT_EQ(run(OE_CLERK, {"--orders", "1"}, config).code, 0);
    }
  }
}

// A store whose set-up never finished, as a set-up of an earlier version cut off left it.
TEST(IncompleteStore, IsRefusedByEveryExecutableUntilInitForce) {
  engine::testing::TestStore ts(Kind::Sqlite, schema::catalog());
  ASSERT_TRUE(ts.ok());
  const auto& config = ts.config();
  ASSERT_EQ(admin({"init", "--force"}, config).code, 0);
  asSetUpBeforeTheMark(config, true);

  const std::string refusal =
      "the store in " + config.dataDir.string() + " is incomplete; run orderentry-admin init --force";
  struct Case {
    const char* exe;
    std::vector<std::string> args;
  };
  std::vector<Case> cases = {
      {OE_ADMIN, {"check"}}, {OE_ADMIN, {"init", "--if-missing"}}, {OE_ADMIN, {"init"}}, {OE_CLERK, {"--orders", "1"}}};
#ifdef OE_ORDERENTRY
  cases.push_back({OE_ORDERENTRY, {"--startup-probe"}});
#endif
  for (const Case& c : cases) {
    const Ran r = run(c.exe, c.args, config);
    EXPECT_NE(r.code, 0) << c.exe << " " << c.args[0];
    EXPECT_NE(r.output.find(refusal), std::string::npos) << c.exe << " " << c.args[0] << ": " << r.output;
  }
  ASSERT_EQ(admin({"init", "--force"}, config).code, 0);
  EXPECT_EQ(admin({"check"}, config).code, 0);
}

}  // namespace
}  // namespace oe
