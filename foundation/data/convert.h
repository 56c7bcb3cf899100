#pragma once
// Values between the form runtime and the table engine: one type on both sides (engine/value.h).

#include "engine/value.h"
#include "runtime/value.h"

namespace oe::data {

inline const engine::Value& toEngine(const runtime::Value& v) { return v; }
inline const runtime::Value& toRuntime(const engine::Value& v) { return v; }

}  // namespace oe::data
