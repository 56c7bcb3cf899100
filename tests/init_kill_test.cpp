// orderentry-admin init cut off at a step the test arms (ORDERENTRY_FAULT_AT, the process ends there
// as a kill would): the store is whole or as it was before, never half made. A store without its
// completion mark is refused by every executable with the repair.

#include <fcntl.h>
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

// Runs `exe` with the store settings of `config`; with faultAt, armed to end at that step.
Ran run(const char* exe, std::vector<std::string> args, const engine::StoreConfig& config,
        const char* faultAt = nullptr) {
  args.insert(args.end(), {"--data", config.dataDir.string()});
  if (!config.server.empty()) args.insert(args.end(), {"--server", config.server});
  int out[2];
  if (::pipe(out) != 0) return Ran{-1, "pipe failed"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    if (faultAt) ::setenv("ORDERENTRY_FAULT_AT", faultAt, 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<char*> argv{const_cast<char*>(exe)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

Ran admin(std::vector<std::string> args, const engine::StoreConfig& config, const char* faultAt = nullptr) {
  return run(OE_ADMIN, std::move(args), config, faultAt);
}

// The hidden files an init works on (its store build, its zip-code copies) found in `dir`.
std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (const std::string name = e.path().filename().string(); name[0] == '.' && name.find(".init-") != std::string::npos)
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
    EXPECT_NE(r.output.find("so init puts the shipped ones in their place."), std::string::npos) << c.what << ": " << r.output;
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
  std::vector<Case> cases = {{OE_ADMIN, {"check"}},
                             {OE_ADMIN, {"init", "--if-missing"}},
                             {OE_ADMIN, {"init"}},
                             {OE_CLERK, {"--orders", "1"}}};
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
