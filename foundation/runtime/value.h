#pragma once
// Values that event methods handle, and the value helpers they call (upper, size, substr, string,
// Number, Max, today, sleep, format).
//
// A Value is what a field shows or an event carries: blank, a text, a number or a day. It has the
// same shape as the table engine's value so that the data-model layer can bind fields to records
// without translating more than the type. Plain data: copyable, no threading rules.
//
// Texts are UTF-8; `size` and `substr` count characters (code points), not bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oe::runtime {

// A calendar day, counted from 1970-01-01 (day 0).
struct Date {
  int32_t days = 0;
  static Date fromYmd(int year, unsigned month, unsigned day);
  static Date today();  // the local calendar day
  int year() const;
  unsigned month() const;
  unsigned day() const;
  auto operator<=>(const Date&) const = default;
};

class Value {
 public:
  enum class Kind { Blank, Text, Number, Date };

  Value() = default;
  Value(const char* text) : kind_(Kind::Text), text_(text) {}
  Value(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}
  Value(std::string_view text) : kind_(Kind::Text), text_(text) {}
  Value(double n) : kind_(Kind::Number), number_(n) {}
  Value(int n) : kind_(Kind::Number), number_(n) {}
  Value(long n) : kind_(Kind::Number), number_(static_cast<double>(n)) {}
  Value(long long n) : kind_(Kind::Number), number_(static_cast<double>(n)) {}
  Value(Date d) : kind_(Kind::Date), date_(d) {}

  Kind kind() const { return kind_; }
  // Blank: no value at all, or an empty text.
  bool isBlank() const { return kind_ == Kind::Blank || (kind_ == Kind::Text && text_.empty()); }
  bool isText() const { return kind_ == Kind::Text; }
  bool isNumber() const { return kind_ == Kind::Number; }
  bool isDate() const { return kind_ == Kind::Date; }

  // A text as it is; a number without trailing zeros ("3", "2.5"); a day as YYYY-MM-DD; blank "".
  std::string asString() const;
  // A number as it is; a text parsed (blanks around it allowed); blank 0. nullopt otherwise.
  std::optional<double> toNumber() const;
  double asNumber() const { return toNumber().value_or(0.0); }
  const std::string& text() const { return text_; }
  double number() const { return number_; }
  Date date() const { return date_; }

  // Same kind and content; blank equals an empty text.
  friend bool operator==(const Value& a, const Value& b);

 private:
  Kind kind_ = Kind::Blank;
  std::string text_;
  double number_ = 0;
  Date date_{};
};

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
// "ez" pads with zeros instead; "CC" capitalises each word (the first letter of each word upper
// case, the rest lower case), "CU" all upper, "CL" all lower. format(42, "w5,ez") == "00042",
// format("SMI", "CC") == "Smi". An unknown format element fails (code 1).
std::string format(const Value& v, std::string_view picture);

}  // namespace oe::runtime
