// The invariant checker of mdx.h: a recursive walk that reports what is wrong instead of failing.

#include <unordered_set>

#include "engine/xbase/dbf.h"
#include "engine/xbase/file_image.h"
#include "engine/xbase/mdx.h"
#include "mdx_node.h"

namespace oe::xbase {

namespace {
constexpr size_t kMaxProblems = 50;  // enough to see the pattern of a damaged file
}  // namespace

// Walks one tag's tree depth first with children in order, so leaf keys arrive in index order and
// can be compared across page borders. Most findings are collected in result; damage that would
// keep the walk from ending is thrown instead and stops it.
struct IndexChecker {
  IndexChecker(const Index& i, const TagInfo& t, const Table* tb) : index(i), tag(t), table(tb) {}
  const Index& index;
  const TagInfo& tag;
  const Table* table;
  IndexWalker walker{index, tag};
  TagCheck result;
  std::unordered_set<uint32_t> visited;
  std::vector<uint32_t> seen;  // per record number: how often the tag holds it
  // Set by run(); while it is empty, keys are not compared with the table's contents.
  std::optional<size_t> field;
  // The last leaf key seen, kept across walk() calls. It points at key bytes that must outlive the
  // local Node they were reached through.
  const uint8_t* previous = nullptr;
  uint64_t suppressed = 0;

  void problem(std::string text) {
    if (result.problems.size() < kMaxProblems)
      result.problems.push_back(std::move(text));
    else
      ++suppressed;
  }

  std::string at(const Node& n, uint32_t i) const {
    return "page " + std::to_string(n.page) + " item " + std::to_string(i + 1);
  }

  // Returns the highest key of the subtree at `page`, or null when it holds none.
  const uint8_t* walk(uint32_t page, unsigned depth) {
    if (depth >= detail::kMaxDepth)
      throw FormatError(index.fileName(), "the tree is deeper than " + std::to_string(detail::kMaxDepth) +
                                              " levels (a loop in its child pointers)");
    // This also catches a page shared by two parents, whose keys would otherwise be counted twice.
    if (!visited.insert(page).second)
      throw FormatError(index.fileName(),
                        "page " + std::to_string(page) + " is reached twice (a cycle in its child pointers)");
    Node n = walker.load(page);
    ++result.nodes;
    result.depth = std::max(result.depth, depth + 1);
    const KeyOrder& order = walker.order();
    if (n.leaf) {
      // An empty root leaf is simply a tag without keys, so only other leaves are reported.
      if (n.count == 0 && page != tag.rootPage) problem("empty leaf at page " + std::to_string(page));
      for (uint32_t i = 0; i < n.count; ++i) {
        const uint8_t* key = n.key(i);
        if (previous != nullptr) {
          int c = order.compare(previous, key);
          if (c > 0) problem("key out of order at " + at(n, i));
          if (c == 0 && tag.unique) problem("repeated key in a unique tag at " + at(n, i));
        }
        previous = key;
        ++result.keys;
        uint32_t recno = n.pointer(i);
        if (recno == 0) {
          problem("record number 0 at " + at(n, i));
        } else if (table != nullptr) {
          // The range test comes first because seen and recordKey are both used with this record
          // number.
          if (recno > table->recordCount()) {
            problem("record " + std::to_string(recno) + " beyond the table's " + std::to_string(table->recordCount()) +
                    " at " + at(n, i));
          } else {
            ++seen[recno];
            if (field) {
              const std::string want = recordKey(tag, *table, recno, *field);
              if (want.compare(0, tag.keyLength, reinterpret_cast<const char*>(key), tag.keyLength) != 0)
                problem("key at " + at(n, i) + " differs from the field of record " + std::to_string(recno));
            }
          }
        }
      }
      return n.count == 0 ? nullptr : n.key(n.count - 1);
    }
    const uint8_t* highest = nullptr;
    // An interior node with n.count keys has one more child than keys: with 2 keys, children 0, 1
    // and 2 are visited, and the last has no key to check.
    for (uint32_t i = 0; i <= n.count; ++i) {
      const uint8_t* childMax = walk(n.pointer(i), depth + 1);
      if (childMax == nullptr) {
        problem("child " + std::to_string(i + 1) + " of page " + std::to_string(page) + " holds no keys");
        continue;
      }
      if (i < n.count && order.compare(n.key(i), childMax) != 0)
        problem("interior key at " + at(n, i) + " is not the highest key of its subtree");
      // An empty child leaves this unchanged, so the parent still gets the highest key of the last
      // child that held any.
      highest = childMax;
    }
    return highest;
  }

  void run() {
    if (table != nullptr) {
      // Record numbers start at 1, so slot 0 stays unused.
      seen.assign(size_t(table->recordCount()) + 1, 0);
      field = keyField(tag, *table);
    }
    try {
      walk(tag.rootPage, 0);
    } catch (const FormatError& e) {
      // A broken-off walk has not seen all records, and going on would report the unvisited ones
      // as missing.
      problem(e.what());
      return;
    }
    if (table == nullptr) return;
    // A unique tag may leave out records with repeated keys, and a FOR clause leaves out those it
    // does not match. Absence is therefore a problem only when neither applies, while double
    // entries are reported for every tag.
    bool complete = !tag.unique && tag.forClause.empty();
    for (uint32_t r = 1; r <= table->recordCount(); ++r) {
      bool live = !table->isDeleted(r);
      if (seen[r] > 1)
        problem("record " + std::to_string(r) + " appears " + std::to_string(seen[r]) + " times");
      else if (complete && live && seen[r] == 0)
        problem("live record " + std::to_string(r) + " is missing");
    }
  }
};

TagCheck checkTag(const Index& index, const TagInfo& tag, const Table* table) {
  IndexChecker checker{index, tag, table};
  checker.run();
  // Added directly, past the limit in problem(): 53 findings give 50 texts and "... and 3 more".
  if (checker.suppressed > 0)
    checker.result.problems.push_back("... and " + std::to_string(checker.suppressed) + " more");
  // A member of a local object is not moved implicitly on return, so this avoids copying the list.
  return std::move(checker.result);
}

}  // namespace oe::xbase
