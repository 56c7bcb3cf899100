#pragma once
// Values that event methods handle, and the value helpers they call (upper, size, substr, string,
// Number, Max, today, sleep, format).
//
// A Value is what a field shows or an event carries: blank, a text, a number or a day. It is the
// table engine's value type (engine/value.h, target oe_value), so data models pass values between
// fields and records as they are. Plain data: copyable, no threading rules.
//
// Texts are UTF-8; `size` and `substr` count characters (code points), not bytes. `upper` and the
// case formats follow Unicode's full case mapping ("straße" upper-cases to "STRASSE", "émile" to
// "ÉMILE") and give composed text (NFC).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/value.h"

namespace oe::runtime {

using Date = engine::Date;
using Value = engine::Value;

// The value helpers of event methods.
std::string upper(std::string_view text);
bool isBlank(const Value& v);
// Characters in a text, spaces included.
long size(std::string_view text);
// `length` characters from the 1-based position `start`; clipped at the end of the text.
std::string substr(std::string_view text, long start, long length);
// A value as text; numbers with a whole value have no decimals (string(3.0) == "3").
std::string string(const Value& v);
// The number of a value. Fails (code 1) when the value is not a number, e.g. the text "12a".
double Number(const Value& v);
double Max(double a, double b);
Date today();
// Blocks for `ms` milliseconds; events are not served meanwhile.
void sleep(long ms);
// Picture formats, comma-separated: "wN" pads to N characters (on the left, with blanks),
// "ez" pads with zeros instead; "CC" capitalises each word (its first letter in title case, the
// rest lower case; a word starts after a blank, a hyphen or an apostrophe), "CU" all upper, "CL"
// all lower. format(42, "w5,ez") == "00042", format("SMI", "CC") == "Smi",
// format("o'brien-smith", "CC") == "O'Brien-Smith". An unknown format element fails (code 1).
std::string format(const Value& v, std::string_view picture);

}  // namespace oe::runtime
