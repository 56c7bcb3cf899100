/*
 * Turns the form runtime's requests into modal boxes, a pointer shape and nested event loops.
 * Calls that open a dialog check unattended_ first, then repaint the window, then hold a Modal for
 * as long as the dialog runs. The pointer follows from shape_ and modal_ together, and applyCursor
 * is where the two are weighed. Waits form a stack in loops_: runUntil pushes an entry and blocks
 * in it, while inputHandled, endInnermostWait and endWaits, called from inside that running loop,
 * tell it to quit.
 */
#include "host/qt_desk.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QMdiArea>
#include <QMessageBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

#include "host/order_print_dialog.h"

namespace oe::host {

// While a box or a lookup list is open the pointer is the arrow.
struct QtDesk::Modal {
  // Counts instead of setting a flag, because a dialog runs its own event loop and a second one
  // can open on top of it. The wait pointer may return only when the last of them has closed.
  explicit Modal(QtDesk& d) : desk(d) {
    ++desk.modal_;
    desk.applyCursor();
  }
  ~Modal() {
    --desk.modal_;
    desk.applyCursor();
  }
  QtDesk& desk;
};

void QtDesk::repaint() {
  if (window_.repaint) window_.repaint();
}

// Override cursors are a stack held by the application, so one left pushed here would outlive the
// desk.
QtDesk::~QtDesk() {
  if (overridden_) QApplication::restoreOverrideCursor();
}

std::string QtDesk::ask(const std::string& title, const std::string& text, bool withCancel) {
  if (unattended_) {
    std::fprintf(stderr, "question \"%s\": %s (answered No)\n", title.c_str(), text.c_str());
    return "No";
  }
  repaint();
  Modal modal(*this);
  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
  if (withCancel) buttons |= QMessageBox::Cancel;
  QMessageBox box(QMessageBox::Question, QString::fromStdString(title), QString::fromStdString(text), buttons,
                  window_.widget);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(withCancel ? QMessageBox::Cancel : QMessageBox::No);
  const int answer = box.exec();
  // With Cancel offered, a result that is neither Yes nor No becomes "Cancel"; without it,
  // everything but Yes becomes "No".
  if (answer == QMessageBox::Yes) return "Yes";
  return withCancel && answer != QMessageBox::No ? "Cancel" : "No";
}

std::string QtDesk::msgQuestion(const std::string& title, const std::string& text) { return ask(title, text, false); }

std::string QtDesk::msgYesNoCancel(const std::string& title, const std::string& text) { return ask(title, text, true); }

void QtDesk::box(int icon, const std::string& title, const std::string& text) {
  if (unattended_) {
    std::fprintf(stderr, "%s \"%s\": %s\n", icon == QMessageBox::Critical ? "stop" : "info", title.c_str(),
                 text.c_str());
    return;
  }
  repaint();
  Modal modal(*this);
  QMessageBox box(static_cast<QMessageBox::Icon>(icon), QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Ok, window_.widget);
  box.exec();
}

void QtDesk::msgStop(const std::string& title, const std::string& text) { box(QMessageBox::Critical, title, text); }
void QtDesk::msgInfo(const std::string& title, const std::string& text) { box(QMessageBox::Information, title, text); }

void QtDesk::message(const std::string& text) {
  if (window_.status) window_.status(QString::fromStdString(text));
}

void QtDesk::beep() { QApplication::beep(); }

void QtDesk::setMouseShape(runtime::MouseShape shape) {
  shape_ = shape;
  applyCursor();
}

// Keeps at most one override cursor of this desk on Qt's stack, with overridden_ recording whether
// it is there. Example: shape_ is Wait and modal_ 0, so the cursor is pushed; a box opens, modal_
// is 1 and it is popped; the box closes and it is pushed again. Without the early return, a
// repeated Wait would push twice and one restore would leave the hourglass.
void QtDesk::applyCursor() {
  const bool want = shape_ == runtime::MouseShape::Wait && modal_ == 0;
  if (want == overridden_) return;
  overridden_ = want;
  if (want)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void QtDesk::arrangeWindows(runtime::Arrangement how) {
  if (window_.arrange) window_.arrange(how);
}

void QtDesk::delayScreenUpdates(bool hold) {
  if (window_.holdUpdates) window_.holdUpdates(hold);
}

runtime::PrintOutcome QtDesk::print(const runtime::PrintJob& job) {
  if (unattended_) {
    std::fprintf(stderr, "print \"%s\" (cancelled)\n", job.name.c_str());
    return runtime::PrintOutcome::Cancelled;
  }
  repaint();
  Modal modal(*this);
  return printWithDialog(window_.widget, job);
}

std::optional<std::size_t> QtDesk::lookupHelp(const runtime::LookupList& list) {
  // An empty list gives the same result as a cancelled one, and no dialog appears.
  if (unattended_ || list.rows.empty()) return std::nullopt;
  repaint();
  Modal modal(*this);
  QDialog dialog(window_.widget);
  dialog.setWindowTitle(QString::fromStdString(list.title));
  // The dialog is the parent, so the table goes when this function returns; the table in turn owns
  // the items given to setItem.
  auto* table = new QTableWidget(static_cast<int>(list.rows.size()), static_cast<int>(list.columns.size()), &dialog);
  table->setAccessibleName(dialog.windowTitle());  // what a screen reader calls the list
  QStringList headers;
  for (const std::string& c : list.columns) headers << QString::fromStdString(c);
  table->setHorizontalHeaderLabels(headers);
  for (std::size_t r = 0; r < list.rows.size(); ++r)
    for (std::size_t c = 0; c < list.rows[r].size() && c < list.columns.size(); ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(list.rows[r][c]));
      // amounts may be shorter than columns; columns past its end stay left-aligned.
      if (c < list.amounts.size() && list.amounts[c]) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table->setItem(static_cast<int>(r), static_cast<int>(c), item);
    }
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->verticalHeader()->hide();
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Measured with the fonts the dialog will show (polished), one text line a row.
  dialog.ensurePolished();
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
  table->resizeColumnsToContents();
  // Makes the first row current, so pressing OK at once returns 0.
  table->selectRow(0);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(table, &QTableWidget::cellDoubleClicked, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(table);
  layout->addWidget(buttons);
  // As wide as its columns (no horizontal scroll bar) and tall enough for a screenful of rows,
  // within the screen it opens on.
  const QRect screen =
      (window_.widget && window_.widget->screen() ? window_.widget->screen() : QGuiApplication::primaryScreen())
          ->availableGeometry();
  const QMargins m = layout->contentsMargins();
  const int frame = 2 * table->frameWidth();
  int columns = 0;
  for (int c = 0; c < table->columnCount(); ++c) columns += table->columnWidth(c);
  // The scroll bar is always shown, so its width is counted in. Columns of 400, a bar of 16 and a
  // frame of 2 ask for 418, unless the screen is narrower.
  const int wide = std::min(columns + table->verticalScrollBar()->sizeHint().width() + frame,
                            screen.width() - m.left() - m.right() - 16);
  constexpr int kRows = 20;
  // 7 rows give a height of 7 rows; 150 give 20, and the rest scroll.
  const int rows = std::min(table->rowCount(), kRows);
  const int tall =
      table->horizontalHeader()->sizeHint().height() + rows * table->verticalHeader()->defaultSectionSize() + frame;
  table->setMinimumWidth(wide);
  table->horizontalHeader()->setStretchLastSection(true);  // a wider dialog widens the last column
  const int chrome = m.top() + m.bottom() + layout->spacing() + buttons->sizeHint().height();
  dialog.resize(wide + m.left() + m.right(), std::min(tall + chrome, screen.height() - 48));
  if (dialog.exec() != QDialog::Accepted || table->currentRow() < 0) return std::nullopt;
  // The table is not sorted, so its row number is also the index into list.rows.
  return static_cast<std::size_t>(table->currentRow());
}

void QtDesk::runUntil(const std::function<bool()>& done) {
  // A wait that is already over must not enter the loop, nor may a new one start once endWaits has
  // run.
  if (unattended_ || ending_ || done()) return;
  repaint();
  // The clerk works in the other forms meanwhile: the arrow, and their own wait pointers; the
  // waiting method's pointer comes back when it resumes.
  const runtime::MouseShape waitingShape = shape_;
  setMouseShape(runtime::MouseShape::Arrow);
  QEventLoop loop;
  // Holds a pointer to the local loop, so the entry must be popped before this function returns.
  // Nested waits finish innermost first, which makes pop_back remove the right one.
  loops_.push_back({&loop, done});
  // Input normally ends the wait through inputHandled; the timer also catches an end that came
  // from anywhere else (a form closed by code that did not pass through the host window).
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || ending_) loop.quit();
  });
  poll.start(50);
  loop.exec();
  loops_.pop_back();
  setMouseShape(waitingShape);
}

// An outer loop may be told to quit while an inner one still runs; its exec returns only after the
// inner one has unwound.
void QtDesk::inputHandled(bool outermost) {
  for (Loop& l : loops_)
    if (ending_ || l.done()) l.loop->quit();
  if (outermost && shape_ == runtime::MouseShape::Wait) setMouseShape(runtime::MouseShape::Arrow);
}

// Quits without asking done, so runUntil can return with the condition still false; its caller has
// to check for itself.
void QtDesk::endInnermostWait() {
  if (!loops_.empty()) loops_.back().loop->quit();
}

void QtDesk::endWaits() {
  // Stays set for the rest of the desk's life.
  ending_ = true;
  for (Loop& l : loops_) l.loop->quit();
}

}  // namespace oe::host
