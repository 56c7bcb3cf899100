/*
 * Builds dBASE tables and multi-tag indexes as byte vectors in memory and writes such vectors to
 * disk. convertToDbase reduces a table to the fields a dBASE III file can hold and passes them to
 * buildDbf, while buildMdx sorts the keys of each tag and packs them into a tree from the leaves
 * up. The builders touch no file, so input they refuse leaves nothing behind. writeFileReplacing
 * puts the bytes under a temporary name through writeNewFile and then renames it over the target.
 */
#include "engine/xbase/writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string_view>

#include "engine/xbase/file_image.h"
#include "engine/xbase/keys.h"
#include "mdx_node.h"

namespace oe::xbase {

using detail::put16;
using detail::put32;

namespace {

// Page numbers in the index count units of 512 bytes whatever the block size, so a block of 1024
// bytes advances them by 2.
constexpr size_t kPage = 512;
constexpr size_t kHeaderPages = 4;  // file header and the 48-slot tag table: 2048 bytes
constexpr size_t kTagTable = 544;
constexpr size_t kTagEntry = 32;
// 47 entries of 32 bytes starting at byte 544 end at byte 2048, exactly where the header pages
// end. One more would run into the first tag header.
constexpr size_t kMaxTags = 47;
// Even with keys of 100 bytes the smallest block holds 4 of them, and the grouping of interior
// nodes in buildMdx needs at least 3.
constexpr size_t kMaxKeyLength = 100;

Date today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

void putDate(uint8_t* p, Date d) {
  // Year 0 stands for "not given" and becomes today's local date. The year is stored in one byte
  // as the distance from 1900, so 2024 becomes 124 and 2155 is the last year that fits.
  if (d.year == 0) d = today();
  p[0] = uint8_t(d.year - 1900);
  p[1] = uint8_t(d.month);
  p[2] = uint8_t(d.day);
}

void putName(uint8_t* p, const std::string& name, size_t max) {
  // Writes no terminator and no padding. The callers' buffers are zeroed, so a shorter name ends
  // in zeros, and a longer one is cut at `max`.
  std::memcpy(p, name.data(), std::min(name.size(), max));
}

}  // namespace

std::vector<uint8_t> buildDbf(const std::vector<FieldDescriptor>& fields, const std::vector<DbfRow>& rows,
                              const DbfOptions& options) {
  if (fields.empty()) throw std::invalid_argument("a table needs at least one field");
  // Starts at 1 for the deletion mark in front of each record.
  size_t recordLength = 1;
  for (const auto& f : fields) {
    if (f.name.empty() || f.name.size() > 10)
      throw std::invalid_argument("field name '" + f.name + "' must have 1 to 10 characters");
    if (f.length == 0) throw std::invalid_argument("field " + f.name + " has length 0");
    // Fields are told apart by address, so a field is not taken for its own duplicate.
    for (const auto& other : fields)
      if (&other != &f && detail::equalsIgnoreCase(other.name, f.name))
        throw std::invalid_argument("two fields named " + f.name);
    // The view leaves out the terminating zero, so a type of 0 is refused too.
    if (std::string_view("CNDL").find(f.type) == std::string_view::npos)
      throw std::invalid_argument("field " + f.name + " has a type other than C, N, D or L");
    if (f.length > 255 && f.type != 'C')
      throw std::invalid_argument("field " + f.name + " is longer than 255 bytes; only C fields may be");
    recordLength += f.length;
  }
  // Record and header length are stored in 16 bits and the record count in 32. Beyond these limits
  // the casts below would silently cut the values.
  if (recordLength > 0xFFFF) throw std::invalid_argument("records longer than 65535 bytes");
  // 32 bytes of table header, 32 for each field and 1 for the terminator: two fields give 97.
  size_t headerLength = 32 + 32 * fields.size() + 1;
  if (headerLength > 0xFFFF) throw std::invalid_argument("too many fields");
  if (rows.size() > 0xFFFFFFFFu) throw std::invalid_argument("too many records");

  // The extra byte is for the end mark. Starting from zeros means header bytes that are not set
  // below are 0.
  std::vector<uint8_t> out(headerLength + recordLength * rows.size() + 1, 0);
  uint8_t* h = out.data();
  h[0] = 0x03;
  putDate(h + 1, options.lastUpdate);
  put32(h + 4, uint32_t(rows.size()));
  put16(h + 8, uint16_t(headerLength));
  put16(h + 10, uint16_t(recordLength));
  h[28] = options.productionIndex ? 0x01 : 0x00;
  h[29] = options.languageDriver;
  for (size_t i = 0; i < fields.size(); ++i) {
    uint8_t* d = h + 32 + 32 * i;
    putName(d, fields[i].name, 10);
    d[11] = uint8_t(fields[i].type);
    // A C field of 256 bytes or more keeps the high byte of its length in the decimals byte.
    d[16] = uint8_t(fields[i].length);
    // A C field of 300 bytes is stored as 44 here and 1 in the next byte, since 300 = 256 + 44.
    // Decimals given for a C field are therefore dropped.
    d[17] = fields[i].type == 'C' ? uint8_t(fields[i].length >> 8) : fields[i].decimals;
    d[31] = fields[i].indexed ? 0x01 : 0x00;
  }
  h[headerLength - 1] = 0x0D;

  uint8_t* r = h + headerLength;
  for (size_t n = 0; n < rows.size(); ++n, r += recordLength) {
    const DbfRow& row = rows[n];
    if (row.values.size() != fields.size())
      throw std::invalid_argument("row " + std::to_string(n + 1) + " has " + std::to_string(row.values.size()) +
                                  " values for " + std::to_string(fields.size()) + " fields");
    // The whole record starts as blanks, so a short or empty value needs no padding of its own.
    std::memset(r, ' ', recordLength);
    r[0] = row.deleted ? '*' : ' ';
    size_t at = 1;
    for (size_t i = 0; i < fields.size(); ++i) {
      const std::string& v = row.values[i];
      const FieldDescriptor& f = fields[i];
      // A value that is too long is refused, not cut. Its content is not checked against the field
      // type, so the caller must supply dates and numbers in their stored form.
      if (v.size() > f.length)
        throw std::invalid_argument("row " + std::to_string(n + 1) + ": '" + v + "' is longer than field " + f.name +
                                    " (" + std::to_string(f.length) + ")");
      // "12.50" in an N field of 8 bytes gets 3 blanks in front. Other types start at the left
      // edge of the field.
      size_t pad = (f.type == 'N') ? f.length - v.size() : 0;  // numbers are right-justified
      std::memcpy(r + at + pad, v.data(), v.size());
      at += f.length;
    }
  }
  out.back() = 0x1A;
  return out;
}

std::vector<uint8_t> convertToDbase(const Table& table, const DbfOptions& options, std::vector<std::string>* leftOut) {
  // `from` is the position in the source table. It differs from the position in `kept` as soon as
  // a field has been left out.
  struct Kept {
    size_t from;
    FieldDescriptor to;
  };
  std::vector<Kept> kept;
  auto leave = [&](const FieldDescriptor& f, const std::string& why) {
    if (leftOut != nullptr) leftOut->push_back(f.name + " (" + why + ")");
  };
  for (size_t i = 0; i < table.fields().size(); ++i) {
    const FieldDescriptor& f = table.fields()[i];
    FieldDescriptor to{f.name, f.type, f.length, f.decimals, false, 0};
    // A type of 0 marks a field that has no form in the target. The checks after the switch turn
    // it into a reason for leaving the field out.
    switch (f.type) {
      case 'C':
      case 'N':
      case 'D':
      case 'L':
        if (f.binary) to.type = 0;
        break;
      case 'F': to.type = 'N'; break;
      case 'V': to.type = 'C'; break;
      case 'I':
      case '+':
        // 11 characters hold every 32-bit integer, down to -2147483648. Only binary fields of 4
        // bytes are accepted for it.
        to = {f.name, 'N', 11, 0, false, 0};
        if (!f.binary || f.length != 4) to.type = 0;
        break;
      case 'Y':
        // 20 places with 4 decimals leave 15 in front of the point, the sign included.
        to = {f.name, 'N', 20, 4, false, 0};
        if (!f.binary || f.length != 8) to.type = 0;
        break;
      default: to.type = 0;
    }
    // The first reason that applies is the one recorded, so a field is reported at most once. Name
    // length, repeated names and overlong numbers are caught here because buildDbf would refuse
    // the whole table for them.
    if (f.system) {
      leave(f, "a system field");
    } else if (to.type == 0) {
      leave(f, std::string("type ") + f.type + " has no dBASE III form");
    } else if (f.name.size() > 10) {
      leave(f, "a name longer than 10 characters");
    } else if (std::any_of(kept.begin(), kept.end(),
                           [&](const Kept& k) { return detail::equalsIgnoreCase(k.to.name, f.name); })) {
      // Only fields already kept count, so a field that was left out does not block a later one of
      // the same name.
      leave(f, "a second field of that name");
    } else if (to.type == 'N' && to.length > 255) {
      leave(f, "longer than 255 bytes");
    } else {
      kept.push_back({i, to});
    }
  }
  if (kept.empty()) throw FormatError(table.fileName(), "has no field that a dBASE III table can hold");
  std::vector<FieldDescriptor> fields;
  for (const Kept& k : kept) fields.push_back(k.to);
  std::vector<DbfRow> rows(table.recordCount());
  for (uint32_t r = 1; r <= table.recordCount(); ++r) {
    DbfRow& row = rows[r - 1];
    row.deleted = table.isDeleted(r);
    for (const Kept& k : kept) {
      const FieldDescriptor& f = table.fields()[k.from];
      std::string v;
      // Binary fields have to be decoded into text by value(), while the others are stored as text
      // already. A null stays an empty string, which buildDbf writes as blanks.
      if (!table.isNull(r, k.from)) v = f.binary ? table.value(r, k.from).value_or("") : table.text(r, k.from);
      // A number wider than its field (which the source's own type allowed) is no value here.
      if (v.size() > k.to.length) v.clear();
      row.values.push_back(std::move(v));
    }
  }
  try {
    return buildDbf(fields, rows, options);
  } catch (const std::invalid_argument& e) {
    // What buildDbf still refuses, such as records over 65535 bytes, reaches the caller as a
    // FormatError that names the source table.
    throw FormatError(table.fileName(), std::string("cannot be written as a dBASE III table: ") + e.what());
  }
}

namespace {

// The key is a view into the `keys` strings of buildMdx, so sorting moves only small entries.
// Those strings must stay in place until the tag's last node is written.
struct Entry {
  std::string_view key;
  uint32_t recno;
};

// The key and item sizes are set while the tags are checked, the page numbers while the trees are
// built. The tag table, written last, reads the header pages from here.
struct BuiltTag {
  TagSpec tagSpec;
  char keyType = 'C';
  uint16_t keyLength = 0;
  uint16_t itemLength = 0;
  uint16_t maxKeys = 0;
  uint32_t headerPage = 0;
  uint32_t rootPage = 0;
  uint32_t nodePages = 0;
};

// Appends one zeroed block and returns its first page number.
uint32_t allocate(std::vector<uint8_t>& out, size_t blockSize) {
  // Exact because the header and every block are multiples of 512 bytes. The resize below may move
  // the buffer, so a pointer into `out` must be taken after this call.
  uint32_t page = uint32_t(out.size() / kPage);
  out.resize(out.size() + blockSize, 0);
  return page;
}

void putItem(uint8_t* node, size_t i, const BuiltTag& t, uint32_t pointer, std::string_view key) {
  // Items start after the 8-byte node header. Each holds a 4-byte record or page number and then
  // the key, and the bytes up to itemLength stay zero.
  uint8_t* item = node + 8 + i * t.itemLength;
  put32(item, pointer);
  std::memcpy(item + 4, key.data(), key.size());
}

}  // namespace

std::vector<uint8_t> buildMdx(const Table& table, const std::vector<TagSpec>& tags, const MdxOptions& options) {
  const size_t blockSize = options.blockSize;
  // The upper bound also keeps the block size within the 16 bits the header has for it.
  if (blockSize < kPage || blockSize % kPage != 0 || blockSize > 32768)
    throw std::invalid_argument("block size must be a multiple of 512 up to 32768");
  if (tags.empty() || tags.size() > kMaxTags) throw std::invalid_argument("an index holds 1 to 47 tags");

  std::vector<BuiltTag> built;
  std::vector<size_t> fieldOf;
  for (const TagSpec& tagSpec : tags) {
    if (tagSpec.name.empty() || tagSpec.name.size() > 10)
      throw std::invalid_argument("tag name '" + tagSpec.name + "' must have 1 to 10 characters");
    auto fi = table.fieldIndex(tagSpec.field);
    if (!fi) throw std::invalid_argument("tag " + tagSpec.name + ": no field " + tagSpec.field);
    // The key expression is the field's name, so it must name one field only.
    if (table.fieldsNamed(tagSpec.field) > 1)
      throw std::invalid_argument("tag " + tagSpec.name + ": two fields are named " + tagSpec.field);
    const FieldDescriptor& f = table.fields()[*fi];
    BuiltTag t;
    t.tagSpec = tagSpec;
    // The tag may name the field in another case. The field's own spelling is what goes into the
    // file as the key expression.
    t.tagSpec.field = f.name;
    switch (f.type) {
      case 'C':
        if (f.length > kMaxKeyLength) throw std::invalid_argument("tag " + tagSpec.name + ": keys longer than 100");
        t.keyLength = f.length;
        break;
      case 'N':
        t.keyType = 'N';
        t.keyLength = kNumericKeyLength;
        break;
      case 'D':
        t.keyType = 'D';
        t.keyLength = kDateKeyLength;
        break;
      default: throw std::invalid_argument("tag " + tagSpec.name + ": field " + f.name + " is not a C, N or D field");
    }
    // Pointer and key together, rounded up to a multiple of 4: a key of 5 bytes gives 12, one of 8
    // also gives 12, one of 100 gives 104.
    t.itemLength = uint16_t((t.keyLength + 4 + 3) / 4 * 4);
    // The 12 bytes are the 8-byte node header and the 4-byte pointer slot after the last item,
    // which is 0 in a leaf. A full leaf thus still has room for that 0. In 1024 bytes, items of 12
    // give 1012 / 12 = 84 keys.
    t.maxKeys = uint16_t((blockSize - 12) / t.itemLength);
    built.push_back(t);
    fieldOf.push_back(*fi);
  }

  // Widened before multiplying, as records times tags can exceed 32 bits.
  const uint64_t all = uint64_t(table.recordCount()) * tags.size();
  uint64_t done = 0;
  auto report = [&] {
    if (options.progress) options.progress(done, all);
  };
  std::vector<uint8_t> out(kHeaderPages * kPage, 0);
  const uint32_t pagesPerBlock = uint32_t(blockSize / kPage);

  // Each tag takes its header block first, then its leaves, then the interior levels, so its root
  // is its last block.
  for (size_t ti = 0; ti < built.size(); ++ti) {
    BuiltTag& t = built[ti];
    TagInfo info;
    info.keyType = t.keyType;
    info.keyLength = t.keyLength;
    info.collation = t.tagSpec.collation;
    const KeyOrder order{info};
    // Sized once and never resized, because the entries and the tree levels hold views into these
    // strings.
    std::vector<std::string> keys(table.recordCount());
    std::vector<Entry> entries;
    entries.reserve(table.recordCount());
    for (uint32_t r = 1; r <= table.recordCount(); ++r) {
      std::string& key = keys[r - 1];
      // Gives the key its full length before `k` is taken, so the encoders below write into memory
      // that exists. The comparison gets bare pointers without a length, so no key may be shorter
      // than keyLength.
      key.assign(t.keyLength, '\0');
      auto* k = reinterpret_cast<uint8_t*>(key.data());
      if (t.keyType == 'C') {
        key.assign(table.raw(r, fieldOf[ti]));
      } else if (t.keyType == 'N') {  // a blank or unreadable number is indexed as 0
        encodeNumericKey(parseDecimal(table.text(r, fieldOf[ti])).value_or(Decimal{}), k);
      } else {  // a blank or unreadable date is the blank date, which sorts last
        double day = parseDateKey(table.text(r, fieldOf[ti])).value_or(1.0E300);
        std::memcpy(k, &day, sizeof day);
      }
      // Deleted records are entered as well. Skipping them is left to the seek.
      entries.push_back({key, r});
      if (++done % 4096 == 0) report();
    }
    auto less = [&](const Entry& a, const Entry& b) {
      return order.compare(reinterpret_cast<const uint8_t*>(a.key.data()),
                           reinterpret_cast<const uint8_t*>(b.key.data())) < 0;
    };
    // The entries come in ascending record order, and a stable sort keeps that order among equal
    // keys. The unique step below relies on it to keep the lowest record number.
    std::stable_sort(entries.begin(), entries.end(), less);
    if (t.tagSpec.unique)  // dBASE UNIQUE: the first record of each key stays
      entries.erase(std::unique(entries.begin(), entries.end(),
                                [&](const Entry& a, const Entry& b) { return !less(a, b) && !less(b, a); }),
                    entries.end());

    t.headerPage = allocate(out, blockSize);
    uint32_t firstNode = uint32_t(out.size() / kPage);
    struct Child {
      uint32_t page;
      // Views the key strings and not the block, so it stays valid when `out` grows and moves.
      std::string_view highest;
    };
    std::vector<Child> level;
    // The second condition lets an empty table through once, so that it gets one empty leaf as its
    // root. The break at the end of the body then ends the loop.
    for (size_t at = 0; at < entries.size() || level.empty(); at += t.maxKeys) {
      size_t n = std::min<size_t>(t.maxKeys, entries.size() - at);
      uint32_t page = allocate(out, blockSize);
      // Taken only after allocate, which may have moved the buffer.
      uint8_t* node = out.data() + size_t(page) * kPage;
      put32(node, uint32_t(n));
      for (size_t i = 0; i < n; ++i) putItem(node, i, t, entries[at + i].recno, entries[at + i].key);
      level.push_back({page, n == 0 ? std::string_view() : entries[at + n - 1].key});
      if (entries.empty()) break;
    }
    // Interior nodes take up to maxKeys children: n = children - 1 keyed items and the trailing
    // child, whose item also carries its highest key so the node reads the same either way.
    const size_t fanout = t.maxKeys;
    // Each pass builds the level above out of the current one until a single node is left. A tree
    // of one leaf skips the loop, and that leaf is the root.
    while (level.size() > 1) {
      std::vector<size_t> sizes;
      for (size_t left = level.size(); left > 0;) {
        size_t g = std::min(fanout, left);
        sizes.push_back(g);
        left -= g;
      }
      if (sizes.size() > 1 && sizes.back() == 1) {  // no interior node with a single child
        // With a fanout of 4, five children would split into 4 and 1, and moving one over gives 3
        // and 2. The node before the last was full, so it keeps at least two.
        --sizes[sizes.size() - 2];
        ++sizes.back();
      }
      std::vector<Child> up;
      size_t at = 0;
      for (size_t g : sizes) {
        uint32_t page = allocate(out, blockSize);
        uint8_t* node = out.data() + size_t(page) * kPage;
        // The count is one less than the children, although all g items are written below. Two
        // children give a count of 1, which also tells the node from a leaf, where the count
        // covers every item.
        put32(node, uint32_t(g - 1));
        for (size_t i = 0; i < g; ++i) putItem(node, i, t, level[at + i].page, level[at + i].highest);
        // A node's highest key is that of its last child, since the children are in key order.
        up.push_back({page, level[at + g - 1].highest});
        at += g;
      }
      level.swap(up);
    }
    t.rootPage = level.front().page;
    // Counts pages, not blocks, and leaves out the tag's header block: three leaves and a root of
    // 1024 bytes make 8.
    t.nodePages = uint32_t(out.size() / kPage) - firstNode;

    uint8_t* th = out.data() + size_t(t.headerPage) * kPage;
    put32(th, t.rootPage);
    put32(th + 4, t.nodePages);
    // A unique tag is marked in two places, here and in byte 23 of this header.
    th[8] = uint8_t(0x10 | (t.tagSpec.unique ? 0x40 : 0x00));
    th[9] = uint8_t(t.keyType);
    put16(th + 12, t.keyLength);
    put16(th + 14, t.maxKeys);
    th[16] = t.keyType == 'D' ? 0x01 : 0x00;
    put16(th + 18, t.itemLength);
    th[23] = t.tagSpec.unique ? 0x01 : 0x00;
    putName(th + 24, t.tagSpec.field, 220);
  }

  // Fetched after the last allocation, so it stays valid for the rest of the function.
  uint8_t* h = out.data();
  h[0] = 0x02;
  putDate(h + 1, options.created);
  std::string base = options.tableName;
  if (base.empty()) base = std::filesystem::path(table.fileName()).stem().string();
  putName(h + 4, base, 16);
  put16(h + 20, uint16_t(pagesPerBlock));
  put16(h + 22, uint16_t(blockSize));
  h[24] = 0x01;  // production index
  h[25] = 48;    // tag slots
  h[26] = kTagEntry;
  put16(h + 28, uint16_t(built.size()));
  h[31] = table.languageDriver();
  // Can only be filled in now that every tag's blocks are in place.
  put32(h + 32, uint32_t(out.size() / kPage));
  put32(h + 36, 0);  // no free blocks
  putDate(h + 44, options.created);
  h[529] = 0x01;

  // Tag table; bytes 16-18 link the entries into a binary search tree over their names.
  for (size_t i = 0; i < built.size(); ++i) {
    uint8_t* e = h + kTagTable + i * kTagEntry;
    put32(e, built[i].headerPage);
    putName(e + 4, built[i].tagSpec.name, 10);
    e[15] = 0x10;
    e[19] = 0x02;
    e[20] = uint8_t(built[i].keyType);
    if (i == 0) continue;
    // The first tag is the root of the search tree, and each later one walks down to a free link.
    // Links are entry numbers from 1, so 0 means none. With ZIP, CITY and ST, CITY goes left of
    // ZIP. ST goes left at ZIP and right at CITY, so CITY's right link becomes 3 and ST's parent
    // 2.
    size_t at = 0;
    for (;;) {
      uint8_t* node = h + kTagTable + at * kTagEntry;
      bool left = built[i].tagSpec.name < built[at].tagSpec.name;
      uint8_t& link = node[left ? 16 : 17];
      if (link == 0) {
        link = uint8_t(i + 1);
        e[18] = uint8_t(at + 1);
        break;
      }
      at = size_t(link) - 1;
    }
  }
  // Reports the end even when the record count is no multiple of 4096 or is 0.
  done = all;
  report();
  return out;
}

void writeNewFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // Reads errno when it is called, so nothing that may change errno can come between the failure
  // and this call.
  auto fail = [&](const std::string& what) { throw FormatError(path.string(), what + ": " + std::strerror(errno)); };
  // O_EXCL makes the call fail if the name exists, so an existing file is never overwritten here.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot create");
  size_t at = 0;
  while (at < bytes.size()) {
    // write may take only part of the bytes, so the loop goes on from where it stopped. An
    // interruption by a signal before anything was written is simply tried again.
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close and unlink can change errno, so the cause is saved and put back for the message. The
      // incomplete file is removed before the exception is thrown.
      int e = errno;
      ::close(fd);
      ::unlink(path.c_str());
      errno = e;
      fail("cannot write");
    }
    at += size_t(n);
  }
  // Flushing before returning means the content is handed to the disk before writeFileReplacing
  // renames the file.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(path.c_str());
    errno = e;
    fail("cannot flush");
  }
}

void writeFileReplacing(const std::filesystem::path& target, const std::vector<uint8_t>& bytes) {
  std::filesystem::path temp = target;
  // The temporary file lies in the target's own folder, so the rename stays within one file
  // system. The process number keeps two processes from using the same name.
  temp += ".tmp-" + std::to_string(::getpid());
  // A leftover of that name would make the exclusive create fail. Removing a file that does not
  // exist is no error.
  std::filesystem::remove(temp);
  writeNewFile(temp, bytes);
  // rename swaps the file in one step, so a reader sees either the old content or the new. If
  // writing failed before this, the target has not been touched.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    throw FormatError(target.string(), std::string("cannot replace: ") + std::strerror(e));
  }
}

}  // namespace oe::xbase
