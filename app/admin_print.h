#pragma once
// orderentry-admin print-order: an order on paper, as a PDF file, without a window.

#include <iosfwd>
#include <string>
#include <vector>

#include "engine/store.h"

namespace oe::admin {

// print-order N --pdf FILE: renders order N of the store (host/order_print.h) into the PDF file FILE
// with Qt's PDF writer, headless (the offscreen platform unless QT_QPA_PLATFORM names another), in
// the regional formats of the locale. An order number the store does not hold, or one that is not a
// number, writes nothing. Exit 0 written, 1 no such order or not written, 2 wrong usage.
int printOrder(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err);

}  // namespace oe::admin
