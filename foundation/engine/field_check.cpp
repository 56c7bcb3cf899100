/*
 * Turns a value into the form a field stores or refuses it with Error(BadValue). checkedValue and
 * comparable both run convert, which picks the rule by field type; the first also enforces the
 * text length and names the table in a refusal. checkInPlace handles values already of the right
 * kind itself and falls back to convert for the rest.
 */
#include "engine/field_check.h"

#include <cmath>

#include "engine/error.h"

namespace oe::engine::detail {

bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length: 0xC3 gives 2, 0xE2 gives 3. Continuation bytes
    // (0x80 to 0xBF) and 0xF8 upwards give 0 and are refused.
    std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // The length test comes first, so the loop below cannot read past the end of a truncated
    // sequence. 0xC0 and 0xC1 could only begin overlong forms of ASCII.
    if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2)) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

bool holdsNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

namespace {

std::string shown(const std::string& s) { return s.size() > 40 ? "'" + s.substr(0, 37) + "...'" : "'" + s + "'"; }

// `table`: the table named in a refusal (none for a comparison). The refusal's words are built only
// when a value is refused: a bulk write checks every field of many records.
std::string where(const TableDef* table) { return table ? " of " + table->name : std::string(); }

void checkText(const FieldDef& f, const std::string& t, const TableDef* table, bool checkSize) {
  if (!validUtf8(t))
    throw Error(ErrorCode::BadValue, f.name + where(table) + " takes text; the value is not valid text.");
  if (holdsNul(t))
    throw Error(ErrorCode::BadValue,
                f.name + where(table) + " takes text without NUL characters; the value holds one.");
  // Counted after the UTF-8 check and in characters, not bytes.
  if (checkSize && characterCount(t) > static_cast<std::size_t>(f.size))
    throw Error(ErrorCode::BadValue, "The value " + shown(t) + " is too long for " + f.name + where(table) +
                                         ": at most " + std::to_string(f.size) + " characters.");
}

Value convert(const FieldDef& f, const Value& v, const TableDef* table, bool checkSize) {
  // Blank fits a field of any type, so it returns before the type rules.
  if (v.isBlank()) return Value();
  switch (f.type) {
    case FieldType::Alpha: {
      std::string t = v.asString();
      checkText(f, t, table, checkSize);
      return Value(std::move(t));
    }
    case FieldType::Number:
    case FieldType::Money:
    case FieldType::Short: {
      if (v.isDate()) throw Error(ErrorCode::BadValue, f.name + where(table) + " takes a number, not a date.");
      const auto n = v.toNumber();
      if (!n)
        throw Error(ErrorCode::BadValue,
                    shown(v.asString()) + " is not a number; " + f.name + where(table) + " takes numbers.");
      // 12.5 fails the trunc test, 32768 the range; NaN is refused too, as it never equals itself.
      if (f.type == FieldType::Short && (*n != std::trunc(*n) || *n < -32768 || *n > 32767))
        throw Error(ErrorCode::BadValue, shown(v.asString()) + " does not fit " + f.name + where(table) +
                                             ": a whole number from -32768 to 32767.");
      return Value(*n);
    }
    case FieldType::Date: {
      if (v.isDate()) return v;
      if (auto d = Date::parseIso(v.asString())) return Value(*d);
      throw Error(ErrorCode::BadValue,
                  shown(v.asString()) + " is not a date (YYYY-MM-DD); " + f.name + where(table) + " takes dates.");
    }
  }
  return v;
}

}  // namespace

Value checkedValue(const TableDef& table, const FieldDef& f, const Value& v) { return convert(f, v, &table, true); }

// A Short field has no shortcut here, because even a number needs the whole-number and range test
// in convert. When a check throws, v keeps its old value, since assignment comes last.
void checkInPlace(const TableDef& table, const FieldDef& f, Value& v) {
  if (v.isBlank())
    v = Value();
  else if (f.type == FieldType::Alpha && v.isText())
    checkText(f, v.text(), &table, true);
  else if (!((f.type == FieldType::Number || f.type == FieldType::Money) && v.isNumber()) &&
           !(f.type == FieldType::Date && v.isDate()))
    v = convert(f, v, &table, true);
}

// Without a table, a refusal names the field alone.
Value comparable(const FieldDef& f, const Value& v) { return convert(f, v, nullptr, false); }

}  // namespace oe::engine::detail
