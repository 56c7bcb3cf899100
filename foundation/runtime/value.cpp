#include "runtime/value.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stringoptions.h>
#include <unicode/unistr.h>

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

// Case mapping is Unicode's full mapping in the root locale (no language's special rules): "ß"
// becomes "SS", a Greek final sigma is lower-cased as such. Texts come out composed (NFC), so a
// name typed with a decomposed accent is the same text as one typed with a composed one. Bytes
// that are not UTF-8 become U+FFFD.
enum class Case { Upper, Lower, Title };

icu::UnicodeString composed(const icu::UnicodeString& s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return s;
  icu::UnicodeString out = nfc->normalize(s, status);
  return U_FAILURE(status) ? s : out;
}

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// A word of "CC" starts after a blank, a hyphen or an apostrophe (straight or typographic).
bool separatesWords(UChar32 c) { return c == ' ' || c == '-' || c == '\'' || c == 0x2019; }

std::string mapCase(std::string_view text, Case how) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const icu::Locale& root = icu::Locale::getRoot();
  switch (how) {
    case Case::Upper: s.toUpper(root); break;
    case Case::Lower: s.toLower(root); break;
    case Case::Title: {
      // Each word as one unit: its first cased letter in title case, the rest lower case.
      icu::UnicodeString out;
      int32_t start = 0;
      while (start < s.length()) {
        int32_t end = start;
        while (end < s.length() && !separatesWords(s.char32At(end))) end = s.moveIndex32(end, 1);
        icu::UnicodeString word(s, start, end - start);
        word.toTitle(nullptr, root, U_TITLECASE_WHOLE_STRING);
        out += word;
        if (end < s.length()) {
          const int32_t next = s.moveIndex32(end, 1);
          out += icu::UnicodeString(s, end, next - end);
          end = next;
        }
        start = end;
      }
      s = out;
      break;
    }
  }
  return utf8(composed(s));
}

}  // namespace

std::string upper(std::string_view text) { return mapCase(text, Case::Upper); }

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
      text = mapCase(text, Case::Title);
    } else if (item == "CU") {
      text = mapCase(text, Case::Upper);
    } else if (item == "CL") {
      text = mapCase(text, Case::Lower);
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
