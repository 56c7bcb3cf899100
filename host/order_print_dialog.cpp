#include "host/order_print_dialog.h"

#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>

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
  // A file is proposed in the clerk's documents folder (the dialog would propose the working
  // folder or the home folder). With no printer installed the file is the one choice; with one,
  // the printer stays the first choice and the dialog's file field is set.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString file = QDir(documents).filePath(QString::fromStdString(name) + ".pdf");
  QDir().mkpath(documents);
  if (QPrinterInfo::availablePrinterNames().isEmpty()) printer.setOutputFileName(file);
  QPrintDialog dialog(&printer, parent);
  if (auto* field = dialog.findChild<QLineEdit*>("filename"); field && printer.outputFileName().isEmpty())
    field->setText(file);
  dialog.setWindowTitle(QString::fromStdString("Print " + name));
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  if (dialog.exec() != QDialog::Accepted) return runtime::PrintOutcome::Cancelled;
  if (!paintPrintJob(job, regionalFrom(QLocale()), printer)) return runtime::PrintOutcome::Refused;
  return runtime::PrintOutcome::Printed;
}

}  // namespace oe::host
