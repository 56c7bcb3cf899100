#pragma once
// Reading dBASE IV multiple-index files (.mdx): the tags of one table, each a B-tree of keys that
// orders the table's records. An Index is a read-only view of one file.
//
// Layout (little-endian; a page is 512 bytes, every pointer is a page number, a node is one block):
// file header at 0 (byte 0 = 2, 4-19 table base name, 20-21 pages per block, 22-23 block size,
// 28-29 tags in use, 31 language driver, 32-35 pages in the file); tag table of 32-byte entries
// from byte 544 (0-3 page of the tag header, 4-14 name, 20 key type); tag header (0-3 root page,
// 8 flags: 0x08 descending, 0x40 unique; 9 key type; 12-13 key length; 14-15 keys per block;
// 18-19 item length; 23 unique; 24-244 key expression; 245 FOR present; 762 FOR expression).
// A node: 0-3 key count n, then from byte 8 items of item-length bytes, each a u32 and the key.
// In a leaf the u32 is a 1-based record number and the u32 after the last item is 0. In an
// interior node item i is (child page, highest key of that child's subtree) and the u32 after the
// last item is one more child, holding the keys above item n-1.
//
// Contract: open() checks the header, the tag table and every tag header; nodes are checked as
// they are read (inside the file, key count within the block, no cycles, bounded depth), and any
// fault ends the operation with a FormatError naming the file and the fault. Character keys are
// compared byte by byte (or in the tag's collation, for a tag another writer sorted otherwise),
// blank-padded to the key length; numeric and date keys as numbers. Deleted
// records stay in the index; the seek that takes a Table skips them. An Index never changes after
// open; selectTag() and setCollation() are the only state, so give each thread its own Index.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/xbase/format_error.h"

namespace oe::xbase {

namespace detail {
class FileImage;
}
class Table;

// The order of a character tag's keys. dBASE compares bytes; other writers compare letters
// without regard to case (so "_" and the other marks between the upper- and lower-case letters
// sort before them: CONT_C before CONTROL), or in dictionary order (blanks, then punctuation, then
// digits, then letters without regard to case, then the bytes above 0x7F).
enum class Collation { bytes, caseless, dictionary };
// "byte order", ...
const char* collationName(Collation collation);

struct TagInfo {
  std::string name;
  char keyType = 'C';  // 'C' character, 'N' numeric (also 'F'), 'D' date
  uint16_t keyLength = 0;
  uint16_t maxKeys = 0;  // keys per block, as the tag header says
  uint16_t itemLength = 0;
  std::string expression;
  bool unique = false;
  bool descending = false;
  std::string forClause;  // empty when the tag has none
  uint32_t headerPage = 0;
  uint32_t rootPage = 0;
  // How character keys are compared in walks, seeks and checks: bytes as the file is opened; see
  // findCollation and Index::setCollation for a tag another writer sorted otherwise.
  Collation collation = Collation::bytes;
};

class Index {
 public:
  // Throws FormatError when the file is missing, unreadable or not a usable MDX.
  static Index open(const std::filesystem::path& path);
  static Index fromBytes(std::string name, std::vector<uint8_t> bytes);

  const std::string& fileName() const;
  std::string tableName() const { return tableName_; }  // base name recorded in the header
  uint32_t blockSize() const { return blockSize_; }
  uint8_t languageDriver() const { return languageDriver_; }
  const std::vector<TagInfo>& tags() const { return tags_; }

  // Makes the tag with that name (compared without regard to case) the active one; false, and no
  // change, when there is none.
  bool selectTag(std::string_view name);
  // The active tag, or nullptr.
  const TagInfo* selectedTag() const;
  // Compares the keys of the named character tag in `collation` from now on; false, and no
  // change, when there is no such tag or its keys are not characters.
  bool setCollation(std::string_view tagName, Collation collation);

  // The functions below REQUIRE an active tag.
  //
  // Record numbers whose key equals `key`, in index order (a character key byte for byte, whatever
  // the tag's collation). `key` is the value as typed: a
  // character key is blank-padded to the key length, and a value longer than the key length
  // matches nothing; a numeric key is a decimal number ("15", "-0.5"); a date key "YYYYMMDD".
  // Text that cannot be such a key matches nothing.
  std::vector<uint32_t> seekAll(std::string_view key) const;
  // The first of those records that is live in `table`, or empty. Throws FormatError when the
  // index names a record the table does not have.
  std::optional<uint32_t> seek(std::string_view key, const Table& table) const;
  // Visits every entry in index order until `visit` returns false. The key view is valid only
  // during the call.
  void forEach(const std::function<bool(uint32_t recno, std::string_view key)>& visit) const;
  std::vector<uint32_t> recordsInOrder() const;

 private:
  friend class IndexWalker;
  friend struct IndexChecker;
  explicit Index(std::shared_ptr<const detail::FileImage> image);

  std::shared_ptr<const detail::FileImage> image_;
  std::string tableName_;
  uint32_t blockSize_ = 0;
  uint8_t languageDriver_ = 0;
  std::vector<TagInfo> tags_;
  int selected_ = -1;
};

// The outcome of checkTag: empty `problems` means the tag is sound.
struct TagCheck {
  std::vector<std::string> problems;
  uint64_t keys = 0;
  uint64_t nodes = 0;
  unsigned depth = 0;
  bool ok() const { return problems.empty(); }
};

// Checks one tag of `index`: every node readable and within its block, leaf terminators 0, keys in
// order (strictly for unique tags), each interior key equal to the highest key of its subtree.
// With a table it also checks that every record number exists, that every live record appears
// exactly once (and a deleted one at most once) unless the tag is unique or has a FOR clause,
// and, when the expression is a field name of a C field, that each key equals that field.
// Never throws for a damaged file: the fault becomes a problem.
TagCheck checkTag(const Index& index, const TagInfo& tag, const Table* table);

// The collation under which a character tag checks out (as checkTag, with `table`), trying byte
// order first; empty when it checks out under none (or is no character tag and does not check
// out): then what checkTag reports is damage, not another writer's order.
std::optional<Collation> findCollation(const Index& index, const TagInfo& tag, const Table* table);

}  // namespace oe::xbase
