/*
 * Checks the text, number and date helpers, the `format` pictures, the regional display formats
 * and the guarded block against fixed expected results. Most tests are tables: a row holds an
 * input and the exact text it must give, and a loop runs the rows through the function under test.
 * The tests share no state, so they can run in any order. Conversions that cannot succeed are
 * expected to throw a `Failure`, and the last two tests fix who ends such a failure: the handler,
 * by calling `errorPop`, or the caller further out.
 */
#include <gtest/gtest.h>

#include "runtime/display_format.h"
#include "runtime/failure.h"
#include "runtime/value.h"

namespace oe::runtime {
namespace {

TEST(ValueHelpers, TextHelpersCountCharactersAndStartAtOne) {
  EXPECT_EQ(upper("smithson"), "SMITHSON");
  EXPECT_EQ(upper("sMi th"), "SMI TH");
  EXPECT_EQ(size("sm "), 3);            // spaces count
  EXPECT_EQ(size("M\xC3\xBCller"), 6);  // a character is a code point, not a byte
  EXPECT_EQ(substr("SMITHSON", 1, 3), "SMI");
  EXPECT_EQ(substr("SMITHSON", 7, 5), "ON");  // clipped at the end
  EXPECT_EQ(substr("SM", 1, 3), "SM");
  // Two characters are three bytes here, as "ü" takes two. The literals are split because a hex
  // escape takes in every hex digit that follows, so an adjoining "b" would become part of `\xBC`.
  EXPECT_EQ(substr("\xC3\xBC"
                   "ber",
                   1, 2),
            "\xC3\xBC"
            "b");
  EXPECT_TRUE(isBlank(Value("")));
  EXPECT_TRUE(isBlank(Value()));
  // Blank means empty, not made of spaces: the text is not trimmed first.
  EXPECT_FALSE(isBlank(Value(" ")));
  EXPECT_EQ(Max(3, 7.5), 7.5);
  EXPECT_EQ(Max(-1, -2), -1);
}

TEST(ValueHelpers, StringOfAWholeNumberHasNoDecimals) {
  EXPECT_EQ(string(Value(3.0)), "3");
  EXPECT_EQ(string(Value(-12)), "-12");
  EXPECT_EQ(string(Value(2.5)), "2.5");
  EXPECT_EQ(string(Value("abc")), "abc");
  EXPECT_EQ(string(Value(Date::fromYmd(2024, 3, 7))), "2024-03-07");
}

// `Number` tests for a blank value before it tries to convert, which is why empty text has its own
// message and the others quote the value. Blanks around a number are accepted, but trailing
// letters are not.
TEST(ValueHelpers, NumberConvertsOrFailsWithTheText) {
  EXPECT_EQ(Number(Value("12")), 12);
  EXPECT_EQ(Number(Value(" 2.5 ")), 2.5);
  EXPECT_EQ(Number(Value(-4)), -4);
  struct Row {
    Value input;
    std::string text;
  };
  for (const Row& row : {Row{Value("12a"), "\"12a\" is not a number."}, Row{Value("abc"), "\"abc\" is not a number."},
                         Row{Value(""), "An empty value is not a number."},
                         Row{Value(Date::fromYmd(2024, 1, 1)), "\"2024-01-01\" is not a number."}}) {
    try {
      Number(row.input);
      // Reached only when `Number` returns. `ADD_FAILURE` does not throw, so the remaining rows
      // still run.
      ADD_FAILURE() << "no failure for " << row.input.asString();
    } catch (const Failure& f) {
      EXPECT_EQ(f.code(), 1);
      EXPECT_EQ(f.text(), row.text);
    }
  }
}

// A picture is a comma-separated list of items. The width is a minimum applied after all items are
// read: 42 has two characters, so `w5` adds three in front, blanks by default and zeros with `ez`.
TEST(ValueHelpers, FormatPicturesPadAndCapitalise) {
  struct Row {
    Value v;
    const char* picture;
    const char* shown;
  } rows[] = {
      {42, "w5,ez", "00042"}, {99999, "w5,ez", "99999"}, {123456, "w5,ez", "123456"},  // never cut
      {42, "w5", "   42"},    {"SMI", "CC", "Smi"},      {"mary ann o'neil", "CC", "Mary Ann O'Neil"},
      {"smi", "CU", "SMI"},
  };
  for (const Row& r : rows) EXPECT_EQ(format(r.v, r.picture), r.shown) << r.picture;
  // An unknown item fails instead of being ignored.
  EXPECT_THROW(format(1, "zz"), Failure);
}

// Names in any alphabet: `upper` and "CC" follow Unicode's case mapping, and text comes out in
// composed form, so one name typed two ways is one text.
TEST(ValueHelpers, UpperAndCapitalisedFollowUnicodeCaseMapping) {
  struct Row {
    const char* why;
    const char* typed;
    const char* upper;
    const char* capitalised;  // format "CC"
  };
  const Row rows[] = {
      {"ASCII", "smithson", "SMITHSON", "Smithson"},
      {"ASCII, upper case in", "SMI", "SMI", "Smi"},
      {"accented Latin", "\u00e9mile", "\u00c9MILE", "\u00c9mile"},
      {"accented Latin, upper case in", "\u00c9MI", "\u00c9MI", "\u00c9mi"},
      {"accents inside the name", "m\u00fcller-\u0142ukasz", "M\u00dcLLER-\u0141UKASZ", "M\u00fcller-\u0141ukasz"},
      {"a decomposed accent is composed", "e\u0301mile", "\u00c9MILE", "\u00c9mile"},
      {"German sharp s: two letters in upper case", "stra\u00dfe", "STRASSE", "Stra\u00dfe"},
      {"sharp s first", "\u00dfmi", "SSMI", "Ssmi"},
      {"Greek, with the final sigma", "\u039f\u0394\u03a5\u03a3\u03a3\u0395\u03a5\u03a3",
       "\u039f\u0394\u03a5\u03a3\u03a3\u0395\u03a5\u03a3", "\u039f\u03b4\u03c5\u03c3\u03c3\u03b5\u03c5\u03c2"},
      {"Greek, lower case in", "\u03c3\u03bf\u03c6\u03af\u03b1", "\u03a3\u039f\u03a6\u038a\u0391",
       "\u03a3\u03bf\u03c6\u03af\u03b1"},
      {"a CJK name has no case", "\u674e\u5c0f\u9f8d", "\u674e\u5c0f\u9f8d", "\u674e\u5c0f\u9f8d"},
      {"a word starts after an apostrophe and a hyphen", "o'brien-smith", "O'BRIEN-SMITH", "O'Brien-Smith"},
      {"and after a typographic apostrophe", "D\u2019ANGELO", "D\u2019ANGELO", "D\u2019Angelo"},
      {"and after a blank", "jean-luc de la cruz", "JEAN-LUC DE LA CRUZ", "Jean-Luc De La Cruz"},
      {"nowhere else", "st.john mc2x", "ST.JOHN MC2X", "St.john Mc2x"},
      {"a title-case letter of its own", "\u01c6ukic", "\u01c4UKIC", "\u01c5ukic"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(upper(r.typed), r.upper) << r.why;
    EXPECT_EQ(format(Value(r.typed), "CC"), r.capitalised) << r.why;
  }
  EXPECT_EQ(format(Value("\u00c9MILE"), "CL"), "\u00e9mile");
  EXPECT_EQ(format(Value("\u00e9mile"), "CU"), "\u00c9MILE");
  // The search keeps three characters, whatever their bytes.
  EXPECT_EQ(substr(upper("\u00e9mile"), 1, 3), "\u00c9MI");
  EXPECT_EQ(substr(upper("\u674e\u5c0f\u9f8d\u4e00"), 1, 3), "\u674e\u5c0f\u9f8d");
  // Each of the first two characters is four bytes in UTF-8 and a surrogate pair in UTF-16, yet
  // counts once, so three characters end after the "X".
  EXPECT_EQ(substr(upper("\U00020000\U00020001xy"), 1, 3), "\U00020000\U00020001X");
}

// Dates before 1970 have negative day numbers, so 1969-12-31 checks that the way back to year,
// month and day also works below zero.
TEST(ValueHelpers, DaysRoundTripThroughTheCalendar) {
  for (auto [y, m, d] : {std::tuple{1970, 1u, 1u}, {2000, 2u, 29u}, {2024, 12u, 31u}, {1969, 12u, 31u}}) {
    const Date day = Date::fromYmd(y, m, d);
    EXPECT_EQ(day.year(), y);
    EXPECT_EQ(day.month(), m);
    EXPECT_EQ(day.day(), d);
  }
  EXPECT_EQ(Date::fromYmd(1970, 1, 2).days, 1);
  // 2000 is a leap year, so 29 February lies between the two dates and the difference is 2, not 1.
  EXPECT_EQ(Date::fromYmd(2000, 3, 1).days - Date::fromYmd(2000, 2, 28).days, 2);
}

// Differs from the United States settings in symbol position, separators, negative form and date
// order, so a format that ignored its settings would fail a row.
RegionalSettings german() {
  RegionalSettings r;
  r.currencySymbol = "\u20AC";
  r.symbolBefore = false;
  r.symbolSeparator = "\u00A0";
  r.thousandsSeparator = ".";
  r.decimalSeparator = ",";
  r.negativeMoney = RegionalSettings::NegativeMoney::LeadingMinus;
  r.shortDatePattern = "dd.MM.yy";
  return r;
}

TEST(DisplayFormats, FollowTheRegionalSettings) {
  const RegionalSettings us = RegionalSettings::unitedStates();
  const RegionalSettings de = german();
  const Date march7 = Date::fromYmd(2024, 3, 7);
  struct Row {
    Value v;
    std::string_view format;
    // Rows only point to the settings, so `us` and `de` must outlive the table.
    const RegionalSettings* regional;
    std::string shown;
  } rows[] = {
      {1234.5, kFormatMoney, &us, "$1,234.50"},
      {-1234.5, kFormatMoney, &us, "($1,234.50)"},
      {0.004, kFormatMoney, &us, "$0.00"},
      {-0.004, kFormatMoney, &us, "$0.00"},  // rounds to zero: no negative form
      {1234567.891, kFormatMoney, &us, "$1,234,567.89"},
      {0.125, kFormatMoney, &us, "$0.13"},  // half away from zero
      {1234.5, kFormatMoney, &de, "1.234,50\u00A0\u20AC"},
      {-1234.5, kFormatMoney, &de, "-1.234,50\u00A0\u20AC"},
      {12, kFormatInteger, &us, "12"},
      {12.6, kFormatInteger, &us, "13"},
      {-0.4, kFormatInteger, &us, "0"},
      {1500, kFormatInteger, &de, "1500"},
      {march7, kFormatShortDate, &us, "3/7/24"},
      {march7, kFormatShortDate, &de, "07.03.24"},
      {Date::fromYmd(2009, 11, 23), kFormatShortDate, &us, "11/23/09"},
      {Value(), kFormatMoney, &us, ""},
      {"SMI00001", kFormatInteger, &us, "SMI00001"},  // not a number: shown as it is
      {2.5, "", &us, "2.5"},
  };
  // Rounding comes before the sign is chosen: -0.4 shows as "0", not "-0". 0.125 is exact in
  // binary, so that row is a true tie. Whole numbers get no thousands separator, as 1500 shows
  // under the German settings.
  for (const Row& r : rows)
    EXPECT_EQ(displayText(r.v, r.format, *r.regional), r.shown) << r.v.asString() << " " << r.format;
}

// A single `d` or `M` gives no leading zero and a doubled one pads to two digits; other
// characters, such as the hyphen and slash, are copied as they stand.
TEST(DisplayFormats, ShortDatePatternTokens) {
  RegionalSettings r;
  r.shortDatePattern = "yyyy-MM-dd";
  EXPECT_EQ(displayText(Date::fromYmd(2024, 3, 7), kFormatShortDate, r), "2024-03-07");
  r.shortDatePattern = "d/M/yyyy";
  EXPECT_EQ(displayText(Date::fromYmd(2024, 3, 7), kFormatShortDate, r), "7/3/2024");
}

TEST(GuardedBlock, HandlerThatPopsDiscardsTheFailure) {
  int handled = 0;
  guarded([] { Number(Value("x")); },
          [&](const Failure& f) {
            ++handled;
            EXPECT_EQ(f.text(), "\"x\" is not a number.");
            // Without this call the failure would leave `guarded` again and end the test with an
            // exception.
            errorPop();
          });
  EXPECT_EQ(handled, 1);
}

TEST(GuardedBlock, HandlerThatDoesNotPopLetsTheFailureGoOn) {
  try {
    guarded([] { fail(1, "inner"); }, [](const Failure&) {});
    // Reached only if `guarded` returns normally, which would mean the empty handler had ended the
    // failure.
    ADD_FAILURE() << "the failure was swallowed";
  } catch (const Failure& f) {
    EXPECT_EQ(f.text(), "inner");
  }
  // Nested blocks: popping in the inner handler leaves the outer one untouched.
  bool outerRan = false;
  // Once the inner handler pops, the inner `guarded` returns normally, so the outer block sees no
  // failure and its handler is not called.
  guarded([] { guarded([] { fail(1, "a"); }, [](const Failure&) { errorPop(); }); },
          [&](const Failure&) { outerRan = true; });
  EXPECT_FALSE(outerRan);
}

}  // namespace
}  // namespace oe::runtime
