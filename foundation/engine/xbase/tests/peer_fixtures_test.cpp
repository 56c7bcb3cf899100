// Tables other writers made (fixtures/peer): each reads as the reader that ships them describes it,
// and the values of each field type read as stored.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/xbase/dbf.h"
#include "test_support.h"

namespace oe::xbase {
namespace {

using testing::peerFixtureDir;

struct Summary {
  uint32_t records = 0;
  std::vector<std::string> fields;  // "NAME TYPE LENGTH DECIMALS"
};

// That reader's summary: a "Records: N" line, then after the dashes one line a field.
Summary readSummary(const std::filesystem::path& path) {
  std::ifstream in(path);
  Summary s;
  std::string line;
  bool inFields = false;
  while (std::getline(in, line)) {
    if (line.rfind("Records: ", 0) == 0) s.records = uint32_t(std::stoul(line.substr(9)));
    if (inFields) {
      std::istringstream words(line);
      std::string name, type, length, decimals;
      if (words >> name >> type >> length >> decimals)
        s.fields.push_back(name + " " + type + " " + length + " " + decimals);
    }
    if (line.rfind("-----", 0) == 0) inFields = true;
  }
  return s;
}

std::vector<std::string> fieldsOf(const Table& t) {
  std::vector<std::string> out;
  for (size_t i = 0; i < t.fields().size(); ++i) {
    const FieldDescriptor& f = t.fields()[i];
    out.push_back(t.utf8Name(i) + " " + f.type + " " + std::to_string(f.length) + " " + std::to_string(f.decimals));
  }
  return out;
}

TEST(PeerFixtures, EveryTableReadsAsItsSummaryDescribesIt) {
  const struct {
    const char* file;
    Layout layout;
    int codePage;
  } cases[] = {
      {"dbase_03", Layout::dBase, 0},           // two fields named Point_ID, one C and one N
      {"dbase_03_cyrillic", Layout::dBase, 0},  // names in UTF-8 under an unknown driver
      {"cp1251", Layout::visualFoxPro, 1251},
      {"dbase_30", Layout::visualFoxPro, 1252},  // memo pointers of 4 bytes, date-times
      {"dbase_31", Layout::visualFoxPro, 1252},  // integers, currency, _NullFlags
      {"dbase_32", Layout::visualFoxPro, 1252},  // varchar
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Summary want = readSummary(peerFixtureDir() / (std::string(c.file) + "_summary.txt"));
    ASSERT_FALSE(want.fields.empty());
    const Table t = Table::open(peerFixtureDir() / (std::string(c.file) + ".dbf"));
    EXPECT_EQ(t.layout(), c.layout);
    EXPECT_EQ(t.codePage(), c.codePage);
    EXPECT_EQ(t.recordCount(), want.records);
    EXPECT_EQ(fieldsOf(t), want.fields);
    // Every record reads: text in its code page, each other field in its type.
    for (uint32_t r = 1; r <= t.recordCount(); ++r)
      for (size_t f = 0; f < t.fields().size(); ++f)
        EXPECT_NO_THROW((void)t.value(r, f)) << "record " << r << " field " << f;
  }

  // dBASE II: that reader leaves the decimals of its N fields out (0); the records hold 6.000.
  Summary dBase2 = readSummary(peerFixtureDir() / "dbase_02_summary.txt");
  for (std::string& f : dBase2.fields)
    if (f == "PAYRATE N 8 0" || f == "START:PAY N 8 0") f.back() = '3';
  const Table d2 = Table::open(peerFixtureDir() / "dbase_02.dbf");
  EXPECT_EQ(d2.layout(), Layout::dBase2);
  EXPECT_EQ(d2.recordCount(), dBase2.records);
  EXPECT_EQ(fieldsOf(d2), dBase2.fields);

  // Without summaries: dBASE 7, a table without fields, the Mazovia code page (not one this reader
  // decodes, so only its structure is read).
  const Table d7 = Table::open(peerFixtureDir() / "dbase_8c.dbf");
  EXPECT_EQ(d7.layout(), Layout::dBase7);
  EXPECT_EQ(d7.languageDriverName(), "DB437US0");
  EXPECT_EQ(d7.codePage(), 437);
  EXPECT_EQ(d7.recordCount(), 10u);
  EXPECT_EQ(fieldsOf(d7), (std::vector<std::string>{"ID + 4 0", "Name C 30 0", "Species C 40 0", "Length CM N 20 4",
                                                    "Description M 10 0", "OLE Graphic G 10 0"}));
  EXPECT_TRUE(d7.fields()[1].indexed);
  EXPECT_FALSE(d7.fields()[3].indexed);

  const Table bare = Table::open(peerFixtureDir() / "polygon.dbf");
  EXPECT_TRUE(bare.fields().empty());
  EXPECT_EQ(bare.recordCount(), 1u);
  EXPECT_FALSE(bare.isDeleted(1));

  const Table mazovia = Table::open(peerFixtureDir() / "mazovia.dbf");
  EXPECT_EQ(fieldsOf(mazovia), (std::vector<std::string>{"A1 C 10 0", "A2 C 7 0"}));
  EXPECT_EQ(mazovia.text(1, 0), "2020-01-04");
}

TEST(PeerFixtures, ValuesOfEachTypeReadAsStored) {
  const struct {
    const char* file;
    uint32_t recno;
    size_t field;  // by position: names may repeat
    std::optional<std::string> value;
  } cases[] = {
      {"dbase_02.dbf", 1, 0, "2"},
      {"dbase_02.dbf", 1, 1, "Stegman"},
      {"dbase_02.dbf", 1, 12, "6.000"},
      {"dbase_02.dbf", 9, 0, "11"},              // the last record
      {"dbase_03.dbf", 1, 0, "0507121"},         // the C field named Point_ID
      {"dbase_03.dbf", 1, 30, "401"},            // the N field of that name
      {"dbase_31.dbf", 1, 0, "1"},               // I
      {"dbase_31.dbf", 1, 1, "Chai"},            // C
      {"dbase_31.dbf", 1, 5, "18.0000"},         // Y: int64 in ten-thousandths
      {"dbase_31.dbf", 1, 9, "F"},               // L
      {"dbase_31.dbf", 1, 10, std::nullopt},     // the system field shows nothing
      {"dbase_32.dbf", 1, 0, "Bad Meets Evil"},  // V: cut to the length in its last byte
      {"cp1251.dbf", 1, 1, "амбулаторно-поликлиническое"},
      {"calls.dbf", 1, 0, "1"},
      {"calls.dbf", 1, 2, "1994-11-21 13:35:39"},  // T: Julian day and milliseconds
      {"calls.dbf", 1, 5, std::nullopt},           // a memo pointer
      {"dbase_8c.dbf", 1, 0, "1"},                 // +: big-endian, sign bit flipped
      {"dbase_8c.dbf", 1, 1, "Clown Triggerfish"},
      {"dbase_8c.dbf", 1, 3, "100.0000"},
  };
  for (const auto& c : cases) {
    const Table t = Table::open(peerFixtureDir() / c.file);
    EXPECT_EQ(t.value(c.recno, c.field), c.value) << c.file << " record " << c.recno << " field " << c.field;
  }
}

}  // namespace
}  // namespace oe::xbase
