#pragma once
// Writing dBASE III tables and dBASE IV multiple-index files, as whole-file images. The images read
// back with this room's readers and with other xBase readers: a DBF with a 0x0D-ended header, a
// deletion byte per record and a trailing 0x1A; an MDX whose tags are B-trees over one field each
// (C keys byte by byte, N keys packed decimal, D keys Julian day), leaves filled to the
// keys-per-block limit of (block - 12) / item length, interior nodes holding the highest key of each
// child and a trailing child pointer.
//
// Contract: the build functions do not touch the disk; writeFileReplacing() writes an image to a
// temporary file beside the target, flushes it to disk and renames it over the target, so a reader
// sees the old file or the new one, never a part. Values or tags that cannot be written (too long
// for the field, unknown field, a field of another type) throw std::invalid_argument before any
// output.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/xbase/dbf.h"
#include "engine/xbase/mdx.h"

namespace oe::xbase {

struct DbfRow {
  std::vector<std::string> values;  // one per field, as text: C left-justified, N right-justified
  bool deleted = false;
};

struct DbfOptions {
  uint8_t languageDriver = 0x1B;  // dBASE US, code page 437
  bool productionIndex = false;   // sets header byte 28
  Date lastUpdate{};              // year 0: today
};

// `fields`: name (up to 10 characters), type C/N/D/L, length (C fields up to 65535, written with
// the high byte in the decimals byte; other types up to 255), decimals, indexed; offsets are
// computed here. Every row must have one value per field.
std::vector<uint8_t> buildDbf(const std::vector<FieldDescriptor>& fields, const std::vector<DbfRow>& rows,
                              const DbfOptions& options = {});

// A dBASE III table of the records of `table`, which may have any layout the reader reads (dBASE
// II and 7, FoxPro, Visual FoxPro): C, N, D
// and L fields as they are, F as N, V as C, integers (I, +) as N(11) and currency (Y) as N(20,4).
// Text keeps the bytes of its code page; a null value is blank; deleted records stay deleted.
// Other fields (memo pointers, binary data, date-times, the system field), names longer than 10
// characters and a second field of one name are left out, each named in `*leftOut` (when given)
// with the reason. Throws FormatError when the table has no field to keep or the result cannot be
// written (records longer than 65535 bytes).
std::vector<uint8_t> convertToDbase(const Table& table, const DbfOptions& options,
                                    std::vector<std::string>* leftOut = nullptr);

struct TagSpec {
  std::string name;     // up to 10 characters
  std::string field;    // a C, N or D field of the table, the only one of that name; the key expression is its name
  bool unique = false;  // keep only the first record of each key
  Collation collation = Collation::bytes;  // the order of character keys (others' orders, for tests)
};

struct MdxOptions {
  uint16_t blockSize = 1024;  // a multiple of 512
  std::string tableName;      // header bytes 4-19; empty: the table file's base name
  Date created{};             // year 0: today
  // Called now and then with work done and work in all (both in records), ending with done == all.
  std::function<void(uint64_t done, uint64_t all)> progress;
};

// An index over `table` with the given tags. Deleted records are indexed as well, as the readers
// expect (the seek skips them).
std::vector<uint8_t> buildMdx(const Table& table, const std::vector<TagSpec>& tags, const MdxOptions& options = {});

// Writes `bytes` to `target` by way of a temporary file in the same folder and a rename. Throws
// FormatError (naming the target) when any step fails; the target is then as it was.
void writeFileReplacing(const std::filesystem::path& target, const std::vector<uint8_t>& bytes);

// Writes `bytes` to `path`, which must not exist yet, and flushes it to disk. Throws FormatError.
void writeNewFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace oe::xbase
