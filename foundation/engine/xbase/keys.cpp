/*
 * Converts between text, index keys and comparable values for numeric and date keys. A Decimal
 * stands for 0.digits times ten to the exponent, and normalise() gives each value one form, which
 * compareDecimal() and formatDecimal() rely on. Dates become day numbers held as doubles, so that
 * comparing dates is comparing numbers.
 */
#include "engine/xbase/keys.h"

#include <cstring>

namespace oe::xbase {

namespace {

// Dropping a leading zero moves the point, so the exponent falls with it; trailing zeros go
// without a change. "0120.50" arrives as 012050 with exponent 4 and leaves as 1205 with exponent
// 3. Zero loses its sign.
Decimal normalise(bool negative, int exponent, std::string digits) {
  size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  digits.erase(0, lead);
  exponent -= int(lead);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) return Decimal{};
  return Decimal{negative, exponent, std::move(digits)};
}

}  // namespace

Decimal decodeNumericKey(const uint8_t* key) {
  std::string digits;
  for (size_t i = 2; i < kNumericKeyLength; ++i) {
    int hi = key[i] >> 4, lo = key[i] & 15;
    // A nibble above 9 is garbage; read it as 9 so ordering stays total and nothing overflows.
    digits.push_back(char('0' + (hi > 9 ? 9 : hi)));
    digits.push_back(char('0' + (lo > 9 ? 9 : lo)));
  }
  return normalise((key[1] & 0x80) != 0, int(key[0]) - 0x34, std::move(digits));
}

// 120.5 is 1205 with exponent 3: byte 0 becomes 0x37, byte 1 0x0D and the digits follow as 0x12
// 0x05. The integer digit count is capped at 31 to stay within its five bits below the sign.
void encodeNumericKey(const Decimal& value, uint8_t* key) {
  std::memset(key, 0, kNumericKeyLength);
  int intDigits = value.exponent > 0 ? value.exponent : 0;
  key[0] = uint8_t(0x34 + value.exponent);
  int count = intDigits > 31 ? 31 : intDigits;
  key[1] = uint8_t((value.negative ? 0x80 : 0) | (count << 2) | 0x01);
  for (size_t i = 0; i < value.digits.size() && i < 20; ++i) {
    uint8_t d = uint8_t(value.digits[i] - '0');
    key[2 + i / 2] |= (i % 2 == 0) ? uint8_t(d << 4) : d;
  }
}

std::optional<Decimal> parseDecimal(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::string digits;
  int exponent = 0;
  bool point = false, any = false;
  for (char c : s) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      any = true;
      digits.push_back(c);
      if (!point) ++exponent;
    } else {
      return std::nullopt;
    }
  }
  // A sign or a point alone, or blank text, is not a number.
  if (!any) return std::nullopt;
  return normalise(negative, exponent, std::move(digits));
}

int compareDecimal(const Decimal& a, const Decimal& b) {
  bool aZero = a.digits.empty(), bZero = b.digits.empty();
  int aSign = aZero ? 0 : (a.negative ? -1 : 1);
  int bSign = bZero ? 0 : (b.negative ? -1 : 1);
  if (aSign != bSign) return aSign < bSign ? -1 : 1;
  if (aSign == 0) return 0;
  int magnitude = 0;
  // With no leading zeros the larger exponent is the larger magnitude; for equal exponents text
  // order is numeric order, as 12 is a prefix of 1205 and sorts first.
  if (a.exponent != b.exponent) {
    magnitude = a.exponent < b.exponent ? -1 : 1;
  } else {
    int c = a.digits.compare(b.digits);
    magnitude = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return aSign * magnitude;
}

std::string formatDecimal(const Decimal& v) {
  if (v.digits.empty()) return "0";
  std::string out = v.negative ? "-" : "";
  if (v.exponent <= 0) {
    out += "0." + std::string(size_t(-v.exponent), '0') + v.digits;
  } else if (size_t(v.exponent) >= v.digits.size()) {
    out += v.digits + std::string(size_t(v.exponent) - v.digits.size(), '0');
  } else {
    out += v.digits.substr(0, size_t(v.exponent)) + "." + v.digits.substr(size_t(v.exponent));
  }
  return out;
}

// Counts years from March, so the leap day falls at the end: for January and February a is 1.
// 2000-01-01 gives y 6799, m 10 and the result 2451545.
int64_t julianDay(int year, int month, int day) {
  int64_t a = (14 - month) / 12;
  int64_t y = int64_t(year) + 4800 - a;
  int64_t m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

double decodeDateKey(const uint8_t* key) {
  double v = 0;
  std::memcpy(&v, key, sizeof v);  // the file's order is little-endian, as is this machine's
  return v;
}

std::optional<double> parseDateKey(std::string_view s) {
  // A blank date gets a value far above the day number of any eight-digit date, so it sorts last.
  if (s.find_first_not_of(' ') == std::string_view::npos) return 1.0E300;
  if (s.size() != 8) return std::nullopt;
  int v[3] = {0, 0, 0};
  size_t at = 0;
  for (int part = 0; part < 3; ++part) {
    size_t n = part == 0 ? 4 : 2;
    for (size_t i = 0; i < n; ++i, ++at) {
      if (s[at] < '0' || s[at] > '9') return std::nullopt;
      v[part] = v[part] * 10 + (s[at] - '0');
    }
  }
  if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31) return std::nullopt;
  return double(julianDay(v[0], v[1], v[2]));
}

}  // namespace oe::xbase
