// make_zipcodes: writes the shipped zip-code table, Zipcodes.dbf with fields ZIP C5, CITY and
// STATE C2 in zip order, and its production index Zipcodes.mdx with tag ZIP, from the lines
// "zip<TAB>city<TAB>state" that codes-to-tsv.js prints. The CITY width is the longest city.
// Usage: make_zipcodes INPUT.tsv OUTPUT_DIR [--date YYYYMMDD]
// It checks what it wrote (invariants of the tag, 10001 found) before it reports success.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "engine/xbase/dbf.h"
#include "engine/xbase/mdx.h"
#include "engine/xbase/writer.h"

namespace {

// Exit code 2 means a wrong command line; failures caught in main give 1, so a calling script can
// tell the two apart.
int usage() {
  std::cerr << "usage: make_zipcodes INPUT.tsv OUTPUT_DIR [--date YYYYMMDD]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace oe::xbase;
  if (argc != 3 && argc != 5) return usage();
  Date date{};
  if (argc == 5) {
    std::string d = argv[4];
    // Eight characters are split by position: 20240315 gives year 2024, month 3, day 15.
    if (std::string(argv[3]) != "--date" || d.size() != 8) return usage();
    date = Date{std::stoi(d.substr(0, 4)), std::stoi(d.substr(4, 2)), std::stoi(d.substr(6, 2))};
  }
  std::filesystem::path out = argv[2];
  try {
    std::ifstream in(argv[1]);
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    std::vector<DbfRow> rows;
    // Starting at 1 keeps CITY from having zero width when no row is read.
    size_t cityWidth = 1;
    std::string line;
    for (size_t n = 1; std::getline(in, line); ++n) {
      // b stays npos when there is no first tab, so one test below covers both missing tabs. In
      // "10001<TAB>New York<TAB>NY", a is 5 and b is 14, and the city is the 14 - 5 - 1 = 8
      // characters from position 6.
      size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
      if (b == std::string::npos || line.find('\t', b + 1) != std::string::npos)
        throw std::runtime_error("line " + std::to_string(n) + " is not zip<TAB>city<TAB>state");
      DbfRow row{{line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)}};
      // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and
      // pass the test.
      for (unsigned char c : line)
        if (c >= 0x80) throw std::runtime_error("line " + std::to_string(n) + " is not plain ASCII");
      // The sizes match the fixed C5 and C2 fields. A carriage return left at the line's end
      // counts as a third character of the state, so the line is refused.
      if (row.values[0].size() != 5 || row.values[2].size() != 2 || row.values[1].empty())
        throw std::runtime_error("line " + std::to_string(n) + ": zip of 5, city, state of 2 expected");
      cityWidth = std::max(cityWidth, row.values[1].size());
      // Rows keep the order of the input; nothing here sorts them or drops duplicates.
      rows.push_back(std::move(row));
    }
    // This also protects the uint8_t cast below, where a width of 256 would turn into 0.
    if (cityWidth > 254) throw std::runtime_error("a city name is longer than 254 characters");
    std::vector<FieldDescriptor> fields = {
        {"ZIP", 'C', 5, 0, true, 0},
        {"CITY", 'C', uint8_t(cityWidth), 0, false, 0},
        {"STATE", 'C', 2, 0, false, 0},
    };
    DbfOptions dbfOptions;
    dbfOptions.languageDriver = 0x1B;  // dBASE US, code page 437 (the data is plain ASCII)
    dbfOptions.productionIndex = true;
    dbfOptions.lastUpdate = date;
    Table table = Table::fromBytes("Zipcodes.dbf", buildDbf(fields, rows, dbfOptions));
    MdxOptions mdxOptions;
    mdxOptions.tableName = "Zipcodes";
    mdxOptions.created = date;
    std::vector<uint8_t> mdx = buildMdx(table, {{"ZIP", "ZIP", false}}, mdxOptions);

    Index index = Index::fromBytes("Zipcodes.mdx", mdx);
    TagCheck check = checkTag(index, index.tags().at(0), &table);
    for (const auto& p : check.problems) std::cerr << "Zipcodes.mdx: " << p << "\n";
    index.selectTag("ZIP");
    auto hit = index.seek("10001", table);
    // The input must contain 10001, so a shortened test list without it fails here. Nothing has
    // been written yet, so existing output files stay as they were.
    if (!check.ok() || !hit) throw std::runtime_error("the written index does not check out");

    std::filesystem::create_directories(out);
    // The index was built from a table with these same arguments; fields, rows and dbfOptions must
    // not change in between, or the two files would disagree.
    writeFileReplacing(out / "Zipcodes.dbf", buildDbf(fields, rows, dbfOptions));
    writeFileReplacing(out / "Zipcodes.mdx", mdx);
    std::cout << "Wrote " << (out / "Zipcodes.dbf").string() << " (" << table.recordCount() << " records, CITY C"
              << cityWidth << ") and " << (out / "Zipcodes.mdx").string() << " (tag ZIP, " << check.nodes
              << " nodes, depth " << check.depth << "); 10001 is " << table.text(*hit, 1) << ", " << table.text(*hit, 2)
              << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "make_zipcodes: " << e.what() << "\n";
    return 1;
  }
}
