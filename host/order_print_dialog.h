#pragma once
// A print job a form asked the desk for, through Qt's print dialog (a printer of the system, or a
// PDF file). Widgets and print support; the drawing is host/order_print.h.

#include "runtime/desk.h"

class QWidget;

namespace oe::host {

// Asks with the print dialog (parented to `parent`, titled after the job), then paints the job on
// the chosen printer: Printed, Cancelled (the clerk closed the dialog) or Refused (the printer, or
// a document this host does not print).
runtime::PrintOutcome printWithDialog(QWidget* parent, const runtime::PrintJob& job);

}  // namespace oe::host
