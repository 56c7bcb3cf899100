// orderentry-admin's init and check on a real store in a temporary folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "admin_commands.h"
#include "admin_xbase.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "engine/xbase/dbf.h"
#include "schema/tables.h"
#include "shop.h"

namespace oe::admin {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps every byte as stored, which the offset arithmetic on the .dbf file depends on.
// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Outcome {
  int code;
  std::string out, err;
};

// Gives each test a store folder of its own process, named by the process id. SetUp only clears
// the folder and does not make it, so init has to cope with a folder that is absent.
class AdminTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.dataDir = fs::temp_directory_path() / ("oe-admin-" + std::to_string(::getpid()));
    fs::remove_all(config_.dataDir);
  }
  void TearDown() override { fs::remove_all(config_.dataDir); }
  // Runs one command with its two streams captured apart, so that a test can tell a report in out
  // from a complaint in err. An exception from f passes through; a test that expects one catches
  // it inside its own lambda.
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

  // The order of these calls matters: a plain init over the store must fail and keep the 150
  // customers, --if-missing must accept the store as it stands, and only --force with --empty may
  // bring the count to 0.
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
    // The block closes the cursor, the session and the store before check opens the same store
    // again.
    engine::Store st(config_, schema::catalog());
    engine::Session s(st);
    engine::TCursor c(s, "OrdNO");
    c.edit();
    // 1003 lies below order 1005, which the sample holds, so check must name both numbers.
    c.setField(1, engine::Value(1003));
    ASSERT_TRUE(c.unlockRecord());
  }
  const Outcome r = doCheck();
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("OrdNO holds 1003, order 1005 exists"), std::string::npos) << r.err;
}

// Zipcodes.dbf and Zipcodes.mdx out of step: lookups refuse with the repair, check finds it, and
// reindex-zipcodes mends it.
TEST_F(AdminTest, ZipIndexOutOfStepWithItsTableIsFoundAndRebuilt) {
  ASSERT_EQ(doInit({}).code, 0);
  const fs::path dbf = config_.dataDir / "Zipcodes.dbf";
  auto lookup = [&](const std::string& zip) {
    return run([&](std::ostream& o, std::ostream& e) { return admin::lookupZip(config_, {zip}, o, e); });
  };
  auto reindex = [&] {
    return run([&](std::ostream& o, std::ostream& e) { return admin::reindexZipcodes({}, config_.dataDir, o, e); });
  };
  ASSERT_EQ(lookup("10001").out, "New York, NY\n");

  // The same records in reverse order put in place under the old index.
  std::vector<uint8_t> bytes = readFile(dbf);
  // Parsed only for the layout. The reversed copy keeps the same header, so these three numbers
  // serve for it as well, down to the damaged byte further on.
  const xbase::Table sound = xbase::Table::fromBytes("Zipcodes.dbf", bytes);
  const size_t header = sound.headerLength(), length = sound.recordLength(), n = sound.recordCount();
  std::vector<uint8_t> reversed(bytes);
  // Record r moves to slot n - 1 - r: of 42555 records, slot 0 goes to 42554 and slot 21277 stays
  // where it is. The header and whatever follows the last record are already in the copy.
  for (size_t r = 0; r < n; ++r)
    std::copy_n(bytes.begin() + long(header + r * length), length,
                reversed.begin() + long(header + (n - 1 - r) * length));
  writeFile(dbf, reversed);

  // Record count and file size are unchanged, so the mismatch can only show by comparing what a
  // record holds with the key that led to it.
  Outcome r = lookup("10001");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "") << "no city is answered";
  EXPECT_NE(r.err.find("Zipcodes.mdx: does not match " + dbf.string() + ": tag ZIP leads to record"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Rebuild the index with: orderentry-admin reindex-zipcodes"), std::string::npos) << r.err;
  r = doCheck();
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Zipcodes.mdx does not match " + dbf.string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("orderentry-admin reindex-zipcodes"), std::string::npos) << r.err;

  r = reindex();
  // Fatal on failure, because the remaining lookups need an index that fits the reversed table.
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("from the 42555 records of"), std::string::npos) << r.out;
  EXPECT_EQ(lookup("10001").out, "New York, NY\n");
  EXPECT_EQ(doCheck().code, 0) << doCheck().err;
  EXPECT_EQ(readFile(dbf), reversed) << "the table stays as it is";

  // A record damaged under the sound index: a control byte in its city.
  const xbase::Table now = xbase::Table::fromBytes("Zipcodes.dbf", reversed);
  const size_t city = *now.fieldIndex("CITY");
  // Record numbers start at 1, which leaves 0 free to mean not found; the loop stops at the first
  // match.
  uint32_t recno = 0;
  for (uint32_t i = 1; i <= now.recordCount() && recno == 0; ++i)
    if (now.text(i, *now.fieldIndex("ZIP")) == "10001") recno = i;
  ASSERT_NE(recno, 0u);
  // recno - 1 turns the record number into a slot counted from 0. Adding 2 to the field's offset
  // hits the third byte of the city, which the message calls position 3. The ZIP field is
  // untouched, so the index still leads to this record and the text itself has to be refused.
  reversed[header + (recno - 1) * length + now.fields()[city].offset + 2] = 0x07;
  writeFile(dbf, reversed);
  r = lookup("10001");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("record " + std::to_string(recno) + ", field CITY: byte 0x07 at position 3"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("orderentry-admin import-zipcodes"), std::string::npos) << r.err;
  r = doCheck();
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("1 records of " + dbf.string() + " hold bytes that are no text"), std::string::npos) << r.err;
  EXPECT_EQ(lookup("00501").out, "Holtsville, NY\n") << "sound records still answer";
}

TEST_F(AdminTest, CheckReportsMoneyNotInWholeCentsAndListsPendingOrdersWithTheirAge) {
  ASSERT_EQ(doInit({}).code, 0);
  Outcome r = doCheck();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("not processed"), std::string::npos) << "the sample orders are processed";
  {
    // A hand edit past the rules the tables keep on every write.
    engine::Store st(config_, oe::testing::unguardedCatalog());
    engine::Session s(st);
    engine::TCursor rep(s, "Salesrep");
    rep.edit();
    rep.setField("Commission", engine::Value(23.670049999999996));
    ASSERT_TRUE(rep.unlockRecord());
    engine::TCursor line(s, "PartsOrd");
    line.edit();
    line.insertRecord();
    line.setField("OrderNo", engine::Value(1100));
    line.setField("LineItem", engine::Value(1));
    ASSERT_TRUE(line.postRecord());
    engine::TCursor o(s, "Orders");
    o.edit();
    o.insertRecord();
    o.setField("OrderNo", engine::Value(1100));
    o.setField("CustID", engine::Value("SMI00001"));
    // Dates count in days, so subtracting 3 gives the age of 3 days expected in the listing.
    o.setField("OrdDate", engine::Value(engine::Date{engine::Date::today().days - 3}));
    ASSERT_TRUE(o.postRecord());
    // Moves the counter past order 1100. Left behind, it would be reported in err with that
    // order's number, and the last expectation of this test would fail.
    engine::TCursor n(s, "OrdNO");
    n.edit();
    n.setField(1, engine::Value(1101));
    ASSERT_TRUE(n.unlockRecord());
  }
  r = doCheck();
  // The commission alone accounts for this code; the pending order belongs in out.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(": a money amount is not in whole cents (Commission 23.670049999999996)"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("1 order is not processed yet:\n  order 1100 of customer SMI00001, 1 line, 3 days old"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.find("1100"), std::string::npos) << "a pending order is not a problem";
}

TEST_F(AdminTest, InitRefusesABadScale) {
  const Outcome r = run([&](std::ostream& o, std::ostream& e) {
    // A refusal may come as a return code or as an exception; the catch turns the second into the
    // first, with the text in err, so that the checks below fit both.
    try {
      return admin::init(config_, {"--scale", "customers=lots"}, o, e);
    } catch (const std::exception& x) {
      e << x.what();
      return 1;
    }
  });
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("customers=lots"), std::string::npos) << r.err;
  // The scale has to be refused before the database file is made, or a failed init would leave a
  // store behind.
  EXPECT_FALSE(fs::exists(config_.databaseFile()));
}

// A store made before a table was declared (DELIVERY, say) is given it by init --if-missing, as
// ./run does at every start; until then the commands do not take it for a store.
TEST_F(AdminTest, InitIfMissingGivesAnOlderStoreTheTablesItLacks) {
  // Copies each table definition except DELIVERY, which gives the catalog of a store that lacks
  // just that table.
  engine::Catalog older;
  for (const engine::TableDef& t : schema::catalog().tables())
    if (t.name != "DELIVERY") older.add(t);
  {
    fs::create_directories(config_.dataDir);
    engine::Store store(config_, older);
    store.createTables(false);
  }
  // This store stays open while init works from the same configuration, so the second hasTables()
  // must see tables that were added after its first answer.
  engine::Store store(config_, schema::catalog());
  EXPECT_FALSE(store.hasTables());
  const Outcome r = doInit({"--if-missing"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(store.hasTables());
}

}  // namespace
}  // namespace oe::admin
