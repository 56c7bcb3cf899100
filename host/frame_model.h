#pragma once
// The model behind a table frame's QTableView: rows fetched in windows, never the whole table, so
// a table of a million rows opens as fast as one of ten.
//
// A RowSource gives the display texts of a range of rows; FrameModel asks it for one window at a
// time as the view scrolls (canFetchMore/fetchMore) and keeps only what was fetched. refresh()
// reads the fetched rows again, in place (rows changed, added at the end or removed), so other
// clerks' committed changes show when the clerk moves or the view refreshes.
//
// FrameViewSource is the RowSource of a data model's table frame (runtime/data/data_model.h): its
// columns are the frame's field objects, its rows those of the frame's table within its range,
// the current row with its unstored changes and the clerk's text being typed.
//
// A source that cannot read (a lost connection) yields no rows; the model then emits readFailed
// with the text once per refresh and keeps what it had.
//
// Ownership: the model owns its source; a FrameViewSource refers to a FrameView that must
// outlive it (both belong to one open form).

#include <QAbstractTableModel>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oe::data {
class FrameView;
}

namespace oe::host {

class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual std::vector<std::string> columns() const = 0;
  // Display texts of rows [first, first + n), fewer at the end, one text per column.
  virtual std::vector<std::vector<std::string>> rows(long first, int n) = 0;
  // Columns of amounts and counts stand right-aligned.
  virtual bool alignRight(int column) const { (void)column; return false; }
};

class FrameViewSource : public RowSource {
 public:
  explicit FrameViewSource(data::FrameView& view) : view_(view) {}
  std::vector<std::string> columns() const override;
  std::vector<std::vector<std::string>> rows(long first, int n) override;
  bool alignRight(int column) const override;

 private:
  data::FrameView& view_;
};

class FrameModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kWindow = 64;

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
  // Fetches windows until `row` is among the rows (or the table ends). False when it is not.
  bool ensureRow(long row);

 signals:
  void readFailed(const QString& text);

 private:
  std::optional<std::vector<std::vector<std::string>>> read(long first, int n);

  std::unique_ptr<RowSource> source_;
  std::vector<std::string> columns_;
  std::vector<std::vector<std::string>> rows_;
  bool atEnd_ = false;
  bool busy_ = false;  // a fetch or refresh is changing the rows
};

}  // namespace oe::host
