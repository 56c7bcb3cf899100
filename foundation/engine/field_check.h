#pragma once
// Inside the engine: what a field accepts. Both functions throw Error(BadValue) with a text that
// names the field, its table and what was wrong.

#include "engine/catalog.h"
#include "engine/value.h"

namespace oe::engine::detail {

// The value as the field stores it: a text of at most size characters (valid UTF-8), a number, a
// whole number from -32768 to 32767, a day; an empty text is blank.
Value checkedValue(const TableDef& table, const FieldDef& f, const Value& v);

// checkedValue in place: a value already of the field's kind is checked without a copy.
void checkInPlace(const TableDef& table, const FieldDef& f, Value& v);

// The value converted for comparison with the field (locate, qlocate); no length limit.
Value comparable(const FieldDef& f, const Value& v);

bool validUtf8(std::string_view s);

// Text with a NUL character: the server store would cut it there, so no field takes it and no
// search looks for it.
bool holdsNul(std::string_view s);

}  // namespace oe::engine::detail
