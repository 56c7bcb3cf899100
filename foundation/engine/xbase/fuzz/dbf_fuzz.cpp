// libFuzzer target: any bytes as a DBF. Refusal (FormatError) is fine; a crash, an out-of-bounds
// read, a hang or any other exception is a fault.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/xbase/dbf.h"
#include "engine/xbase/mdx.h"
#include "engine/xbase/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace oe::xbase;
  try {
    Table t = Table::fromBytes("fuzz.dbf", std::vector<uint8_t>(data, data + size));
    size_t sum = 0;
    for (uint32_t r = 1; r <= t.recordCount(); ++r) {
      sum += t.isDeleted(r);
      for (size_t f = 0; f < t.fields().size(); ++f) {
        sum += t.text(r, f).size();
        try {
          sum += t.utf8Text(r, f).size();
        } catch (const FormatError&) {  // bytes that are no text: refused
        }
        try {
          sum += t.value(r, f).value_or("").size();
        } catch (const FormatError&) {}
        sum += t.number(r, f).has_value() + t.date(r, f).has_value() + t.logical(r, f).has_value();
        sum += t.utf8Name(f).size();
      }
    }
    // Index the first character field of small tables and read the result back.
    for (const FieldDescriptor& f : t.fields()) {
      if (f.type != 'C' || f.length > 100 || t.recordCount() > 2000 || t.fieldsNamed(f.name) > 1) continue;
      MdxOptions o;
      o.blockSize = 512;
      Index index = Index::fromBytes("fuzz.mdx", buildMdx(t, {{"T", f.name}}, o));
      index.selectTag("T");
      if (!checkTag(index, index.tags()[0], &t).ok()) __builtin_trap();
      if (t.recordCount() > 0 && index.seekAll(t.raw(1, *t.fieldIndex(f.name))).empty()) __builtin_trap();
      break;
    }
    // Any layout converts to a dBASE III table that reads back with the same records.
    if (t.recordCount() <= 2000) {
      try {
        Table back = Table::fromBytes("fuzz-converted.dbf", convertToDbase(t, DbfOptions{}));
        if (back.recordCount() != t.recordCount()) __builtin_trap();
      } catch (const FormatError&) {  // nothing to keep, or too long to write
      }
    }
    return sum == 0xFFFFFFFF;
  } catch (const FormatError&) {
    return 0;
  }
}
