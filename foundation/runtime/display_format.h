#pragma once
// Display formats that fields name: "Integer" (whole numbers), "Windows $" (money in the regional
// currency style) and "Windows Short" (days in the regional short date style).
//
// The regional settings are a plain struct that the host fills from the system (the Qt host from
// the system locale); the runtime never reads the environment itself, so tests pin the styles.

#include <string>
#include <string_view>

#include "runtime/value.h"

namespace oe::runtime {

struct RegionalSettings {
  enum class NegativeMoney {
    Parentheses,   // ($1,234.50)
    LeadingMinus,  // -$1,234.50, -1.234,50 €
  };
  std::string currencySymbol = "$";
  bool symbolBefore = true;     // "$1.00" rather than "1.00 $"
  std::string symbolSeparator;  // between symbol and number, e.g. "\u00A0"
  std::string thousandsSeparator = ",";
  std::string decimalSeparator = ".";
  int currencyDecimals = 2;
  NegativeMoney negativeMoney = NegativeMoney::Parentheses;
  // d, dd, M, MM, yy, yyyy; any other character stands for itself. "M/d/yy" shows 3/7/24.
  std::string shortDatePattern = "M/d/yy";

  static RegionalSettings unitedStates() { return {}; }
};

inline constexpr std::string_view kFormatInteger = "Integer";
inline constexpr std::string_view kFormatMoney = "Windows $";
inline constexpr std::string_view kFormatShortDate = "Windows Short";

// The text a field shows for `v` under the display format `name`. Blank shows as "". An empty
// format name, or a value the format does not apply to (a text under "Integer"), shows the value's
// plain text. A number under "Windows Short" or a day under a number format shows plainly too.
// Numbers are rounded half away from zero to the format's decimals.
std::string displayText(const Value& v, std::string_view name, const RegionalSettings& regional);

}  // namespace oe::runtime
