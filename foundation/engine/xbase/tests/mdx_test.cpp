// Indexes written by buildMdx: tree shapes, seeks, duplicates, deleted records, unique tags,
// several tags, and the invariant checker catching planted faults.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "engine/xbase/dbf.h"
#include "engine/xbase/mdx.h"
#include "engine/xbase/writer.h"
#include "test_support.h"

namespace oe::xbase {
namespace {

using testing::get32;
using testing::set32;

std::string problems(const TagCheck& c) {
  std::string s;
  for (const auto& p : c.problems) s += p + "\n";
  return s;
}

// A one-field table KEY C<width> holding `values` in order; deleted[i] marks record i+1.
Table makeTable(const std::vector<std::string>& values, uint8_t width, const std::vector<bool>& deleted = {}) {
  // A `deleted` list shorter than `values`, or left out, leaves the remaining records live. Each
  // value must fit in `width` bytes, or buildDbf throws.
  std::vector<DbfRow> rows;
  for (size_t i = 0; i < values.size(); ++i) rows.push_back({{values[i]}, i < deleted.size() && deleted[i]});
  return Table::fromBytes("T.dbf", buildDbf({{"KEY", 'C', width, 0, true, 0}}, rows));
}

Index makeIndex(const Table& t, uint16_t block, bool unique = false) {
  MdxOptions o;
  o.blockSize = block;
  // The index is read back from the bytes buildMdx returns, so writer and reader are tested
  // together and no file is involved.
  Index index = Index::fromBytes("T.mdx", buildMdx(t, {{"KEYTAG", "KEY", unique}}, o));
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
  // function that returns an Index. The tag stays selected for the caller's seeks.
  EXPECT_TRUE(index.selectTag("KEYTAG"));
  return index;
}

// Values drawn from few distinct keys, so that runs of equal keys cross leaf boundaries and are
// not in record order relative to other keys.
std::vector<std::string> someValues(size_t n, unsigned distinct, unsigned seed) {
  // The standard fixes the output of mt19937 for a given seed, so a case holds the same keys in
  // every run. `distinct` must not be 0 when n is above 0, as it is the divisor below.
  std::mt19937 rng(seed);
  std::vector<std::string> v;
  for (size_t i = 0; i < n; ++i) v.push_back(std::string("K").append(std::to_string(rng() % distinct)));
  return v;
}

TEST(MdxWriter, TreesOfEveryShapeReadBackInKeyOrderAndPassTheChecker) {
  struct Case {
    size_t records;
    uint8_t width;
    uint16_t block;
    unsigned distinct;
    unsigned depth;
    const char* why;
  };
  // width 100 in 512-byte blocks: items of 104 bytes, 4 keys per block.
  const Case cases[] = {
      {0, 10, 1024, 1, 1, "empty table: one empty leaf"},
      {1, 10, 1024, 1, 1, "single key"},
      {4, 100, 512, 4, 1, "a leaf filled to its limit"},
      {5, 100, 512, 5, 2, "a full leaf splits and the root grows"},
      {17, 100, 512, 17, 3, "five leaves: the last interior node would get one child"},
      {1000, 100, 512, 7, 5, "deep tree, duplicates spanning many leaves"},
      {5000, 5, 1024, 4000, 2, "zip-like keys in 1024-byte blocks"},
      {3000, 20, 2048, 50, 2, "larger blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The record count doubles as the seed, so each size draws its own sequence.
    std::vector<std::string> values = someValues(c.records, c.distinct, unsigned(c.records));
    Table t = makeTable(values, c.width);
    Index index = makeIndex(t, c.block);
    // Passing the table lets the checker hold the index against the records, not only against its
    // own structure.
    TagCheck check = checkTag(index, index.tags()[0], &t);
    EXPECT_TRUE(check.ok()) << problems(check);
    EXPECT_EQ(check.keys, c.records);
    EXPECT_EQ(check.depth, c.depth);

    std::vector<uint32_t> oracle(c.records);
    // Record numbers start at 1 and are listed in ascending order. The stable sort below therefore
    // leaves records with equal keys in record order, which is the order buildMdx must also give
    // them.
    for (uint32_t i = 0; i < c.records; ++i) oracle[i] = i + 1;
    std::stable_sort(oracle.begin(), oracle.end(), [&](uint32_t a, uint32_t b) { return t.raw(a, 0) < t.raw(b, 0); });
    EXPECT_EQ(index.recordsInOrder(), oracle);

    // Filled by walking the oracle, so each list of records is already in the order in which
    // seekAll must return it, also where a run of equal keys crosses leaves.
    std::map<std::string, std::vector<uint32_t>> byKey;
    for (uint32_t r : oracle) byKey[t.text(r, 0)].push_back(r);
    for (const auto& [key, recs] : byKey) EXPECT_EQ(index.seekAll(key), recs) << key;
    // The stored keys are K followed by digits, so this one is absent. In the case of width 5 it
    // is also longer than the key.
    EXPECT_TRUE(index.seekAll("K-none").empty());
  }
}

TEST(MdxSeek, MatchesTheValueAsTypedBlankPaddedToTheKeyLength) {
  // Stored in 5 bytes, these keys sort as 00501, "1000 ", 10001, "123  ". The near misses below
  // thus fall between real keys, where a comparison of prefixes would give a wrong hit.
  Table t = makeTable({"10001", "123", "00501", "1000"}, 5);
  Index index = makeIndex(t, 1024);
  struct Case {
    const char* typed;
    std::optional<uint32_t> record;
    const char* why;
  };
  const Case cases[] = {
      {"10001", 1, "exact"},
      {"00501", 3, "leading zeros are part of the key"},
      {"123", 2, "shorter value, stored blank-padded"},
      {"123  ", 2, "the same value padded by hand"},
      {"1000", 4, "not a prefix match for 10001"},
      {"100", std::nullopt, "a prefix is not a match"},
      {"100011", std::nullopt, "longer than the key length: cannot match"},
      {"123   ", std::nullopt, "longer than the key length even if only by blanks"},
      {" 123", std::nullopt, "leading blank is significant"},
      {"501", std::nullopt, "no numeric reading of character keys"},
      {"", std::nullopt, "blank key, none stored"},
  };
  for (const Case& c : cases) EXPECT_EQ(index.seek(c.typed, t), c.record) << c.why << ": '" << c.typed << "'";
}

TEST(MdxSeek, DeletedRecordsStayIndexedButAreNeverFound) {
  // Key "A" on records 1, 3 (deleted), 5; key "B" only on deleted record 2.
  Table t = makeTable({"A", "B", "A", "C", "A"}, 3, {true, true, false, false, false});
  // buildMdx enters records without looking at their deletion mark, so the tag holds all five.
  Index index = makeIndex(t, 1024);
  EXPECT_EQ(index.seekAll("A"), (std::vector<uint32_t>{1, 3, 5}));
  // Record 1 also has key A but is marked deleted, so seek, which is given the table, passes over
  // it to record 3. seekAll takes no table and returns record 1 as well.
  EXPECT_EQ(index.seek("A", t), 3u) << "first live record of the key";
  EXPECT_EQ(index.seekAll("B"), (std::vector<uint32_t>{2}));
  // The key is in the index, but its one record is deleted, so the result is the same as for an
  // absent key.
  EXPECT_EQ(index.seek("B", t), std::nullopt);
  TagCheck check = checkTag(index, index.tags()[0], &t);
  EXPECT_TRUE(check.ok()) << problems(check);
}

TEST(MdxWriter, UniqueTagKeepsTheFirstRecordOfEachKey) {
  Table t = makeTable({"B", "A", "B", "A", "C"}, 1);
  Index index = makeIndex(t, 512, true);
  EXPECT_TRUE(index.tags()[0].unique);
  // Sorted with ties in record order the entries are A2, A4, B1, B3, C5. Keeping the first of each
  // key leaves records 2, 1 and 5.
  EXPECT_EQ(index.recordsInOrder(), (std::vector<uint32_t>{2, 1, 5}));
  // Records 3 and 4 are left out of the tag, and the checker must accept that because the tag is
  // unique.
  TagCheck check = checkTag(index, index.tags()[0], &t);
  EXPECT_TRUE(check.ok()) << problems(check);
}

TEST(MdxWriter, NumericAndDateTagsOrderAsNumbersAndSeekTypedValues) {
  // More rows than a 512-byte leaf holds (31 numeric or 41 date keys), so the trees have two levels.
  std::vector<DbfRow> rows;
  for (int i = 0; i < 100; ++i) {
    // 37 and 100 have no common factor, so i * 37 % 100 takes each value from 0 to 99 once. The
    // result is odd just when i is odd, so the ".5" added below goes to odd numbers only and no
    // two amounts are equal.
    int v = (i * 37) % 100 - 50;  // -50..49, each once
    char date[9];
    // Days stop at 28, so every month has them. The year, month and day cycles of 40, 12 and 28
    // first coincide after 840 rows, so the 100 dates differ from each other.
    std::snprintf(date, sizeof date, "%04d%02d%02d", 1990 + (i * 7) % 40, 1 + i % 12, 1 + i % 28);
    // Row i = 3, which is record 4, gets the blank date that the checks on DUE look for.
    rows.push_back({{std::to_string(v) + (i % 2 ? ".5" : ""), i == 3 ? "" : date}});
  }
  Table t = Table::fromBytes("T.dbf", buildDbf({{"AMOUNT", 'N', 6, 1, true, 0}, {"DUE", 'D', 8, 0, true, 0}}, rows));
  MdxOptions o;
  o.blockSize = 512;
  Index index = Index::fromBytes("T.mdx", buildMdx(t, {{"AMOUNT", "AMOUNT"}, {"DUE", "DUE"}}, o));
  ASSERT_EQ(index.tags()[0].keyType, 'N');
  ASSERT_EQ(index.tags()[1].keyType, 'D');
  for (const TagInfo& tag : index.tags()) {
    TagCheck check = checkTag(index, tag, &t);
    EXPECT_TRUE(check.ok()) << tag.name << "\n" << problems(check);
    // 100 numeric keys at 31 a leaf need 4 leaves and 100 dates at 41 a leaf need 3, in both cases
    // under one root.
    EXPECT_EQ(check.depth, 2u) << tag.name;
  }

  ASSERT_TRUE(index.selectTag("AMOUNT"));
  std::vector<uint32_t> order = index.recordsInOrder();
  // Strictly less, since the amounts are all distinct. Compared as text, "-2" and "-13.5" would
  // fall in another order than as numbers.
  for (size_t k = 1; k < order.size(); ++k) EXPECT_LT(*t.number(order[k - 1], 0), *t.number(order[k], 0));
  // Record 5 has i = 4, and 148 % 100 - 50 = -2. Record 2 has i = 1, and 37 - 50 = -13, stored as
  // -13.5. A search for -13 therefore finds nothing.
  EXPECT_EQ(index.seekAll("-2"), (std::vector<uint32_t>{5}));
  EXPECT_EQ(index.seekAll("-2.0"), (std::vector<uint32_t>{5})) << "the same number, typed otherwise";
  EXPECT_EQ(index.seekAll("-13.5"), (std::vector<uint32_t>{2}));
  EXPECT_TRUE(index.seekAll("-13").empty());
  // buildMdx indexes an unreadable number as 0, but a typed value that is no number must match no
  // key at all.
  EXPECT_TRUE(index.seekAll("abc").empty());

  ASSERT_TRUE(index.selectTag("DUE"));
  order = index.recordsInOrder();
  EXPECT_EQ(order.back(), 4u) << "the blank date sorts last";
  // Year, month and day as fixed-width digits sort as text in date order. The loop stops before
  // the last record, because the blank date sorts last in the index but first as text.
  for (size_t k = 1; k + 1 < order.size(); ++k) EXPECT_LE(t.text(order[k - 1], 1), t.text(order[k], 1));
  EXPECT_EQ(index.seekAll(t.text(10, 1)).front(), 10u);
  // Eight blanks count as the blank date and find its record. Text that is no date in the stored
  // form, such as the one with dashes below, must find nothing and not fall back to that blank
  // key.
  EXPECT_EQ(index.seekAll("        "), (std::vector<uint32_t>{4}));
  EXPECT_TRUE(index.seekAll("2024-01-01").empty());
}

TEST(MdxWriter, SeveralTagsInOneFileAreIndependent) {
  std::vector<DbfRow> rows = {
      {{"10001", "New York", "NY"}}, {{"00501", "Holtsville", "NY"}}, {{"94105", "San Francisco", "CA"}}};
  Table t = Table::fromBytes(
      "Z.dbf", buildDbf({{"ZIP", 'C', 5, 0, true, 0}, {"CITY", 'C', 20, 0, true, 0}, {"STATE", 'C', 2, 0, true, 0}},
                        rows, {0x1B, true, {}}));
  // The field names are given in another case than in the table. buildMdx finds them and stores
  // the field's own spelling, which the check on `expression` below relies on.
  Index index = Index::fromBytes("Z.mdx", buildMdx(t, {{"ZIP", "zip"}, {"CITY", "City"}, {"ST", "STATE"}}));
  ASSERT_EQ(index.tags().size(), 3u);
  // No table name is set in the options, so it is the stem of "Z.dbf".
  EXPECT_EQ(index.tableName(), "Z");
  EXPECT_EQ(index.languageDriver(), 0x1B);
  // New York and Holtsville share the state NY, so records 1 and 2 tie in the ST tag and stay in
  // record order after CA. The tag names are also selected in another case than they were written.
  const std::vector<std::pair<const char*, std::vector<uint32_t>>> orders = {
      {"zip", {2, 1, 3}}, {"CITY", {2, 1, 3}}, {"st", {3, 1, 2}}};
  for (const auto& [tag, order] : orders) {
    ASSERT_TRUE(index.selectTag(tag));
    EXPECT_EQ(index.recordsInOrder(), order) << tag;
    EXPECT_TRUE(checkTag(index, *index.selectedTag(), &t).ok());
  }
  EXPECT_EQ(index.tags()[1].expression, "CITY");
  // The loop above ended with ST selected, so CITY has to be selected again before the seek.
  ASSERT_TRUE(index.selectTag("CITY"));
  EXPECT_EQ(index.seek("New York", t), 1u);
  EXPECT_THROW(buildMdx(t, {{"BAD", "NOSUCH"}}), std::invalid_argument);
}

// Other writers sort character keys otherwise: letters without regard to case (so "_" sorts
// before them), or in dictionary order. Such a tag is told from a damaged one, and seeks walk it
// in its own order: as bytes they miss the keys the descent passes by.
TEST(MdxCollation, ATagSortedInAnotherOrderIsToldFromDamageAndSoughtInIt) {
  std::vector<std::string> values = {"CONTROL", "CONT_C", "CONTRA",   "CON",    "A_B", "AB",
                                     "A1",      "Zeta",   "zeta",     "alpha",  "B-1", "B1",
                                     "b 2",     "9LIVES", "CONTROLS", "CONT-X", "ab",  "~TILDE"};
  // "_" sorts before "a" as bytes but after "P", so these 60 values interleave differently in each
  // collation. The numbers keep them distinct.
  for (int i = 0; i < 60; ++i) values.push_back((i % 2 ? "PART_" : "PARTa") + std::to_string(i));
  const Table t = makeTable(values, 12);
  MdxOptions o;
  // An item takes 16 bytes and a block 31 keys, so the 78 values fill three leaves. A seek has to
  // choose a child in the root, which is where a wrong order leads it astray.
  o.blockSize = 512;  // several levels
  for (Collation c : {Collation::caseless, Collation::dictionary}) {
    SCOPED_TRACE(collationName(c));
    TagSpec tag{"KEYTAG", "KEY"};
    tag.collation = c;
    Index index = Index::fromBytes("T.mdx", buildMdx(t, {tag}, o));
    // A freshly read index is compared as bytes until setCollation is called, so the checker first
    // sees a sound tag as out of order.
    EXPECT_NE(problems(checkTag(index, index.tags()[0], &t)).find("key out of order"), std::string::npos);
    ASSERT_TRUE(index.selectTag("KEYTAG"));
    size_t missed = 0;
    // The comparison binds before +=, so each record that is not found under its own value adds 1.
    for (uint32_t r = 1; r <= t.recordCount(); ++r) missed += index.seek(t.text(r, 0), t) != r;
    EXPECT_GT(missed, 0u) << "read as bytes, the descent misses keys";

    EXPECT_EQ(findCollation(index, index.tags()[0], &t), c);
    ASSERT_TRUE(index.setCollation("keytag", c));
    EXPECT_TRUE(checkTag(index, index.tags()[0], &t).ok()) << problems(checkTag(index, index.tags()[0], &t));
    // No value occurs twice, not even AB and ab, so each seek must return exactly its own record.
    for (uint32_t r = 1; r <= t.recordCount(); ++r) EXPECT_EQ(index.seek(t.text(r, 0), t), r) << t.text(r, 0);
    EXPECT_EQ(index.seek("ZETA", t), std::nullopt) << "equal letters in another case are another key";
    EXPECT_EQ(index.seekAll("zeta"), std::vector<uint32_t>{9});
  }

  // Byte order is found as such; keys swapped in a leaf are out of order in every collation.
  std::vector<uint8_t> bytes = buildMdx(t, {{"KEYTAG", "KEY"}}, o);
  // The tag comes from a second index over the same bytes. Both temporaries live until the end of
  // the full expression, so the tag stays valid during the call.
  EXPECT_EQ(findCollation(Index::fromBytes("T.mdx", bytes), Index::fromBytes("T.mdx", bytes).tags()[0], &t),
            Collation::bytes);
  std::vector<std::string> plain;
  // 40 keys at 31 a leaf make two leaves and a root, so the root's first child is a leaf.
  for (int i = 0; i < 40; ++i) plain.push_back("V" + std::to_string(10 + i));
  const Table p = makeTable(plain, 12);
  bytes = buildMdx(p, {{"KEYTAG", "KEY"}}, o);
  // The tag header on page 4 begins with the root's page number, here 7. The root's first item
  // begins 8 bytes into its block and points to page 5, so the leaf starts at byte 2560.
  const size_t leaf = size_t(get32(bytes, size_t(get32(bytes, 4 * 512)) * 512 + 8)) * 512;
  // 8 bytes of node header, 4 of record number, then the third character of the key. The second
  // item lies 16 bytes further on.
  std::swap(bytes[leaf + 8 + 4 + 2], bytes[leaf + 8 + 16 + 4 + 2]);  // V10 and V11 become V11, V10
  const Index damaged = Index::fromBytes("T.mdx", bytes);
  EXPECT_EQ(findCollation(damaged, damaged.tags()[0], &p), std::nullopt);
}

// Faults planted in a sound two-level index (4 keys per 512-byte block) are each reported.
TEST(MdxChecker, ReportsPlantedFaults) {
  std::vector<std::string> values;
  // Three leaves of four keys, on pages 5 to 7 after the tag header on page 4, and the root on
  // page 8.
  for (int i = 0; i < 12; ++i) values.push_back(std::string("V").append(std::to_string(10 + i)));
  Table t = makeTable(values, 100);
  MdxOptions o;
  o.blockSize = 512;
  const std::vector<uint8_t> sound = buildMdx(t, {{"KEYTAG", "KEY"}}, o);
  const size_t root = size_t(get32(sound, 4 * 512)) * 512;  // first tag header is page 4
  // Guards the offsets below: a root without keyed items would have no first child to damage.
  ASSERT_NE(get32(sound, root), 0u);
  const size_t leaf = size_t(get32(sound, root + 8)) * 512;  // the root's first child
  const size_t item = 104;

  struct Case {
    const char* why;
    // std::function gives the lambdas, each of its own type, one common type for the array. They
    // capture the offsets by reference, so those must outlive `cases`.
    std::function<void(std::vector<uint8_t>&)> plant;
    const char* reported;
  };
  const Case cases[] = {
      {"two keys swapped in a leaf", [&](auto& b) { std::swap(b[leaf + 8 + 4 + 2], b[leaf + 8 + item + 4 + 2]); },
       "out of order"},
      {"interior key not its child's highest", [&](auto& b) { b[root + 8 + 4 + 1] = 'Z'; }, "not the highest key"},
      {"a leaf lost its last key (count and terminator)",
       [&](auto& b) {
         // The count falls from 4 to 3, and the record number in slot 3, at byte 8 + 3 * 104 = 320
         // of the leaf, becomes 0. Record 4 is then nowhere in the tag.
         uint32_t n = get32(b, leaf) - 1;
         set32(b, leaf, n);
         set32(b, leaf + 8 + n * item, 0);
       },
       "is missing"},
      {"a record indexed twice", [&](auto& b) { set32(b, leaf + 8, get32(b, leaf + 8 + item)); }, "appears 2 times"},
      {"record number beyond the table", [&](auto& b) { set32(b, leaf + 8, 99); }, "beyond the table"},
      {"a child pointing back at the root", [&](auto& b) { set32(b, root + 8, uint32_t(root / 512)); },
       "reached twice"},
  };
  for (const Case& c : cases) {
    // Each fault is planted in a fresh copy, so faults do not add up from case to case.
    std::vector<uint8_t> bytes = sound;
    c.plant(bytes);
    Index index = Index::fromBytes("T.mdx", bytes);
    TagCheck check = checkTag(index, index.tags()[0], &t);
    // Only the expected message is looked for, since one fault can cause several. A record number
    // written twice, for example, also leaves another record missing.
    EXPECT_NE(problems(check).find(c.reported), std::string::npos) << c.why << ":\n" << problems(check);
  }
  Index index = Index::fromBytes("T.mdx", sound);
  EXPECT_TRUE(checkTag(index, index.tags()[0], &t).ok());
}

}  // namespace
}  // namespace oe::xbase
