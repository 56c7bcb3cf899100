#pragma once
// Index keys other than characters. Numeric keys are 12 bytes of binary-coded decimal: byte 0 is
// 0x34 plus the number of digits before the decimal point, byte 1 holds the sign (0x80 = negative),
// a digit count in bits 2-6 and 0x01, bytes 2-11 twenty packed digits, high nibble first. Writers
// differ in the digit count (15 is 36 09 15 from one, 36 29 15 from another), so keys are compared
// as numbers after decoding, never as raw bytes. Date keys are a little-endian double holding the
// Julian day number; a blank date is 1.0E300.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oe::xbase {

// A decimal number in normal form: value = 0.digits * 10^exponent, digits without leading or
// trailing zeros ("15" is digits "15", exponent 2); zero has no digits, exponent 0, not negative.
struct Decimal {
  bool negative = false;
  int exponent = 0;
  std::string digits;
  friend bool operator==(const Decimal&, const Decimal&) = default;
};

constexpr size_t kNumericKeyLength = 12;
constexpr size_t kDateKeyLength = 8;

// Decodes a numeric key; `key` must hold at least kNumericKeyLength bytes.
Decimal decodeNumericKey(const uint8_t* key);
// Encodes with the digit count set to the significant digits of the integer part.
void encodeNumericKey(const Decimal& value, uint8_t* key);
// Parses text as typed ("15", " -1.50", "+.5"); empty when it is not a decimal number.
std::optional<Decimal> parseDecimal(std::string_view text);
// <0, 0, >0 as a is less than, equal to or greater than b.
int compareDecimal(const Decimal& a, const Decimal& b);
std::string formatDecimal(const Decimal& value);

// Julian day number of a Gregorian date (2000-01-01 is 2451545).
int64_t julianDay(int year, int month, int day);
// The date key's value; `key` must hold kDateKeyLength bytes.
double decodeDateKey(const uint8_t* key);
// "YYYYMMDD" (blanks: the blank date); empty when not a date.
std::optional<double> parseDateKey(std::string_view text);

}  // namespace oe::xbase
