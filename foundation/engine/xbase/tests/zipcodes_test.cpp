// The shipped zip-code table and its index, and other readers reading what we write.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "engine/xbase/dbf.h"
#include "engine/xbase/mdx.h"
#include "engine/xbase/writer.h"
#include "test_support.h"

namespace oe::xbase {
namespace {

// The shipped files in this folder are only read. What the tests write goes to a temporary folder.
const std::filesystem::path kData = OE_DATA_DIR;

TEST(ShippedZipcodes, StructureIsAsTheApplicationReadsIt) {
  Table table = Table::open(kData / "Zipcodes.dbf");
  EXPECT_EQ(table.recordCount(), 42555u);
  EXPECT_EQ(table.languageDriver(), 0x1B);
  EXPECT_TRUE(table.hasProductionIndex());
  // ASSERT, because the loop below indexes the fields without checking how many there are.
  ASSERT_EQ(table.fields().size(), 3u);
  const std::vector<std::pair<std::string, int>> shape = {{"ZIP", 5}, {"CITY", 28}, {"STATE", 2}};
  for (size_t i = 0; i < shape.size(); ++i) {
    EXPECT_EQ(table.fields()[i].name, shape[i].first);
    EXPECT_EQ(table.fields()[i].type, 'C');
    EXPECT_EQ(table.fields()[i].length, shape[i].second);
  }
  Index index = Index::open(kData / "Zipcodes.mdx");
  ASSERT_EQ(index.tags().size(), 1u);
  const TagInfo& zip = index.tags()[0];
  EXPECT_EQ(zip.name, "ZIP");
  EXPECT_EQ(zip.expression, "ZIP");
  EXPECT_EQ(zip.keyType, 'C');
  EXPECT_EQ(zip.keyLength, 5);
  EXPECT_FALSE(zip.unique);
  TagCheck check = checkTag(index, zip, &table);
  // Only the first problem is printed, as a damaged index of this size could list thousands.
  EXPECT_TRUE(check.ok()) << (check.problems.empty() ? "" : check.problems.front());
  // The tag is not unique, so it must hold one key for every record, deleted or not.
  EXPECT_EQ(check.keys, 42555u);
}

TEST(ShippedZipcodes, LookupsGiveCityAndState) {
  Table table = Table::open(kData / "Zipcodes.dbf");
  Index index = Index::open(kData / "Zipcodes.mdx");
  ASSERT_TRUE(index.selectTag("ZIP"));
  // The table stores CITY and STATE in capitals, and the lookup ignores case. A missing field
  // would give an empty optional, which must not be dereferenced, so the structure test above is
  // the one that reports it.
  const size_t city = *table.fieldIndex("City"), state = *table.fieldIndex("State");
  struct Case {
    const char* zip;
    const char* found;  // "City, ST", or null
  };
  // The null cases are an absent code, a prefix of a stored code, values longer than the 5-byte
  // key, and a blank key.
  const Case cases[] = {
      {"10001", "New York, NY"},  {"00501", "Holtsville, NY"},
      {"02134", "Allston, MA"},   {"90210", "Beverly Hills, CA"},
      {"99950", "Ketchikan, AK"}, {"00000", nullptr},
      {"1000", nullptr},          {"100010", nullptr},
      {"10001-1234", nullptr},    {"", nullptr},
  };
  for (const Case& c : cases) {
    auto r = index.seek(c.zip, table);
    if (c.found == nullptr) {
      EXPECT_FALSE(r.has_value()) << c.zip;
    } else {
      // ASSERT, since the next line dereferences the result.
      ASSERT_TRUE(r.has_value()) << c.zip;
      EXPECT_EQ(table.text(*r, city) + ", " + table.text(*r, state), c.found);
    }
  }
  // Every record is found by its own zip code.
  const size_t zip = *table.fieldIndex("ZIP");
  // seek returns the first live record of a key, so this holds only while no two records share a
  // zip code and none is deleted. ASSERT stops at the first failure instead of printing one for
  // each record.
  for (uint32_t r = 1; r <= table.recordCount(); ++r) ASSERT_EQ(index.seek(table.text(r, zip), table), r);
}

std::string run(const std::string& command) {
  // The deleter closes the pipe with pclose and is not called when popen returned null. In that
  // case the loop is skipped and the result is empty, so a command that cannot start shows up as
  // missing text in the caller's checks.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while (pipe && (n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0) out.append(buf.data(), n);
  return out;
}

// shapelib's dbfdump is another reader of the format; it must see our fields and values.
TEST(Interoperability, ShapelibReadsOurTables) {
  if (!std::filesystem::exists("/usr/bin/dbfdump"))
    GTEST_SKIP() << "dbfdump (Debian package shapelib) is not installed";
  std::string shipped = run("/usr/bin/dbfdump " + (kData / "Zipcodes.dbf").string());
  // rfind with start position 0 matches only at the very beginning, so the dump must open with the
  // column names.
  EXPECT_EQ(shipped.rfind("ZIP   CITY", 0), 0u) << shipped.substr(0, 200);
  // The line break ties the match to the start of a row. New York is followed by the blanks that
  // fill the 28 bytes of CITY and one separator.
  EXPECT_NE(shipped.find("\n10001 New York                     NY"), std::string::npos);
  // One line for each record and one for the column names.
  EXPECT_EQ(std::count(shipped.begin(), shipped.end(), '\n'), 42555 + 1);

  testing::TempDir dir;
  // buildDbf stores text as it is given, so the date is already in its eight-digit form and "-3"
  // gets no decimals although the field has two.
  std::vector<DbfRow> rows = {{{"Smith", "12.50", "20240229", "T"}}, {{"Jones", "-3", "19991231", "F"}}};
  // The folder and the file are removed when `dir` goes out of scope, also after a failed check.
  writeFileReplacing(dir / "mixed.dbf", buildDbf({{"NAME", 'C', 10, 0, false, 0},
                                                  {"AMOUNT", 'N', 8, 2, false, 0},
                                                  {"DUE", 'D', 8, 0, false, 0},
                                                  {"PAID", 'L', 1, 0, false, 0}},
                                                 rows));
  std::string info = run("/usr/bin/dbfdump -h " + (dir / "mixed.dbf").string());
  for (const char* want : {"NAME", "AMOUNT", "DUE", "PAID"}) EXPECT_NE(info.find(want), std::string::npos) << info;
  // Raw mode (-r): dbfdump shows date and logical fields only as stored text.
  std::string values = run("/usr/bin/dbfdump -r -m " + (dir / "mixed.dbf").string());
  // Each value is looked for on its own, so the test does not depend on how dbfdump separates
  // columns.
  for (const char* want : {"Smith", "12.50", "20240229", "T", "Jones", "-3", "19991231"})
    EXPECT_NE(values.find(want), std::string::npos) << want << " in\n" << values;
}

}  // namespace
}  // namespace oe::xbase
