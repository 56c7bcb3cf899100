#include "host/frame_model.h"

#include "engine/tcursor.h"

namespace oe::host {

namespace {

// Key order as the engine keeps it: texts by bytes, numbers and days by value, blank first.
int compare(const engine::Value& a, const engine::Value& b) {
  if (a.kind() != b.kind()) return static_cast<int>(a.kind()) < static_cast<int>(b.kind()) ? -1 : 1;
  switch (a.kind()) {
    case engine::Value::Kind::Blank: return 0;
    case engine::Value::Kind::Text: return a.text().compare(b.text()) < 0 ? -1 : a.text() == b.text() ? 0 : 1;
    case engine::Value::Kind::Number: return a.number() < b.number() ? -1 : a.number() == b.number() ? 0 : 1;
    case engine::Value::Kind::Date: return a.date() < b.date() ? -1 : a.date() == b.date() ? 0 : 1;
  }
  return 0;
}

bool keyLess(const RowKey& a, const RowKey& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (const int c = compare(a[i], b[i]); c != 0) return c < 0;
  return a.size() < b.size();
}

}  // namespace

CursorRowSource::CursorRowSource(engine::TCursor& cursor, std::vector<std::string> fields)
    : cursor_(cursor), fields_(std::move(fields)) {}

FrameRow CursorRowSource::row() const {
  FrameRow r{cursor_.currentKey(), {}};
  for (const std::string& f : fields_) r.cells.push_back(cursor_.field(f).asString());
  return r;
}

std::vector<FrameRow> CursorRowSource::rowsAfter(const RowKey* after, int count) {
  std::vector<FrameRow> out;
  if (count <= 0) return out;
  bool on = false;
  if (!after) {
    on = cursor_.home() && cursor_.hasRecord();
  } else if (cursor_.moveToKey(*after)) {
    on = cursor_.nextRecord();
  } else {
    // The row the window ended on has gone (another clerk deleted it): walk to the first key
    // after it. Rare, and only as far as that key.
    on = cursor_.home() && cursor_.hasRecord();
    while (on && !keyLess(*after, cursor_.currentKey())) on = cursor_.nextRecord();
  }
  while (on && static_cast<int>(out.size()) < count) {
    out.push_back(row());
    if (static_cast<int>(out.size()) < count) on = cursor_.nextRecord();
  }
  return out;
}

FrameModel::FrameModel(std::unique_ptr<RowSource> source, QObject* parent)
    : QAbstractTableModel(parent), source_(std::move(source)), columns_(source_->columns()) {}

FrameModel::~FrameModel() = default;

int FrameModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FrameModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant FrameModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  if (role != Qt::DisplayRole) return {};
  const FrameRow& r = rows_[static_cast<std::size_t>(index.row())];
  const auto c = static_cast<std::size_t>(index.column());
  return c < r.cells.size() ? QString::fromStdString(r.cells[c]) : QString();
}

QVariant FrameModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal)
    return section >= 0 && section < columnCount() ? QString::fromStdString(columns_[static_cast<std::size_t>(section)])
                                                   : QVariant();
  return section + 1;
}

bool FrameModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !atEnd_; }

void FrameModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid() || atEnd_) return;
  std::vector<FrameRow> more = source_->rowsAfter(rows_.empty() ? nullptr : &rows_.back().key, kWindow);
  if (static_cast<int>(more.size()) < kWindow) atEnd_ = true;
  if (more.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
  for (FrameRow& r : more) rows_.push_back(std::move(r));
  endInsertRows();
}

void FrameModel::refresh() {
  // In place rather than as a reset, so a view keeps its place and its current row.
  const int want = std::max(rowCount(), kWindow);
  std::vector<FrameRow> fresh = source_->rowsAfter(nullptr, want);
  atEnd_ = static_cast<int>(fresh.size()) < want;
  const int before = rowCount();
  const int after = static_cast<int>(fresh.size());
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

}  // namespace oe::host
