/*
 * Writes one order of the store to a PDF file from the command line. printOrder validates the
 * arguments and the number, reads the order into a sheet, makes sure a Qt application object
 * exists and then has the host code render the sheet.
 */
#include "admin_print.h"

#include <QGuiApplication>
#include <QLocale>

#include <memory>
#include <ostream>
#include <stdexcept>

#include "engine/tcursor.h"
#include "host/order_print.h"
#include "host/regional.h"
#include "schema/order_sheet.h"
#include "schema/tables.h"

namespace oe::admin {

int printOrder(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err) {
  std::string number, pdf;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An argument that fits neither branch, such as a second number or a --pdf without a file,
    // clears both values and ends the loop, so the test below answers with the usage text.
    if (args[i] == "--pdf" && i + 1 < args.size())
      pdf = args[++i];
    else if (number.empty() && !args[i].empty() && args[i][0] != '-')
      number = args[i];
    else
      number.clear(), pdf.clear(), i = args.size();
  }
  if (number.empty() || pdf.empty()) {
    err << "usage: orderentry-admin print-order N --pdf FILE\n";
    return 2;
  }
  const auto orderNo = engine::Value(number).toNumber();
  // Accepts positive whole numbers only: 12.5 is cut to 12 by the cast, differs from itself and is
  // refused.
  if (!orderNo || *orderNo <= 0 || *orderNo != static_cast<double>(static_cast<long long>(*orderNo))) {
    err << "'" << number << "' is not an order number; nothing was written.\n";
    return 1;
  }
  engine::Store store(config, schema::catalog());
  if (!store.hasTables()) {
    err << "There is no store at " << store.describe() << ". Create one with: orderentry-admin init\n";
    return 1;
  }
  engine::Session session(store);
  const auto sheet = schema::readOrderSheet(session, *orderNo);
  if (!sheet) {
    err << "There is no order " << number << " in the " << store.describe() << "; nothing was written.\n";
    return 1;
  }
  // A window system is not needed for paper: the offscreen platform draws the fonts.
  std::unique_ptr<QGuiApplication> app;
  if (!QGuiApplication::instance()) {
    // Qt reads this variable while the application object is constructed, so it has to be set
    // before that. A platform the user chose is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv, so they must outlive it; static storage
    // sees to that.
    static int argc = 1;
    static char name[] = "orderentry-admin";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
  try {
    host::writeOrderPdf(*sheet, schema::shopHeading(config.dataDir), host::regionalFrom(QLocale::system()), pdf);
  } catch (const std::runtime_error& e) {
    err << e.what() << " Nothing was written.\n";
    return 1;
  }
  out << "Order " << number << " (" << sheet->lines.size() << (sheet->lines.size() == 1 ? " line, " : " lines, ")
      << (sheet->processed.isBlank() ? "unprocessed" : "processed") << ") written to " << pdf << ".\n";
  return 0;
}

}  // namespace oe::admin
