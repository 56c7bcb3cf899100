/*
 * Builds the bounds that a cursor turns into conditions on its first key field. For text,
 * filterRange keeps the low bound and replaces the high one by its prefixSuccessor, which decodes,
 * raises and re-encodes the last code point. Numbers and dates are converted and bounded
 * inclusively.
 */
#include "engine/key_range.h"

#include "engine/error.h"

namespace oe::engine {

namespace {

// Decodes the last code point of a UTF-8 text; returns its start offset.
std::size_t lastCodePointStart(const std::string& s) {
  // Needs a non-empty text, or size() - 1 would wrap round; the loop in prefixSuccessor ensures
  // it.
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

uint32_t decode(const std::string& s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  // Bytes left from the lead byte on; the tests on n keep a cut-off sequence from being read past
  // the end.
  const std::size_t n = s.size() - at;
  if (c < 0x80) return c;
  if ((c & 0xE0) == 0xC0 && n >= 2) return ((c & 0x1F) << 6) | (s[at + 1] & 0x3F);
  if ((c & 0xF0) == 0xE0 && n >= 3) return ((c & 0x0F) << 12) | ((s[at + 1] & 0x3F) << 6) | (s[at + 2] & 0x3F);
  if ((c & 0xF8) == 0xF0 && n >= 4)
    return ((c & 0x07) << 18) | ((s[at + 1] & 0x3F) << 12) | ((s[at + 2] & 0x3F) << 6) | (s[at + 3] & 0x3F);
  return c;  // not valid UTF-8: treat the byte as its own unit
}

// A successor can take more bytes than the character it replaces: 0x7F steps to 0x80, written as
// C2 80.
void encode(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::optional<std::string> prefixSuccessor(const std::string& prefix) {
  std::string s = prefix;
  while (!s.empty()) {
    const std::size_t at = lastCodePointStart(s);
    uint32_t cp = decode(s, at);
    s.resize(at);
    // For "A" followed by U+10FFFF, the last character is dropped and "A" becomes "B".
    if (cp >= 0x10FFFF) continue;  // no higher code point: carry into the one before
    ++cp;
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xE000;  // surrogates are not characters
    encode(s, cp);
    return s;
  }
  return std::nullopt;
}

KeyRange filterRange(FieldType keyType, const Value& low, const Value& high) {
  KeyRange r;
  if (keyType == FieldType::Alpha) {
    const std::string lo = low.asString(), hi = high.asString();
    if (!lo.empty()) r.low = Bound{Value(lo), true};
    if (!hi.empty())
      if (auto next = prefixSuccessor(hi)) r.high = Bound{Value(*next), false};
    return r;
  }
  auto bound = [&](const Value& v, const char* which) -> std::optional<Bound> {
    // A blank bound leaves its side open instead of being refused.
    if (v.isBlank()) return std::nullopt;
    if (keyType == FieldType::Date) {
      if (v.isDate()) return Bound{v, true};
      if (auto d = Date::parseIso(v.asString())) return Bound{Value(*d), true};
      throw Error(ErrorCode::BadValue, std::string("The ") + which + " bound '" + v.asString() + "' is not a date.");
    }
    const auto n = v.toNumber();
    if (!n)
      throw Error(ErrorCode::BadValue, std::string("The ") + which + " bound '" + v.asString() + "' is not a number.");
    return Bound{Value(*n), true};
  };
  r.low = bound(low, "low");
  r.high = bound(high, "high");
  return r;
}

// Takes the value as it is, with no conversion and no prefix rule: "SMI" does not admit "SMITH"
// here.
KeyRange equalRange(const Value& v) {
  KeyRange r;
  r.low = Bound{v, true};
  r.high = Bound{v, true};
  return r;
}

}  // namespace oe::engine
