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

namespace {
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

}  // namespace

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
      text.insert(1, pad, '0');
    else
      text.insert(0, pad, zeros ? '0' : ' ');
  }
  return text;
}

}  // namespace oe::runtime
