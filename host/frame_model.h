#pragma once
// The model behind a table frame's QTableView: rows fetched in windows from a cursor, never the
// whole table, so a table of a million rows opens as fast as one of ten.
//
// A RowSource gives rows in key order after a given key; FrameModel asks it for one window at a
// time as the view scrolls (canFetchMore/fetchMore) and keeps only what was fetched. refresh()
// reads the fetched rows again from the table, so other clerks' committed changes (and inserted
// or deleted records) show when the clerk moves or the view refreshes.
//
// CursorRowSource is the RowSource over a TCursor of the engine (the frame's cursor, with its
// range). Ownership: the model owns its source; the source refers to a cursor it does not own,
// which must outlive it.

#include <QAbstractTableModel>
#include <memory>
#include <string>
#include <vector>

#include "engine/value.h"

namespace oe::engine {
class TCursor;
}

namespace oe::host {

using RowKey = std::vector<engine::Value>;

struct FrameRow {
  RowKey key;
  std::vector<std::string> cells;
};

class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual std::vector<std::string> columns() const = 0;
  // Up to `count` rows in key order: from the first row when `after` is null, else from the
  // first row whose key follows *after (the row itself may have gone meanwhile).
  virtual std::vector<FrameRow> rowsAfter(const RowKey* after, int count) = 0;
};

class CursorRowSource : public RowSource {
 public:
  // `fields`: the field names shown, in column order. REQUIRES: `cursor` is open and outlives this.
  CursorRowSource(engine::TCursor& cursor, std::vector<std::string> fields);
  std::vector<std::string> columns() const override { return fields_; }
  std::vector<FrameRow> rowsAfter(const RowKey* after, int count) override;

 private:
  FrameRow row() const;
  engine::TCursor& cursor_;
  std::vector<std::string> fields_;
};

class FrameModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kWindow = 200;

  explicit FrameModel(std::unique_ptr<RowSource> source, QObject* parent = nullptr);
  ~FrameModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // Reads the rows fetched so far again (at least one window), in place.
  void refresh();
  // The key of a row, for moving the frame's cursor there. REQUIRES: 0 <= row < rowCount().
  const RowKey& keyAt(int row) const { return rows_[static_cast<std::size_t>(row)].key; }

 private:
  std::unique_ptr<RowSource> source_;
  std::vector<std::string> columns_;
  std::vector<FrameRow> rows_;
  bool atEnd_ = false;
};

}  // namespace oe::host
