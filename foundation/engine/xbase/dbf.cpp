/*
 * Turns the raw bytes of a DBF table into typed field values. The constructor decodes the header,
 * then the field descriptors, then settles the layout of a record, and refuses the image at the
 * first thing that does not fit. The accessors rest on those checks: record() bounds the record
 * number, raw() cuts out the field's bytes, and text(), number(), date() and logical() trim and
 * interpret that view. utf8Text() goes one step further and decodes what text() returns by the
 * table's language driver. Copies of a Table share one file image.
 */
#include "engine/xbase/dbf.h"

#include <charconv>
#include <stdexcept>

#include "engine/xbase/codepage.h"
#include "engine/xbase/file_image.h"

namespace oe::xbase {

using detail::le16;
using detail::le32;

namespace {

constexpr size_t kHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;

// NUL counts as padding as well as the space, so a field filled with zero bytes reads as blank.
bool isBlank(char c) { return c == ' ' || c == '\0'; }

std::string_view trimmed(std::string_view s, bool leading) {
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  while (leading && !s.empty() && isBlank(s.front())) s.remove_prefix(1);
  return s;
}

bool validName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

}  // namespace

Table Table::open(const std::filesystem::path& path) { return Table(detail::FileImage::map(path)); }

Table Table::fromBytes(std::string name, std::vector<uint8_t> bytes) {
  return Table(detail::FileImage::own(std::move(name), std::move(bytes)));
}

Table::Table(std::shared_ptr<const detail::FileImage> image) : image_(std::move(image)) {
  const auto& f = *image_;
  auto fail = [&](const std::string& what) { throw FormatError(f.name(), what); };
  // Asks for the 32 header bytes and at least one more, enough for the 0x0D that ends the
  // descriptors; the reads up to h[29] rely on it.
  if (!f.has(0, kHeaderSize + 1))
    fail("too short for a DBF header (" + std::to_string(f.size()) + " bytes)");
  const uint8_t* h = f.data();
  version_ = h[0];
  // Low three bits hold the level: 3 for dBASE III/IV tables (also with memo or SQL bits set).
  if ((version_ & 0x07) != 0x03)
    fail("not a dBASE III/IV table (version byte " + detail::hexByte(version_) + ")");
  lastUpdate_ = Date{1900 + h[1], h[2], h[3]};
  recordCount_ = le32(h + 4);
  headerLength_ = le16(h + 8);
  recordLength_ = le16(h + 10);
  productionIndex_ = (h[28] & 0x01) != 0;
  languageDriver_ = h[29];
  if (headerLength_ < kHeaderSize + 1)
    fail("header length " + std::to_string(headerLength_) + " is too small");
  if (!f.has(0, headerLength_))
    fail("header length " + std::to_string(headerLength_) + " runs past the end of the file (" +
         std::to_string(f.size()) + " bytes)");
  if (recordLength_ < 1) fail("record length is 0");

  // Descriptors sit at 32, 64, 96 and so on. The end of the header is tested before h[pos] is
  // read, and the room for a whole descriptor only after the 0x0D test, because the terminator is
  // a single byte. With three fields it stands at 128.
  for (size_t pos = kHeaderSize;; pos += kDescriptorSize) {
    if (pos >= headerLength_) fail("field descriptors are not ended by 0x0D inside the header");
    if (h[pos] == 0x0D) break;
    if (pos + kDescriptorSize > headerLength_)
      fail("field descriptor " + std::to_string(fields_.size() + 1) + " runs past the header");
    const uint8_t* d = h + pos;
    FieldDescriptor fd;
    fd.name = detail::cString(d, 11);
    fd.type = char(d[11]);
    fd.length = d[16];
    fd.decimals = d[17];
    fd.indexed = d[31] == 0x01;
    if (!validName(fd.name))
      fail("field descriptor " + std::to_string(fields_.size() + 1) + " has no valid name");
    // Fields are found by name without regard to case, so two of one name would make one of them
    // unreachable and every lookup by that name ambiguous.
    for (const FieldDescriptor& other : fields_)
      if (detail::equalsIgnoreCase(other.name, fd.name))
        fail("two fields named " + other.name +
             (other.name == fd.name ? std::string() : " (" + other.name + " and " + fd.name + ")"));
    fields_.push_back(std::move(fd));
  }
  if (fields_.empty()) fail("the table has no fields");

  // Character fields of 256 bytes or more are kept by many writers as the low byte of the length
  // plus the high byte in the decimals byte (a C field has no decimals). That reading is taken when
  // it, and only it, makes the fields fill the record exactly.
  uint64_t plain = 1, wide = 1;
  // Both sums start at 1 for the deletion byte and are 64 bits wide, so many long fields cannot
  // wrap them.
  for (const FieldDescriptor& fd : fields_) {
    plain += fd.length;
    wide += fd.type == 'C' ? fd.length + (uint32_t(fd.decimals) << 8) : fd.length;
  }
  if (wide != plain && wide == recordLength_)
    for (FieldDescriptor& fd : fields_)
      if (fd.type == 'C') {
        // Stored length 44 with decimals 1 becomes 44 + 256 = 300; if it is the table's one field,
        // plain is 45, wide is 301 and a record length of 301 selects this reading.
        fd.length = uint16_t(fd.length + (fd.decimals << 8));
        fd.decimals = 0;
      }

  uint32_t offset = 1;
  for (size_t i = 0; i < fields_.size(); ++i) {
    FieldDescriptor& fd = fields_[i];
    // Some writers end the descriptors with an empty field; it reads as empty text. Anywhere else
    // a field of no bytes means the layout is not what the header says.
    if (fd.length == 0 && (i + 1 < fields_.size() || fields_.size() == 1))
      fail("field " + fd.name + " has length 0");
    fd.offset = offset;
    offset += fd.length;
  }
  if (offset > recordLength_)
    fail("fields need " + std::to_string(offset) + " bytes but records are " +
         std::to_string(recordLength_) + " bytes long");
  // Computed in 64 bits, as count times length can exceed 32. Bytes after the last record are
  // accepted.
  uint64_t need = uint64_t(headerLength_) + uint64_t(recordCount_) * recordLength_;
  if (need > f.size())
    fail("the header counts " + std::to_string(recordCount_) + " records of " +
         std::to_string(recordLength_) + " bytes but the file holds only " +
         std::to_string((f.size() - headerLength_) / recordLength_) + " (truncated?)");
}

const std::string& Table::fileName() const { return image_->name(); }

std::optional<size_t> Table::fieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (detail::equalsIgnoreCase(fields_[i].name, name)) return i;
  return std::nullopt;
}

// The accessors that read record data come through here for their bounds check. With a header of
// 129 bytes and records of 28, record 3 starts at 129 + 2 * 28 = 185.
const uint8_t* Table::record(uint32_t recno) const {
  if (recno < 1 || recno > recordCount_)
    throw std::out_of_range(fileName() + ": record " + std::to_string(recno) + " of " +
                            std::to_string(recordCount_));
  return image_->data() + headerLength_ + size_t(recno - 1) * recordLength_;
}

bool Table::isDeleted(uint32_t recno) const { return record(recno)[0] == '*'; }

std::string_view Table::raw(uint32_t recno, size_t field) const {
  const uint8_t* r = record(recno);
  const FieldDescriptor& fd = fields_.at(field);
  return std::string_view(reinterpret_cast<const char*>(r + fd.offset), fd.length);
}

std::string Table::text(uint32_t recno, size_t field) const {
  return std::string(trimmed(raw(recno, field), fields_.at(field).type != 'C'));
}

std::string Table::utf8Text(uint32_t recno, size_t field) const {
  const std::string bytes = text(recno, field);
  size_t bad = 0;
  // The trailing NUL and space padding is already gone when the bytes are decoded; NUL is not text
  // in any code page and would otherwise be refused.
  if (auto decoded = decodeText(languageDriver_, bytes, &bad)) return *decoded;
  const int cp = codePageOf(languageDriver_);
  throw FormatError(fileName(), "record " + std::to_string(recno) + ", field " + fields_.at(field).name +
                                    ": byte " + detail::hexByte(uint8_t(bytes[bad])) + " at position " +
                                    std::to_string(bad + 1) + " is not text in " +
                                    (cp != 0 ? "code page " + std::to_string(cp)
                                             : std::string("plain ASCII or UTF-8")) +
                                    " (language driver " + detail::hexByte(languageDriver_) +
                                    "); the record is damaged");
}

std::optional<double> Table::number(uint32_t recno, size_t field) const {
  std::string_view s = trimmed(raw(recno, field), true);
  if (s.empty()) return std::nullopt;
  // from_chars takes a leading minus but no plus, so the plus is removed first.
  if (s.front() == '+') s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  // The whole text must be used up: with the fixed format "1e5" stops at the e and "12 3" at the
  // blank, and both give no value.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<Date> Table::date(uint32_t recno, size_t field) const {
  std::string_view s = trimmed(raw(recno, field), true);
  if (s.size() != 8) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  Date d{num(0, 4), num(4, 2), num(6, 2)};
  // February is given 29 days here; the leap test afterwards refuses 20230229 and lets 20240229
  // through.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > kDays[d.month - 1]) return std::nullopt;
  bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  if (d.month == 2 && d.day == 29 && !leap) return std::nullopt;
  return d;
}

std::optional<bool> Table::logical(uint32_t recno, size_t field) const {
  std::string_view s = trimmed(raw(recno, field), true);
  if (s.empty()) return std::nullopt;
  // Only the first character left after trimming counts; '?' falls to the default and reads as
  // unknown, like a blank field.
  switch (s.front()) {
    case 'T': case 't': case 'Y': case 'y': return true;
    case 'F': case 'f': case 'N': case 'n': return false;
    default: return std::nullopt;
  }
}

}  // namespace oe::xbase
