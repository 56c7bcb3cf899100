// Damaged files: each is refused with a FormatError naming the file and the fault, never a crash,
// an out-of-bounds read (the suite runs under AddressSanitizer) or a loop.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/xbase/dbf.h"
#include "engine/xbase/mdx.h"
#include "engine/xbase/writer.h"
#include "test_support.h"

namespace oe::xbase {
namespace {

using testing::get32;
using testing::set16;
using testing::set32;

using Damage = std::function<void(std::vector<uint8_t>&)>;

// One kind of damage and the refusal it must cause. The damage edits the file's bytes in place and
// may also resize them. Since it starts from a sound file, the refusal can only come from that one
// change.
struct Case {
  const char* why;
  Damage damage;
  const char* message;  // part of the expected text, after "NAME: "
};

// Record r holds ZIP 10000 + (r - 1) * 7, so record 2 holds 10007, record 3 holds 10014 and record
// 300 holds 12093. The keys ascend with the record numbers, and the tests below count on these
// values.
std::vector<uint8_t> soundDbf() {
  std::vector<DbfRow> rows;
  for (int i = 0; i < 300; ++i) rows.push_back({{std::to_string(10000 + i * 7), "Town " + std::to_string(i)}});
  // The layout behind the offsets used below: a header of 32 + 2 * 32 + 1 = 97 bytes with its
  // terminator at 96, then records of 1 + 5 + 20 = 26 bytes, the first byte being the deletion
  // flag.
  return buildDbf({{"ZIP", 'C', 5, 0, true, 0}, {"CITY", 'C', 20, 0, false, 0}}, rows);
}

// Two-level tree: 300 keys of 5 bytes, 84 per 1024-byte leaf, so 4 leaves under one root.
std::vector<uint8_t> soundMdx() { return buildMdx(Table::fromBytes("D.dbf", soundDbf()), {{"ZIP", "ZIP"}}); }

// Reads everything the file offers: the structure, every tag in order, a seek on each.
void readAll(const std::vector<uint8_t>& dbf, const std::vector<uint8_t>& mdx) {
  // The table is read before the index, so damage to the table is reported under its own name.
  Table table = Table::fromBytes("D.dbf", dbf);
  // Records count from 1 and fields from 0. The text is thrown away because only a refusal matters
  // here.
  for (uint32_t r = 1; r <= table.recordCount(); ++r)
    for (size_t f = 0; f < table.fields().size(); ++f) (void)table.text(r, f);
  Index index = Index::fromBytes("D.mdx", mdx);
  for (const TagInfo& tag : index.tags()) {
    // The walk and the seeks work on the selected tag, so the selection comes first. 10007 is the
    // key of record 2, while 99999 lies beyond the last key, 12093, and takes the search to the
    // far end of the tree.
    index.selectTag(tag.name);
    (void)index.recordsInOrder();
    (void)index.seek("10007", table);
    (void)index.seek("99999", table);
  }
}

// Damages one of the two files and leaves its partner sound. Both are built afresh for each case,
// so no damage carries over to the next.
void expectRefused(const Case& c, bool damageIndex) {
  std::vector<uint8_t> dbf = soundDbf(), mdx = soundMdx();
  c.damage(damageIndex ? mdx : dbf);
  std::string want = std::string(damageIndex ? "D.mdx: " : "D.dbf: ");
  try {
    readAll(dbf, mdx);
    // A non-fatal failure, so the remaining cases still run. An exception of another type is not
    // caught here and fails the test.
    ADD_FAILURE() << c.why << ": accepted";
  } catch (const FormatError& e) {
    // rfind with position 0 matches only at the start, so the message must begin with the name of
    // the damaged file and not that of its partner.
    EXPECT_EQ(std::string(e.what()).rfind(want, 0), 0u) << c.why << ": " << e.what();
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.why << ": " << e.what();
  }
}

TEST(DamagedFiles, TablesAreRefusedWithWhatIsWrong) {
  // Offsets hit by the damage: record count at 4, header length at 8, record length at 10, first
  // descriptor at 32 with its length byte 16 further on. Cutting 100 bytes leaves room for 296
  // whole records of 26 bytes, and a ZIP of 200 needs 1 + 200 + 20 = 221 bytes.
  const Case cases[] = {
      {"empty file", [](auto& b) { b.clear(); }, "too short for a DBF header"},
      {"truncated header", [](auto& b) { b.resize(20); }, "too short for a DBF header"},
      {"not a DBF at all", [](auto& b) { b[0] = 0x05; },
       "not a dBASE II, III/IV or 7, FoxPro or Visual FoxPro table (version byte 0x05)"},
      {"dBASE 7 header too short for its layout", [](auto& b) { b[0] = 0x8C; },
       "field descriptor 1 runs past the header"},
      {"record count larger than the file", [](auto& b) { set32(b, 4, 301); }, "counts 301 records"},
      {"records cut off", [](auto& b) { b.resize(b.size() - 100); }, "but the file holds only 296"},
      {"header length past the end", [](auto& b) { set16(b, 8, 60000); }, "runs past the end of the file"},
      {"header length too small", [](auto& b) { set16(b, 8, 10); }, "header length 10 is too small"},
      {"field descriptors past the header", [](auto& b) { set16(b, 8, 70); }, "runs past the header"},
      {"terminator overwritten", [](auto& b) { b[96] = 'X'; }, "field descriptor 3 runs past the header"},
      {"header ends without a terminator", [](auto& b) { set16(b, 8, 96); }, "not ended by 0x0D"},
      {"fields longer than the record", [](auto& b) { b[32 + 16] = 200; }, "fields need 221 bytes"},
      {"field of length 0", [](auto& b) { b[32 + 16] = 0; }, "field ZIP has length 0"},
      {"record length 0", [](auto& b) { set16(b, 10, 0); }, "record length is 0"},
      {"garbage field name", [](auto& b) { b[32] = 0; }, "field descriptor 1 has no valid name"},
      {"control character in a name", [](auto& b) { b[33] = 0x09; }, "field descriptor 1 has no valid name"},
  };
  for (const Case& c : cases) expectRefused(c, false);
}

TEST(DamagedFiles, IndexesAreRefusedWithWhatIsWrong) {
  // The header of the ZIP tag is on page 4. Page numbers count units of 512 bytes even though a
  // block here is 1024, so each block spans two pages.
  const size_t tagHeader = 4 * 512;
  const std::vector<uint8_t> sound = soundMdx();
  const uint32_t rootPage = get32(sound, tagHeader);
  // Widened before multiplying so that the product is not computed in 32 bits.
  const size_t root = size_t(rootPage) * 512;
  // A node starts with its key count, and its items begin at byte 8. An item is a 4-byte page or
  // record number and the 5-byte key, padded to 12 bytes, which gives (1024 - 8) / 12 = 84 per
  // block. The root's first item therefore names the first leaf.
  const uint32_t firstLeaf = get32(sound, root + 8);
  // Offsets taken from the sound copy fit each case because soundMdx builds the same bytes every
  // time. Adding 12 reaches a node's second item. In the first leaf that is key 10007, so the
  // false record 5000 is met by the seek in readAll; walking the tags alone has no table to
  // compare with.
  const Case cases[] = {
      {"empty file", [](auto& b) { b.clear(); }, "too short for an MDX header"},
      {"not an MDX", [](auto& b) { b[0] = 3; }, "not a dBASE IV multiple-index file"},
      {"block size 0", [](auto& b) { set16(b, 22, 0); }, "block size 0 is not a multiple of 512"},
      {"block size huge",
       [](auto& b) {
         // 65024 is 127 * 512, so both fields are changed to agree and the size itself has to be
         // what is refused.
         set16(b, 22, 65024);
         set16(b, 20, 127);
       },
       "block size 65024"},
      {"block size not whole pages", [](auto& b) { set16(b, 22, 1000); }, "block size 1000"},
      {"block size against pages per block", [](auto& b) { set16(b, 20, 4); }, "disagrees with 4 pages"},
      {"too many tags", [](auto& b) { set16(b, 28, 48); }, "48 tags in use"},
      {"file cut short", [](auto& b) { b.resize(b.size() - 1024); }, "truncated: the header counts"},
      {"tag header outside the file", [](auto& b) { set32(b, 544, 100000); }, "header page 100000 lies outside"},
      {"root outside the file", [](auto& b) { set32(b, 4 * 512, 70000); }, "root page 70000 lies outside"},
      {"unknown key type", [](auto& b) { b[4 * 512 + 9] = 'X'; }, "unknown key type 0x58"},
      {"key length 0", [](auto& b) { set16(b, 4 * 512 + 12, 0); }, "key length 0 is out of range"},
      {"item too short for the key", [](auto& b) { set16(b, 4 * 512 + 18, 6); }, "cannot hold a 5-byte key"},
      {"keys per block larger than a block", [](auto& b) { set16(b, 4 * 512 + 14, 200); }, "do not fit a block"},
      {"node key count larger than a block", [&](auto& b) { set32(b, root, 5000); }, "holds 5000 keys"},
      {"child outside the file", [&](auto& b) { set32(b, root + 8, 90000); }, "page 90000 lies outside"},
      {"cycle in child pointers", [&](auto& b) { set32(b, root + 8, rootPage); }, "a cycle in its child pointers"},
      {"two parents share a child", [&](auto& b) { set32(b, root + 8 + 12, firstLeaf); }, "reached twice"},
      {"record number 0 in a leaf", [&](auto& b) { set32(b, size_t(firstLeaf) * 512 + 8, 0); }, "record number 0"},
      {"record beyond the table", [&](auto& b) { set32(b, size_t(firstLeaf) * 512 + 8 + 12, 5000); },
       "does not match D.dbf: tag ZIP names record 5000 but the table has 300"},
  };
  for (const Case& c : cases) expectRefused(c, true);
}

// A self-loop that a visited-set would catch is the easy case; a chain of fresh pages each pointing
// to the next is stopped by the depth limit instead.
TEST(DamagedFiles, EndlessChainOfInteriorNodesIsStoppedByTheDepthLimit) {
  std::vector<uint8_t> mdx = soundMdx();
  const size_t block = 1024;
  // Number of the first page after the sound file, where the new blocks go.
  const uint32_t first = uint32_t(mdx.size() / 512);
  // More than the 32 levels allowed, so the limit is reached before the chain runs out.
  const uint32_t chain = 40;
  mdx.resize(mdx.size() + chain * block, 0);
  // The page count in the header has to cover the added blocks, or the file would be at odds with
  // its own header.
  set32(mdx, 32, uint32_t(mdx.size() / 512));
  for (uint32_t i = 0; i < chain; ++i) {
    // Node i starts at page first + 2 * i, since each block takes two pages. The last one points
    // to first + 80, just past the file, but the walk is stopped long before it.
    size_t at = size_t(first + 2 * i) * 512;
    set32(mdx, at, 0);                        // no keys,
    set32(mdx, at + 8, first + 2 * (i + 1));  // only the trailing child: the next block
  }
  // Makes the chain the tag's tree by replacing its root page.
  set32(mdx, 4 * 512, first);
  Case c{"chain", [](auto&) {}, "deeper than 32 levels"};
  std::vector<uint8_t> dbf = soundDbf();
  try {
    readAll(dbf, mdx);
    ADD_FAILURE() << "accepted";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
  }
}

// Gives the whole text of the refusal so that tests can compare it exactly. If nothing is thrown,
// the placeholder shows up in the comparison as a readable mismatch.
std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const FormatError& e) {
    return e.what();
  }
  return "(accepted)";
}

// An index out of step with its table gives no answer: a seek checks that the record it lands on
// holds the key sought.
TEST(DamagedFiles, AnIndexOutOfStepWithItsTableAnswersNothing) {
  Index index = Index::fromBytes("D.mdx", soundMdx());
  ASSERT_TRUE(index.selectTag("ZIP"));
  const std::vector<FieldDescriptor> fields = {{"ZIP", 'C', 5, 0, true, 0}, {"CITY", 'C', 20, 0, false, 0}};

  // Another table of the same shape put in place under the old index.
  std::vector<DbfRow> rows;
  // Record 2 now holds 20003, while the old index still leads 10007 there.
  for (int i = 0; i < 300; ++i) rows.push_back({{std::to_string(20000 + i * 3), "Elsewhere"}});
  Table replaced = Table::fromBytes("D.dbf", buildDbf(fields, rows));
  EXPECT_EQ(refusal([&] { index.seek("10007", replaced); }),
            "D.mdx: does not match D.dbf: tag ZIP leads to record 2 for '10007', but that record holds '20003'");
  // Key 10700 is 10000 + 100 * 7, so the index names record 101, far beyond the ten rows kept.
  rows.resize(10);
  Table shorter = Table::fromBytes("D.dbf", buildDbf(fields, rows));
  EXPECT_EQ(refusal([&] { index.seek("10700", shorter); }),
            "D.mdx: does not match D.dbf: tag ZIP names record 101 but the table has 10");

  // A sound index over a record damaged under it.
  std::vector<uint8_t> dbf = soundDbf();
  Table sound = Table::fromBytes("D.dbf", dbf);
  // Skips the header, the whole of record 1 and the deletion byte of record 2: 97 + 26 + 1 = 124.
  const size_t zipOfRecord2 = sound.headerLength() + sound.recordLength() + 1;
  // The literal is split because a hex escape takes in every hex digit after it, so 07 would
  // otherwise become part of \xFF.
  std::memcpy(&dbf[zipOfRecord2],
              "1\x01\xFF"
              "07",
              5);
  Table damaged = Table::fromBytes("D.dbf", dbf);
  EXPECT_EQ(refusal([&] { index.seek("10007", damaged); }),
            "D.mdx: does not match D.dbf: tag ZIP leads to record 2 for '10007', but that record holds bytes "
            "that are no key");
  EXPECT_EQ(index.seek("10014", damaged), 3u) << "the sound records still answer";
  // checkTag lists what it finds instead of throwing, and only record 2 was changed, so exactly
  // one problem is expected.
  TagCheck check = checkTag(index, index.tags()[0], &damaged);
  ASSERT_EQ(check.problems.size(), 1u);
  EXPECT_NE(check.problems[0].find("differs from the field of record 2"), std::string::npos) << check.problems[0];
}

TEST(DamagedFiles, UnknownTagIsAnAnswerNotAFailure) {
  Index index = Index::fromBytes("D.mdx", soundMdx());
  EXPECT_FALSE(index.selectTag("NOSUCH"));
  EXPECT_FALSE(index.selectTag(""));
  // Nothing was selected before, and the failed attempts leave it so.
  EXPECT_EQ(index.selectedTag(), nullptr);
  EXPECT_TRUE(index.selectTag("zip"));
}

TEST(DamagedFiles, MissingFilesNameThemselves) {
  testing::TempDir dir;
  EXPECT_THROW(Table::open(dir / "none.dbf"), FormatError);
  try {
    Index::open(dir / "none.mdx");
    FAIL();
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("none.mdx: cannot open"), std::string::npos) << e.what();
  }
  // Some systems let a folder be opened like a file and fail only when it is read.
  EXPECT_THROW(Table::open(dir.path()), FormatError) << "a folder is not a table";
}

}  // namespace
}  // namespace oe::xbase
