#pragma once
// Ctrl+P on the Order form: the order the form shows, printed through Qt's print dialog (a printer
// of the system, or a PDF file). Widgets and print support; the drawing is host/order_print.h.

#include <string>

class QWidget;

namespace oe::runtime {
class FormObject;
}

namespace oe::host {

// The window title of the form whose order Ctrl+P prints.
inline constexpr const char* kOrderFormTitle = "Order Form";

// Prints the order `form` (the Order form) shows, in the clerk's session: stores what the clerk typed
// (the form's records, as leaving them does), reads the order as stored, asks with
// the print dialog (parented to `parent`), then draws on the chosen printer. Returns the text for the
// status line: what was printed, that the clerk cancelled, or why nothing was printed (no order on
// the form, or the printer refused).
std::string printFormOrder(QWidget* parent, runtime::FormObject& form);

}  // namespace oe::host
