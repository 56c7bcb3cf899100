/*
 * Lays out an order as a printed sheet, on a paged Qt device or in a PDF file. The lines are
 * divided into pages before anything is drawn; each page is then painted from the top down, one
 * step handing the next the height at which to go on. The PDF is painted into a temporary file
 * beside the target and takes the target's name only when complete, so a failure while painting
 * leaves an earlier file as it was.
 */
#include "host/order_print.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>

#include <algorithm>
#include <stdexcept>

namespace oe::host {

namespace {

using runtime::displayText;
using runtime::kFormatInteger;
using runtime::kFormatMoney;
using runtime::kFormatShortDate;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Column of the lines table: heading, right-aligned (numbers). Each column is as wide as its widest
// text; the description takes what is left.
struct Column {
  const char* heading;
  bool right;
};
constexpr Column kColumns[] = {
    {"Part", false},       {"Description", false}, {"Ordered", true}, {"Shipped", true},
    {"Backordered", true}, {"Price", true},        {"Total", true},
};
// Index of "Description" in kColumns and in the result of cells(); it must follow if the columns
// are reordered.
constexpr std::size_t kDescription = 1;

// Paints one sheet. It keeps references to all its arguments, so they must outlive it, and the
// painter must already be active on the same device, whose resolution all measurements use.
class SheetPainter {
 public:
  SheetPainter(QPainter& p, QPagedPaintDevice& device, const schema::OrderSheet& sheet,
               const std::vector<std::string>& heading, const runtime::RegionalSettings& regional)
      : p_(p), device_(device), sheet_(sheet), heading_(heading), regional_(regional) {
    dpi_ = device.logicalDpiY();
    width_ = device.width();
    height_ = device.height();
    body_ = font(8.5);
    bold_ = font(8.5, true);
    // paint() counts the rows of a page with this height and table() moves down by it, so both
    // must use the same value.
    rowH_ = QFontMetricsF(body_, &device).height() * 1.35;
  }

  // All page ranges are fixed before the first stroke because each footer names the number of
  // pages.
  void paint() {
    // Pages: the first carries the heading and the customer; the last the total as well.
    const double firstRows = (height_ - firstTop() - footer()) / rowH_ - 1;
    // The one row taken off is the column headings, which table() repeats on every page: space for
    // 30.6 rows leaves 29.6 for lines.
    const double laterRows = (height_ - laterTop() - footer()) / rowH_ - 1;
    std::vector<std::pair<std::size_t, std::size_t>> pages;  // [from, to) of the lines
    std::size_t at = 0;
    const std::size_t n = sheet_.lines.size();
    // The body runs at least once, so an order without lines still gets a page, with the range [0,
    // 0).
    do {
      // The cast drops the fraction, so 29.6 gives 29 lines. The minimum of one makes each round
      // advance, which ends the loop however short the page is.
      const auto room = static_cast<std::size_t>(std::max(1.0, pages.empty() ? firstRows : laterRows));
      const std::size_t to = std::min(n, at + room);
      pages.emplace_back(at, to);
      at = to;
    } while (at < n);
    // The total needs two rows under the last line; it moves to a page of its own when they are not there.
    const double lastRoom =
        (pages.size() == 1 ? firstRows : laterRows) - double(pages.back().second - pages.back().first);
    // With 29.6 rows and 28 lines on the last page, 1.6 rows are left, so a page with the empty
    // range [n, n) follows: headings and total, no lines.
    if (lastRoom < 2) pages.emplace_back(n, n);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (i > 0) device_.newPage();
      double y = i == 0 ? firstPageTop() : laterPageTop();
      y = table(y, pages[i].first, pages[i].second);
      if (i + 1 == pages.size()) total(y);
      footerText(static_cast<int>(i) + 1, static_cast<int>(pages.size()));
    }
  }

 private:
  // Converts points (1/72 inch) to device units: at 300 dpi, pt(72) is 300 and pt(3) is 12.5.
  double pt(double points) const { return points * dpi_ / 72.0; }
  QFont font(double points, bool bold = false) const {
    QFont f("DejaVu Sans");
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
  }
  // Measured against the output device; metrics for the screen would give heights in another
  // resolution.
  double lineHeight(const QFont& f) const { return QFontMetricsF(f, &device_).height(); }
  double firstTop() const { return pt(230); }
  // paint() counts rows from this height and laterPageTop() returns it as the start of the table.
  double laterTop() const { return pt(60); }
  double footer() const { return pt(30); }

  // Draws a single line and shortens text wider than w with an ellipsis, so a long description
  // cannot run into the next column.
  void text(const QFont& f, double x, double y, double w, const QString& s, Qt::Alignment align = Qt::AlignLeft) {
    p_.setFont(f);
    const QString shown = QFontMetricsF(f, &device_).elidedText(s, Qt::ElideRight, w);
    p_.drawText(QRectF(x, y, w, lineHeight(f)), static_cast<int>(align | Qt::AlignVCenter), shown);
  }

  std::string orderNumber() const { return engine::Value(sheet_.orderNo).asString(); }

  // The left and right blocks grow separately, in y and ry; the customer starts below the lower of
  // the two. Returns where the table begins.
  double firstPageTop() {
    // The shop's heading at the left, the order and its state at the right.
    double y = 0;
    const QFont name = font(14, true), line = font(10);
    for (std::size_t i = 0; i < heading_.size(); ++i) {
      const QFont& f = i == 0 ? name : line;
      text(f, 0, y, width_ * 0.6, q(heading_[i]));
      y += lineHeight(f) * (i == 0 ? 1.15 : 1.0);
    }
    const double right = width_ * 0.62, rw = width_ - right;
    double ry = 0;
    const QFont title = font(16, true);
    text(title, right, ry, rw, q("Order No. " + orderNumber()), Qt::AlignRight);
    ry += lineHeight(title) * 1.2;
    const std::pair<const char*, const engine::Value*> dates[] = {{"Order date", &sheet_.ordDate},
                                                                  {"Billing date", &sheet_.billDate}};
    for (const auto& [label, v] : dates) {
      text(body_, right, ry, rw, q(std::string(label) + ": " + displayText(*v, kFormatShortDate, regional_)),
           Qt::AlignRight);
      ry += lineHeight(body_);
    }
    ry += pt(6);
    // A blank processed date is what marks the order as unprocessed; wording and border both
    // follow from it.
    const bool processed = !sheet_.processed.isBlank();
    const QString mark = processed ? QStringLiteral("PROCESSED") : QStringLiteral("UNPROCESSED");
    const QString under = processed ? q("on " + displayText(sheet_.processed, kFormatShortDate, regional_))
                                    : QStringLiteral("not yet shipped");
    const QFont markFont = font(14, true);
    const double boxW = pt(150), boxH = lineHeight(markFont) + lineHeight(body_) + pt(8);
    const QRectF box(width_ - boxW, ry, boxW, boxH);
    // Save and restore keep the wide or dashed pen from reaching the rules that table() and
    // total() draw later.
    p_.save();
    QPen pen(Qt::black);
    pen.setWidthF(pt(processed ? 1.0 : 2.0));
    if (!processed) pen.setStyle(Qt::DashLine);
    p_.setPen(pen);
    p_.drawRect(box);
    p_.restore();
    text(markFont, box.x(), box.y() + pt(3), boxW, mark, Qt::AlignHCenter);
    text(body_, box.x(), box.y() + pt(3) + lineHeight(markFont), boxW, under, Qt::AlignHCenter);
    ry = box.bottom();

    // The customer.
    y = std::max(y, ry) + pt(18);
    text(bold_, 0, y, width_ * 0.6, QStringLiteral("Customer"));
    y += lineHeight(bold_);
    std::vector<std::string> address = {sheet_.name, sheet_.company, sheet_.addr1, sheet_.addr2, sheet_.zip};
    // Phone is tested here because its label would make the entry non-empty and defeat the check
    // below, which drops blank address parts without leaving a gap.
    if (!sheet_.phone.empty()) address.push_back("Phone " + sheet_.phone);
    address.push_back("Customer ID " + sheet_.custId);
    for (const auto& a : address) {
      if (a.empty()) continue;
      text(body_, 0, y, width_ * 0.6, q(a));
      y += lineHeight(body_);
    }
    return std::max(y + pt(14), firstTop());
  }

  double laterPageTop() {
    text(bold_, 0, 0, width_, q("Order No. " + orderNumber() + " (continued)"));
    return laterTop();
  }

  // The texts stand in the order of kColumns. columnEdges() measures them and table() draws them,
  // so a format changed here changes the widths too.
  std::vector<std::string> cells(const schema::OrderSheetLine& l) const {
    return {l.partNo,
            l.description,
            displayText(engine::Value(l.ordered), kFormatInteger, regional_),
            displayText(engine::Value(l.shipped), kFormatInteger, regional_),
            displayText(engine::Value(l.backordered), kFormatInteger, regional_),
            displayText(engine::Value(l.price), kFormatMoney, regional_),
            displayText(engine::Value(l.total), kFormatMoney, regional_)};
  }

  // The left edge of each column and the right edge of the last, over the whole order (every page
  // alike).
  std::vector<double> columnEdges() const {
    const double pad = pt(3);
    std::vector<double> w;
    // Headings are measured in bold because table() draws them in bold.
    for (const Column& c : kColumns)
      w.push_back(QFontMetricsF(bold_, &device_).horizontalAdvance(QString::fromLatin1(c.heading)));
    const QFontMetricsF body(body_, &device_);
    for (const auto& l : sheet_.lines) {
      const auto texts = cells(l);
      for (std::size_t c = 0; c < texts.size(); ++c)
        if (c != kDescription) w[c] = std::max(w[c], body.horizontalAdvance(q(texts[c])));
    }
    double fixed = 0;
    for (std::size_t c = 0; c < w.size(); ++c)
      if (c != kDescription) fixed += w[c] + 2 * pad;
    // The description gets what the other columns, a 1-point gap per column and its own padding
    // leave, but at least 60 points. At 72 dpi with a width of 500 and fixed at 300, that is 500 -
    // 300 - 7 - 6 = 187, and the last edge falls exactly on 500.
    w[kDescription] = std::max(width_ - fixed - pt(1) * double(w.size()) - 2 * pad, pt(60));
    std::vector<double> xs{0};
    for (double x : w) xs.push_back(xs.back() + x + pt(1) + 2 * pad);
    return xs;
  }

  // Draws the headings and the lines [from, to), and returns the height below the last row; an
  // empty range gives the headings alone.
  double table(double y, std::size_t from, std::size_t to) {
    const std::vector<double> xs = columnEdges();
    const double pad = pt(3);
    for (std::size_t c = 0; c < std::size(kColumns); ++c)
      text(bold_, xs[c] + pad, y, xs[c + 1] - xs[c] - 2 * pad, QString::fromLatin1(kColumns[c].heading),
           kColumns[c].right ? Qt::AlignRight : Qt::AlignLeft);
    y += rowH_;
    p_.drawLine(QPointF(0, y - pt(2)), QPointF(width_, y - pt(2)));
    for (std::size_t i = from; i < to; ++i) {
      const auto texts = cells(sheet_.lines[i]);
      for (std::size_t c = 0; c < std::size(kColumns); ++c)
        text(body_, xs[c] + pad, y, xs[c + 1] - xs[c] - 2 * pad, q(texts[c]),
             kColumns[c].right ? Qt::AlignRight : Qt::AlignLeft);
      y += rowH_;
    }
    return y;
  }

  // Must fit in the two rows paint() keeps free. The 3 points at the right match the cell padding,
  // so the amount lines up with the Total column.
  void total(double y) {
    p_.drawLine(QPointF(width_ * 0.6, y + pt(2)), QPointF(width_, y + pt(2)));
    y += pt(5);
    const QFont f = font(11, true);
    text(f, width_ * 0.5, y, width_ * 0.5 - pt(3),
         q("Order total  " + displayText(engine::Value(sheet_.total), kFormatMoney, regional_)), Qt::AlignRight);
  }

  // Placed upward from the bottom edge, within the strip that footer() keeps out of the row count.
  void footerText(int page, int pages) {
    const QFont f = font(8);
    text(f, 0, height_ - lineHeight(f), width_,
         q("Order No. " + orderNumber() + "  -  Page " + std::to_string(page) + " of " + std::to_string(pages)),
         Qt::AlignHCenter);
  }

  QPainter& p_;
  QPagedPaintDevice& device_;
  const schema::OrderSheet& sheet_;
  const std::vector<std::string>& heading_;
  const runtime::RegionalSettings& regional_;
  double dpi_ = 72, width_ = 0, height_ = 0, rowH_ = 0;
  QFont body_, bold_;
};

}  // namespace

// False when the painter cannot start on the device or cannot finish properly.
bool paintOrderSheet(const schema::OrderSheet& sheet, const std::vector<std::string>& heading,
                     const runtime::RegionalSettings& regional, QPagedPaintDevice& device) {
  QPainter p;
  if (!p.begin(&device)) return false;
  SheetPainter(p, device, sheet, heading, regional).paint();
  return p.end();
}

// The pointer form of any_cast gives null for a document of another type, so such a job returns
// false and paints nothing.
bool paintPrintJob(const runtime::PrintJob& job, const runtime::RegionalSettings& regional, QPagedPaintDevice& device) {
  const auto* order = std::any_cast<schema::PrintedOrder>(&job.document);
  return order && paintOrderSheet(order->sheet, order->heading, regional, device);
}

void writeOrderPdf(const schema::OrderSheet& sheet, const std::vector<std::string>& heading,
                   const runtime::RegionalSettings& regional, const std::filesystem::path& file) {
  const QString target = QString::fromStdString(file.string());
  // Being in the target's own directory keeps the final rename within one file system.
  QTemporaryFile partial(target + QStringLiteral(".partial-XXXXXX"));
  if (!partial.open())
    throw std::runtime_error(file.string() + " cannot be written: " + partial.errorString().toStdString());
  {
    // The writer lives in its own block so that it is finished with the file before the flush and
    // error check below.
    QPdfWriter pdf(&partial);
    pdf.setResolution(300);
    pdf.setTitle(QString::fromStdString("Order No. " + engine::Value(sheet.orderNo).asString()));
    pdf.setCreator(QStringLiteral("orderentry"));
    // US Letter where the system uses US measures, A4 everywhere else.
    const bool inches = QLocale::system().measurementSystem() == QLocale::ImperialUSSystem;
    pdf.setPageLayout(QPageLayout(QPageSize(inches ? QPageSize::Letter : QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter));
    if (!paintOrderSheet(sheet, heading, regional, pdf))
      throw std::runtime_error(file.string() + " could not be written (the PDF writer refused it).");
  }
  // Buffered data may fail to reach the disk only now, so this check comes before the old file is
  // removed.
  if (!partial.flush() || partial.error() != QFileDevice::NoError)
    throw std::runtime_error(file.string() + " could not be written: " + partial.errorString().toStdString());
  // QTemporaryFile creates its file for the owner alone; the finished PDF is to be readable by
  // others too.
  partial.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                         QFileDevice::ReadOther);
  partial.close();
  // The rename does not replace an existing file, so the old one has to go first. The result is
  // ignored because there may be none.
  QFile::remove(target);
  if (!partial.rename(target))
    throw std::runtime_error(file.string() + " could not be made: " + partial.errorString().toStdString());
  // The object now carries the target's name, and its destructor would delete the finished PDF.
  // Until here auto-removal stays on, so every throw above cleans up the partial file.
  partial.setAutoRemove(false);
}

}  // namespace oe::host
