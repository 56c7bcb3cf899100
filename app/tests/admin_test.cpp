// orderentry-admin's init and check on a real store in a temporary folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "admin_commands.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "schema/tables.h"

namespace oe::admin {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code;
  std::string out, err;
};

class AdminTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.dataDir = fs::temp_directory_path() / ("oe-admin-" + std::to_string(::getpid()));
    fs::remove_all(config_.dataDir);
  }
  void TearDown() override { fs::remove_all(config_.dataDir); }
  template <class F>
  Outcome run(F&& f) {
    std::ostringstream out, err;
    const int code = f(out, err);
    return {code, out.str(), err.str()};
  }
  Outcome doInit(std::vector<std::string> args) {
    return run([&](std::ostream& o, std::ostream& e) { return admin::init(config_, args, o, e); });
  }
  Outcome doCheck() {
    return run([&](std::ostream& o, std::ostream& e) { return admin::check(config_, {}, o, e); });
  }
  engine::StoreConfig config_;
};

TEST_F(AdminTest, InitCreatesTheSampleStoreOnceAndCheckFindsItSound) {
  EXPECT_EQ(doCheck().code, 1) << "no store yet";
  Outcome r = doInit({});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(config_.dataDir / "Zipcodes.mdx")) << "the shipped zip-code files are put in the data folder";
  r = doCheck();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("CUSTOMER  150 records"), std::string::npos) << r.out;

  r = doInit({"--empty"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
  EXPECT_NE(doCheck().out.find("CUSTOMER  150 records"), std::string::npos) << "nothing was replaced";
  EXPECT_EQ(doInit({"--if-missing"}).code, 0);
  EXPECT_EQ(doInit({"--empty", "--force"}).code, 0);
  EXPECT_NE(doCheck().out.find("CUSTOMER  0 records"), std::string::npos);
}

TEST_F(AdminTest, CheckReportsACounterBehindTheNumbersInUse) {
  ASSERT_EQ(doInit({}).code, 0);
  {
    engine::Store st(config_, schema::catalog());
    engine::Session s(st);
    engine::TCursor c(s, "OrdNO");
    c.edit();
    c.setField(1, engine::Value(1003));
    ASSERT_TRUE(c.unlockRecord());
  }
  const Outcome r = doCheck();
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("OrdNO holds 1003 but order 1005 exists already"), std::string::npos) << r.err;
}

TEST_F(AdminTest, InitRefusesABadScale) {
  const Outcome r = run([&](std::ostream& o, std::ostream& e) {
    try {
      return admin::init(config_, {"--scale", "customers=lots"}, o, e);
    } catch (const std::exception& x) {
      e << x.what();
      return 1;
    }
  });
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("customers=lots"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(config_.databaseFile()));
}

}  // namespace
}  // namespace oe::admin
