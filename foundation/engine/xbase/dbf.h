#pragma once
// Reading DBF tables: dBASE II, III/IV and 7, FoxPro 2 and Visual FoxPro. A Table is a read-only
// view of one file: its header, its field descriptors and its records, addressed by 1-based
// record number as the index files do.
//
// Layout (little-endian): byte 0 version, 1-3 last update (year-1900, month, day), 4-7 record
// count, 8-9 header length (= offset of record 1), 10-11 record length including the deletion
// byte, 28 bit 0 = a production index exists (a structural CDX in Visual FoxPro), 29
// language-driver id (the code page byte). Field descriptors follow up to a 0x0D:
// - dBASE III/IV, FoxPro: 32 bytes from byte 32: 0-10 name NUL-padded, 11 type, 16 length,
//   17 decimals, 31 = 1 when a production-index tag is on the field. Visual FoxPro (versions
//   0x30-0x32) uses 18 for flags (0x01 system field, 0x02 may be null) and ends the header with
//   263 bytes naming its database container.
// - dBASE 7 (version 0x04, 0x8C): 32-63 language-driver name (e.g. "DB437US0"), then 48-byte
//   descriptors from byte 68: 0-31 name, 32 type, 33 length, 34 decimals, 37 production-index flag.
// - dBASE II (version 0x02): 1-2 record count, 3-5 last update (month, day, year-1900), 6-7
//   record length; 16-byte descriptors from byte 8 (0-10 name, 11 type, 12 length, 15 decimals),
//   at most 32; records from byte 521. No code page byte.
// A C field of 256 bytes or more keeps the high byte of its length in the decimals byte; the last
// field may have length 0 (read as empty). Each record starts with ' ' (live) or '*' (deleted);
// C fields are blank-padded, N and F right-justified ASCII, D "YYYYMMDD", L one of TtYyFfNn?.
// Binary fields: Visual FoxPro I (int32), Y (currency, int64 / 10^4), B (double), T (int32 Julian
// day and int32 milliseconds), memo pointers of 4 bytes; dBASE 7 I and + (big-endian int32 with
// the sign bit flipped), O (double) and @ (timestamp). A Visual FoxPro V field shorter than its
// width holds its length in its last byte, flagged in the _NullFlags field, which also flags nulls.
//
// Field names are kept as stored; two fields may share one (fields are addressed by position).
//
// Contract: open() validates the whole structure (every field inside the record, every record
// inside the file), so later reads cannot go out of bounds; a file that fails is refused with a
// FormatError naming the file and the fault. Reads with a record number outside 1..recordCount()
// or a field index outside fields() throw std::out_of_range. A Table may be read from several
// threads at once; it never changes after open.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/xbase/format_error.h"

namespace oe::xbase {

namespace detail {
class FileImage;
}

struct FieldDescriptor {
  std::string name;       // as stored, e.g. "ZIP"
  char type = 'C';        // 'C', 'N', 'D', 'L', or whatever else the file holds (read as text)
  uint16_t length = 0;    // bytes in the record; C fields may have up to 65535
  uint8_t decimals = 0;   // N fields: digits after the decimal point
  bool indexed = false;   // the production-index flag of the descriptor
  uint32_t offset = 0;    // offset inside the record, after the deletion byte (so >= 1)
  bool binary = false;    // its bytes are a binary value of its type, not text (set by the reader)
  bool system = false;    // a Visual FoxPro system field (_NullFlags)
  int nullBit = -1;       // Visual FoxPro: the bit of _NullFlags that marks this field null
  int varLengthBit = -1;  // Visual FoxPro V fields: the bit that marks a value shorter than the field
};

// The code pages this reader decodes, ascending, and a language-driver id that names one (0 when
// it knows none).
const std::vector<int>& readableCodePages();
uint8_t languageDriverOfCodePage(int codePage);

enum class Layout { dBase, foxPro, visualFoxPro, dBase7, dBase2 };
// "dBASE III/IV", "FoxPro", "Visual FoxPro", "dBASE 7", "dBASE II"
const char* layoutName(Layout layout);

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
  friend bool operator==(const Date&, const Date&) = default;
};

class Table {
 public:
  // Throws FormatError when the file is missing, unreadable or not a usable DBF.
  static Table open(const std::filesystem::path& path);
  // The same checks over bytes held in memory; `name` stands for the file in messages.
  static Table fromBytes(std::string name, std::vector<uint8_t> bytes);

  const std::string& fileName() const;
  uint8_t version() const { return version_; }
  Layout layout() const { return layout_; }
  uint8_t languageDriver() const { return languageDriver_; }
  // dBASE 7: the language-driver name of the header; empty for the other layouts.
  const std::string& languageDriverName() const { return languageDriverName_; }
  // The code page text is read in (see codepage.h): the language driver's, for dBASE 7 also its
  // name's; 0 when neither names one this reader knows (then plain ASCII or UTF-8).
  int codePage() const { return codePage_; }
  bool hasProductionIndex() const { return productionIndex_; }
  Date lastUpdate() const { return lastUpdate_; }
  uint32_t recordCount() const { return recordCount_; }
  uint16_t headerLength() const { return headerLength_; }
  uint16_t recordLength() const { return recordLength_; }
  const std::vector<FieldDescriptor>& fields() const { return fields_; }

  // Index into fields() of the first field with that name, compared without regard to case.
  std::optional<size_t> fieldIndex(std::string_view name) const;
  // How many fields have that name, compared so.
  size_t fieldsNamed(std::string_view name) const;
  // The field's name as UTF-8, decoded as text is; as stored when it is no text there.
  std::string utf8Name(size_t field) const;

  bool isDeleted(uint32_t recno) const;
  // The field's bytes as stored, padding included. Valid as long as this Table (or a copy) lives.
  std::string_view raw(uint32_t recno, size_t field) const;
  // The field as text: C fields without trailing blanks, V fields cut to their length (and kept
  // as they are), other types without blanks either side.
  std::string text(uint32_t recno, size_t field) const;
  // The same text as UTF-8, decoded from the table's code page (see codepage.h). Throws
  // FormatError naming the record and the field when a byte is not text in that code page.
  std::string utf8Text(uint32_t recno, size_t field) const;
  // N fields (and any field whose trimmed text is a decimal number): the value; empty when blank
  // or not a number.
  std::optional<double> number(uint32_t recno, size_t field) const;
  // D fields: the date; empty when blank or not a valid date.
  std::optional<Date> date(uint32_t recno, size_t field) const;
  // L fields: true for T/t/Y/y, false for F/f/N/n, empty for '?' or blank.
  std::optional<bool> logical(uint32_t recno, size_t field) const;
  // The value as UTF-8 text in its own type: text fields as utf8Text (a V field cut to its
  // length), integers and currency in decimal, T fields "YYYY-MM-DD hh:mm:ss", a null value
  // empty. Empty (nullopt) for memo pointers, binary data and the system field, which hold no
  // value to show. Throws FormatError as utf8Text does.
  std::optional<std::string> value(uint32_t recno, size_t field) const;
  // A Visual FoxPro field whose null flag is set.
  bool isNull(uint32_t recno, size_t field) const;

 private:
  explicit Table(std::shared_ptr<const detail::FileImage> image);
  const uint8_t* record(uint32_t recno) const;

  std::shared_ptr<const detail::FileImage> image_;
  bool flagSet(const uint8_t* record, int bit) const;
  std::string decoded(const std::string& bytes, uint32_t recno, size_t field) const;

  uint8_t version_ = 0;
  Layout layout_ = Layout::dBase;
  uint8_t languageDriver_ = 0;
  std::string languageDriverName_;
  int codePage_ = 0;
  std::optional<size_t> nullFlags_;  // the _NullFlags field
  bool productionIndex_ = false;
  Date lastUpdate_;
  uint32_t recordCount_ = 0;
  uint16_t headerLength_ = 0;
  uint16_t recordLength_ = 0;
  std::vector<FieldDescriptor> fields_;
};

}  // namespace oe::xbase
