// orderentry-admin import-zipcodes and inspect, on real files in a temporary data folder.

#include "admin_xbase.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "engine/xbase/dbf.h"
#include "engine/xbase/mdx.h"
#include "engine/xbase/writer.h"
#include "test_support.h"

namespace oe::admin {
namespace {

using xbase::DbfRow;
using xbase::FieldDescriptor;

std::vector<uint8_t> zipTable(const std::vector<FieldDescriptor>& fields, const std::vector<DbfRow>& rows) {
  return xbase::buildDbf(fields, rows);
}

// One deletion flag byte plus 5 + 20 + 2 + 7 makes the 35-byte records that the inspect test
// expects. Names are in mixed case, so lookups such as fieldIndex("CITY") also depend on case
// being ignored.
const std::vector<FieldDescriptor> kZipFields = {
    {"Zip_Code", 'C', 5, 0, false, 0}, {"City", 'C', 20, 0, false, 0}, {"State", 'C', 2, 0, false, 0},
    {"POP", 'N', 7, 0, false, 0}};
// Rows are out of key order, and records 2 (deleted) and 3 share 10001. Index order is therefore
// 4, 2, 3, 1, and a seek for 10001 has to pass over record 2.
const std::vector<DbfRow> kZipRows = {{{"94105", "San Francisco", "CA", "1000"}},
                                      {{"10001", "Old York", "NY", "1"}, true},
                                      {{"10001", "New York", "NY", "2"}},
                                      {{"00501", "Holtsville", "NY", "3"}}};

// Maps each file name to its bytes, so comparing two results shows an added, removed or changed
// file alike.
std::map<std::string, std::vector<uint8_t>> folderContents(const std::filesystem::path& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    files[e.path().filename().string()] = xbase::testing::readBytes(e.path());
  return files;
}

// What one command run left behind. The tests below expect code 0 for success, 1 for a refusal or
// a value not found, and 2 for wrong arguments.
struct Outcome {
  int code;
  std::string out, err;
};

Outcome import(const std::vector<std::string>& args, const std::filesystem::path& dataDir) {
  std::ostringstream out, err;
  int code = importZipcodes(args, dataDir, out, err);
  return {code, out.str(), err.str()};
}

Outcome inspect(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int code = inspectXbase(args, out, err);
  return {code, out.str(), err.str()};
}

// Imports into a separate folder, then reopens both results with the ordinary readers: flags, tag,
// seek and checkTag have to agree with each other.
TEST(ImportZipcodes, CopiesTheTableAndBuildsTheZipTag) {
  xbase::testing::TempDir dir;
  std::filesystem::create_directory(dir / "data");
  xbase::testing::writeBytes(dir / "mine.dbf", zipTable(kZipFields, kZipRows));
  Outcome r = import({(dir / "mine.dbf").string()}, dir / "data");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Imported 4 zip codes"), std::string::npos) << r.out;
  EXPECT_EQ(folderContents(dir / "data").size(), 2u) << "no temporary files left";

  xbase::Table table = xbase::Table::open(dir / "data" / "Zipcodes.dbf");
  EXPECT_TRUE(table.hasProductionIndex());
  EXPECT_TRUE(table.fields()[0].indexed);
  EXPECT_FALSE(table.fields()[1].indexed);
  xbase::Index index = xbase::Index::open(dir / "data" / "Zipcodes.mdx");
  ASSERT_TRUE(index.selectTag("ZIP"));
  EXPECT_EQ(index.selectedTag()->expression, "Zip_Code");
  auto hit = index.seek("10001", table);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(table.text(*hit, *table.fieldIndex("CITY")), "New York") << "the deleted record is skipped";
  EXPECT_TRUE(xbase::checkTag(index, *index.selectedTag(), &table).ok());
}

TEST(ImportZipcodes, FieldGivenByNameIsUsed) {
  xbase::testing::TempDir dir;
  std::vector<FieldDescriptor> fields = kZipFields;
  fields[0].name = "PLZ";
  xbase::testing::writeBytes(dir / "mine.dbf", zipTable(fields, kZipRows));
  Outcome r = import({(dir / "mine.dbf").string(), "--field", "plz"}, dir.path());
  ASSERT_EQ(r.code, 0) << r.err;
  xbase::Index index = xbase::Index::open(dir / "Zipcodes.mdx");
  ASSERT_TRUE(index.selectTag("ZIP"));
  // Equal keys stay in record order, so deleted record 2 comes before 3. The tag is still called
  // ZIP though the field is PLZ.
  EXPECT_EQ(index.recordsInOrder(), (std::vector<uint32_t>{4, 2, 3, 1}));
}

// The cases share one data folder, whose two files hold three bytes each, and every refusal has to
// leave it byte for byte as it was.
TEST(ImportZipcodes, UnusableFilesAreRefusedAndTheDataFolderIsUntouched) {
  xbase::testing::TempDir dir;
  const auto data = dir / "data";
  std::filesystem::create_directory(data);
  xbase::testing::writeBytes(data / "Zipcodes.dbf", {1, 2, 3});  // whatever was there before
  xbase::testing::writeBytes(data / "Zipcodes.mdx", {4, 5, 6});
  const auto before = folderContents(data);

  // The comparison is exact, so name must be spelled as in kZipFields; "CITY" would remove
  // nothing. Rows are positional and must lose the matching value too.
  auto without = [](const char* name) {
    std::vector<FieldDescriptor> f;
    for (const auto& d : kZipFields)
      if (d.name != name) f.push_back(d);
    return f;
  };
  std::vector<FieldDescriptor> numericZip = kZipFields;
  numericZip[0].type = 'N';
  struct Case {
    const char* why;
    std::vector<uint8_t> file;  // empty: a file that is not there
    std::vector<std::string> extra;
    const char* message;
  };
  std::vector<uint8_t> truncated = zipTable(kZipFields, kZipRows);
  // Forty bytes is more than one 35-byte record, so record data is missing while the header still
  // counts four.
  truncated.resize(truncated.size() - 40);
  std::vector<DbfRow> numericRows = {{{"94105", "San Francisco", "CA", "1"}}};
  std::vector<DbfRow> noCityRows = {{{"94105", "CA", "1"}}};
  std::vector<DbfRow> noStateRows = {{{"94105", "San Francisco", "1"}}};
  // The case with --field STATE names a C field that exists, so the refusal comes from the missing
  // City field.
  const Case cases[] = {
      {"not there", {}, {}, "cannot open"},
      {"not a DBF", {'h', 'e', 'l', 'l', 'o'}, {}, "too short for a DBF header"},
      {"truncated", truncated, {}, "truncated?"},
      {"no zip field", zipTable(without("Zip_Code"), {{{"San Francisco", "CA", "1"}}}), {}, "has no zip-code field"},
      {"no such --field", zipTable(kZipFields, kZipRows), {"--field", "POSTCODE5"}, "has no field named POSTCODE5"},
      {"numeric zip", zipTable(numericZip, numericRows), {}, "must be a character (C) field, not type N"},
      {"no city", zipTable(without("City"), noCityRows), {}, "needs a field named CITY"},
      {"no city or state", zipTable(without("City"), noCityRows), {"--field", "STATE"}, "a field named CITY"},
      {"no state", zipTable(without("State"), noStateRows), {}, "needs a field named STATE"},
      {"no records", zipTable(kZipFields, {}), {}, "at least one record"},
  };
  for (const Case& c : cases) {
    const auto source = dir / "user.dbf";
    // The path is reused, so without this a case with no file would find the one written by the
    // case before it. Removing a file that does not exist is no error.
    std::filesystem::remove(source);
    if (!c.file.empty()) xbase::testing::writeBytes(source, c.file);
    std::vector<std::string> args = {source.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Outcome r = import(args, data);
    EXPECT_EQ(r.code, 1) << c.why;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.why << ": " << r.err;
    EXPECT_NE(r.err.find("Nothing was imported."), std::string::npos) << c.why << ": " << r.err;
    EXPECT_EQ(folderContents(data), before) << c.why;
  }
  // Wrong arguments give 2 rather than 1, even though a.dbf does not exist, so the argument list
  // has to be judged before a file is opened.
  EXPECT_EQ(import({}, data).code, 2);
  EXPECT_EQ(import({"a.dbf", "b.dbf"}, data).code, 2);
  EXPECT_EQ(import({"a.dbf", "--field"}, data).code, 2);
  xbase::testing::writeBytes(dir / "good.dbf", zipTable(kZipFields, kZipRows));
  Outcome missingFolder = import({(dir / "good.dbf").string()}, dir / "nowhere");
  EXPECT_EQ(missingFolder.code, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
}

TEST(Inspect, ShowsStructureTagsOrderAndTheRecordSought) {
  xbase::testing::TempDir dir;
  xbase::testing::writeBytes(dir / "mine.dbf", zipTable(kZipFields, kZipRows));
  ASSERT_EQ(import({(dir / "mine.dbf").string()}, dir.path()).code, 0);
  const std::string dbf = (dir / "Zipcodes.dbf").string();

  Outcome plain = inspect({dbf});
  EXPECT_EQ(plain.code, 0) << plain.err;
  // One leaf holds all four keys, the deleted record's included, so the root is the only node.
  for (const char* want : {"4 records of 35 bytes", "Zip_Code    C          5         0  yes", "POP         N",
                           "1 tags", "ZIP         C          5  no      Zip_Code", "sound: 4 keys in 1 nodes"})
    EXPECT_NE(plain.out.find(want), std::string::npos) << want << " in\n" << plain.out;

  Outcome order = inspect({dbf, "--tag", "zip"});
  EXPECT_EQ(order.code, 0);
  // The numbers are matched as one string, which fixes their order; deleted record 2 is listed
  // too.
  EXPECT_NE(order.out.find("Records in ZIP order:\n4\n2\n3\n1\n"), std::string::npos) << order.out;

  // Without --tag the seek still uses ZIP, the file's only tag.
  Outcome seek = inspect({dbf, "--seek", "10001"});
  EXPECT_EQ(seek.code, 0);
  EXPECT_NE(seek.out.find("Record 3 ('10001' in tag ZIP):\n  Zip_Code    10001\n  City        New York\n"),
            std::string::npos)
      << seek.out;

  EXPECT_EQ(inspect({dbf, "--seek", "99999"}).code, 1);
  Outcome unknown = inspect({dbf, "--tag", "CITY"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_NE(unknown.err.find("has no tag CITY (its tags: ZIP)"), std::string::npos) << unknown.err;
  EXPECT_EQ(inspect({}).code, 2);
  EXPECT_EQ(inspect({dbf, "--bogus"}).code, 2);

  // Zipcodes.mdx lies in the same folder, so this also shows that an index is matched by base
  // name. A table without one is still a success.
  xbase::testing::writeBytes(dir / "bare.dbf", zipTable(kZipFields, kZipRows));
  Outcome bare = inspect({(dir / "bare.dbf").string()});
  EXPECT_EQ(bare.code, 0);
  EXPECT_NE(bare.out.find("No index file beside it"), std::string::npos) << bare.out;
}

TEST(Inspect, RefusesDamagedFilesOthersWrote) {
  OE_REQUIRE_FIXTURES();
  xbase::testing::TempDir dir;
  // The truncated sample pair, under one base name as inspect expects.
  std::filesystem::copy_file(xbase::testing::fixtureDir() / "xbasej_test.dbf", dir / "x.dbf");
  std::filesystem::copy_file(xbase::testing::fixtureDir() / "xbasej_test.mdx", dir / "x.mdx");
  Outcome r = inspect({(dir / "x.dbf").string()});
  EXPECT_EQ(r.code, 1);
  // The table is still described on out although the index is refused on err and the code is 1.
  EXPECT_NE(r.out.find("6 records"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("refused: "), std::string::npos);
  EXPECT_NE(r.err.find("x.mdx: truncated"), std::string::npos) << r.err;

  // The other sample is read in place, with an upper-case extension, and has to give its records
  // in key order 3, 1, 2.
  Outcome sample = inspect({(xbase::testing::fixtureDir() / "TEST.DBF").string(), "--tag", "TEST1"});
  EXPECT_EQ(sample.code, 0) << sample.err;
  EXPECT_NE(sample.out.find("Records in TEST1 order:\n3\n1\n2\n"), std::string::npos) << sample.out;
}

}  // namespace
}  // namespace oe::admin
