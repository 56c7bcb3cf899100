/*
 * Reads a dBASE IV multiple-index file and answers key lookups and ordered walks over one tag at a
 * time. The constructor checks the file header, the tag table and each tag's header before any
 * lookup can run, and throws FormatError at the first fault. A caller then picks a tag with
 * selectTag; seekAll, seek and forEach throw std::logic_error without one. Typed text becomes key
 * bytes in the tag's own form, and an IndexWalker steps through the entries in the tag's
 * collation. seek also compares the result with the table, to catch an index that no longer
 * belongs to it.
 */
#include "engine/xbase/mdx.h"

#include <cstring>
#include <unordered_set>

#include "engine/xbase/dbf.h"
#include "engine/xbase/file_image.h"
#include "engine/xbase/keys.h"
#include "mdx_node.h"

namespace oe::xbase {

using detail::le16;
using detail::le32;

namespace {

using detail::kPage;
constexpr size_t kTagTable = 544;
constexpr size_t kTagEntry = 32;
// 47 entries of 32 bytes starting at byte 544 end exactly at byte 2048.
constexpr uint32_t kMaxTags = 47;
constexpr uint32_t kMaxBlock = 32768;

}  // namespace

namespace {

// The typed value as the key bytes of this tag, or empty when no key can equal it.
std::optional<std::string> keyBytes(const TagInfo& tag, std::string_view typed) {
  // The encoders below write 12 bytes for a number and 8 for a date into this buffer, so they
  // depend on the constructor having refused any other key length for those types.
  std::string key(tag.keyLength, '\0');
  switch (tag.keyType) {
    case 'N':
    case 'F': {
      auto d = parseDecimal(typed);
      if (!d) return std::nullopt;
      encodeNumericKey(*d, reinterpret_cast<uint8_t*>(key.data()));
      return key;
    }
    case 'D': {
      auto v = parseDateKey(typed);
      if (!v) return std::nullopt;
      std::memcpy(key.data(), &*v, sizeof(double));
      return key;
    }
    default:
      // Longer text is refused rather than cut: with a 5-byte key, "100017" would otherwise find
      // "10001".
      if (typed.size() > tag.keyLength) return std::nullopt;
      key.assign(typed);
      // Stored character keys are blank-padded, so "NY" in a 5-byte tag is sought as "NY" and
      // three blanks.
      key.resize(tag.keyLength, ' ');
      return key;
  }
}

}  // namespace

Index Index::open(const std::filesystem::path& path) { return Index(detail::FileImage::map(path)); }

Index Index::fromBytes(std::string name, std::vector<uint8_t> bytes) {
  return Index(detail::FileImage::own(std::move(name), std::move(bytes)));
}

const std::string& Index::fileName() const { return image_->name(); }

Index::Index(std::shared_ptr<const detail::FileImage> image) : image_(std::move(image)) {
  const auto& f = *image_;
  // Always throws, so the code after each check may rely on the condition having held.
  auto fail = [&](const std::string& what) { throw FormatError(f.name(), what); };
  if (!f.has(0, kTagTable)) fail("too short for an MDX header (" + std::to_string(f.size()) + " bytes)");
  const uint8_t* h = f.data();
  if (h[0] != 2) fail("not a dBASE IV multiple-index file (version byte " + detail::hexByte(h[0]) + ")");
  tableName_ = detail::cString(h + 4, 16);
  uint32_t pagesPerBlock = le16(h + 20);
  blockSize_ = le16(h + 22);
  if (blockSize_ < kPage || blockSize_ > kMaxBlock || blockSize_ % kPage != 0)
    fail("block size " + std::to_string(blockSize_) + " is not a multiple of 512 from 512 to " +
         std::to_string(kMaxBlock));
  if (pagesPerBlock * kPage != blockSize_)
    fail("block size " + std::to_string(blockSize_) + " disagrees with " + std::to_string(pagesPerBlock) +
         " pages per block");
  languageDriver_ = h[31];
  uint32_t tagCount = le16(h + 28);
  if (tagCount > kMaxTags) fail(std::to_string(tagCount) + " tags in use, more than 47");
  // Held in 64 bits so that the multiplication by the page size cannot wrap. A file longer than
  // the count is accepted; only a shorter one is refused.
  uint64_t pages = le32(h + 32);
  if (pages * kPage > f.size())
    fail("truncated: the header counts " + std::to_string(pages) + " pages (" + std::to_string(pages * kPage) +
         " bytes) but the file has " + std::to_string(f.size()));
  if (!f.has(kTagTable, uint64_t(tagCount) * kTagEntry)) fail("truncated inside the tag table");

  for (uint32_t i = 0; i < tagCount; ++i) {
    const uint8_t* e = h + kTagTable + i * kTagEntry;
    TagInfo t;
    t.headerPage = le32(e);
    t.name = detail::cString(e + 4, 11);
    std::string which = "tag " + std::to_string(i + 1) + " (" + t.name + ")";
    if (t.name.empty()) fail(which + " has no name");
    // Page 0 is the file header itself, so it cannot be a tag's header. The full page checked here
    // covers the fixed offsets read below, up to byte 245.
    if (t.headerPage == 0 || !f.has(uint64_t(t.headerPage) * kPage, kPage))
      fail(which + ": its header page " + std::to_string(t.headerPage) + " lies outside the file");
    const uint8_t* th = h + uint64_t(t.headerPage) * kPage;
    t.rootPage = le32(th);
    t.keyType = char(th[9]);
    t.keyLength = le16(th + 12);
    t.maxKeys = le16(th + 14);
    t.itemLength = le16(th + 18);
    // Either mark is enough: the byte at 23 or bit 0x40 of the format byte.
    t.unique = th[23] != 0 || (th[8] & 0x40) != 0;
    t.descending = (th[8] & 0x08) != 0;
    t.expression = detail::cString(th + 24, 221);
    if (th[245] != 0) {
      // The FOR clause starts 762 bytes after the tag header begins, beyond the page checked
      // above, so it needs its own bounds check. The read is then cut to what the file still
      // holds: with 100 bytes left, room is 100, not 221.
      if (!f.has(uint64_t(t.headerPage) * kPage + 762, 1)) fail(which + ": its FOR clause lies outside the file");
      size_t room = size_t(std::min<uint64_t>(f.size() - (uint64_t(t.headerPage) * kPage + 762), 221));
      t.forClause = detail::cString(th + 762, room);
    }
    switch (t.keyType) {
      case 'C':
        if (t.keyLength < 1 || t.keyLength > 240)
          fail(which + ": character key length " + std::to_string(t.keyLength) + " is out of range");
        break;
      case 'N':
      case 'F':
        if (t.keyLength != kNumericKeyLength)
          fail(which + ": numeric key length " + std::to_string(t.keyLength) + " is not 12");
        break;
      case 'D':
        if (t.keyLength != kDateKeyLength)
          fail(which + ": date key length " + std::to_string(t.keyLength) + " is not 8");
        break;
      default: fail(which + ": unknown key type " + detail::hexByte(uint8_t(t.keyType)));
    }
    // An item carries four bytes besides its key, so a 5-byte key needs items of at least 9 bytes.
    if (t.itemLength < t.keyLength + 4u)
      fail(which + ": item length " + std::to_string(t.itemLength) + " cannot hold a " + std::to_string(t.keyLength) +
           "-byte key");
    // The first 8 bytes of a block precede the items. With 24-byte items a 512-byte block takes 21
    // keys (8 + 504 = 512); a count of 22 is refused, as the items would run past the block.
    if (t.maxKeys < 1 || 8 + uint64_t(t.maxKeys) * t.itemLength > blockSize_)
      fail(which + ": " + std::to_string(t.maxKeys) + " keys of " + std::to_string(t.itemLength) +
           " bytes do not fit a block of " + std::to_string(blockSize_));
    // The root must have a whole block inside the file, not just one page.
    if (t.rootPage == 0 || !f.has(uint64_t(t.rootPage) * kPage, blockSize_))
      fail(which + ": its root page " + std::to_string(t.rootPage) + " lies outside the file");
    tags_.push_back(std::move(t));
  }
}

// The first match wins when names repeat. An unknown name returns false and leaves the earlier
// selection in place.
bool Index::selectTag(std::string_view name) {
  for (size_t i = 0; i < tags_.size(); ++i)
    if (detail::equalsIgnoreCase(tags_[i].name, name)) {
      selected_ = int(i);
      return true;
    }
  return false;
}

// Changes only the tag in memory, not the file. Lookups on that tag use the new order from the
// next call on.
bool Index::setCollation(std::string_view name, Collation collation) {
  for (TagInfo& tag : tags_)
    if (detail::equalsIgnoreCase(tag.name, name)) {
      if (tag.keyType != 'C') return false;
      tag.collation = collation;
      return true;
    }
  return false;
}

const char* collationName(Collation collation) {
  switch (collation) {
    case Collation::bytes: return "byte order";
    case Collation::caseless: return "letters without regard to case, \"_\" and [\\]^` before them";
    case Collation::dictionary:
      return "dictionary order: blanks, punctuation, digits, then letters without regard to case";
  }
  return "";
}

std::optional<Collation> findCollation(const Index& index, const TagInfo& tag, const Table* table) {
  TagInfo as = tag;
  // Tries each order on a copy, so the index keeps its collation until the caller passes the
  // result to setCollation.
  for (Collation c : {Collation::bytes, Collation::caseless, Collation::dictionary}) {
    as.collation = c;
    if (checkTag(index, as, table).ok()) return c;
    // Collations apply to character keys only, so one attempt settles the other types.
    if (tag.keyType != 'C') break;
  }
  return std::nullopt;
}

const TagInfo* Index::selectedTag() const { return selected_ < 0 ? nullptr : &tags_[size_t(selected_)]; }

// Returns the matching records in index order, deleted ones included, since no table is consulted
// here.
std::vector<uint32_t> Index::seekAll(std::string_view typed) const {
  const TagInfo* tag = selectedTag();
  if (tag == nullptr) throw std::logic_error("Index::seekAll without an active tag");
  std::vector<uint32_t> found;
  auto key = keyBytes(*tag, typed);
  if (!key) return found;
  const auto* k = reinterpret_cast<const uint8_t*>(key->data());
  IndexWalker walker(*this, *tag);
  // The loop below stops at the first unequal key, so it depends on the walk starting at the first
  // equal one.
  walker.start(k);
  uint32_t recno = 0;
  const uint8_t* at = nullptr;
  // Under a collation other than bytes, keys it holds equal ("ABC", "abc") may differ as bytes.
  while (walker.next(recno, at) && walker.order().compare(at, k) == 0)
    if (tag->keyType != 'C' || std::memcmp(at, k, tag->keyLength) == 0) found.push_back(recno);
  return found;
}

namespace {

// The key as it may be shown in a message: printable ASCII without its padding, else a description.
std::string shown(std::string_view key) {
  while (!key.empty() && (key.back() == ' ' || key.back() == '\0')) key.remove_suffix(1);
  // Bytes from 0x80 up are caught whether char is signed (negative, below 0x20) or unsigned (above
  // 0x7E).
  for (char c : key)
    if (c < 0x20 || c > 0x7E) return "bytes that are no key";
  return "'" + std::string(key) + "'";
}

}  // namespace

std::optional<uint32_t> Index::seek(std::string_view typed, const Table& table) const {
  const TagInfo* tag = selectedTag();
  if (tag == nullptr) throw std::logic_error("Index::seek without an active tag");
  const auto field = keyField(*tag, table);
  for (uint32_t recno : seekAll(typed)) {
    // Must come before isDeleted, which throws std::out_of_range for a record number past the
    // table's end.
    if (recno > table.recordCount())
      throw FormatError(fileName(), "does not match " + table.fileName() + ": tag " + tag->name + " names record " +
                                        std::to_string(recno) + " but the table has " +
                                        std::to_string(table.recordCount()));
    // A deleted record is passed over, so a later live one with the same key can still answer.
    if (table.isDeleted(recno)) continue;
    // The index answers only for the record it leads to: one whose key is not the key sought means
    // the table was replaced or changed under the index.
    if (field) {
      const std::string has = recordKey(*tag, table, recno, *field);
      // Dereferencing keyBytes holds here because the loop has a record only if seekAll could
      // encode the same text for the same tag.
      if (has != *keyBytes(*tag, typed))
        throw FormatError(fileName(), "does not match " + table.fileName() + ": tag " + tag->name +
                                          " leads to record " + std::to_string(recno) + " for " + shown(typed) +
                                          ", but that record holds " + shown(has));
    }
    return recno;
  }
  return std::nullopt;
}

void Index::forEach(const std::function<bool(uint32_t, std::string_view)>& visit) const {
  const TagInfo* tag = selectedTag();
  if (tag == nullptr) throw std::logic_error("Index::forEach without an active tag");
  IndexWalker walker(*this, *tag);
  // A null key starts the walk at the tag's first entry.
  walker.start(nullptr);
  uint32_t recno = 0;
  const uint8_t* key = nullptr;
  while (walker.next(recno, key))
    if (!visit(recno, std::string_view(reinterpret_cast<const char*>(key), tag->keyLength))) return;
}

// Lists deleted records too, and needs a selected tag because it runs through forEach.
std::vector<uint32_t> Index::recordsInOrder() const {
  std::vector<uint32_t> out;
  forEach([&](uint32_t recno, std::string_view) {
    out.push_back(recno);
    return true;
  });
  return out;
}

}  // namespace oe::xbase
