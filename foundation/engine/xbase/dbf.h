#pragma once
// Reading dBASE III/IV tables (.dbf). A Table is a read-only view of one file: its header, its
// field descriptors and its records, addressed by 1-based record number as the index files do.
//
// Layout (little-endian): byte 0 version, 1-3 last update (year-1900, month, day), 4-7 record
// count, 8-9 header length (= offset of record 1), 10-11 record length including the deletion
// byte, 28 bit 0 = a production index exists, 29 language-driver id. Field descriptors of 32 bytes
// follow from byte 32 (0-10 name NUL-padded, 11 type, 16 length, 17 decimals, 31 = 1 when a
// production-index tag is on the field) up to a 0x0D. A C field of 256 bytes or more keeps the
// high byte of its length in the decimals byte; the last field may have length 0 (read as empty).
// Each record starts with ' ' (live) or '*' (deleted); C fields are blank-padded, N right-justified
// ASCII, D "YYYYMMDD", L one of TtYyFfNn?.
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
  std::string name;      // as stored, e.g. "ZIP"
  char type = 'C';       // 'C', 'N', 'D', 'L', or whatever else the file holds (read as text)
  uint16_t length = 0;   // bytes in the record; C fields may have up to 65535
  uint8_t decimals = 0;  // N fields: digits after the decimal point
  bool indexed = false;  // the production-index flag of the descriptor
  uint32_t offset = 0;   // offset inside the record, after the deletion byte (so >= 1)
};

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
  uint8_t languageDriver() const { return languageDriver_; }
  bool hasProductionIndex() const { return productionIndex_; }
  Date lastUpdate() const { return lastUpdate_; }
  uint32_t recordCount() const { return recordCount_; }
  uint16_t headerLength() const { return headerLength_; }
  uint16_t recordLength() const { return recordLength_; }
  const std::vector<FieldDescriptor>& fields() const { return fields_; }

  // Index into fields() of the field with that name, compared without regard to case.
  std::optional<size_t> fieldIndex(std::string_view name) const;

  bool isDeleted(uint32_t recno) const;
  // The field's bytes as stored, padding included. Valid as long as this Table (or a copy) lives.
  std::string_view raw(uint32_t recno, size_t field) const;
  // The field as text: C fields without trailing blanks, other types without blanks either side.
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

 private:
  explicit Table(std::shared_ptr<const detail::FileImage> image);
  const uint8_t* record(uint32_t recno) const;

  std::shared_ptr<const detail::FileImage> image_;
  uint8_t version_ = 0;
  uint8_t languageDriver_ = 0;
  bool productionIndex_ = false;
  Date lastUpdate_;
  uint32_t recordCount_ = 0;
  uint16_t headerLength_ = 0;
  uint16_t recordLength_ = 0;
  std::vector<FieldDescriptor> fields_;
};

}  // namespace oe::xbase
