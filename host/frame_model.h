#pragma once
// The model behind a table frame's QTableView: a slice of the rows in key order, read in windows by
// key, never by counting or by offset, so the last record of a million rows shows as fast as the
// first of ten.
//
// The model holds a run of consecutive rows (at most kMaxRows) and the key of each. Scrolling to
// its end reads the window after its last key (canFetchMore/fetchMore); scrolling to its top reads
// the window before its first key (fetchBefore), and a run grown too long drops rows at the far
// end. sync() brings the current record in: when its key is among the rows it reads the run again
// in place (rows changed, added at the end or removed), so other clerks' committed changes show
// at the clerk's next input; when it is not (Last, a search, a jump) it reads a window around the
// current key instead: the half window before it and the window from it. The source answers what
// its frame read during the same input, or kept while the clerk only moved within it, without a
// statement (data::FrameView): Up and Down within the rows held read nothing.
//
// The scroll bar spans the rows held, not the table: exact at the first record (the run starts
// there) and at the last (it ends there), between them an estimate, the place within the run read
// around the current record; knowing the exact row number would cost a count of every key before
// it.
//
// A RowSource gives the rows next to a key (data::FrameView::window); FrameViewSource is the one of
// a data model's table frame (data/data_model.h): its columns are the frame's field objects,
// its rows those of the frame's table within its range, the current row with its unstored changes
// and the clerk's text being typed.
//
// A source that cannot read (a lost connection) yields no rows; the model then emits readFailed
// with the text once per read and keeps what it had.
//
// Ownership: the model owns its source; a FrameViewSource refers to a FrameView that must
// outlive it (both belong to one open form).

#include <QAbstractTableModel>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/data_model.h"

namespace oe::host {

using RowKey = std::vector<engine::Value>;

class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual std::vector<std::string> columns() const = 0;
  // Up to n rows next to the row of key `from`, as data::FrameView::window reads them: forward
  // the rows after it, backward those before it (the nearest first); an empty key starts at the
  // first row (forward) or the last (backward). A row with an empty key is always the last one.
  virtual std::vector<data::FrameRow> rows(const RowKey& from, bool forward, bool inclusive, int n) = 0;
  // The key of the current row; nullopt when no row is current (an empty key: the new record's).
  virtual std::optional<RowKey> current() { return std::nullopt; }
  // Columns of amounts and counts stand right-aligned.
  virtual bool alignRight(int column) const {
    (void)column;
    return false;
  }
};

class FrameViewSource : public RowSource {
 public:
  explicit FrameViewSource(data::FrameView& view) : view_(view) {}
  std::vector<std::string> columns() const override;
  std::vector<data::FrameRow> rows(const RowKey& from, bool forward, bool inclusive, int n) override;
  std::optional<RowKey> current() override;
  bool alignRight(int column) const override;

 private:
  data::FrameView& view_;
};

class FrameModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kWindow = 64;
  static constexpr int kMaxRows = 16 * kWindow;

  explicit FrameModel(std::unique_ptr<RowSource> source, QObject* parent = nullptr);
  ~FrameModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // Reads the rows held again (at least one window), in place, with one read.
  void refresh();
  // Brings the current row among the rows (see above) and returns its row, -1 when none is current
  // or the read failed.
  int sync();
  // Reads the window before the first row held and puts it in front; the number of rows added.
  int fetchBefore();
  bool canFetchBefore() const { return !atStart_ && !busy_; }
  // The key of a row held (empty for the new record's row or a blank row).
  RowKey keyAt(int row) const;

 signals:
  void readFailed(const QString& text);

 private:
  std::optional<std::vector<data::FrameRow>> read(const RowKey& from, bool forward, bool inclusive, int n);
  int find(const std::optional<RowKey>& key) const;
  // Replaces the rows by a window around the current key.
  void anchor(const RowKey& key);
  // Past kMaxRows, drops rows at the front (after reading at the end) or at the back.
  void trim(bool front);
  // A read forward of `asked` rows that gave `got` reached the end of the key order.
  static bool reachedEnd(const std::vector<data::FrameRow>& got, int asked);

  std::unique_ptr<RowSource> source_;
  std::vector<std::string> columns_;
  std::vector<data::FrameRow> rows_;
  bool atStart_ = false;  // no row before the first held
  bool atEnd_ = false;    // no row after the last held
  bool busy_ = false;     // a fetch or refresh is changing the rows
};

}  // namespace oe::host
