// orderentry-admin: creates and checks the store.
//
//   orderentry-admin init [--sample | --empty] [--scale customers=N,parts=N] [--force] [--if-missing]
//   orderentry-admin check
//   orderentry-admin finish-orders
//   orderentry-admin lookup-zip ZIP
//   orderentry-admin import-zipcodes FILE.dbf [--field NAME] [--codepage N]
//   orderentry-admin reindex-zipcodes [--field NAME]
//   orderentry-admin inspect FILE.dbf [--tag NAME] [--seek KEY]
//   orderentry-admin report backorders [--csv]
//   orderentry-admin backup FILE
//   orderentry-admin restore FILE --data DIR
//   orderentry-admin move-to-server --data DIR --server CONNINFO
//   orderentry-admin print-order N --pdf FILE
//   orderentry-admin export TABLE [--csv FILE]
//   orderentry-admin import TABLE FILE [--dry-run] [--replace]
//   orderentry-admin receive FILE
// Every command takes --data DIR / --server CONNINFO (or ORDERENTRY_DATA / ORDERENTRY_SERVER).

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "admin_backup.h"
#include "admin_commands.h"
#include "admin_csv.h"
#include "admin_move.h"
#ifdef OE_WITH_PRINT
#include "admin_print.h"
#endif
#include "admin_report.h"
#include "admin_xbase.h"
#include "engine/error.h"
#include "app/settings.h"

namespace {

// Printed to standard output for help or when no command is given, and to standard error after an
// unknown command. Nothing ties this text to the dispatch in main, so a command added there needs
// its entry here too.
const char* const kUsage =
    "usage: orderentry-admin COMMAND [--data DIR] [--server CONNINFO]\n"
    "  init [--sample|--empty] [--scale customers=N,parts=N] [--force] [--if-missing]\n"
    "                       create the tables (with sample data unless --empty); with --if-missing\n"
    "                       only what a store lacks (the tables, or indexes newer than the store)\n"
    "  check                say what the store holds; exit 1 when something is wrong\n"
    "  finish-orders        finish the orders left partly processed that no clerk has open\n"
    "  lookup-zip ZIP       print the city and state of a zip code\n"
    "  import-zipcodes FILE.dbf [--field NAME] [--codepage N]\n"
    "                       take a zip-code table in DBF form into the data folder\n"
    "  reindex-zipcodes [--field NAME]\n"
    "                       build the zip-code index Zipcodes.mdx anew from Zipcodes.dbf\n"
    "  inspect FILE.dbf [--tag NAME] [--seek KEY]\n"
    "                       show a DBF table's structure and its index tags\n"
    "  report backorders [--csv]\n"
    "                       the parts on backorder by vendor, with their wholesale value\n"
    "  backup FILE          the embedded store and the zip-code files into one archive, while clerks work\n"
    "  restore FILE         unpack such an archive into a data folder without a store, then check it\n"
    "  move-to-server       copy the embedded store (--data DIR) into the empty shop database (--server CONNINFO)\n"
    "  print-order N --pdf FILE\n"
    "                       order N on paper, as a PDF file\n"
    "  export TABLE [--csv FILE]\n"
    "                       a table as CSV (a header row of its field names), to standard output or FILE\n"
    "  import TABLE FILE [--dry-run] [--replace]\n"
    "                       a CSV file's rows into a table, checked by the store's rules; all or nothing\n"
    "  receive FILE         a delivery note (CSV: PartNo, Quantity, VendNo, NoteNo) into the stock, once\n";

}  // namespace

// Takes the store settings out of the arguments, matches the first remaining word against the
// command names and hands the rest to that command's function, whose return value becomes the exit
// status. Statuses set here are 0 for help, 1 for an engine error and 2 for a missing or unknown
// command.
int main(int argc, char** argv) {
  // The program's own name in argv[0] is left out, so "orderentry-admin lookup-zip 12345" gives
  // two entries.
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    // The settings must be gone from args before the command is looked up: finishOrders and
    // moveToServer answer any leftover argument with their usage text. Because the call stands
    // inside the try, an engine error thrown here is reported like one from a command.
    oe::engine::StoreConfig config = oe::app::takeStoreSettings(args);
    // The empty test comes first, as args[0] exists only if something is left once the settings
    // are taken. Running with nothing but --data DIR therefore prints the usage and returns 2.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
      std::cout << kUsage;
      return args.empty() ? 2 : 0;
    }
    // A copy, because the erase below shifts the other elements down. After it, args holds the
    // command's own arguments from index 0, which is where report looks for "backorders".
    const std::string cmd = args[0];
    args.erase(args.begin());
    if (cmd == "init") return oe::admin::init(config, args, std::cout, std::cerr);
    if (cmd == "check") return oe::admin::check(config, args, std::cout, std::cerr);
    if (cmd == "finish-orders") return oe::admin::finishOrders(config, args, std::cout, std::cerr);
    if (cmd == "lookup-zip") return oe::admin::lookupZip(config, args, std::cout, std::cerr);
    // This command and the next work on zip-code files in the data folder, so they get that folder
    // alone and no server setting.
    if (cmd == "import-zipcodes") return oe::admin::importZipcodes(args, config.dataDir, std::cout, std::cerr);
    if (cmd == "reindex-zipcodes") return oe::admin::reindexZipcodes(args, config.dataDir, std::cout, std::cerr);
    if (cmd == "backup") return oe::admin::backup(config, args, std::cout, std::cerr);
    if (cmd == "restore") return oe::admin::restore(config, args, std::cout, std::cerr);
    if (cmd == "move-to-server") return oe::admin::moveToServer(config, args, std::cout, std::cerr);
#ifdef OE_WITH_PRINT
    // Known only in builds with OE_WITH_PRINT; in others the name runs on to the unknown-command
    // answer.
    if (cmd == "print-order") return oe::admin::printOrder(config, args, std::cout, std::cerr);
#endif
    if (cmd == "report") return oe::admin::report(config, args, std::cout, std::cerr);
    if (cmd == "export") return oe::admin::exportTable(config, args, std::cout, std::cerr);
    if (cmd == "import") return oe::admin::importTable(config, args, std::cout, std::cerr);
    if (cmd == "receive") return oe::admin::receive(config, args, std::cout, std::cerr);
    if (cmd == "inspect") return oe::admin::inspectXbase(args, std::cout, std::cerr);
    std::cerr << "orderentry-admin: unknown command '" << cmd << "'\n" << kUsage;
    return 2;
  } catch (const oe::engine::Error& e) {
    // An engine::Error that a command lets pass ends here as a message and status 1. moveToServer
    // catches those of the copy itself, to add its own advice.
    std::cerr << "orderentry-admin: " << e.what() << "\n";
    return 1;
  }
}
