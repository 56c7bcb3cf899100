/*
 * Offers "..", the any-run wildcard, in two forms: matchPattern() compares a text directly, while
 * toLikePattern() rewrites the pattern for a store's LIKE. Both have to accept the same texts, so
 * a changed rule belongs in both.
 */
#include "engine/pattern.h"

namespace oe::engine {

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {

bool same(char a, char b, bool ignoreCase) {
  if (!ignoreCase) return a == b;
  auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return low(a) == low(b);
}

}  // namespace

bool matchPattern(std::string_view p, std::string_view t, bool ignoreCase) {
  // Greedy match with one backtrack point, as for '*' globbing: linear in practice, never recursive.
  std::size_t pi = 0, ti = 0;
  std::size_t starP = std::string_view::npos, starT = 0;
  while (ti < t.size()) {
    if (pi + 1 < p.size() && p[pi] == '.' && p[pi + 1] == '.') {
      // The run starts out empty and grows by one character at each later mismatch: for "a..c" on
      // "abc", c fails on b, the run takes b, and c matches.
      starP = pi += 2;
      starT = ti;
    } else if (pi < p.size() && same(p[pi], t[ti], ignoreCase)) {
      ++pi;
      ++ti;
    } else if (starP != std::string_view::npos) {
      pi = starP;
      ti = ++starT;
    } else {
      return false;
    }
  }
  while (pi + 1 < p.size() && p[pi] == '.' && p[pi + 1] == '.') pi += 2;
  return pi == p.size();
}

std::string toLikePattern(std::string_view p, bool ignoreCase) {
  std::string out;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (i + 1 < p.size() && p[i] == '.' && p[i + 1] == '.') {
      // Adjacent ".." need one % between them, but a % behind a backslash is a literal: "5%.."
      // becomes 5\%%.
      if (out.empty() || out.back() != '%' || (out.size() >= 2 && out[out.size() - 2] == '\\')) out += '%';
      ++i;
      continue;
    }
    char c = p[i];
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    if (ignoreCase && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out += c;
  }
  return out;
}

}  // namespace oe::engine
