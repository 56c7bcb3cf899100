#pragma once
// Internal to the MDX reader: key order of a tag, a checked node, and the in-order walker.

#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/xbase/dbf.h"
#include "engine/xbase/file_image.h"
#include "engine/xbase/keys.h"
#include "engine/xbase/mdx.h"

namespace oe::xbase {

namespace detail {
constexpr uint64_t kPage = 512;
// A B-tree of 2^32 records with at least two keys per node is at most 32 levels deep; anything
// deeper is a loop in the child pointers.
constexpr unsigned kMaxDepth = 32;
}  // namespace detail

// Key comparison for one tag. Keys handed in are exactly keyLength bytes.
struct KeyOrder {
  const TagInfo& tag;
  int compare(const uint8_t* a, const uint8_t* b) const {
    int c = 0;
    switch (tag.keyType) {
      case 'N':
      case 'F': c = compareDecimal(decodeNumericKey(a), decodeNumericKey(b)); break;
      case 'D': {
        double x = decodeDateKey(a), y = decodeDateKey(b);
        c = x < y ? -1 : (x > y ? 1 : 0);
        break;
      }
      default: c = compareText(a, b);
    }
    return tag.descending ? -c : c;
  }

  int compareText(const uint8_t* a, const uint8_t* b) const {
    if (tag.collation == Collation::bytes) {
      const int c = std::memcmp(a, b, tag.keyLength);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const auto weight = tag.collation == Collation::caseless ? caseless : dictionary;
    for (size_t i = 0; i < tag.keyLength; ++i) {
      const int x = weight(a[i]), y = weight(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }
  static int caseless(uint8_t c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; }
  static int dictionary(uint8_t c) {
    if (c == 0 || c == ' ') return 0;  // padding
    if (c >= '0' && c <= '9') return 0x100 + c;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 0x200 + (c | 0x20);
    return c < 0x80 ? c : 0x300 + c;  // punctuation in ASCII order before digits; other bytes last
  }
};

// The field of `table` whose bytes are the keys of a character tag: the C field its expression
// names. Empty for other tags, whose keys cannot be told from one field's bytes.
inline std::optional<size_t> keyField(const TagInfo& tag, const Table& table) {
  if (tag.keyType != 'C') return std::nullopt;
  auto field = table.fieldIndex(tag.expression);
  if (field && table.fields()[*field].type != 'C') field.reset();
  return field;
}

// The key record `recno` has under such a tag: the field blank-padded or cut to the key length.
inline std::string recordKey(const TagInfo& tag, const Table& table, uint32_t recno, size_t field) {
  std::string key(table.raw(recno, field));
  key.resize(tag.keyLength, ' ');
  return key;
}

// One node, checked: it lies inside the file, and its items (and the trailing pointer, when the
// block has room for it) lie inside its block.
struct Node {
  const uint8_t* base = nullptr;
  uint32_t page = 0;
  uint32_t count = 0;
  bool leaf = true;
  uint16_t itemLength = 0;
  const uint8_t* item(uint32_t i) const { return base + 8 + size_t(i) * itemLength; }
  uint32_t pointer(uint32_t i) const { return detail::le32(item(i)); }  // i == count: trailing child
  const uint8_t* key(uint32_t i) const { return item(i) + 4; }
};

// Walks one tag in key order with an explicit stack; refuses cycles and runaway depth.
class IndexWalker {
 public:
  IndexWalker(const Index& index, const TagInfo& tag) : index_(index), tag_(tag), order_{tag} {}

  Node load(uint32_t page) const {
    const auto& f = *index_.image_;
    auto fail = [&](const std::string& what) {
      throw FormatError(f.name(), "tag " + tag_.name + ": node at page " + std::to_string(page) + " " + what);
    };
    if (page == 0 || !f.has(uint64_t(page) * detail::kPage, index_.blockSize_))
      fail("lies outside the file (" + std::to_string(f.size()) + " bytes)");
    Node n;
    n.base = f.data() + uint64_t(page) * detail::kPage;
    n.page = page;
    n.count = detail::le32(n.base);
    n.itemLength = tag_.itemLength;
    if (n.count > tag_.maxKeys || 8 + uint64_t(n.count) * tag_.itemLength > index_.blockSize_)
      fail("holds " + std::to_string(n.count) + " keys, more than the " + std::to_string(tag_.maxKeys) +
           " a block holds");
    // A block filled to the brim has no room for the trailing pointer: only a leaf can be so full.
    uint64_t trailing = 8 + uint64_t(n.count) * tag_.itemLength;
    n.leaf = trailing + 4 > index_.blockSize_ || detail::le32(n.base + trailing) == 0;
    return n;
  }

  // Positions before the first entry whose key is >= key (or the first entry when key is null).
  void start(const uint8_t* key) {
    stack_.clear();
    uint32_t page = tag_.rootPage;
    for (;;) {
      Node n = enter(page);
      uint32_t i = 0;
      uint32_t limit = n.count;
      if (key != nullptr)
        while (i < limit && order_.compare(n.key(i), key) < 0) ++i;
      stack_.push_back({n, i});
      if (n.leaf) return;
      page = n.pointer(i);
    }
  }

  // The next leaf entry, or false at the end.
  bool next(uint32_t& recno, const uint8_t*& key) {
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.node.leaf) {
        if (top.index < top.node.count) {
          recno = top.node.pointer(top.index);
          key = top.node.key(top.index);
          ++top.index;
          if (recno == 0)
            throw FormatError(index_.fileName(), "tag " + tag_.name + ": leaf at page " +
                                                     std::to_string(top.node.page) + " holds record number 0");
          return true;
        }
        stack_.pop_back();
        continue;
      }
      // Interior: top.index is the child just finished; move to the next one, if any.
      if (++top.index > top.node.count) {
        stack_.pop_back();
        continue;
      }
      uint32_t page = top.node.pointer(top.index);
      for (;;) {
        Node n = enter(page);
        stack_.push_back({n, 0});
        if (n.leaf) break;
        page = n.pointer(0);
      }
    }
    return false;
  }

  const KeyOrder& order() const { return order_; }

 private:
  struct Frame {
    Node node;
    uint32_t index;
  };

  Node enter(uint32_t page) {
    if (stack_.size() >= detail::kMaxDepth)
      throw FormatError(index_.fileName(), "tag " + tag_.name + ": the tree is deeper than " +
                                               std::to_string(detail::kMaxDepth) +
                                               " levels (a loop in its child pointers)");
    if (!visited_.insert(page).second)
      throw FormatError(index_.fileName(), "tag " + tag_.name + ": page " + std::to_string(page) +
                                               " is reached twice (a cycle in its child pointers)");
    return load(page);
  }

  const Index& index_;
  const TagInfo& tag_;
  KeyOrder order_;
  std::vector<Frame> stack_;
  std::unordered_set<uint32_t> visited_;
};

}  // namespace oe::xbase
