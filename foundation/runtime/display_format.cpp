/*
 * Renders a value as the text a field displays, with the format name and the value's kind together
 * choosing the path. Money is built from unsigned grouped digits, then the symbol, then the sign,
 * so the digit grouping never meets a minus. Whole numbers and dates use their own helpers, and a
 * value that fits no format falls through to its plain text.
 */
#include "runtime/display_format.h"

#include <cmath>
#include <cstdio>

namespace oe::runtime {

namespace {

// Digits of |n| rounded to `decimals`, grouped by `thousands`, with `point` before the decimals.
std::string grouped(double n, int decimals, const std::string& thousands, const std::string& point) {
  const double scale = std::pow(10.0, decimals);
  // Rounding here, before printing, makes exact halves go away from zero: 0.125 at two decimals
  // scales to 12.5, rounds to 13 and prints 0.13.
  const double rounded = std::round(std::fabs(n) * scale) / scale;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, rounded);
  std::string digits(buf);
  std::string fraction;
  if (const auto dot = digits.find('.'); dot != std::string::npos) {
    fraction = digits.substr(dot + 1);
    digits.resize(dot);
  }
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // For 1234567 separators go in before indexes 1 and 4, giving 1,234,567; the i > 0 test keeps
    // 123 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += thousands;
    out += digits[i];
  }
  if (decimals > 0) out += point + fraction;
  return out;
}

// Must scale and round as grouped() does, so the sign agrees with the digits shown: -0.004 at two
// decimals is $0.00, unsigned.
bool roundsToZero(double n, int decimals) { return std::round(std::fabs(n) * std::pow(10.0, decimals)) == 0; }

std::string money(double n, const RegionalSettings& r) {
  const std::string body = grouped(n, r.currencyDecimals, r.thousandsSeparator, r.decimalSeparator);
  const std::string withSymbol =
      r.symbolBefore ? r.currencySymbol + r.symbolSeparator + body : body + r.symbolSeparator + r.currencySymbol;
  if (n >= 0 || roundsToZero(n, r.currencyDecimals)) return withSymbol;
  return r.negativeMoney == RegionalSettings::NegativeMoney::Parentheses ? "(" + withSymbol + ")" : "-" + withSymbol;
}

std::string integer(double n) {
  const double rounded = std::round(n);
  char buf[64];
  // Rounding -0.4 yields negative zero, which would print as "-0".
  std::snprintf(buf, sizeof buf, "%.0f", rounded == 0 ? 0.0 : rounded);
  return buf;
}

std::string shortDate(Date d, const std::string& pattern) {
  std::string out;
  char buf[16];
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    if (c == 'd' || c == 'M') {
      const unsigned n = c == 'd' ? d.day() : d.month();
      std::snprintf(buf, sizeof buf, run >= 2 ? "%02u" : "%u", n);
      out += buf;
    } else if (c == 'y') {
      if (run >= 4)
        std::snprintf(buf, sizeof buf, "%04d", d.year());
      else
        std::snprintf(buf, sizeof buf, "%02d", ((d.year() % 100) + 100) % 100);
      out += buf;
    } else {
      out.append(run, c);
    }
    i += run;
  }
  return out;
}

}  // namespace

std::string displayText(const Value& v, std::string_view name, const RegionalSettings& regional) {
  if (v.isBlank()) return "";
  if (name == kFormatInteger && v.isNumber()) return integer(v.number());
  if (name == kFormatMoney && v.isNumber()) return money(v.number(), regional);
  if (name == kFormatShortDate && v.isDate()) return shortDate(v.date(), regional.shortDatePattern);
  return v.asString();
}

}  // namespace oe::runtime
