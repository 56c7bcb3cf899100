/*
 * Implements a Qt table model that holds a bounded run of rows and reads more by key at either
 * end. FrameViewSource supplies the rows and lays text still being typed over them, and read()
 * turns its exceptions into a signal and an absent result. fetchMore() extends the run at the back
 * and fetchBefore() at the front, and trim() then cuts the opposite end. sync() chooses between
 * refresh(), which rereads the run in place, and anchor(), which replaces it. These four set
 * atStart_ and atEnd_ from what they read, and busy_ keeps view callbacks from starting another
 * read halfway through a change.
 */
#include "host/frame_model.h"

#include <algorithm>
#include <exception>

#include "data/data_model.h"
#include "runtime/display_format.h"
#include "runtime/form.h"

namespace oe::host {

namespace {

// Marks the model busy while it changes its rows.
struct Busy {
  explicit Busy(bool& f) : flag(f) { flag = true; }
  // Clearing in the destructor covers the early returns too. Guards must not nest, since an inner
  // one would clear the flag while the outer change still runs; callers therefore test busy_
  // first.
  ~Busy() { flag = false; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
  bool& flag;
};

}  // namespace

std::vector<std::string> FrameViewSource::columns() const {
  std::vector<std::string> out;
  for (runtime::Object* c : view_.columns()) out.push_back(c->label().empty() ? c->name() : c->label());
  return out;
}

std::vector<data::FrameRow> FrameViewSource::rows(const RowKey& from, bool forward, bool inclusive, int n) {
  std::vector<data::FrameRow> out = view_.window(from, forward, inclusive, n);
  const std::vector<runtime::Object*> cols = view_.columns();
  const runtime::FormObject& form = view_.object().form();
  const bool typingHere = form.editing() && std::find(cols.begin(), cols.end(), form.focus()) != cols.end();
  // Only a read from an empty key may make up this row. An empty result from a real key just means
  // that nothing lies beyond it.
  if (out.empty() && from.empty() && n > 0 && typingHere) {
    // An empty frame in edit mode with the focus in a column: the blank row being typed into.
    data::FrameRow blank;
    for (runtime::Object* c : cols) blank.texts.push_back(c->editText() ? *c->editText() : std::string());
    out.push_back(std::move(blank));
    return out;
  }
  // The clerk's text in a column of the current row shows as it is typed.
  for (data::FrameRow& row : out) {
    if (!row.current) continue;
    // Text and column share an index, so the shorter of the two lists sets the limit.
    for (std::size_t c = 0; c < cols.size() && c < row.texts.size(); ++c)
      if (cols[c]->editText()) row.texts[c] = *cols[c]->editText();
  }
  return out;
}

std::optional<RowKey> FrameViewSource::current() { return view_.currentKey(); }

bool FrameViewSource::alignRight(int column) const {
  const std::vector<runtime::Object*> cols = view_.columns();
  if (column < 0 || column >= static_cast<int>(cols.size())) return false;
  const std::string& f = cols[static_cast<std::size_t>(column)]->displayFormat();
  return f == runtime::kFormatMoney || f == runtime::kFormatInteger;
}

// The header declares source_ before columns_, so the source is already in place when its columns
// are asked for. They are read this once; later label changes do not reach the headers.
FrameModel::FrameModel(std::unique_ptr<RowSource> source, QObject* parent)
    : QAbstractTableModel(parent), source_(std::move(source)), columns_(source_->columns()) {}

FrameModel::~FrameModel() = default;

// An absent result means the read failed, an empty vector that there were no rows. Callers must
// keep the two apart, because only the second says anything about the ends of the run.
std::optional<std::vector<data::FrameRow>> FrameModel::read(const RowKey& from, bool forward, bool inclusive, int n) {
  try {
    return source_->rows(from, forward, inclusive, n);
  } catch (const std::exception& e) {
    emit readFailed(QString::fromStdString(e.what()));
    return std::nullopt;
  }
}

// Of 64 rows asked, 10 received means the end. So does a full 64 whose last key is empty, as such
// a row comes last. A full 64 ending in a stored key leaves it open, and the next fetch may then
// add nothing.
bool FrameModel::reachedEnd(const std::vector<data::FrameRow>& got, int asked) {
  return static_cast<int>(got.size()) < asked || (!got.empty() && got.back().key.empty());
}

RowKey FrameModel::keyAt(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return rows_[static_cast<std::size_t>(row)].key;
}

// An empty key alone does not identify a row, so it matches only one that is also marked current.
int FrameModel::find(const std::optional<RowKey>& key) const {
  if (!key) return -1;
  for (std::size_t r = 0; r < rows_.size(); ++r)
    if (rows_[r].key == *key && (!key->empty() || rows_[r].current)) return static_cast<int>(r);
  return -1;
}

int FrameModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FrameModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant FrameModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::AlignVCenter |
                               (source_->alignRight(index.column()) ? Qt::AlignRight : Qt::AlignLeft));
  if (role != Qt::DisplayRole) return {};
  const auto& r = rows_[static_cast<std::size_t>(index.row())];
  const auto c = static_cast<std::size_t>(index.column());
  return c < r.texts.size() ? QString::fromStdString(r.texts[c]) : QString();
}

QVariant FrameModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal)
    return section >= 0 && section < columnCount() ? QString::fromStdString(columns_[static_cast<std::size_t>(section)])
                                                   : QVariant();
  // Numbers the place within the rows held, not within the table, so a row's number changes when
  // rows are added or dropped in front of it.
  return section + 1;
}

bool FrameModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !atEnd_ && !busy_; }

void FrameModel::fetchMore(const QModelIndex& parent) {
  // A view (or a checker) asked from inside this model's own change signals: the rows of this
  // change are not in yet, so a fetch now would read the same window twice.
  if (parent.isValid() || atEnd_ || busy_) return;
  const Busy busy(busy_);
  const bool fromStart = rows_.empty();
  // A run ending in an empty key already has atEnd_ set, so the last key here is a stored one. An
  // empty key would start again at the first row.
  std::optional<std::vector<data::FrameRow>> got = read(fromStart ? RowKey{} : rows_.back().key, true, false, kWindow);
  if (!got) {
    // Stops the view from repeating a failing read each time it asks for more.
    atEnd_ = true;  // until the next refresh
    return;
  }
  if (fromStart) atStart_ = true;
  std::vector<data::FrameRow>& more = *got;
  atEnd_ = reachedEnd(more, kWindow);
  // Qt takes inclusive row ranges, so an insertion of no rows would have its last row before its
  // first.
  if (more.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
  for (auto& r : more) rows_.push_back(std::move(r));
  endInsertRows();
  // Trims only after endInsertRows(), because Qt needs each structural change finished before the
  // next begins.
  trim(true);
}

int FrameModel::fetchBefore() {
  if (atStart_ || busy_ || rows_.empty()) return 0;
  if (rows_.front().key.empty()) {
    atStart_ = true;  // a new record's or a blank row alone: read with every stored row before it
    return 0;
  }
  const Busy busy(busy_);
  std::optional<std::vector<data::FrameRow>> got = read(rows_.front().key, false, false, kWindow);
  if (!got) return 0;
  std::vector<data::FrameRow>& before = *got;  // the nearest first
  if (static_cast<int>(before.size()) < kWindow) atStart_ = true;
  if (before.empty()) return 0;
  const int n = static_cast<int>(before.size());
  beginInsertRows({}, 0, n - 1);
  // Reverse iterators restore key order: rows arriving as 64, 63, ... 1 go in front of 65 as 1 ...
  // 64.
  rows_.insert(rows_.begin(), std::make_move_iterator(before.rbegin()), std::make_move_iterator(before.rend()));
  endInsertRows();
  trim(false);
  // Stays correct after the trim, which cuts only the back: the formerly first row now stands at
  // row n.
  return n;
}

void FrameModel::trim(bool front) {
  // With 1024 rows held and 64 added, the excess is 64: rows 0 to 63 go at the front, or 1024 to
  // 1087 at the back. The flag of the cut end is cleared so those rows can be read again.
  const int excess = rowCount() - kMaxRows;
  if (excess <= 0) return;
  if (front) {
    beginRemoveRows({}, 0, excess - 1);
    rows_.erase(rows_.begin(), rows_.begin() + excess);
    endRemoveRows();
    atStart_ = false;
  } else {
    beginRemoveRows({}, kMaxRows, rowCount() - 1);
    rows_.resize(kMaxRows);
    endRemoveRows();
    atEnd_ = false;
  }
}

void FrameModel::refresh() {
  if (busy_) return;
  const Busy busy(busy_);
  // In place rather than as a reset, so a view keeps its place and its current row.
  const bool fromStart = atStart_ || rows_.empty() || rows_.front().key.empty();
  const int want = std::max(rowCount(), kWindow);
  std::optional<std::vector<data::FrameRow>> got = read(fromStart ? RowKey{} : rows_.front().key, true, true, want);
  if (!got) return;  // what was shown stays
  std::vector<data::FrameRow>& fresh = *got;
  if (fromStart) atStart_ = true;
  atEnd_ = reachedEnd(fresh, want);
  const int before = rowCount();
  const int after = static_cast<int>(fresh.size());
  // Surplus rows go first, then the common ones are overwritten, then new ones are added. From 100
  // rows to 90, rows 90 to 99 are removed and 0 to 89 rewritten; from 10 to 12, rows 10 and 11 are
  // inserted.
  if (after < before) {
    beginRemoveRows({}, after, before - 1);
    rows_.resize(static_cast<std::size_t>(after));
    endRemoveRows();
  }
  const int common = std::min(before, after);
  for (int r = 0; r < common; ++r) rows_[static_cast<std::size_t>(r)] = std::move(fresh[static_cast<std::size_t>(r)]);
  if (common > 0) emit dataChanged(index(0, 0), index(common - 1, columnCount() - 1));
  if (after > before) {
    beginInsertRows({}, before, after - 1);
    for (int r = before; r < after; ++r) rows_.push_back(std::move(fresh[static_cast<std::size_t>(r)]));
    endInsertRows();
  }
}

// Both reads finish before rows_ is touched, so a failure leaves the old run and its flags whole.
void FrameModel::anchor(const RowKey& key) {
  if (busy_) return;
  const Busy busy(busy_);
  std::vector<data::FrameRow> fresh;
  bool start = false, end = false;
  if (key.empty()) {
    // The new record: the last window, its row first.
    std::optional<std::vector<data::FrameRow>> last = read({}, false, false, kWindow);
    if (!last) return;
    start = static_cast<int>(last->size()) < kWindow;
    end = true;
    fresh.assign(std::make_move_iterator(last->rbegin()), std::make_move_iterator(last->rend()));
  } else {
    constexpr int kBefore = kWindow / 2;
    // Excluding the key here and including it in the forward read brings its row in once, at row
    // 32 when 32 rows precede it.
    std::optional<std::vector<data::FrameRow>> before = read(key, false, false, kBefore);
    if (!before) return;
    std::optional<std::vector<data::FrameRow>> from = read(key, true, true, kWindow);
    if (!from) return;
    start = static_cast<int>(before->size()) < kBefore;
    end = reachedEnd(*from, kWindow);
    fresh.assign(std::make_move_iterator(before->rbegin()), std::make_move_iterator(before->rend()));
    for (auto& r : *from) fresh.push_back(std::move(r));
  }
  beginResetModel();
  rows_ = std::move(fresh);
  atStart_ = start;
  atEnd_ = end;
  endResetModel();
}

int FrameModel::sync() {
  std::optional<RowKey> current;
  try {
    current = source_->current();
  } catch (const std::exception& e) {
    emit readFailed(QString::fromStdString(e.what()));
    return -1;
  }
  // Looking before refreshing saves rereading a run that anchor() would replace anyway.
  if (current && find(current) < 0) {
    anchor(*current);
    return find(current);
  }
  refresh();
  int at = find(current);
  if (current && at < 0) {
    // Moved out of the rows read again (another clerk's rows came in before it, or it went).
    anchor(*current);
    at = find(current);
  }
  return at;
}

}  // namespace oe::host
