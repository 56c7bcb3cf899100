// The zip-code table through TCursor: the DBF table read-only, its MDX index by switchIndex, exact
// lookups by qlocate; damaged or missing files give false or a clear failure, never a crash.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/error.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "engine/xbase/writer.h"
#include "store_fixture.h"

namespace oe::engine::testing {
namespace {

namespace fs = std::filesystem;

// The store serves here for its data folder, where the DBF and MDX files are written anew for each
// test; a test may therefore cut or spoil them without harm to the next.
class DbfCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ts_ = std::make_unique<TestStore>(Kind::Sqlite);
    dir_ = ts_->config().dataDir;
    std::vector<xbase::FieldDescriptor> fields = {{"ZIP", 'C', 9}, {"CITY", 'C', 20}, {"STATE", 'C', 2}};
    // Five rows are written and four count. The ZIP values differ in length, five characters and
    // six, which lets the lookups below tell an exact match from a match of the beginning.
    std::vector<xbase::DbfRow> rows = {{{"10001", "New York", "NY"}},
                                       {{"60601", "Chicago", "IL"}},
                                       {{"02108", "Boston", "MA"}, true},  // deleted
                                       {{"123456", "Long Zip", "ZZ"}},
                                       {{"99501", "Anchorage", "AK"}}};
    xbase::writeNewFile(dir_ / "Zipcodes.dbf", xbase::buildDbf(fields, rows));
    // The index is built from the table as read back from disk, so the DBF must be written first.
    const auto table = xbase::Table::open(dir_ / "Zipcodes.dbf");
    xbase::writeNewFile(dir_ / "Zipcodes.mdx", xbase::buildMdx(table, {{"ZIP", "ZIP"}}));
  }
  Session& session() {
    // Made at first use and then kept, so the cursors of one test share a session.
    if (!session_) session_ = std::make_unique<Session>(ts_->store());
    return *session_;
  }
  // Declared before session_ because members are destroyed in reverse order: the session goes
  // first, while its store still exists.
  std::unique_ptr<TestStore> ts_;
  std::unique_ptr<Session> session_;
  fs::path dir_;
};

TEST_F(DbfCursorTest, LooksUpZipCodesAsTypedThroughTheIndex) {
  TCursor c(session(), "Zipcodes.dbf");
  EXPECT_EQ(c.nRecords(), 4) << "the deleted record does not count";
  ASSERT_TRUE(c.switchIndex("Zipcodes.mdx", "ZIP"));
  struct Case {
    const char* zip;
    const char* city;  // nullptr: not found
  };
  // Lookups compare the whole key: "1000" is the beginning of 10001 and "100011" runs past it, and
  // neither finds New York. The deleted 02108 is not found through the index either.
  const Case cases[] = {{"10001", "New York"},
                        {"60601", "Chicago"},
                        {"02108", nullptr} /* deleted */,
                        {"1000", nullptr},
                        {"100011", nullptr},
                        {"123456", "Long Zip"},
                        {"10001 ", "New York"} /* blank padding is the key's own */,
                        {"' OR 1=1", nullptr}};
  for (const auto& k : cases) {
    const bool found = c.qlocate(Value(k.zip));
    EXPECT_EQ(found, k.city != nullptr) << k.zip;
    // The city is compared after a hit alone, since k.city is null for the zips that must not be
    // found.
    if (found) {
      EXPECT_EQ(c.field("City").asString(), k.city) << k.zip;
    }
  }
  ASSERT_TRUE(c.qlocate(Value("99501")));
  EXPECT_EQ(c.field("state").asString(), "AK") << "field names without regard to case";
}

TEST_F(DbfCursorTest, SwitchIndexIsFalseForMissingDamagedOrUnknown) {
  // The file was written as Zipcodes.dbf, so this also shows that the name is matched without
  // regard to case.
  TCursor c(session(), "zipcodes.DBF");
  EXPECT_FALSE(c.switchIndex("Zipcodes.mdx", "CITY")) << "unknown tag";
  EXPECT_FALSE(c.switchIndex("Nope.mdx", "ZIP")) << "missing file";
  EXPECT_FALSE(c.switchIndex("../Zipcodes.mdx", "ZIP")) << "a path is not a file name";
  // The three failed switches left no index in force, and qlocate then throws; a false here would
  // read as "no such zip".
  EXPECT_THROW(c.qlocate(Value("10001")), Error) << "no index active";
  {
    // The block closes the stream, so all 700 bytes are on disk before switchIndex reads them.
    std::ofstream f(dir_ / "Broken.mdx", std::ios::binary);
    f << std::string(700, '\x7f');
  }
  EXPECT_FALSE(c.switchIndex("Broken.mdx", "ZIP")) << "garbled file";
  // Cut last, because the unknown-tag check above needs the whole index to prove that the tag is
  // what fails.
  fs::resize_file(dir_ / "Zipcodes.mdx", 600);
  EXPECT_FALSE(c.switchIndex("Zipcodes.mdx", "ZIP")) << "truncated file";
}

TEST_F(DbfCursorTest, IsReadOnlyAndUnknownOrDamagedTablesFailClearly) {
  TCursor c(session(), "Zipcodes.dbf");
  // edit() is accepted on a read-only table; the refusal comes with the first setField.
  // lockRecord, below, answers false and doesn't throw.
  c.edit();
  try {
    c.setField("City", Value("Gotham"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::ReadOnly);
  }
  EXPECT_FALSE(c.lockRecord());
  try {
    TCursor missing(session(), "Cities.dbf");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::UnknownTable);
  }
  // Five records of 32 bytes each, a deletion flag and 9 + 20 + 2 characters, need 160 bytes
  // besides the header, so 100 bytes can't hold them. The cursor opened next must notice this
  // although the session has already opened the whole file.
  fs::resize_file(dir_ / "Zipcodes.dbf", 100);
  try {
    TCursor damaged(session(), "Zipcodes.dbf");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::Corrupt);
    EXPECT_NE(std::string(e.what()).find("Zipcodes.dbf"), std::string::npos) << e.what();
  }
}

// Runs on the data folder of the source tree instead of a made-up table. The catalog is empty: a
// DBF table is opened by its file name and needs no entry there.
TEST(ShippedZipcodes, NewYorkThroughTheCursor) {
  StoreConfig c;
  c.dataDir = fs::path(OE_SOURCE_DIR) / "data";
  Catalog none;
  Store st(c, none);
  Session s(st);
  TCursor z(s, "Zipcodes.dbf");
  ASSERT_TRUE(z.switchIndex("Zipcodes.mdx", "ZIP"));
  ASSERT_TRUE(z.qlocate(Value("10001")));
  EXPECT_EQ(z.field("City").asString() + ", " + z.field("State").asString(), "New York, NY");
  // A lower bound and not the exact count, so the shipped table may gain or lose some records
  // without breaking the test.
  EXPECT_GT(z.nRecords(), 40000);
}

}  // namespace
}  // namespace oe::engine::testing
