// The read-only cursor on a DBF table of the data folder, with its MDX index. Records are walked in
// record-number order, or in the order of the active tag once switchIndex chose one; deleted
// records are never visited or found. Files are named by bare file name (no folders), found in the
// data folder without regard to case.

#include <algorithm>
#include <filesystem>
#include <optional>

#include "engine/cursor_impl.h"
#include "engine/error.h"
#include "engine/pattern.h"
#include "engine/store.h"
#include "engine/xbase/dbf.h"
#include "engine/xbase/mdx.h"

namespace oe::engine::detail {
namespace {

namespace fs = std::filesystem;

// The file of that name in the folder, matched without regard to case; nullopt when there is none
// or the name is not a bare file name.
std::optional<fs::path> findFile(const fs::path& dir, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
  if (fs::is_regular_file(dir / name)) return dir / name;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (equalsIgnoreCase(e.path().filename().string(), name) && e.is_regular_file()) return e.path();
  return std::nullopt;
}

class DbfCursor final : public CursorImpl {
 public:
  DbfCursor(const fs::path& dir, const fs::path& file, xbase::Table table) : dir_(dir), table_(std::move(table)) {
    def_.name = file.filename().string();
    def_.keyFields = 0;
    for (const auto& f : table_.fields()) {
      FieldType t = FieldType::Alpha;
      if (f.type == 'N' || f.type == 'F') t = FieldType::Number;
      if (f.type == 'D') t = FieldType::Date;
      def_.fields.push_back({f.name, t, f.length});
    }
  }

  const TableDef& def() const override { return def_; }
  void edit() override { edit_ = true; }
  void endEdit() override { edit_ = false; }
  bool isEdit() const override { return edit_; }
  long nRecords() override {
    if (live_ < 0) {
      live_ = 0;
      for (uint32_t r = 1; r <= table_.recordCount(); ++r)
        if (!table_.isDeleted(r)) ++live_;
    }
    return live_;
  }
  bool isEmpty() override { return nRecords() == 0; }
  bool home() override { return moveTo(order().empty() ? npos : 0); }
  bool end() override { return moveTo(order().empty() ? npos : order().size() - 1); }
  bool nextRecord() override {
    const std::size_t p = currentIndex();
    return p != npos && moveTo(p + 1 < order().size() ? p + 1 : npos);
  }
  bool priorRecord() override {
    const std::size_t p = currentIndex();
    return p != npos && moveTo(p > 0 ? p - 1 : npos);
  }
  // A new cursor stands on the first record in its order.
  bool hasRecord() const override { return current() != 0; }

  Value field(int i) const override {
    const uint32_t r = current();
    if (r == 0) throw Error(ErrorCode::NoRecord, def_.name + " has no current record.");
    const auto idx = static_cast<std::size_t>(i);
    switch (def_.fields[i].type) {
      case FieldType::Number: {
        const auto n = table_.number(r, idx);
        return n ? Value(*n) : Value();
      }
      case FieldType::Date: {
        const auto d = table_.date(r, idx);
        return d ? Value(Date::fromYmd(d->year, static_cast<unsigned>(d->month), static_cast<unsigned>(d->day)))
                 : Value();
      }
      default: return Value(fieldText(r, i));
    }
  }

  void setField(int, const Value&) override { readOnly(); }
  void insertRecord() override { readOnly(); }
  bool postRecord() override { return true; }
  bool lockRecord() override { return false; }
  bool recordStatus(const std::string&) const override { return false; }
  bool unlockRecord() override { return true; }

  bool locate(int i, const Value& v, bool fromStart) override {
    const std::string want = v.asString();
    const std::size_t here = currentIndex();
    const std::size_t from = fromStart ? 0 : (here == npos ? 0 : here + 1);
    return scanFrom(from, [&](uint32_t r) { return fieldText(r, i) == want; });
  }

  bool qlocate(const std::vector<Value>& values) override {
    if (!index_ || !index_->selectedTag())
      throw Error(ErrorCode::BadValue, def_.name + " has no active index; switch to one first.");
    if (values.size() != 1) throw Error(ErrorCode::BadValue, "The index of " + def_.name + " has one key field.");
    try {
      const auto r = index_->seek(values[0].asString(), table_);
      if (!r) return false;
      started_ = true;
      recno_ = *r;
      return true;
    } catch (const xbase::FormatError& e) {
      damaged(e);
    } catch (const std::out_of_range&) {
      throw Error(ErrorCode::Corrupt, index_->fileName() + " names a record that " + def_.name + " does not have.");
    }
  }

  bool locatePattern(int i, const std::string& pattern, bool fromStart, bool ignoreCase) override {
    const std::size_t here = currentIndex();
    const std::size_t from = fromStart ? 0 : (here == npos ? 0 : here + 1);
    return scanFrom(from, [&](uint32_t r) { return matchPattern(pattern, fieldText(r, i), ignoreCase); });
  }

  bool switchIndex(const std::string& file, const std::string& tag) override {
    const auto path = findFile(dir_, file);
    if (!path) return false;
    try {
      xbase::Index ix = xbase::Index::open(*path);
      if (!ix.selectTag(tag)) return false;
      index_ = std::move(ix);
      // The walking order follows the tag from now on; it is read when the cursor first moves.
      ordered_ = false;
      return true;
    } catch (const xbase::FormatError&) {
      return false;
    }
  }

  void setRange(const KeyRange& r) override {
    if (!r.isAll()) throw Error(ErrorCode::BadValue, def_.name + " cannot be restricted to a range.");
  }
  const KeyRange& range() const override { return all_; }
  std::vector<Value> currentKey() const override {
    const uint32_t r = current();
    return r == 0 ? std::vector<Value>{} : std::vector<Value>{Value(static_cast<double>(r))};
  }
  bool moveToKey(const std::vector<Value>& key) override {
    if (key.size() != 1) return false;
    order();
    return moveTo(positionOf(static_cast<uint32_t>(key[0].asNumber())));
  }
  long position() override {
    const std::size_t p = currentIndex();
    return p == npos ? -1 : static_cast<long>(p);
  }
  bool moveToPosition(long index) override {
    return index >= 0 && static_cast<std::size_t>(index) < order().size() && moveTo(static_cast<std::size_t>(index));
  }
  void cancelRecord() override {}
  void deleteRecord() override { readOnly(); }
  void close() override {}

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // A damaged table or index, with the repair: a new index is built from the table; a damaged
  // table needs a sound copy.
  [[noreturn]] void damaged(const xbase::FormatError& e) const {
    const bool zipcodes = equalsIgnoreCase(def_.name, "Zipcodes.dbf");
    if (index_ && e.file() == index_->fileName())
      throw Error(ErrorCode::Corrupt,
                  std::string(e.what()) + (zipcodes ? ". Rebuild the index with: orderentry-admin reindex-zipcodes"
                                                    : ". Rebuild the index from the table."));
    throw Error(ErrorCode::Corrupt, std::string(e.what()) + ". Put a sound copy of the table in place" +
                                        (zipcodes ? " with: orderentry-admin import-zipcodes FILE.dbf" : ""));
  }
  [[noreturn]] void readOnly() const {
    throw Error(ErrorCode::ReadOnly, def_.name +
                                         " is reference data and cannot be changed here; import a new table with "
                                         "orderentry-admin import-zipcodes.");
  }
  bool moveTo(std::size_t p) {
    if (p == npos) return false;
    started_ = true;
    recno_ = order()[p];
    return true;
  }
  // The record the cursor stands on (0: none). Before any move, the first in walking order.
  uint32_t current() const {
    if (started_) return recno_;
    return const_cast<DbfCursor*>(this)->order().empty() ? 0 : order_[0];
  }
  // Live records in walking order: record numbers, or the active tag's order.
  const std::vector<uint32_t>& order() {
    if (ordered_) return order_;
    order_.clear();
    try {
      if (index_) {
        for (uint32_t r : index_->recordsInOrder())
          if (r >= 1 && r <= table_.recordCount() && !table_.isDeleted(r)) order_.push_back(r);
      } else {
        for (uint32_t r = 1; r <= table_.recordCount(); ++r)
          if (!table_.isDeleted(r)) order_.push_back(r);
      }
    } catch (const xbase::FormatError& e) {
      damaged(e);
    }
    indexPositions();
    ordered_ = true;
    return order_;
  }
  std::size_t currentIndex() {
    const uint32_t r = current();
    if (r == 0) return npos;
    order();
    return positionOf(r);
  }
  void indexPositions() {
    posOf_.assign(table_.recordCount() + 1, npos);
    for (std::size_t p = 0; p < order_.size(); ++p) posOf_[order_[p]] = p;
  }
  std::size_t positionOf(uint32_t recno) const { return recno < posOf_.size() ? posOf_[recno] : npos; }
  // Text as UTF-8; a record whose bytes are no text in the table's code page is refused, not shown.
  std::string fieldText(uint32_t r, int i) const {
    try {
      return table_.utf8Text(r, static_cast<std::size_t>(i));
    } catch (const xbase::FormatError& e) {
      damaged(e);
    }
  }
  template <class F>
  bool scanFrom(std::size_t from, F&& hit) {
    for (std::size_t p = from; p < order().size(); ++p)
      if (hit(order_[p])) return moveTo(p);
    return false;
  }

  fs::path dir_;
  xbase::Table table_;
  std::optional<xbase::Index> index_;
  TableDef def_;
  KeyRange all_;
  std::vector<uint32_t> order_;     // live records in the walking order
  std::vector<std::size_t> posOf_;  // record number -> position in order_, npos when not there
  uint32_t recno_ = 0;              // current record once the cursor moved
  bool started_ = false;            // moved (or looked up) at least once
  bool ordered_ = false;            // order_ is current
  long live_ = -1;
  bool edit_ = false;
};

}  // namespace

std::unique_ptr<CursorImpl> makeDbfCursor(Session& session, const std::string& fileName) {
  const fs::path dir = session.store().config().dataDir;
  const auto path = findFile(dir, fileName);
  if (!path)
    throw Error(ErrorCode::UnknownTable, "There is no table named '" + fileName + "' in " + dir.string() + ".");
  try {
    return std::make_unique<DbfCursor>(dir, *path, xbase::Table::open(*path));
  } catch (const xbase::FormatError& e) {
    throw Error(ErrorCode::Corrupt, std::string(e.what()));
  }
}

}  // namespace oe::engine::detail
