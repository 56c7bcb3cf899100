// libFuzzer target: any bytes as an MDX over a fixed table of 300 records (the seeds were written
// over the same table). Refusal (FormatError) is fine; anything else is a fault.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/xbase/dbf.h"
#include "engine/xbase/mdx.h"
#include "engine/xbase/writer.h"

namespace {

// The rows are computed, not random, so the fuzz target and the seed writer below index the same
// 300 records.
const oe::xbase::Table& fixedTable() {
  using namespace oe::xbase;
  static const Table table = [] {
    std::vector<DbfRow> rows;
    // 7919 and 2000 share no factor, so the 300 ZIPs all differ and come unsorted (10000, 11919,
    // ...), while the 37 town names and 50 numbers repeat and give duplicate keys.
    for (int i = 0; i < 300; ++i)
      rows.push_back(
          {{std::to_string(10000 + (i * 7919) % 2000), "Town " + std::to_string(i % 37), std::to_string(i % 50)},
           i % 11 == 0});
    return Table::fromBytes(
        "fuzz.dbf",
        buildDbf({{"ZIP", 'C', 5, 0, true, 0}, {"CITY", 'C', 20, 0, true, 0}, {"N", 'N', 4, 0, false, 0}}, rows));
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace oe::xbase;
  // Fetched outside the try, so a FormatError from building the table itself escapes as a fault
  // instead of passing for a refused input.
  const Table& table = fixedTable();
  try {
    Index index = Index::fromBytes("fuzz.mdx", std::vector<uint8_t>(data, data + size));
    for (const TagInfo& tag : index.tags()) {
      (void)checkTag(index, tag, &table);
      (void)checkTag(index, tag, nullptr);
      // A listed name must be found again. If two tags share a name the first is selected, so the
      // calls below may walk another tag than the one just checked.
      if (!index.selectTag(tag.name)) __builtin_trap();
      std::string first;
      index.forEach([&](uint32_t, std::string_view key) {
        first.assign(key);
        return false;
      });
      // Text that cannot be a key of the tag's type, such as "Town 3" for a numeric tag, yields an
      // empty result without a walk; a character tag seeks "" as all blanks.
      for (const char* key : {"10007", "Town 3", "15", "-1.5", "20240229", ""}) (void)index.seekAll(key);
      (void)index.seek(first, table);
      (void)index.recordsInOrder();
      // Another writer's order, when the tag checks out in one, is walked and sought in it.
      if (auto c = findCollation(index, tag, &table); c && index.setCollation(tag.name, *c)) {
        (void)index.seekAll(first);
        (void)index.seek("Town 3", table);
      }
    }
  } catch (const FormatError&) {}
  return 0;
}

#ifdef OE_WRITE_SEEDS
// Writes the seed corpus: g++ -std=c++20 -DOE_WRITE_SEEDS -I../../.. mdx_fuzz.cpp ../*.cpp &&
// ./a.out corpus/mdx corpus/dbf
#include <filesystem>

int main(int argc, char** argv) {
  using namespace oe::xbase;
  if (argc != 3) return 2;
  const Table& t = fixedTable();
  auto mdx = [&](const char* name, std::vector<TagSpec> tags, uint16_t block) {
    MdxOptions o;
    o.blockSize = block;
    o.created = Date{2026, 12, 22};
    writeFileReplacing(std::filesystem::path(argv[1]) / name, buildMdx(t, tags, o));
  };
  mdx("zip-1024.mdx", {{"ZIP", "ZIP"}}, 1024);
  // A 512-byte block holds at most 21 CITY items (8 bytes, then at least 24 each), so 300 entries
  // cannot fit in one block.
  mdx("zip-city-512.mdx", {{"ZIP", "ZIP"}, {"CITY", "CITY"}}, 512);
  mdx("city-unique-512.mdx", {{"CITY", "CITY", true}}, 512);
  std::vector<DbfRow> typedRows;
  // 37 and 60 share no factor, so AMOUNT takes 60 different values of both signs, unsorted: -30.5,
  // 7.5, -16.5 and so on. The 15 dates occur four times each.
  for (int i = 0; i < 60; ++i)
    typedRows.push_back({{std::to_string(i * 37 % 60 - 30) + ".5", "20" + std::to_string(10 + i % 15) + "0101"}});
  Table typed =
      Table::fromBytes("typed.dbf", buildDbf({{"AMOUNT", 'N', 6, 1, true, 0}, {"DUE", 'D', 8, 0, true, 0}}, typedRows));
  MdxOptions o;
  o.blockSize = 512;
  o.created = Date{2026, 12, 22};
  writeFileReplacing(std::filesystem::path(argv[1]) / "numeric-date-512.mdx",
                     buildMdx(typed, {{"AMOUNT", "AMOUNT"}, {"DUE", "DUE"}}, o));
  DbfOptions d;
  d.lastUpdate = Date{2026, 12, 22};
  auto dbf = [&](const char* name, std::vector<FieldDescriptor> fields, std::vector<DbfRow> rows) {
    writeFileReplacing(std::filesystem::path(argv[2]) / name, buildDbf(fields, rows, d));
  };
  dbf("mixed.dbf",
      {{"NAME", 'C', 10, 0, false, 0},
       {"AMOUNT", 'N', 8, 2, false, 0},
       {"DUE", 'D', 8, 0, false, 0},
       {"PAID", 'L', 1, 0, false, 0}},
      {{{"Smith", "12.50", "20240229", "T"}}, {{"Jones", "-3", "", "?"}, true}, {{"", "", "19991231", "F"}}});
  dbf("zip.dbf", {{"ZIP", 'C', 5, 0, true, 0}, {"CITY", 'C', 28, 0, false, 0}, {"STATE", 'C', 2, 0, false, 0}},
      {{{"10001", "New York", "NY"}}, {{"00501", "Holtsville", "NY"}}, {{"99950", "Ketchikan", "AK"}}});
  // Without records the DBF target skips its read loop but still indexes field A.
  dbf("no-records.dbf", {{"A", 'C', 1, 0, false, 0}}, {});
  return 0;
}
#endif
