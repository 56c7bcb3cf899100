// Numeric (packed decimal) and date keys.

#include "engine/xbase/keys.h"

#include <gtest/gtest.h>

#include <array>

namespace oe::xbase {
namespace {

using Key = std::array<uint8_t, kNumericKeyLength>;

TEST(NumericKeys, DecodeBothWritersEncodingsToTheSameNumber) {
  struct Case {
    Key key;
    const char* value;
    const char* why;
  };
  // Bytes not listed are zero. The first two entries differ only in their second byte and must
  // both read as 15, so the digit count kept there must not change the value.
  const Case cases[] = {
      {{0x36, 0x09, 0x15}, "15", "digit count = significant digits"},
      {{0x36, 0x29, 0x15}, "15", "digit count = field width"},
      {{0x37, 0x0D, 0x13}, "130", "trailing zero of the integer part is implied"},
      {{0x35, 0x85, 0x10}, "-1", "sign bit"},
      {{0x34, 0x01, 0x50}, "0.5", "no digits before the point"},
      {{0x34, 0x01}, "0", "zero"},
      {{0x34, 0x81}, "0", "negative zero is zero"},
  };
  for (const Case& c : cases) {
    // The text shows that the decoded number is in its plain form, for example 0 and not -0; the
    // comparison shows that it equals the same number when typed.
    EXPECT_EQ(formatDecimal(decodeNumericKey(c.key.data())), c.value) << c.why;
    EXPECT_EQ(compareDecimal(decodeNumericKey(c.key.data()), *parseDecimal(c.value)), 0) << c.why;
  }
}

TEST(NumericKeys, CompareAsNumbersAndRoundTripThroughTheEncoding) {
  // The position in this list is the expected order: i < j must compare as -1, i == j as 0 and i >
  // j as 1, for all pairs.
  const char* ascending[] = {"-130", "-15", "-1", "-0.5", "0", "0.05", "0.5", "1", "9.99", "15", "130", "1000000"};
  for (size_t i = 0; i < std::size(ascending); ++i) {
    Decimal a = *parseDecimal(ascending[i]);
    Key k{};
    encodeNumericKey(a, k.data());
    // Exact equality, not just an equal comparison: encoding and decoding must restore the same
    // Decimal.
    EXPECT_EQ(decodeNumericKey(k.data()), a) << ascending[i];
    for (size_t j = 0; j < std::size(ascending); ++j) {
      int want = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(compareDecimal(a, *parseDecimal(ascending[j])), want) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(NumericKeys, TypedTextParsesOnlyWhenItIsANumber) {
  EXPECT_EQ(parseDecimal(" +015.50 "), parseDecimal("15.5"));
  // Exponents, inner blanks and a sign or point without digits are refused.
  for (const char* bad : {"", " ", "-", ".", "1.2.3", "12a", "1e5", "1 2"})
    EXPECT_FALSE(parseDecimal(bad).has_value()) << "'" << bad << "'";
}

TEST(DateKeys, JulianDayNumbersAndTypedDates) {
  EXPECT_EQ(julianDay(2000, 1, 1), 2451545);
  EXPECT_EQ(julianDay(1970, 1, 1), 2440588);
  EXPECT_EQ(parseDateKey("20000101"), 2451545.0);
  // A blank date gets a key far above the day number of a real date, which puts it last in a date
  // tag.
  EXPECT_EQ(parseDateKey("        "), 1.0E300) << "blank date";
  // In turn: seven digits, separators, month 13 and day 0.
  for (const char* bad : {"2000011", "2000-1-1", "20001301", "20000100"})
    EXPECT_FALSE(parseDateKey(bad).has_value()) << bad;
}

}  // namespace
}  // namespace oe::xbase
