// Files written by other programs read as their published answers say.

#include <algorithm>
#include <numeric>

#include "engine/xbase/dbf.h"
#include "engine/xbase/mdx.h"
#include "test_support.h"

namespace oe::xbase {
namespace {

using testing::fixtureDir;

// Puts each problem on its own line for a failure message; the result is empty when there are
// none.
std::string describe(const TagCheck& c) {
  std::string s;
  for (const auto& p : c.problems) s += p + "\n";
  return s;
}

TEST(Fixtures, DbaseWrittenPairAnswersItsPublishedQueries) {
  OE_REQUIRE_FIXTURES();
  Table table = Table::open(fixtureDir() / "TEST.DBF");
  EXPECT_EQ(table.recordCount(), 3u);
  EXPECT_EQ(table.languageDriver(), 0x1B);
  EXPECT_TRUE(table.hasProductionIndex());
  ASSERT_EQ(table.fields().size(), 2u);
  EXPECT_EQ(table.fields()[0].name, "TEST1");
  EXPECT_EQ(table.fields()[0].type, 'C');
  EXPECT_EQ(table.fields()[0].length, 50);
  EXPECT_TRUE(table.fields()[0].indexed);
  EXPECT_EQ(table.fields()[1].type, 'N');
  EXPECT_FALSE(table.fields()[1].indexed);
  EXPECT_EQ(table.text(3, 0), "0test3");
  EXPECT_EQ(table.number(3, 1), 15.0);
  EXPECT_EQ(table.fieldIndex("test2"), 1u);

  Index index = Index::open(fixtureDir() / "TEST.MDX");
  ASSERT_EQ(index.tags().size(), 2u);
  EXPECT_EQ(index.blockSize(), 1024u);
  // A reference into the index's own list of tags, so the index has to outlive it.
  const TagInfo& t1 = index.tags()[0];
  EXPECT_EQ(t1.name, "TEST1");
  EXPECT_EQ(t1.keyType, 'C');
  EXPECT_EQ(t1.keyLength, 50);
  EXPECT_EQ(t1.expression, "TEST1");
  EXPECT_FALSE(t1.unique);
  EXPECT_TRUE(t1.forClause.empty());
  EXPECT_EQ(index.tags()[1].keyType, 'N');
  EXPECT_EQ(index.tags()[1].keyLength, 12);

  ASSERT_TRUE(index.selectTag("test1"));
  EXPECT_EQ(index.seek("test2", table), 2u);
  // Record 3 comes first because its text is 0test3, and the digit sorts before the letter t.
  EXPECT_EQ(index.recordsInOrder(), (std::vector<uint32_t>{3, 1, 2}));
  EXPECT_EQ(index.seek("test", table), std::nullopt) << "exact match only, no prefix match";
  ASSERT_TRUE(index.selectTag("TEST2"));
  EXPECT_EQ(index.seek("15", table), 3u);
  // Under a numeric tag the sought text is compared by value, so 15 and 15.0 find the same record.
  EXPECT_EQ(index.seek("15.0", table), 3u);
  EXPECT_EQ(index.seek("16", table), std::nullopt);
  EXPECT_EQ(index.recordsInOrder(), (std::vector<uint32_t>{1, 3, 2}));
  EXPECT_FALSE(index.selectTag("TEST3"));
  EXPECT_EQ(index.selectedTag()->name, "TEST2") << "an unknown tag leaves the active one";

  // checkTag is handed the tag to examine, so both are covered although TEST2 is still the
  // selected one.
  for (const TagInfo& tag : index.tags()) {
    TagCheck c = checkTag(index, tag, &table);
    EXPECT_TRUE(c.ok()) << tag.name << "\n" << describe(c);
  }
}

// Oracle for a file of another library: every tag in order holds each record once, each key is
// its record's field, keys ascend (all in checkTag), and every record is found by its own value.
TEST(Fixtures, OtherLibrarysTwoLevelTreesMatchABruteForceScan) {
  OE_REQUIRE_FIXTURES();
  Table table = Table::open(fixtureDir() / "country_codes.dbf");
  EXPECT_EQ(table.recordCount(), 246u);
  EXPECT_EQ(table.languageDriver(), 0x03);
  Index index = Index::open(fixtureDir() / "country_codes.mdx");
  ASSERT_EQ(index.tags().size(), 4u);
  // Key type and length of each tag, in the order the index lists them.
  const std::vector<std::pair<char, uint16_t>> shapes = {{'C', 20}, {'C', 2}, {'C', 3}, {'N', 12}};
  for (size_t i = 0; i < shapes.size(); ++i) {
    const TagInfo& tag = index.tags()[i];
    SCOPED_TRACE(tag.name);
    EXPECT_EQ(tag.keyType, shapes[i].first);
    EXPECT_EQ(tag.keyLength, shapes[i].second);
    TagCheck c = checkTag(index, tag, &table);
    EXPECT_TRUE(c.ok()) << describe(c);
    EXPECT_EQ(c.keys, 246u);
    // Two levels, a root and its leaves, so the walk has to cross from one leaf to the next.
    EXPECT_EQ(c.depth, 2u);

    ASSERT_TRUE(index.selectTag(tag.name));
    // Each tag's expression is a plain field name here, so it can be looked up in the table
    // directly. The assertion below guards the dereferences that follow.
    auto field = table.fieldIndex(tag.expression);
    ASSERT_TRUE(field.has_value()) << tag.expression;
    std::vector<uint32_t> order = index.recordsInOrder();
    std::vector<uint32_t> expected(table.recordCount());
    std::iota(expected.begin(), expected.end(), 1u);
    // A blank number counts as 0, which gives the sort a value for every record.
    auto value = [&](uint32_t r) { return table.number(r, *field).value_or(0); };
    if (tag.keyType == 'N') {
      std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) { return value(a) < value(b); });
      // Values are compared, not record numbers, because records with equal keys may stand in a
      // different order in the index.
      for (size_t k = 0; k < order.size(); ++k) EXPECT_EQ(value(order[k]), value(expected[k]));
    } else {
      // The raw text keeps its padding, so both sides have the full field width. Equal neighbours
      // are allowed because values may repeat.
      for (size_t k = 1; k < order.size(); ++k) EXPECT_LE(table.raw(order[k - 1], *field), table.raw(order[k], *field));
    }
    for (uint32_t r = 1; r <= table.recordCount(); ++r) {
      // Several records can share a value, so all matches are fetched and this record only has to
      // be among them. A plain seek gives back a single record, which might be another one.
      std::vector<uint32_t> hits = index.seekAll(table.text(r, *field));
      EXPECT_NE(std::find(hits.begin(), hits.end(), r), hits.end()) << "record " << r;
    }
  }
}

TEST(Fixtures, TruncatedIndexIsRefusedAndItsTableStillReads) {
  OE_REQUIRE_FIXTURES();
  // The table is opened and read without its index, so the index's fault cannot affect it.
  Table table = Table::open(fixtureDir() / "xbasej_test.dbf");
  EXPECT_EQ(table.recordCount(), 6u);
  EXPECT_EQ(table.text(1, *table.fieldIndex("ZIP")), "12345");
  try {
    // Opening alone must refuse the file, before any tag is selected or walked.
    Index::open(fixtureDir() / "xbasej_test.mdx");
    FAIL() << "a truncated index was accepted";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("xbasej_test.mdx: truncated"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace oe::xbase
