#pragma once
// Restrictions of a cursor to a range of its table's first key field.

#include <optional>

#include "engine/value.h"

namespace oe::engine {

struct Bound {
  Value value;
  bool inclusive = true;
};

// An absent bound is open. Both bounds apply to the first key field.
struct KeyRange {
  std::optional<Bound> low;
  std::optional<Bound> high;
  bool isAll() const { return !low && !high; }
};

// The range that setFilter(low, high) means for a key field of the given type.
//
// Text keys are compared over the length of the bound they are compared with: a key lies in the
// range when its first size(low) characters are >= low and its first size(high) characters are
// <= high. "SMI0".."SMI9" admits every key that begins with SMI and a digit, however long; equal
// full-length bounds admit one key. That is the same as key >= low and key < successor(high), where
// successor(high) is the least text above every text that begins with high, so the filter is sent
// as an index range. Number keys are compared as numbers, both ends included.
// Throws Error(BadValue) for a bound that is not a number on a number key.
KeyRange filterRange(FieldType keyType, const Value& low, const Value& high);

// The least text greater than every text that begins with `prefix`, in byte (code point) order;
// nullopt when there is none (empty prefix, or only the highest code point).
std::optional<std::string> prefixSuccessor(const std::string& prefix);

// An equality restriction on the first key field (the detail side of a one-to-many link).
KeyRange equalRange(const Value& v);

}  // namespace oe::engine
