#include "host/frame_model.h"

#include <algorithm>
#include <exception>

#include "runtime/data/data_model.h"
#include "runtime/display_format.h"
#include "runtime/form.h"

namespace oe::host {

namespace {

// Marks the model busy while it changes its rows.
struct Busy {
  explicit Busy(bool& f) : flag(f) { flag = true; }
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

std::vector<std::vector<std::string>> FrameViewSource::rows(long first, int n) {
  std::vector<std::vector<std::string>> out = view_.rows(first, n);
  const std::vector<runtime::Object*> cols = view_.columns();
  const runtime::FormObject& form = view_.object().form();
  const bool typingHere = form.editing() && std::find(cols.begin(), cols.end(), form.focus()) != cols.end();
  if (out.empty() && first == 0 && n > 0 && typingHere) {
    // An empty frame in edit mode with the focus in a column: the blank row being typed into.
    std::vector<std::string> blank;
    for (runtime::Object* c : cols) blank.push_back(c->editText() ? *c->editText() : std::string());
    out.push_back(std::move(blank));
    return out;
  }
  // The clerk's text in a column of the current row shows as it is typed.
  const long current = view_.currentRow();
  if (current < first || current >= first + static_cast<long>(out.size())) return out;
  std::vector<std::string>& row = out[static_cast<std::size_t>(current - first)];
  for (std::size_t c = 0; c < cols.size() && c < row.size(); ++c)
    if (cols[c]->editText()) row[c] = *cols[c]->editText();
  return out;
}

bool FrameViewSource::alignRight(int column) const {
  const std::vector<runtime::Object*> cols = view_.columns();
  if (column < 0 || column >= static_cast<int>(cols.size())) return false;
  const std::string& f = cols[static_cast<std::size_t>(column)]->displayFormat();
  return f == runtime::kFormatMoney || f == runtime::kFormatInteger;
}

FrameModel::FrameModel(std::unique_ptr<RowSource> source, QObject* parent)
    : QAbstractTableModel(parent), source_(std::move(source)), columns_(source_->columns()) {}

FrameModel::~FrameModel() = default;

std::optional<std::vector<std::vector<std::string>>> FrameModel::read(long first, int n) {
  try {
    return source_->rows(first, n);
  } catch (const std::exception& e) {
    emit readFailed(QString::fromStdString(e.what()));
    return std::nullopt;
  }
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
    return QVariant::fromValue(Qt::AlignVCenter | (source_->alignRight(index.column()) ? Qt::AlignRight : Qt::AlignLeft));
  if (role != Qt::DisplayRole) return {};
  const auto& r = rows_[static_cast<std::size_t>(index.row())];
  const auto c = static_cast<std::size_t>(index.column());
  return c < r.size() ? QString::fromStdString(r[c]) : QString();
}

QVariant FrameModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal)
    return section >= 0 && section < columnCount() ? QString::fromStdString(columns_[static_cast<std::size_t>(section)])
                                                   : QVariant();
  return section + 1;
}

bool FrameModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !atEnd_ && !busy_; }

void FrameModel::fetchMore(const QModelIndex& parent) {
  // A view (or a checker) asked from inside this model's own change signals: the rows of this
  // change are not in yet, so a fetch now would read the same window twice.
  if (parent.isValid() || atEnd_ || busy_) return;
  const Busy busy(busy_);
  std::optional<std::vector<std::vector<std::string>>> got = read(rowCount(), kWindow);
  if (!got) {
    atEnd_ = true;  // until the next refresh
    return;
  }
  std::vector<std::vector<std::string>>& more = *got;
  if (static_cast<int>(more.size()) < kWindow) atEnd_ = true;
  if (more.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
  for (auto& r : more) rows_.push_back(std::move(r));
  endInsertRows();
}

bool FrameModel::ensureRow(long row) {
  while (row >= rowCount() && canFetchMore({})) fetchMore({});
  return row >= 0 && row < rowCount();
}

void FrameModel::refresh() {
  if (busy_) return;
  const Busy busy(busy_);
  // In place rather than as a reset, so a view keeps its place and its current row.
  const int want = std::max(rowCount(), kWindow);
  std::optional<std::vector<std::vector<std::string>>> got = read(0, want);
  if (!got) return;  // what was shown stays
  std::vector<std::vector<std::string>>& fresh = *got;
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
