// Tables written by buildDbf read back field by field, and the typed readers.

#include <gtest/gtest.h>

#include <cstring>

#include "engine/xbase/dbf.h"
#include "engine/xbase/writer.h"
#include "test_support.h"

namespace oe::xbase {
namespace {

std::vector<FieldDescriptor> mixedFields() {
  return {{"NAME", 'C', 10, 0, false, 0},
          {"AMOUNT", 'N', 8, 2, false, 0},
          {"DUE", 'D', 8, 0, false, 0},
          {"PAID", 'L', 1, 0, false, 0}};
}

TEST(Dbf, WrittenTableReadsBackWithTypesAndDeletionFlags) {
  std::vector<DbfRow> rows = {
      {{"Smith", "12.50", "20240229", "T"}, false},
      {{" lead", "-3", "", "?"}, true},
      {{"", "", "20230229", "n"}, false},
  };
  DbfOptions options;
  options.languageDriver = 0x03;
  options.lastUpdate = Date{2024, 5, 17};
  testing::TempDir dir;
  writeFileReplacing(dir / "T.DBF", buildDbf(mixedFields(), rows, options));
  Table t = Table::open(dir / "T.DBF");

  EXPECT_EQ(t.recordCount(), 3u);
  EXPECT_EQ(t.languageDriver(), 0x03);
  EXPECT_EQ(t.lastUpdate(), (Date{2024, 5, 17}));
  EXPECT_EQ(t.recordLength(), 1 + 10 + 8 + 8 + 1);
  EXPECT_EQ(t.fieldIndex("amount"), 1u);
  EXPECT_EQ(t.fieldIndex("AMOUNTS"), std::nullopt);

  EXPECT_EQ(t.raw(1, 0), "Smith     ");
  EXPECT_EQ(t.raw(1, 1), "   12.50") << "numbers are right-justified";
  EXPECT_EQ(t.text(2, 0), " lead") << "leading blanks of a C field are kept";
  EXPECT_EQ(t.text(2, 1), "-3");
  EXPECT_EQ(t.number(1, 1), 12.5);
  EXPECT_EQ(t.number(3, 1), std::nullopt);
  EXPECT_EQ(t.date(1, 2), (Date{2024, 2, 29}));
  EXPECT_EQ(t.date(2, 2), std::nullopt) << "blank";
  EXPECT_EQ(t.date(3, 2), std::nullopt) << "no 29 February in 2023";
  EXPECT_EQ(t.logical(1, 3), true);
  EXPECT_EQ(t.logical(2, 3), std::nullopt);
  EXPECT_EQ(t.logical(3, 3), false);
  EXPECT_FALSE(t.isDeleted(1));
  EXPECT_TRUE(t.isDeleted(2));

  EXPECT_THROW(t.raw(0, 0), std::out_of_range);
  EXPECT_THROW(t.raw(4, 0), std::out_of_range);
  EXPECT_THROW(t.raw(1, 4), std::out_of_range);
}

// A DBF made byte by byte: descriptors of (name, type, length byte, decimals byte), the record
// length as the header states it, and records given whole (deletion byte included).
struct Descriptor {
  const char* name;
  char type;
  uint8_t length, decimals;
};
std::vector<uint8_t> handMade(const std::vector<Descriptor>& fields, uint16_t recordLength,
                              const std::vector<std::string>& records) {
  std::vector<uint8_t> b(32 + 32 * fields.size() + 1, 0);
  b[0] = 0x03;
  testing::set32(b, 4, uint32_t(records.size()));
  testing::set16(b, 8, uint16_t(b.size()));
  testing::set16(b, 10, recordLength);
  for (size_t i = 0; i < fields.size(); ++i) {
    std::memcpy(&b[32 + 32 * i], fields[i].name, std::strlen(fields[i].name));
    b[32 + 32 * i + 11] = uint8_t(fields[i].type);
    b[32 + 32 * i + 16] = fields[i].length;
    b[32 + 32 * i + 17] = fields[i].decimals;
  }
  b.back() = 0x0D;
  for (const std::string& r : records) b.insert(b.end(), r.begin(), r.end());
  return b;
}

TEST(Dbf, LongCharacterFieldsAndATrailingEmptyFieldOfOtherWritersAreRead) {
  // NOTE is 300 bytes (44 + 1 * 256), BLOB 256 (0 + 1 * 256); the record length counts them so.
  const std::string note = "a note" + std::string(294, ' '), blob = std::string(255, 'b') + "!";
  Table t = Table::fromBytes("L.dbf", handMade({{"NOTE", 'C', 44, 1}, {"BLOB", 'C', 0, 1}, {"ZIP", 'C', 5, 0}}, 562,
                                               {" " + note + blob + "10001"}));
  ASSERT_EQ(t.fields().size(), 3u);
  EXPECT_EQ(t.fields()[0].length, 300);
  EXPECT_EQ(t.fields()[1].length, 256);
  EXPECT_EQ(t.fields()[1].decimals, 0);
  EXPECT_EQ(t.text(1, 0), "a note");
  EXPECT_EQ(t.raw(1, 1), blob);
  EXPECT_EQ(t.text(1, 2), "10001");

  // A last field of length 0 is an empty field; the record holds the others.
  Table e = Table::fromBytes("E.dbf", handMade({{"ZIP", 'C', 5, 0}, {"_NULLFLAGS", '0', 0, 0}}, 6, {" 10001"}));
  ASSERT_EQ(e.fields().size(), 2u);
  EXPECT_EQ(e.text(1, 0), "10001");
  EXPECT_EQ(e.text(1, 1), "");
  EXPECT_EQ(e.number(1, 1), std::nullopt);

  // A C field with a decimals byte whose long reading does not fill the record is read as short.
  Table s = Table::fromBytes("S.dbf", handMade({{"CITY", 'C', 8, 2}}, 9, {" Colton  "}));
  EXPECT_EQ(s.fields()[0].length, 8);
  EXPECT_EQ(s.text(1, 0), "Colton");

  // Our writer keeps long C fields the same way.
  auto written = buildDbf({{"NOTE", 'C', 300, 0, false, 0}}, {{{"x"}}});
  EXPECT_EQ(written[32 + 16], 44);
  EXPECT_EQ(written[32 + 17], 1);
  EXPECT_EQ(Table::fromBytes("W.dbf", written).fields()[0].length, 300);
}

TEST(Dbf, LayoutsThatDoNotAddUpAreStillRefused) {
  const struct {
    std::vector<Descriptor> fields;
    uint16_t recordLength;
    const char* message;
  } cases[] = {
      {{{"A", 'C', 0, 0}, {"B", 'C', 5, 0}}, 6, "field A has length 0"},
      {{{"A", 'C', 0, 0}}, 1, "field A has length 0"},
      {{{"A", 'C', 0, 1}, {"B", 'C', 5, 0}}, 6, "field A has length 0"},    // 256 + 5 would not fit
      {{{"A", 'N', 0, 1}, {"B", 'C', 5, 0}}, 262, "field A has length 0"},  // only C fields are long
      {{{"A", 'C', 5, 0}, {"B", 'C', 0, 0}, {"C", 'C', 0, 0}}, 6, "field B has length 0"},
  };
  for (const auto& c : cases) {
    try {
      Table::fromBytes("X.dbf", handMade(c.fields, c.recordLength, {std::string(c.recordLength, ' ')}));
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Text is read in the table's code page; bytes that are no text there are refused, not shown.
TEST(Dbf, TextIsDecodedFromTheCodePageAndBytesThatAreNoTextAreRefused) {
  using namespace std::string_literals;
  const struct {
    uint8_t languageDriver;
    std::string stored;
    const char* utf8;  // nullptr: refused
  } cases[] = {
      {0x1B, "Caf\x82 \x9Atz", "Café Ütz"},  // code page 437
      {0x01, "\xE1lpha", "ßlpha"},
      {0x03, "Caf\xE9 \x80", "Café €"},              // code page 1252
      {0x03, "Bad\x81", nullptr},                    // undefined in 1252
      {0x02, "\xD5", "ı"},                           // code page 850
      {0xC9, "\xCC\xEE\xF1\xEA\xE2\xE0", "Москва"},  // code page 1251
      {0x1B, "Col\x07ton", nullptr},                 // a control character
      {0x1B, "Colton\0\0"s, "Colton"},               // NUL padding is padding
      {0x1B, "Col\0ton"s, nullptr},
      {0x00, "Caf\xC3\xA9", "Café"},  // no code page named: UTF-8 or nothing
      {0x00, "Caf\xE9", nullptr},
      {0x7A, "Caf\xC3\xA9", "Café"},  // a code page this reader does not know
      {0x7A, "\xC0\xAF", nullptr},    // overlong UTF-8
  };
  for (const auto& c : cases) {
    DbfOptions options;
    options.languageDriver = c.languageDriver;
    Table t = Table::fromBytes("T.dbf", buildDbf({{"CITY", 'C', 12, 0, false, 0}}, {{{c.stored}}}, options));
    if (c.utf8 != nullptr) {
      EXPECT_EQ(t.utf8Text(1, 0), c.utf8) << c.stored;
      continue;
    }
    try {
      t.utf8Text(1, 0);
      ADD_FAILURE() << c.stored << ": accepted";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find("T.dbf: record 1, field CITY: byte 0x"), std::string::npos) << e.what();
    }
  }
}

TEST(Dbf, ValuesThatDoNotFitAreRefusedBeforeAnythingIsWritten) {
  EXPECT_THROW(buildDbf(mixedFields(), {{{"far too long a name", "1", "", "T"}}}), std::invalid_argument);
  EXPECT_THROW(buildDbf(mixedFields(), {{{"short", "1"}}}), std::invalid_argument);
  EXPECT_THROW(buildDbf({{"ELEVENCHARS", 'C', 1, 0, false, 0}}, {}), std::invalid_argument);
  EXPECT_THROW(buildDbf({{"M", 'M', 10, 0, false, 0}}, {}), std::invalid_argument);
  EXPECT_THROW(buildDbf({{"N", 'N', 300, 0, false, 0}}, {}), std::invalid_argument);
  EXPECT_THROW(buildDbf({{"A", 'C', 1, 0, false, 0}, {"a", 'N', 1, 0, false, 0}}, {}), std::invalid_argument);
}

TEST(Dbf, ReplacingAFileLeavesNoTemporaryBehind) {
  testing::TempDir dir;
  auto bytes = buildDbf(mixedFields(), {});
  writeFileReplacing(dir / "A.DBF", bytes);
  writeFileReplacing(dir / "A.DBF", buildDbf(mixedFields(), {{{"x", "1", "", "F"}}}));
  EXPECT_EQ(Table::open(dir / "A.DBF").recordCount(), 1u);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
  EXPECT_THROW(writeFileReplacing(dir / "missing" / "A.DBF", bytes), FormatError);
}

}  // namespace
}  // namespace oe::xbase
