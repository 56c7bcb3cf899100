#pragma once
// Values and field types of the table engine.
//
// A Value is what a field holds: blank, a text, a number or a day. Short integers are numbers with a
// whole value; money is a number that forms show as currency. Values are plain data: copyable, no
// threading rules of their own. The form runtime uses the same type for what fields show and events
// carry (target oe_value, which depends on nothing), so values pass between forms and tables as
// they are.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oe::engine {

// A calendar day, counted from 1970-01-01 (day 0).
struct Date {
  int32_t days = 0;
  static Date fromYmd(int year, unsigned month, unsigned day);
  static Date today();
  // "YYYY-MM-DD"; nullopt when the text is not such a date.
  static std::optional<Date> parseIso(std::string_view text);
  std::string iso() const;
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

  // The text of a value: a text as it is, a number without trailing zeros ("3", "2.5"), a day as
  // YYYY-MM-DD, blank as "".
  std::string asString() const;
  // The number of a value; a text of decimal digits is parsed (blanks and tabs around it allowed);
  // blank is 0.
  // nullopt when the value is not a number.
  std::optional<double> toNumber() const;
  double asNumber() const { return toNumber().value_or(0.0); }
  const std::string& text() const { return text_; }
  double number() const { return number_; }
  Date date() const { return date_; }

  // Same kind and same content; blank equals an empty text.
  friend bool operator==(const Value& a, const Value& b);

 private:
  Kind kind_ = Kind::Blank;
  std::string text_;
  double number_ = 0;
  Date date_{};
};

// The field types of the order-entry tables: A n (text of at most n characters), N (number),
// $ (money), S (16-bit short integer), D (day).
enum class FieldType { Alpha, Number, Money, Short, Date };

struct FieldDef {
  std::string name;
  FieldType type = FieldType::Alpha;
  int size = 0;  // characters, for Alpha only
};

// Characters (UTF-8 code points) in a text; what "at most n characters" counts.
std::size_t characterCount(std::string_view utf8);

}  // namespace oe::engine
