#include "runtime/value.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "runtime/failure.h"

namespace oe::runtime {

// Days from civil and back (proleptic Gregorian), after H. Hinnant's public-domain algorithms.
Date Date::fromYmd(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return Date{era * 146097 + static_cast<int>(doe) - 719468};
}

namespace {
struct Ymd {
  int y;
  unsigned m, d;
};
Ymd civil(int32_t z) {
  z += 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int y = static_cast<int>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// Splits UTF-8 text into characters (code points); a stray continuation byte counts as one.
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string numberText(double n) {
  if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", n);
    return buf;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", n);
  return buf;
}
}  // namespace

Date Date::today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return fromYmd(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                 static_cast<unsigned>(local.tm_mday));
}
int Date::year() const { return civil(days).y; }
unsigned Date::month() const { return civil(days).m; }
unsigned Date::day() const { return civil(days).d; }

std::string Value::asString() const {
  switch (kind_) {
    case Kind::Blank: return "";
    case Kind::Text: return text_;
    case Kind::Number: return numberText(number_);
    case Kind::Date: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", date_.year(), date_.month(), date_.day());
      return buf;
    }
  }
  return "";
}

std::optional<double> Value::toNumber() const {
  switch (kind_) {
    case Kind::Blank: return 0.0;
    case Kind::Number: return number_;
    case Kind::Date: return std::nullopt;
    case Kind::Text: {
      const auto first = text_.find_first_not_of(" \t");
      if (first == std::string::npos) return 0.0;
      const auto last = text_.find_last_not_of(" \t");
      const std::string core = text_.substr(first, last - first + 1);
      char* end = nullptr;
      const double n = std::strtod(core.c_str(), &end);
      if (end != core.c_str() + core.size() || !std::isfinite(n)) return std::nullopt;
      return n;
    }
  }
  return std::nullopt;
}

bool operator==(const Value& a, const Value& b) {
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

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool isBlank(const Value& v) { return v.isBlank(); }

long size(std::string_view text) { return static_cast<long>(characters(text).size()); }

std::string substr(std::string_view text, long start, long length) {
  const auto chars = characters(text);
  std::string out;
  if (start < 1) {
    length += start - 1;
    start = 1;
  }
  for (long i = start - 1; i < static_cast<long>(chars.size()) && i < start - 1 + length; ++i)
    out += chars[static_cast<std::size_t>(i)];
  return out;
}

std::string string(const Value& v) { return v.asString(); }

double Number(const Value& v) {
  if (v.isBlank()) fail(1, "An empty value is not a number.");
  const auto n = v.toNumber();
  if (!n) fail(1, "\"" + v.asString() + "\" is not a number.");
  return *n;
}

double Max(double a, double b) { return a < b ? b : a; }

Date today() { return Date::today(); }

void sleep(long ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string format(const Value& v, std::string_view picture) {
  std::string text = v.asString();
  std::size_t width = 0;
  bool zeros = false;
  std::size_t pos = 0;
  while (pos <= picture.size()) {
    const auto comma = picture.find(',', pos);
    const std::string_view item =
        picture.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    pos = comma == std::string_view::npos ? picture.size() + 1 : comma + 1;
    if (item.empty()) continue;
    if (item[0] == 'w' && item.size() > 1 && item.find_first_not_of("0123456789", 1) == std::string_view::npos) {
      width = static_cast<std::size_t>(std::atoi(std::string(item.substr(1)).c_str()));
    } else if (item == "ez") {
      zeros = true;
    } else if (item == "CC") {
      bool start = true;
      for (char& c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter) {
          if (start && c >= 'a') c = static_cast<char>(c - 'a' + 'A');
          if (!start && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        start = !letter && c != '\'';
      }
    } else if (item == "CU") {
      text = upper(text);
    } else if (item == "CL") {
      for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    } else {
      fail(1, "Unknown format \"" + std::string(item) + "\" in \"" + std::string(picture) + "\".");
    }
  }
  const auto count = static_cast<std::size_t>(size(text));
  if (count < width) {
    const std::size_t pad = width - count;
    if (zeros && !text.empty() && text[0] == '-')
      text = "-" + std::string(pad, '0') + text.substr(1);
    else
      text = std::string(pad, zeros ? '0' : ' ') + text;
  }
  return text;
}

}  // namespace oe::runtime
