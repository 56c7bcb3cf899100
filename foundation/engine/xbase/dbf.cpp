#include "engine/xbase/dbf.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "engine/xbase/codepage.h"
#include "engine/xbase/file_image.h"

namespace oe::xbase {

using detail::le16;
using detail::le32;

namespace {

constexpr size_t kHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;
constexpr size_t kDbase7HeaderSize = 68;
constexpr size_t kDbase7DescriptorSize = 48;
constexpr size_t kDbase2DescriptorSize = 16;
constexpr uint16_t kDbase2HeaderLength = 8 + 32 * 16 + 1;

// NUL counts as padding as well as the space, so a field filled with zero bytes reads as blank.
bool isBlank(char c) { return c == ' ' || c == '\0'; }

std::string_view trimmed(std::string_view s, bool leading) {
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  while (leading && !s.empty() && isBlank(s.front())) s.remove_prefix(1);
  return s;
}

// A name as stored: any bytes but control characters (dBASE 7 names hold blanks, others write
// them in their code page or UTF-8), not starting with a blank.
bool validName(const std::string& name) {
  if (name.empty() || name.front() == ' ') return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// The layout a version byte names, or empty for one this reader does not read.
std::optional<Layout> layoutOf(uint8_t version) {
  switch (version) {
    case 0x30:
    case 0x31:
    case 0x32: return Layout::visualFoxPro;
    case 0xF5: return Layout::foxPro;
    case 0x04:
    case 0x8C: return Layout::dBase7;
    case 0x02: return Layout::dBase2;
    default:
      // Low three bits 3: dBASE III/IV tables, also with memo or SQL bits set (and FoxBASE's 0xFB).
      if ((version & 0x07) == 0x03) return Layout::dBase;
      return std::nullopt;
  }
}

// dBASE 7 names its driver in the header: "DB437US0" is code page 437, "DBWINUS0" Windows ANSI.
int codePageOfDriverName(const std::string& name) {
  if (name.rfind("DBWIN", 0) == 0) return 1252;
  if (name.rfind("DB", 0) != 0) return 0;
  int cp = 0;
  for (size_t i = 2; i < name.size() && i < 6 && name[i] >= '0' && name[i] <= '9'; ++i) cp = cp * 10 + (name[i] - '0');
  for (int known : readableCodePages())
    if (known == cp) return cp;
  return 0;
}

// Whether a field's bytes are a binary value rather than text, by layout, type and width.
bool isBinary(Layout layout, char type, uint16_t length) {
  switch (layout) {
    case Layout::visualFoxPro:
      return std::string_view("IYTB0QW").find(type) != std::string_view::npos ||
             (std::string_view("MGP").find(type) != std::string_view::npos && length == 4);
    case Layout::dBase7: return std::string_view("I+O@").find(type) != std::string_view::npos;
    default: return false;
  }
}

}  // namespace

const char* layoutName(Layout layout) {
  switch (layout) {
    case Layout::dBase: return "dBASE III/IV";
    case Layout::foxPro: return "FoxPro";
    case Layout::visualFoxPro: return "Visual FoxPro";
    case Layout::dBase7: return "dBASE 7";
    case Layout::dBase2: return "dBASE II";
  }
  return "";
}

Table Table::open(const std::filesystem::path& path) { return Table(detail::FileImage::map(path)); }

Table Table::fromBytes(std::string name, std::vector<uint8_t> bytes) {
  return Table(detail::FileImage::own(std::move(name), std::move(bytes)));
}

Table::Table(std::shared_ptr<const detail::FileImage> image) : image_(std::move(image)) {
  const auto& f = *image_;
  auto fail = [&](const std::string& what) { throw FormatError(f.name(), what); };
  if (!f.has(0, kHeaderSize + 1)) fail("too short for a DBF header (" + std::to_string(f.size()) + " bytes)");
  const uint8_t* h = f.data();
  version_ = h[0];
  const auto layout = layoutOf(version_);
  if (!layout)
    fail("not a dBASE II, III/IV or 7, FoxPro or Visual FoxPro table (version byte " + detail::hexByte(version_) + ")");
  layout_ = *layout;
  // FoxPro writers keep the year in two digits: 15 is 2015.
  const bool twoDigitYear = (layout_ == Layout::foxPro || layout_ == Layout::visualFoxPro) && h[1] < 80;
  const bool dBase2 = layout_ == Layout::dBase2;
  if (dBase2) {
    lastUpdate_ = Date{1900 + h[5], h[3], h[4]};
    recordCount_ = le16(h + 1);
    headerLength_ = kDbase2HeaderLength;
    recordLength_ = le16(h + 6);
  } else {
    lastUpdate_ = Date{(twoDigitYear ? 2000 : 1900) + h[1], h[2], h[3]};
    recordCount_ = le32(h + 4);
    headerLength_ = le16(h + 8);
    recordLength_ = le16(h + 10);
    productionIndex_ = (h[28] & 0x01) != 0;
    languageDriver_ = h[29];
    codePage_ = codePageOf(languageDriver_);
  }

  const bool dBase7 = layout_ == Layout::dBase7;
  const size_t first = dBase7 ? kDbase7HeaderSize : dBase2 ? 8 : kHeaderSize;
  const size_t descriptorSize = dBase7 ? kDbase7DescriptorSize : dBase2 ? kDbase2DescriptorSize : kDescriptorSize;
  if (headerLength_ < first + 1) fail("header length " + std::to_string(headerLength_) + " is too small");
  if (!f.has(0, headerLength_))
    fail("header length " + std::to_string(headerLength_) + " runs past the end of the file (" +
         std::to_string(f.size()) + " bytes)");
  if (recordLength_ < 1) fail("record length is 0");
  if (dBase7) {
    languageDriverName_ = detail::cString(h + 32, 32);
    if (codePage_ == 0) codePage_ = codePageOfDriverName(languageDriverName_);
  }

  for (size_t pos = first;; pos += descriptorSize) {
    if (pos >= headerLength_) fail("field descriptors are not ended by 0x0D inside the header");
    if (h[pos] == 0x0D) break;
    if (pos + descriptorSize > headerLength_)
      fail("field descriptor " + std::to_string(fields_.size() + 1) + " runs past the header");
    const uint8_t* d = h + pos;
    FieldDescriptor fd;
    if (dBase2) {
      fd.name = detail::cString(d, 11);
      fd.type = char(d[11]);
      fd.length = d[12];
      fd.decimals = d[15];
    } else if (dBase7) {
      fd.name = detail::cString(d, 32);
      fd.type = char(d[32]);
      fd.length = d[33];
      fd.decimals = d[34];
      fd.indexed = d[37] == 0x01;
    } else {
      fd.name = detail::cString(d, 11);
      fd.type = char(d[11]);
      fd.length = d[16];
      fd.decimals = d[17];
      // Visual FoxPro keeps field flags in byte 18 and uses byte 31 otherwise.
      if (layout_ == Layout::visualFoxPro) {
        fd.system = (d[18] & 0x01) != 0;
        if ((d[18] & 0x02) != 0) fd.nullBit = 0;  // numbered below, once all fields are known
      } else {
        fd.indexed = d[31] == 0x01;
      }
    }
    if (!validName(fd.name)) fail("field descriptor " + std::to_string(fields_.size() + 1) + " has no valid name");
    fields_.push_back(std::move(fd));
  }

  // Character fields of 256 bytes or more are kept by many writers as the low byte of the length
  // plus the high byte in the decimals byte (a C field has no decimals). That reading is taken when
  // it, and only it, makes the fields fill the record exactly.
  uint64_t plain = 1, wide = 1;
  for (const FieldDescriptor& fd : fields_) {
    plain += fd.length;
    wide += fd.type == 'C' ? fd.length + (uint32_t(fd.decimals) << 8) : fd.length;
  }
  if (wide != plain && wide == recordLength_)
    for (FieldDescriptor& fd : fields_)
      if (fd.type == 'C') {
        fd.length = uint16_t(fd.length + (fd.decimals << 8));
        fd.decimals = 0;
      }

  uint32_t offset = 1;
  int bit = 0;  // _NullFlags bits go to the fields in order: a V field's length bit, then its null bit
  for (size_t i = 0; i < fields_.size(); ++i) {
    FieldDescriptor& fd = fields_[i];
    // Some writers end the descriptors with an empty field; it reads as empty text. Anywhere else
    // a field of no bytes means the layout is not what the header says.
    if (fd.length == 0 && (i + 1 < fields_.size() || fields_.size() == 1)) fail("field " + fd.name + " has length 0");
    fd.offset = offset;
    offset += fd.length;
    fd.binary = isBinary(layout_, fd.type, fd.length);
    if (layout_ != Layout::visualFoxPro) continue;
    if (fd.system) {
      if (fd.type == '0' && !nullFlags_) nullFlags_ = i;
      fd.nullBit = -1;  // the flags themselves are never null
      continue;
    }
    if (fd.type == 'V' || fd.type == 'Q') fd.varLengthBit = bit++;
    if (fd.nullBit == 0) fd.nullBit = bit++;
  }
  // Without a _NullFlags field wide enough for every bit, no field is read as null or cut short.
  if (layout_ == Layout::visualFoxPro && (!nullFlags_ || uint64_t(bit) > 8u * fields_[*nullFlags_].length)) {
    nullFlags_.reset();
    for (FieldDescriptor& fd : fields_) fd.nullBit = fd.varLengthBit = -1;
  }
  if (offset > recordLength_)
    fail("fields need " + std::to_string(offset) + " bytes but records are " + std::to_string(recordLength_) +
         " bytes long");
  uint64_t need = uint64_t(headerLength_) + uint64_t(recordCount_) * recordLength_;
  if (need > f.size())
    fail("the header counts " + std::to_string(recordCount_) + " records of " + std::to_string(recordLength_) +
         " bytes but the file holds only " + std::to_string((f.size() - headerLength_) / recordLength_) +
         " (truncated?)");
}

const std::string& Table::fileName() const { return image_->name(); }

std::optional<size_t> Table::fieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (detail::equalsIgnoreCase(fields_[i].name, name)) return i;
  return std::nullopt;
}

size_t Table::fieldsNamed(std::string_view name) const {
  size_t n = 0;
  for (const FieldDescriptor& f : fields_) n += detail::equalsIgnoreCase(f.name, name) ? 1 : 0;
  return n;
}

std::string Table::utf8Name(size_t field) const {
  const std::string& name = fields_.at(field).name;
  return decodeText(codePage_, name).value_or(name);
}

const uint8_t* Table::record(uint32_t recno) const {
  if (recno < 1 || recno > recordCount_)
    throw std::out_of_range(fileName() + ": record " + std::to_string(recno) + " of " + std::to_string(recordCount_));
  return image_->data() + headerLength_ + size_t(recno - 1) * recordLength_;
}

bool Table::isDeleted(uint32_t recno) const { return record(recno)[0] == '*'; }

std::string_view Table::raw(uint32_t recno, size_t field) const {
  const uint8_t* r = record(recno);
  const FieldDescriptor& fd = fields_.at(field);
  return std::string_view(reinterpret_cast<const char*>(r + fd.offset), fd.length);
}

std::string Table::text(uint32_t recno, size_t field) const {
  const FieldDescriptor& fd = fields_.at(field);
  std::string_view bytes = raw(recno, field);
  if (fd.type == 'V') {
    if (flagSet(record(recno), fd.varLengthBit) && !bytes.empty())
      bytes = bytes.substr(0, std::min<size_t>(uint8_t(bytes.back()), bytes.size() - 1));
    return std::string(bytes);
  }
  return std::string(trimmed(bytes, fd.type != 'C'));
}

std::string Table::utf8Text(uint32_t recno, size_t field) const { return decoded(text(recno, field), recno, field); }

std::string Table::decoded(const std::string& bytes, uint32_t recno, size_t field) const {
  size_t bad = 0;
  if (auto decoded = decodeText(codePage_, bytes, &bad)) return *decoded;
  throw FormatError(
      fileName(),
      "record " + std::to_string(recno) + ", field " + fields_.at(field).name + ": byte " +
          detail::hexByte(uint8_t(bytes[bad])) + " at position " + std::to_string(bad + 1) + " is not text in " +
          (codePage_ != 0 ? "code page " + std::to_string(codePage_) : std::string("plain ASCII or UTF-8")) +
          " (language driver " + detail::hexByte(languageDriver_) + ")");
}

bool Table::flagSet(const uint8_t* r, int bit) const {
  if (bit < 0 || !nullFlags_) return false;
  const FieldDescriptor& flags = fields_[*nullFlags_];
  return (r[flags.offset + size_t(bit) / 8] >> (bit % 8) & 1) != 0;
}

bool Table::isNull(uint32_t recno, size_t field) const { return flagSet(record(recno), fields_.at(field).nullBit); }

namespace {

int64_t littleEndian(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = n; i-- > 0;) v = v << 8 | p[i];
  if (n < 8 && (v >> (8 * n - 1)) != 0) v |= ~uint64_t(0) << (8 * n);  // sign-extend
  return int64_t(v);
}

// dBASE 7 integers are big-endian with the sign bit flipped, so that they sort as bytes.
int64_t flippedBigEndian(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
  v ^= uint64_t(1) << (8 * n - 1);
  if (n < 8 && (v >> (8 * n - 1)) != 0) v |= ~uint64_t(0) << (8 * n);
  return int64_t(v);
}

// An integer scaled by 10^places, as decimal text.
std::string scaled(int64_t v, int places) {
  const bool negative = v < 0;
  uint64_t m = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  std::string digits = std::to_string(m);
  if (places > 0) {
    if (digits.size() <= size_t(places)) digits.insert(0, size_t(places) + 1 - digits.size(), '0');
    digits.insert(digits.size() - size_t(places), ".");
  }
  return (negative ? "-" : "") + digits;
}

std::string twoDigits(int v) { return std::string{char('0' + v / 10 % 10), char('0' + v % 10)}; }

// "YYYY-MM-DD hh:mm:ss" of a Julian day number and milliseconds after midnight.
std::string timestamp(int64_t julian, int64_t ms) {
  // The Gregorian date of a Julian day number (Richards' algorithm).
  const int64_t f = julian + 1401 + (((4 * julian + 274277) / 146097) * 3) / 4 - 38;
  const int64_t e = 4 * f + 3, g = e % 1461 / 4, hh = 5 * g + 2;
  const int64_t day = hh % 153 / 5 + 1, month = (hh / 153 + 2) % 12 + 1, year = e / 1461 - 4716 + (14 - month) / 12;
  const int64_t seconds = ms / 1000;
  return std::to_string(year) + "-" + twoDigits(int(month)) + "-" + twoDigits(int(day)) + " " +
         twoDigits(int(seconds / 3600 % 24)) + ":" + twoDigits(int(seconds / 60 % 60)) + ":" +
         twoDigits(int(seconds % 60));
}

}  // namespace

std::optional<std::string> Table::value(uint32_t recno, size_t field) const {
  const uint8_t* r = record(recno);
  const FieldDescriptor& fd = fields_.at(field);
  if (fd.system) return std::nullopt;
  if (flagSet(r, fd.nullBit)) return std::string();
  const uint8_t* p = r + fd.offset;
  if (fd.type == 'V') return utf8Text(recno, field);
  if (std::string_view("MGPBWQ").find(fd.type) != std::string_view::npos && !(fd.type == 'B' && fd.binary))
    return std::nullopt;  // memo pointers and binary data
  if (!fd.binary) return utf8Text(recno, field);
  if (layout_ == Layout::dBase7) {
    if ((fd.type == 'I' || fd.type == '+') && fd.length == 4) return std::to_string(flippedBigEndian(p, 4));
    return std::nullopt;
  }
  switch (fd.type) {
    case 'I':
      if (fd.length == 4) return std::to_string(littleEndian(p, 4));
      break;
    case 'Y':
      if (fd.length == 8) return scaled(littleEndian(p, 8), 4);
      break;
    case 'B':
      if (fd.length == 8) {
        double d = 0;
        std::memcpy(&d, p, sizeof d);  // little-endian, as is this machine
        char buf[64];
        const int n = std::snprintf(buf, sizeof buf, "%.*f", std::min<int>(fd.decimals, 15), d);
        if (n > 0 && size_t(n) < sizeof buf && std::isfinite(d)) return std::string(buf, size_t(n));
      }
      break;
    case 'T':
      if (fd.length == 8) {
        const int64_t day = littleEndian(p, 4), ms = littleEndian(p + 4, 4);
        if (day == 0 && ms == 0) return std::string();
        if (day > 0 && day < 5373484 && ms >= 0) return timestamp(day, ms);  // up to the year 9999
      }
      break;
    default: break;
  }
  return std::nullopt;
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
  switch (s.front()) {
    case 'T':
    case 't':
    case 'Y':
    case 'y': return true;
    case 'F':
    case 'f':
    case 'N':
    case 'n': return false;
    default: return std::nullopt;
  }
}

}  // namespace oe::xbase
