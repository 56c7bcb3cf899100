#pragma once
// Values between the form runtime and the table engine: the same four kinds (blank, text, number,
// day counted from 1970-01-01) on both sides.

#include "engine/value.h"
#include "runtime/value.h"

namespace oe::data {

inline engine::Value toEngine(const runtime::Value& v) {
  switch (v.kind()) {
    case runtime::Value::Kind::Text: return engine::Value(v.text());
    case runtime::Value::Kind::Number: return engine::Value(v.number());
    case runtime::Value::Kind::Date: return engine::Value(engine::Date{v.date().days});
    case runtime::Value::Kind::Blank: break;
  }
  return engine::Value();
}

inline runtime::Value toRuntime(const engine::Value& v) {
  switch (v.kind()) {
    case engine::Value::Kind::Text: return runtime::Value(v.text());
    case engine::Value::Kind::Number: return runtime::Value(v.number());
    case engine::Value::Kind::Date: return runtime::Value(runtime::Date{v.date().days});
    case engine::Value::Kind::Blank: break;
  }
  return runtime::Value();
}

}  // namespace oe::data
