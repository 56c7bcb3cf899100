/*
 * Converts field values between their typed form and text, and days between a count and calendar
 * parts. Day arithmetic rests on the chrono calendar types, with fromYmd as the one way in, used
 * by both today and parseIso. Value's conversions and comparison branch on its kind, so only the
 * member belonging to that kind is read.
 */
#include "engine/value.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace oe::engine {

namespace chr = std::chrono;

// Does not reject a day past the month's end but carries it over: 2023-02-30 becomes 2023-03-02.
// Callers with unchecked input must validate it first, as parseIso does.
Date Date::fromYmd(int year, unsigned month, unsigned day) {
  const chr::sys_days d{chr::year{year} / chr::month{month} / chr::day{day}};
  return Date{static_cast<int32_t>(d.time_since_epoch().count())};
}

// The day is that of the local time zone, so it can differ from the UTC day around midnight.
Date Date::today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return fromYmd(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
}

static chr::year_month_day ymd(Date d) { return chr::year_month_day{chr::sys_days{chr::days{d.days}}}; }

int Date::year() const { return static_cast<int>(ymd(*this).year()); }
unsigned Date::month() const { return static_cast<unsigned>(ymd(*this).month()); }
unsigned Date::day() const { return static_cast<unsigned>(ymd(*this).day()); }

std::optional<Date> Date::parseIso(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  int y = 0, m = 0, d = 0;
  // Checking the digits first keeps out signs and blanks, which atoi would accept.
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  y = std::atoi(std::string(t.substr(0, 4)).c_str());
  m = std::atoi(std::string(t.substr(5, 2)).c_str());
  d = std::atoi(std::string(t.substr(8, 2)).c_str());
  const chr::year_month_day v{chr::year{y} / chr::month{static_cast<unsigned>(m)} / chr::day{static_cast<unsigned>(d)}};
  // Without this check 2023-02-29 would silently turn into March 1.
  if (!v.ok()) return std::nullopt;
  return fromYmd(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
}

std::string Date::iso() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", year(), month(), day());
  return buf;
}

std::string Value::asString() const {
  switch (kind_) {
    case Kind::Blank: return {};
    case Kind::Text: return text_;
    case Kind::Date: return date_.iso();
    case Kind::Number: {
      char buf[40];
      // A whole number as an integer's digits (as "%.0f" writes it, without printf's cost: keys
      // and lock ids are made of these); minus zero keeps its sign.
      if (std::isfinite(number_) && number_ == std::trunc(number_) && std::fabs(number_) < 1e15) {
        // The cast to long long below would drop the sign of zero.
        if (number_ == 0 && std::signbit(number_)) return "-0";
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(number_));
        return std::string(buf, r.ptr);
      }
      // Fractions, infinities, NaN and magnitudes from 1e15 up end here. Fifteen significant
      // digits hide binary rounding, so 0.1 + 0.2 gives "0.3", while 1e15 itself gives "1e+15".
      std::snprintf(buf, sizeof buf, "%.15g", number_);
      return buf;
    }
  }
  return {};
}

std::optional<double> Value::toNumber() const {
  switch (kind_) {
    case Kind::Blank: return 0.0;
    case Kind::Number: return number_;
    case Kind::Date: return std::nullopt;
    case Kind::Text: {
      std::size_t b = 0, e = text_.size();
      while (b < e && (text_[b] == ' ' || text_[b] == '\t')) ++b;
      while (e > b && (text_[e - 1] == ' ' || text_[e - 1] == '\t')) --e;
      // A text of only blanks and tabs counts as 0 here, although isBlank() is false for it.
      if (b == e) return 0.0;
      const std::string t = text_.substr(b, e - b);
      char* end = nullptr;
      const double v = std::strtod(t.c_str(), &end);
      // Parsing must use up the whole text, so "12 kg" is refused; an overflow such as "1e999"
      // comes back infinite and is refused too.
      if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
      // strtod accepts "inf", "nan" and hex; a clerk's number is decimal digits only.
      for (char c : t)
        if (!(c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E' || (c >= '0' && c <= '9'))) return std::nullopt;
      return v;
    }
  }
  return std::nullopt;
}

bool operator==(const Value& a, const Value& b) {
  // Tested before the kinds, because a default Value and an empty text are both blank yet differ
  // in kind.
  if (a.isBlank() || b.isBlank()) return a.isBlank() && b.isBlank();
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Value::Kind::Text: return a.text_ == b.text_;
    case Value::Kind::Number: return a.number_ == b.number_;
    case Value::Kind::Date: return a.date_ == b.date_;
    case Value::Kind::Blank: return true;
  }
  return false;
}

std::size_t characterCount(std::string_view s) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é" (C3 A9) counts as one.
  // Malformed input is not detected.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace oe::engine
