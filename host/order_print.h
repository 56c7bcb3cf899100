#pragma once
// A printed order: the order sheet (schema/order_sheet.h) painted on paper pages with Qt's painter,
// in the regional formats. The one place that draws an order; the desk's print dialog and the
// admin tool's PDF both come here. Needs Qt Gui only (a QGuiApplication must exist), no widgets.

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/desk.h"
#include "runtime/display_format.h"
#include "schema/order_sheet.h"

class QPagedPaintDevice;

namespace oe::host {

// Paints the order on `device`, from its first page on, as many pages as the lines need: the heading,
// PROCESSED (with its day) or UNPROCESSED in a box, the order number and its dates, the customer's
// name and address, a row per line in line order (part, description, ordered, shipped, backordered,
// price, total) and the order total; every page numbered "Page n of m". Returns false when the device could
// not be painted on.
bool paintOrderSheet(const schema::OrderSheet& sheet, const std::vector<std::string>& heading,
                     const runtime::RegionalSettings& regional, QPagedPaintDevice& device);

// Paints a print job a form asked for (runtime/desk.h) on `device`: the kinds of document this
// code prints (a schema::PrintedOrder). Returns false for another kind, or when the device could
// not be painted on.
bool paintPrintJob(const runtime::PrintJob& job, const runtime::RegionalSettings& regional, QPagedPaintDevice& device);

// Writes the order as a PDF file with Qt's PDF writer (US Letter where the locale measures in
// inches, else A4). The file is written under a temporary name beside `file` and renamed when
// complete, so a failure leaves no `file`; the failure is thrown as std::runtime_error with its text.
void writeOrderPdf(const schema::OrderSheet& sheet, const std::vector<std::string>& heading,
                   const runtime::RegionalSettings& regional, const std::filesystem::path& file);

}  // namespace oe::host
