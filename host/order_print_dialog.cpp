/*
 * Prints the order shown on a form through the print dialog and returns a sentence that tells the
 * outcome, whichever way it ends. Each step must succeed before the next: an order is on the form,
 * its edits are stored, its sheet is read back, the dialog is accepted, the pages are painted.
 */
#include "host/order_print_dialog.h"

#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>

#include "engine/store.h"
#include "host/order_print.h"
#include "host/regional.h"
#include "data/clerk.h"
#include "runtime/form.h"
#include "schema/order_sheet.h"

namespace oe::host {

std::string printFormOrder(QWidget* parent, runtime::FormObject& form) {
  runtime::Object* box = form.find("visbox");
  runtime::Object* number = form.find("visbox.Orders.OrderNo");
  // A missing or non-numeric order number becomes 0, which the next test treats as no order.
  const double orderNo = number ? number->value().toNumber().value_or(0) : 0;
  if (!box || !box->visible() || orderNo <= 0) return "There is no order on the form to print.";
  const std::string name = "Order No. " + engine::Value(orderNo).asString();
  // The paper shows what is stored: what the clerk typed is stored first, as leaving it would.
  if (runtime::FormData* model = form.dataModel()) {
    std::string why;
    if (!model->storeForClose(why)) return name + " was not printed: " + why;
  }
  engine::Session& session = data::Clerk::of(form.runtime()).session();
  const auto sheet = schema::readOrderSheet(session, orderNo);
  if (!sheet) return name + " is not stored; nothing was printed.";

  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(QString::fromStdString(name));
  const bool inches = QLocale().measurementSystem() == QLocale::ImperialUSSystem;
  printer.setPageLayout(QPageLayout(QPageSize(inches ? QPageSize::Letter : QPageSize::A4), QPageLayout::Portrait,
                                    QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter));
  QPrintDialog dialog(&printer, parent);
  dialog.setWindowTitle(QString::fromStdString("Print " + name));
  // paintOrderSheet() paints the whole order, so a choice of pages could not be honoured.
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  // Cancelling here does not undo the storing above.
  if (dialog.exec() != QDialog::Accepted) return name + " was not printed.";
  if (!paintOrderSheet(*sheet, shopHeading(session.store().config().dataDir), regionalFrom(QLocale()), printer))
    return name + " could not be printed: the printer refused it.";
  return name + " was printed.";
}

}  // namespace oe::host
