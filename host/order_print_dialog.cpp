#include "host/order_print_dialog.h"

#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>

#include "host/order_print.h"
#include "host/regional.h"

namespace oe::host {

runtime::PrintOutcome printWithDialog(QWidget* parent, const runtime::PrintJob& job) {
  const std::string& name = job.name;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(QString::fromStdString(name));
  const bool inches = QLocale().measurementSystem() == QLocale::ImperialUSSystem;
  printer.setPageLayout(QPageLayout(QPageSize(inches ? QPageSize::Letter : QPageSize::A4), QPageLayout::Portrait,
                                    QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter));
  QPrintDialog dialog(&printer, parent);
  dialog.setWindowTitle(QString::fromStdString("Print " + name));
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  if (dialog.exec() != QDialog::Accepted) return runtime::PrintOutcome::Cancelled;
  if (!paintPrintJob(job, regionalFrom(QLocale()), printer)) return runtime::PrintOutcome::Refused;
  return runtime::PrintOutcome::Printed;
}

}  // namespace oe::host
