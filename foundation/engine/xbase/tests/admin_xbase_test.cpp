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

// Rows are positional: each value belongs to the field at the same place in `fields`. A test that
// drops a field must therefore drop its value from the rows too.
std::vector<uint8_t> zipTable(const std::vector<FieldDescriptor>& fields, const std::vector<DbfRow>& rows) {
  return xbase::buildDbf(fields, rows);
}

// The widths add up to a record of 1 + 5 + 20 + 2 + 7 = 35 bytes, the first byte being the
// deletion mark; the Inspect test expects that 35. No field is flagged as indexed here, so a flag
// seen after an import was set by the import.
const std::vector<FieldDescriptor> kZipFields = {{"Zip_Code", 'C', 5, 0, false, 0},
                                                 {"City", 'C', 20, 0, false, 0},
                                                 {"State", 'C', 2, 0, false, 0},
                                                 {"POP", 'N', 7, 0, false, 0}};
// Record numbers are 1-based, and the `true` marks record 2 as deleted. By zip code the order is
// 00501 (record 4), 10001 (records 2 and 3), 94105 (record 1), so the tests expect 4, 2, 3, 1. The
// deleted 10001 comes before the live one, so a seek that ignored the mark would answer Old York.
const std::vector<DbfRow> kZipRows = {{{"94105", "San Francisco", "CA", "1000"}},
                                      {{"10001", "Old York", "NY", "1"}, true},
                                      {{"10001", "New York", "NY", "2"}},
                                      {{"00501", "Holtsville", "NY", "3"}}};

// `bytes` of a table with field `field` (0-based) renamed `name` in place: our writer refuses two
// fields of one name, other writers do not.
std::vector<uint8_t> renamed(std::vector<uint8_t> bytes, size_t field, const std::string& name) {
  // Descriptor `field` starts at byte 32 + 32 * field, 160 for field 4, and its name takes the
  // first 11 bytes. Clearing them first matters when the new name is shorter: CITY written over
  // CITY2 would otherwise keep the 2. `name` may have at most 10 characters, so that a zero still
  // ends it.
  std::fill_n(bytes.begin() + long(32 + 32 * field), 11, 0);
  std::copy(name.begin(), name.end(), bytes.begin() + long(32 + 32 * field));
  return bytes;
}

// Takes a snapshot of a folder by file name and content. Comparing two snapshots shows a file that
// was added, removed or altered, which is how the tests establish that a refused command left
// nothing behind. The map also makes the result independent of the order in which the directory is
// listed.
std::map<std::string, std::vector<uint8_t>> folderContents(const std::filesystem::path& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    files[e.path().filename().string()] = xbase::testing::readBytes(e.path());
  return files;
}

// What a command returned and printed. In these tests 0 is success, 1 a file, folder, tag or key
// the command could not work with, and 2 a command line it could not accept.
struct Outcome {
  int code;
  std::string out, err;
};

// Runs the command in process with string streams in place of the console, so a test can look at
// normal output and error text separately.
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

TEST(ImportZipcodes, CopiesTheTableAndBuildsTheZipTag) {
  xbase::testing::TempDir dir;
  // The data folder has to exist beforehand: an import into a missing folder is refused, as a
  // later test checks. Keeping the source table outside it lets the file count below cover just
  // what the import wrote.
  std::filesystem::create_directory(dir / "data");
  xbase::testing::writeBytes(dir / "mine.dbf", zipTable(kZipFields, kZipRows));
  Outcome r = import({(dir / "mine.dbf").string()}, dir / "data");
  ASSERT_EQ(r.code, 0) << r.err;
  // The count includes the deleted record: three live rows and one deleted row make 4.
  EXPECT_NE(r.out.find("Imported 4 zip codes"), std::string::npos) << r.out;
  // The two files are Zipcodes.dbf and Zipcodes.mdx.
  EXPECT_EQ(folderContents(dir / "data").size(), 2u) << "no temporary files left";

  xbase::Table table = xbase::Table::open(dir / "data" / "Zipcodes.dbf");
  EXPECT_TRUE(table.hasProductionIndex());
  // The source table had this flag off, so the import marks the field its tag is built on, and
  // leaves City unmarked.
  EXPECT_TRUE(table.fields()[0].indexed);
  EXPECT_FALSE(table.fields()[1].indexed);
  xbase::Index index = xbase::Index::open(dir / "data" / "Zipcodes.mdx");
  ASSERT_TRUE(index.selectTag("ZIP"));
  EXPECT_EQ(index.selectedTag()->expression, "Zip_Code");
  // The key 10001 belongs to records 2 and 3. Index::seek passes over record 2 because the table
  // says it is deleted, and returns 3.
  auto hit = index.seek("10001", table);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(table.text(*hit, *table.fieldIndex("CITY")), "New York") << "the deleted record is skipped";
  // With the table passed in, checkTag also compares each key with the record's Zip_Code field and
  // looks for missing or repeated records, which the seek above would not notice.
  EXPECT_TRUE(xbase::checkTag(index, *index.selectedTag(), &table).ok());
}

TEST(ImportZipcodes, FieldGivenByNameIsUsed) {
  xbase::testing::TempDir dir;
  std::vector<FieldDescriptor> fields = kZipFields;
  // A name that does not suggest zip codes, so the field has to come from --field. The option
  // spells it in lower case, which shows that the name is matched without regard to case.
  fields[0].name = "PLZ";
  xbase::testing::writeBytes(dir / "mine.dbf", zipTable(fields, kZipRows));
  Outcome r = import({(dir / "mine.dbf").string(), "--field", "plz"}, dir.path());
  ASSERT_EQ(r.code, 0) << r.err;
  xbase::Index index = xbase::Index::open(dir / "Zipcodes.mdx");
  ASSERT_TRUE(index.selectTag("ZIP"));
  // recordsInOrder lists the deleted record 2 as well, since deleted records stay in the index.
  // The two equal keys come out in record order, 2 before 3.
  EXPECT_EQ(index.recordsInOrder(), (std::vector<uint32_t>{4, 2, 3, 1}));
}

TEST(ImportZipcodes, UnusableFilesAreRefusedAndTheDataFolderIsUntouched) {
  xbase::testing::TempDir dir;
  const auto data = dir / "data";
  std::filesystem::create_directory(data);
  // These bytes are neither a table nor an index. They serve as a marker: if a refused import
  // wrote or removed either file, the snapshot comparison below would fail.
  xbase::testing::writeBytes(data / "Zipcodes.dbf", {1, 2, 3});  // whatever was there before
  xbase::testing::writeBytes(data / "Zipcodes.mdx", {4, 5, 6});
  const auto before = folderContents(data);

  // Drops a field by exact spelling, unlike the lookups under test: without("CITY") would remove
  // nothing, because the field is called City.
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
  // Forty bytes are more than one 35-byte record, so the header still promises four records while
  // the file no longer has room for them.
  truncated.resize(truncated.size() - 40);
  std::vector<DbfRow> numericRows = {{{"94105", "San Francisco", "CA", "1"}}};
  std::vector<DbfRow> noCityRows = {{{"94105", "CA", "1"}}};
  std::vector<DbfRow> noStateRows = {{{"94105", "San Francisco", "1"}}};
  // The fifth fields get names of their own so that buildDbf accepts them; renamed() then turns
  // descriptor 4 into a second CITY or ZIP_CODE. The spelling differs from City and Zip_Code, so
  // the duplicate must be found without regard to case.
  std::vector<FieldDescriptor> twoCities = kZipFields, twoZips = kZipFields;
  twoCities.push_back({"CITY2", 'C', 3, 0, false, 0});
  twoZips.push_back({"ZIP2", 'C', 5, 0, false, 0});
  // `message` is matched as a part of the error text, so an entry can quote just the wording that
  // matters to it. Where two things are wrong, as with no city and --field STATE, the expected
  // text holds both complaints: the user is told of them in one run.
  const Case cases[] = {
      {"not there", {}, {}, "cannot open"},
      {"not a DBF", {'h', 'e', 'l', 'l', 'o'}, {}, "too short for a DBF header"},
      {"truncated", truncated, {}, "truncated?"},
      {"no zip field", zipTable(without("Zip_Code"), {{{"San Francisco", "CA", "1"}}}), {}, "has no zip-code field"},
      {"no such --field", zipTable(kZipFields, kZipRows), {"--field", "POSTCODE5"}, "has no field named POSTCODE5"},
      {"numeric zip",
       zipTable(numericZip, numericRows),
       {},
       "cannot be the zip-code table: its field Zip_Code is of type N, and the tag ZIP needs a character (C) field, "
       "which keeps the leading zeros of codes such as 00501. Nothing was imported."},
      {"no city",
       zipTable(without("City"), noCityRows),
       {},
       "cannot be the zip-code table: it has no field named CITY"},
      {"no city, and --field names the state",
       zipTable(without("City"), noCityRows),
       {"--field", "STATE"},
       "its field State does not hold zip codes (record 1 holds 'CA'), and the tag ZIP is what the Customer browser "
       "looks zip codes up in; it has no field named CITY."},
      {"no state", zipTable(without("State"), noStateRows), {}, "it has no field named STATE"},
      {"no records", zipTable(kZipFields, {}), {}, "cannot be the zip-code table: it holds no records."},
      {"--field names the city",
       zipTable(kZipFields, kZipRows),
       {"--field", "city"},
       "its field City does not hold zip codes (record 1 holds 'San Francisco')"},
      {"a zip that is no zip code",
       zipTable(kZipFields, {{{"9410", "San Francisco", "CA", "1"}}}),
       {},
       "its field Zip_Code does not hold zip codes (record 1 holds '9410')"},
      {"two fields of the name CITY",
       renamed(zipTable(twoCities, {{{"94105", "San Francisco", "CA", "1", "SF"}}}), 4, "CITY"),
       {},
       "has two fields named CITY, and the city field is picked by name, so it cannot be told which one to take."},
      {"two fields of the zip field's name",
       renamed(zipTable(twoZips, {{{"94105", "San Francisco", "CA", "1", "94105"}}}), 4, "ZIP_CODE"),
       {"--field", "ZIP_CODE"},
       "has two fields named ZIP_CODE, and the zip-code field is picked by name"},
      {"unknown --codepage",
       zipTable(kZipFields, kZipRows),
       {"--codepage", "1253"},
       "--codepage 1253 is not a code page"},
  };
  for (const Case& c : cases) {
    const auto source = dir / "user.dbf";
    // The source path is reused, so the table of the previous case has to go first. Without this
    // an entry with an empty `file` would import whatever the case before it left.
    std::filesystem::remove(source);
    if (!c.file.empty()) xbase::testing::writeBytes(source, c.file);
    std::vector<std::string> args = {source.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Outcome r = import(args, data);
    // An unknown code page is a mistake in the command line and gives 2; the other entries,
    // including a --field that names no field or the wrong one, depend on the table's content and
    // give 1.
    EXPECT_EQ(r.code, c.extra.size() == 2 && c.extra[0] == "--codepage" ? 2 : 1) << c.why;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.why << ": " << r.err;
    EXPECT_NE(r.err.find("Nothing was imported."), std::string::npos) << c.why << ": " << r.err;
    // The user's table lies in the parent folder, so the comparison is not disturbed by it. It
    // also catches temporary files left behind by a refused import.
    EXPECT_EQ(folderContents(data), before) << c.why;
  }
  // Three command lines that cannot be carried out whatever the files hold: no table, two tables,
  // and an option without its value.
  EXPECT_EQ(import({}, data).code, 2);
  EXPECT_EQ(import({"a.dbf", "b.dbf"}, data).code, 2);
  EXPECT_EQ(import({"a.dbf", "--field"}, data).code, 2);
  // This table is importable, so the missing folder is the one reason left for the refusal. The
  // import must not create the folder on its own, since a mistyped path would then look like a
  // success.
  xbase::testing::writeBytes(dir / "good.dbf", zipTable(kZipFields, kZipRows));
  Outcome missingFolder = import({(dir / "good.dbf").string()}, dir / "nowhere");
  EXPECT_EQ(missingFolder.code, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
}

// A table of another writer whose text is in Windows ANSI while its header names no code page:
// every record is read before anything is replaced, and --codepage says what the header does not.
TEST(ImportZipcodes, TextThatIsNoTextInItsCodePageIsRefusedUntilTheCodePageIsNamed) {
  xbase::testing::TempDir dir;
  const auto data = dir / "data";
  std::filesystem::create_directory(data);
  xbase::testing::writeBytes(dir / "old.dbf", zipTable(kZipFields, kZipRows));
  // A successful import first, so that the refusals below have a real table and index to leave
  // alone.
  ASSERT_EQ(import({(dir / "old.dbf").string()}, data).code, 0);
  const auto before = folderContents(data);

  // In Windows ANSI 0xF1 is the letter ñ. In UTF-8 it opens a four-byte sequence, which the plain
  // "o" after it cannot continue, so the text fits neither ASCII nor UTF-8. It is the third byte
  // of the field, hence "position 3" in the message, counted from 1.
  const std::vector<DbfRow> rows = {{{"94105", "San Francisco", "CA", "1"}}, {{"81212", "Ca\xF1on City", "CO", "2"}}};
  xbase::DbfOptions noCodePage;
  // Language driver 0 means that the header names no code page, so the import has nothing but
  // ASCII and UTF-8 to try.
  noCodePage.languageDriver = 0x00;
  xbase::testing::writeBytes(dir / "ansi.dbf", xbase::buildDbf(kZipFields, rows, noCodePage));
  Outcome r = import({(dir / "ansi.dbf").string()}, data);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("ansi.dbf cannot be imported: 1 record holds bytes that are no text in plain ASCII or UTF-8"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("the first: record 2, field City: byte 0xF1 at position 3"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("name that with --codepage N (437, 850, 852, 866, 1250, 1251, 1252). Nothing was imported."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(folderContents(data), before);

  // A header that names a code page the bytes do not fit (0x81 is no character in 1252).
  xbase::DbfOptions ansi;
  // Driver byte 0x03 stands for code page 1252, and the error below has to name that page rather
  // than ask for one.
  ansi.languageDriver = 0x03;
  xbase::testing::writeBytes(dir / "bad.dbf", xbase::buildDbf(kZipFields, {{{"94105", "San\x81", "CA", "1"}}}, ansi));
  r = import({(dir / "bad.dbf").string()}, data);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no text in code page 1252, the one it names; the first: record 1, field City: byte 0x81"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(folderContents(data), before);

  // The same file that was refused above goes through once the page is named; nothing in the table
  // itself has changed.
  r = import({(dir / "ansi.dbf").string(), "--codepage", "1252"}, data);
  ASSERT_EQ(r.code, 0) << r.err;
  const xbase::Table table = xbase::Table::open(data / "Zipcodes.dbf");
  // The page given on the command line must end up in the header of the written table, or later
  // readers would meet the same undecodable bytes. In the next check the record number is 1-based
  // and the field number 0-based: record 2, field 1.
  EXPECT_EQ(table.codePage(), 1252);
  EXPECT_EQ(table.utf8Text(2, 1), "Cañon City");
  EXPECT_EQ(checkZipcodes(data), std::vector<std::string>{});
}

// reindex-zipcodes writes only the index, and only on a field of zip codes; check sees a tag ZIP
// that is on another field.
TEST(ReindexZipcodes, BuildsTheZipTagOnAFieldOfZipCodesOnlyAndLeavesTheTableAsItWas) {
  xbase::testing::TempDir dir;
  const auto dbf = dir / "Zipcodes.dbf", mdx = dir / "Zipcodes.mdx";
  // A table as another program left it: no production-index marks at all.
  const std::vector<uint8_t> table = zipTable(kZipFields, kZipRows);
  xbase::testing::writeBytes(dbf, table);
  // Three bytes that are no index: reindexing must work from the table alone and not depend on a
  // readable index being there.
  xbase::testing::writeBytes(mdx, {1, 2, 3});
  // Collects the result in an Outcome like the helpers above, with the temporary folder as the
  // data folder.
  auto reindex = [&](const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int code = reindexZipcodes(args, dir.path(), out, err);
    return Outcome{code, out.str(), err.str()};
  };

  const auto before = folderContents(dir.path());
  Outcome r = reindex({"--field", "CITY"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(
      r.err.find("its field City does not hold zip codes (record 1 holds 'San Francisco'), and the tag ZIP is what "
                 "the Customer browser looks zip codes up in. Nothing was changed."),
      std::string::npos)
      << r.err;
  // The refusal has to come before the old index is touched, so even the unreadable three bytes
  // are still there.
  EXPECT_EQ(folderContents(dir.path()), before);

  r = reindex({});
  ASSERT_EQ(r.code, 0) << r.err;
  // Import flags the indexed field in its table; reindexing does not, and the following check
  // accepts a table without that mark.
  EXPECT_EQ(xbase::testing::readBytes(dbf), table) << "the table keeps every byte";
  EXPECT_EQ(checkZipcodes(dir.path()), std::vector<std::string>{});

  // A tag ZIP on City, with the table's index flag on City (as an earlier reindex left them).
  std::vector<uint8_t> flagged = table;
  // Byte 31 of the second descriptor, at 32 + 32 + 31 = 95, is the index flag of City.
  flagged[32 + 32 * 1 + 31] = 0x01;
  xbase::testing::writeBytes(dbf, flagged);
  const xbase::Table t = xbase::Table::open(dbf);
  // The index itself is well formed, and its keys match City. What is wrong is the choice of
  // field, so a check of structure alone would pass it.
  xbase::testing::writeBytes(mdx, xbase::buildMdx(t, {{"ZIP", "City"}}));
  const std::vector<std::string> problems = checkZipcodes(dir.path());
  // Exactly one problem: the flag on City is not counted as a second one. After the reindex the
  // flag is still there and the check reports nothing.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("Zipcodes.mdx: the tag ZIP is built on City: its field City does not hold zip codes"),
            std::string::npos)
      << problems[0];
  EXPECT_NE(problems[0].find("Rebuild the index with: orderentry-admin reindex-zipcodes"), std::string::npos);
  r = reindex({});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("tag ZIP on field Zip_Code"), std::string::npos) << r.out;
  EXPECT_EQ(checkZipcodes(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(xbase::testing::readBytes(dbf), flagged);
}

// A field of another writer's layout: name, type, width, decimals, Visual FoxPro flags.
struct ForeignField {
  std::string name;
  char type;
  uint8_t length, decimals = 0, flags = 0;
};

// A table in the Visual FoxPro layout (versions 0x30-0x32: 32-byte descriptors with the field's
// place and flags, 263 bytes of database link after them) or the dBASE 7 one (0x8C: a 68-byte
// header naming the language driver, 48-byte descriptors). Records are given whole.
std::vector<uint8_t> foreignTable(uint8_t version, uint8_t languageDriver, const std::string& driverName,
                                  const std::vector<ForeignField>& fields, const std::vector<std::string>& records) {
  const bool dBase7 = version == 0x8C;
  const size_t first = dBase7 ? 68 : 32, size = dBase7 ? 48 : 32;
  // The 1 is the byte that ends the descriptors. Six Visual FoxPro fields give 32 + 6 * 32 + 1 +
  // 263 = 488 bytes; five dBASE 7 fields give 68 + 5 * 48 + 1 = 309.
  const size_t header = first + size * fields.size() + 1 + (dBase7 ? 0 : 263);
  // Starts at 1 for the deletion mark in front of the fields. Both tables built below come to 41
  // bytes a record.
  size_t recordLength = 1;
  for (const auto& f : fields) recordLength += f.length;
  std::vector<uint8_t> b(header, 0);
  b[0] = version;
  b[1] = 26, b[2] = 1, b[3] = 3;
  xbase::testing::set32(b, 4, uint32_t(records.size()));
  xbase::testing::set16(b, 8, uint16_t(header));
  xbase::testing::set16(b, 10, uint16_t(recordLength));
  b[29] = languageDriver;
  // In the dBASE 7 layout the name lies in the header between bytes 32 and 68. In the other layout
  // byte 32 is already the first descriptor, so callers pass an empty name there.
  std::copy(driverName.begin(), driverName.end(), b.begin() + 32);
  size_t at = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    uint8_t* d = &b[first + size * i];
    // The name has no length check. The 48-byte descriptor has room for 32 characters, the 32-byte
    // one for 11 bytes before the type, so POPULATION_2020 can be used with dBASE 7 only.
    std::copy(fields[i].name.begin(), fields[i].name.end(), d);
    if (dBase7) {
      d[32] = uint8_t(fields[i].type), d[33] = fields[i].length, d[34] = fields[i].decimals;
    } else {
      d[11] = uint8_t(fields[i].type), d[16] = fields[i].length, d[17] = fields[i].decimals, d[18] = fields[i].flags;
      // The field's place in the record is a four-byte number, and just its low byte is written.
      // That is enough while fields start below 256; the last one here starts at 40.
      d[12] = uint8_t(at);
    }
    at += fields[i].length;
  }
  // Ends the descriptors. For Visual FoxPro the 263 bytes after it stay zero, which means no
  // database link.
  b[first + size * fields.size()] = 0x0D;
  for (const auto& r : records) {
    // EXPECT rather than ASSERT, because a fatal assertion in GoogleTest can be used only in
    // functions that return void.
    EXPECT_EQ(r.size(), recordLength);
    b.insert(b.end(), r.begin(), r.end());
  }
  b.push_back(0x1A);
  return b;
}

// The braces build a string of exactly four characters, so zero bytes are kept: 1000 becomes E8 03
// 00 00.
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
// Also cuts a string longer than `n`, so the result has exactly `n` bytes.
std::string padded(std::string s, size_t n) { return s.resize(n, ' '), s; }

TEST(ImportZipcodes, TablesOfOtherLayoutsAreWrittenAsDbaseTablesWithTheirIndex) {
  using namespace std::string_literals;
  // Visual FoxPro: CITY a varchar that may be null (bits 0 and 1 of _NullFlags), POP an integer,
  // SEEN a date-time, and the system field.
  const std::vector<ForeignField> vfpFields = {{"ZIP", 'C', 5},   {"CITY", 'V', 20, 0, 0x02},
                                               {"STATE", 'C', 2}, {"POP", 'I', 4},
                                               {"SEEN", 'T', 8},  {"_NullFlags", '0', 1, 0, 0x05}};
  auto vfpRecord = [](char deleted, const std::string& zip, const std::string& city, const std::string& state,
                      uint32_t pop) {
    std::string v = padded(city, 20);
    uint8_t flags = 0;
    // A varchar shorter than its field keeps its length in the field's last byte, and bit 0 of the
    // flags says so. "New York" gives v[19] = 8 and flags 0x01. A value of the full 20 bytes would
    // leave the bit clear, its last byte being text. Bit 1, for null, is not set in these records.
    if (city.size() < 20) v[19] = char(city.size()), flags |= 0x01;  // shorter than the field
    // The parts must follow vfpFields in order and width: 1 + 5 + 20 + 2 + 4 + 8 + 1 = 41 bytes.
    // The eight zeros are an empty SEEN.
    return deleted + zip + v + state + le32(pop) + std::string(8, '\0') + char(flags);
  };
  const std::vector<std::string> vfpRecords = {vfpRecord(' ', "94105", "San Francisco", "CA", 1000),
                                               vfpRecord('*', "10001", "Old York", "NY", 1),
                                               vfpRecord(' ', "10001", "New York", "NY", 2)};
  // dBASE 7: an autoincrement field, a name longer than 10 characters, text in Windows ANSI named
  // by the driver's name only.
  const std::vector<ForeignField> d7Fields = {
      {"ID", '+', 4}, {"ZIP", 'C', 5}, {"CITY", 'C', 20}, {"STATE", 'C', 2}, {"POPULATION_2020", 'N', 9}};
  auto d7Record = [](uint32_t id, const std::string& zip, const std::string& city, const std::string& state) {
    // An autoincrement number is stored with its highest byte first and its sign bit flipped, so 3
    // is 80 00 00 03; `id` has to fit the last byte. The `s` suffix matters: adding a char to a
    // plain literal would move a pointer instead of joining text.
    return " "s + char(0x80) + char(0) + char(0) + char(id) + zip + padded(city, 20) + state + "      100";
  };
  // 0xE9 is é in code page 1252. It is the character that shows later whether the driver's name
  // was understood.
  const std::vector<std::string> d7Records = {d7Record(1, "94105", "San Francisco", "CA"),
                                              d7Record(2, "10001", "New York", "NY"),
                                              d7Record(3, "00501", "Holtsvill\xE9", "NY")};
  std::vector<uint8_t> foxPro = zipTable(kZipFields, kZipRows);
  // Only the version byte differs from the dBASE table the writer made, so this case tests that
  // the byte alone makes the import name the format as FoxPro.
  foxPro[0] = 0xF5;

  const struct {
    const char* why;
    std::vector<uint8_t> file;
    const char* note;
    // The expected fields show the conversions: a varchar becomes C of the same width, and the
    // four-byte integers become N 11, wide enough for -2147483648 with its sign.
    std::vector<std::string> fields;  // of Zipcodes.dbf: "NAME TYPE LENGTH"
    const char* city10001;
  } cases[] = {
      {"Visual FoxPro",
       foreignTable(0x32, 0x03, "", vfpFields, vfpRecords),
       "is a Visual FoxPro table; it was written as a dBASE III table without the fields SEEN (type T has no dBASE III "
       "form), _NullFlags (a system field).",
       {"ZIP C 5", "CITY C 20", "STATE C 2", "POP N 11"},
       "New York"},
      {"dBASE 7",
       foreignTable(0x8C, 0x00, "DBWINUS0", d7Fields, d7Records),
       "is a dBASE 7 table; it was written as a dBASE III table without the fields POPULATION_2020 (a name longer "
       "than 10 characters).",
       {"ID N 11", "ZIP C 5", "CITY C 20", "STATE C 2"},
       "New York"},
      {"FoxPro",
       foxPro,
       "is a FoxPro table; it was written as a dBASE III table.",
       {"Zip_Code C 5", "City C 20", "State C 2", "POP N 7"},
       "New York"},
  };
  for (const auto& c : cases) {
    // Adds the name of the layout to a failure inside the loop. A failed ASSERT leaves the whole
    // test, so the layouts after it are not tried.
    SCOPED_TRACE(c.why);
    // A new folder for each layout, so that a Zipcodes.dbf from the previous round cannot pass for
    // this one's.
    xbase::testing::TempDir dir;
    xbase::testing::writeBytes(dir / "theirs.dbf", c.file);
    Outcome r = import({(dir / "theirs.dbf").string()}, dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(c.note), std::string::npos) << r.out;
    const xbase::Table t = xbase::Table::open(dir / "Zipcodes.dbf");
    EXPECT_EQ(t.layout(), xbase::Layout::dBase);
    std::vector<std::string> fields;
    for (const auto& f : t.fields()) fields.push_back(f.name + " " + f.type + " " + std::to_string(f.length));
    EXPECT_EQ(fields, c.fields);
    xbase::Index index = xbase::Index::open(dir / "Zipcodes.mdx");
    ASSERT_TRUE(index.selectTag("ZIP"));
    // In the two FoxPro tables 10001 is on records 2 and 3, with record 2 deleted, so the hit is
    // 3. The dBASE 7 table has it on record 2 alone.
    const auto hit = index.seek("10001", t);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(t.utf8Text(*hit, *t.fieldIndex("CITY")), c.city10001) << "the deleted record stays deleted";
    EXPECT_EQ(checkZipcodes(dir.path()), std::vector<std::string>{});
  }

  // Imported once more outside the loop because these checks apply to the dBASE 7 table alone: its
  // code page is named by "DBWINUS0" while the driver byte is 0.
  xbase::testing::TempDir dir;
  xbase::testing::writeBytes(dir / "d7.dbf", foreignTable(0x8C, 0x00, "DBWINUS0", d7Fields, d7Records));
  ASSERT_EQ(import({(dir / "d7.dbf").string()}, dir.path()).code, 0);
  const xbase::Table t = xbase::Table::open(dir / "Zipcodes.dbf");
  EXPECT_EQ(t.codePage(), 1252) << "the driver's name became the language-driver byte";
  EXPECT_EQ(t.utf8Text(3, 2), "Holtsvillé");
  // The stored bytes 80 00 00 03 must come out as the decimal text 3; reading them as a plain
  // number would give a huge or negative value.
  EXPECT_EQ(t.text(3, 0), "3");
}

TEST(Inspect, ShowsStructureTagsOrderAndTheRecordSought) {
  xbase::testing::TempDir dir;
  xbase::testing::writeBytes(dir / "mine.dbf", zipTable(kZipFields, kZipRows));
  // The import supplies a table and an index under one base name, which is how inspect finds the
  // index from the table's path.
  ASSERT_EQ(import({(dir / "mine.dbf").string()}, dir.path()).code, 0);
  const std::string dbf = (dir / "Zipcodes.dbf").string();

  Outcome plain = inspect({dbf});
  EXPECT_EQ(plain.code, 0) << plain.err;
  for (const char* want : {"4 records of 35 bytes", "Zip_Code    C          5         0  yes", "POP         N",
                           "1 tags", "ZIP         C          5  no      Zip_Code", "sound: 4 keys in 1 nodes"})
    EXPECT_NE(plain.out.find(want), std::string::npos) << want << " in\n" << plain.out;

  // The tag is asked for in lower case and shown under its stored name. The list includes the
  // deleted record 2, as a walk of the index does not look at deletion marks.
  Outcome order = inspect({dbf, "--tag", "zip"});
  EXPECT_EQ(order.code, 0);
  EXPECT_NE(order.out.find("Records in ZIP order:\n4\n2\n3\n1\n"), std::string::npos) << order.out;

  // No tag is named here, and the output says that ZIP was used. Record 3 is shown rather than 2,
  // so deleted records are skipped as in Index::seek.
  Outcome seek = inspect({dbf, "--seek", "10001"});
  EXPECT_EQ(seek.code, 0);
  EXPECT_NE(seek.out.find("Record 3 ('10001' in tag ZIP):\n  Zip_Code    10001\n  City        New York\n"),
            std::string::npos)
      << seek.out;

  // A key that is not found gives 1, so a script can tell it from a hit without reading the
  // output.
  EXPECT_EQ(inspect({dbf, "--seek", "99999"}).code, 1);
  Outcome unknown = inspect({dbf, "--tag", "CITY"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_NE(unknown.err.find("has no tag CITY (its tags: ZIP)"), std::string::npos) << unknown.err;
  EXPECT_EQ(inspect({}).code, 2);
  EXPECT_EQ(inspect({dbf, "--bogus"}).code, 2);

  // No bare.mdx lies beside this table. A missing index is reported as a fact and is not a
  // failure, unlike the damaged one in the next test.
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
  // The table's structure still reaches the normal output before the index is refused, so a
  // damaged index does not hide a readable table.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("6 records"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("refused: "), std::string::npos);
  EXPECT_NE(r.err.find("x.mdx: truncated"), std::string::npos) << r.err;

  Outcome sample = inspect({(xbase::testing::fixtureDir() / "TEST.DBF").string(), "--tag", "TEST1"});
  EXPECT_EQ(sample.code, 0) << sample.err;
  EXPECT_NE(sample.out.find("Records in TEST1 order:\n3\n1\n2\n"), std::string::npos) << sample.out;
}

// An index another writer sorted with "_" before letters: inspect reports the order it found
// (exit 0) and seeks in it; the same index with two keys swapped is still damage.
TEST(Inspect, TellsAnotherWritersOrderFromDamage) {
  xbase::testing::TempDir dir;
  // "_" is 0x5F, above the capitals and below the small letters. Without regard to case the order
  // is A_B, AB, CONT_C, CONTRA, CONTROL, that is records 4, 5, 2, 3, 1. In byte order it would be
  // 5, 4, 3, 1, 2, so the two cannot be confused.
  const std::vector<DbfRow> rows = {{{"CONTROL"}}, {{"CONT_C"}}, {{"CONTRA"}}, {{"A_B"}}, {{"AB"}}};
  xbase::testing::writeBytes(dir / "t.dbf", xbase::buildDbf({{"NAME", 'C', 10, 0, true, 0}}, rows));
  const xbase::Table t = xbase::Table::open(dir / "t.dbf");
  xbase::TagSpec tag{"NAME", "NAME"};
  tag.collation = xbase::Collation::caseless;
  std::vector<uint8_t> mdx = xbase::buildMdx(t, {tag});
  xbase::testing::writeBytes(dir / "t.mdx", mdx);
  const std::string dbf = (dir / "t.dbf").string();

  Outcome r = inspect({dbf});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("sound: 5 keys in 1 nodes, depth 1; sorted in letters without regard to case, \"_\""),
            std::string::npos)
      << r.out;
  r = inspect({dbf, "--tag", "NAME"});
  EXPECT_NE(r.out.find("Records in NAME order:\n4\n5\n2\n3\n1\n"), std::string::npos) << r.out;
  // A seek that compared bytes would stop too early in this index: looking for CONTROL it would
  // halt at CONT_C, and for AB at A_B, since "_" is above "R" and "B" as a byte. CONT_C would be
  // found either way. The blank after each number keeps Record 1 from matching a longer number.
  for (const auto& [key, record] : {std::pair{"CONT_C", "Record 2 "}, {"CONTROL", "Record 1 "}, {"AB", "Record 5 "}}) {
    r = inspect({dbf, "--seek", key});
    EXPECT_EQ(r.code, 0) << key << ": " << r.out;
    EXPECT_NE(r.out.find(record), std::string::npos) << key << ": " << r.out;
  }

  // The header of the first tag is on page 4 and starts with the number of the root page. All five
  // keys are in one node, so the root is also the leaf.
  const size_t leaf = size_t(xbase::testing::get32(mdx, 4 * 512)) * 512;
  // Items begin at byte 8 and are 16 bytes long, so this exchanges item 0 (A_B) with item 4
  // (CONTROL). The record numbers move with their keys, so each key still equals its record's
  // field and only the order is broken. CONTROL before AB is wrong in every collation, so
  // findCollation has none to offer.
  std::swap_ranges(mdx.begin() + long(leaf + 8), mdx.begin() + long(leaf + 8 + 16),
                   mdx.begin() + long(leaf + 8 + 4 * 16));
  xbase::testing::writeBytes(dir / "t.mdx", mdx);
  r = inspect({dbf});
  EXPECT_EQ(r.code, 1);
  // Damage found by the check is part of the report on the normal output, whereas a file that
  // cannot be opened as an index is refused on the error stream.
  EXPECT_NE(r.out.find("problem: key out of order"), std::string::npos) << r.out;
}

// Other writers' tables: each layout is shown, a table without fields too.
TEST(Inspect, ShowsTablesOfOtherWritersLayouts) {
  // A file may appear more than once to check several lines of its report. dbase_03.dbf has two
  // fields named Point_ID, and both must be listed. In polygon.dbf a record is its deletion mark
  // alone, 1 byte, and the header is 32 + 1 = 33 bytes.
  const struct {
    const char* file;
    const char* shows;
  } cases[] = {
      {"dbase_02.dbf", "version 0x02 (dBASE II), language driver 0x00, last update 1900-00-00"},
      {"dbase_03.dbf", "  1  Point_ID    C         12"},
      {"dbase_03.dbf", "  31 Point_ID    N          9"},
      {"dbase_03_cyrillic.dbf", "  1  ШАР         C         25"},
      {"polygon.dbf", "1 records of 1 bytes, header 33 bytes, 0 fields\n"},
      {"cp1251.dbf", "version 0x30 (Visual FoxPro), language driver 0xC9 (code page 1251)"},
      {"dbase_31.dbf", "  11 _NullFlags  0          1"},
      {"dbase_32.dbf", "  1  NAME        V        250"},
      {"calls.dbf", "  3  CALL_DATE   T          8"},
      {"dbase_8c.dbf", "version 0x8C (dBASE 7), language driver 0x00 DB437US0 (code page 437)"},
      {"dbase_8c.dbf", "  6  OLE Graphic G         10         0  no"},
  };
  for (const auto& c : cases) {
    Outcome r = inspect({(xbase::testing::peerFixtureDir() / c.file).string()});
    EXPECT_EQ(r.code, 0) << c.file << ": " << r.err;
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << c.file << ": " << c.shows << " in\n" << r.out;
  }
  // Its own compound index beside it is named, not read.
  xbase::testing::TempDir dir;
  // The pair is copied to a folder of its own, so that no other index can lie beside the table.
  std::filesystem::copy_file(xbase::testing::peerFixtureDir() / "calls.dbf", dir / "calls.dbf");
  std::filesystem::copy_file(xbase::testing::peerFixtureDir() / "calls.CDX", dir / "calls.CDX");
  Outcome r = inspect({(dir / "calls.dbf").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("calls.CDX is a compound index (CDX), which this program does not read.\n"), std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace oe::admin
