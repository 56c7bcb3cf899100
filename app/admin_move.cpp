/*
 * Copies the shop's embedded store into an empty server database and reports how the two compare.
 * moveToServer checks its input, opens both stores and leaves the copying to engine::moveStore,
 * which reports progress through a callback. It then reads the outcome in a fixed order: first the
 * refusals, then the comparison table by table, last whether the copy was kept. Refusals and
 * failures go to err with status 1, the comparison and the success message to out.
 */
#include "admin_move.h"

#include <cstdio>
#include <filesystem>
#include <ostream>

#include "engine/error.h"
#include "engine/store_transfer.h"
#include "progress_bar.h"
#include "schema/tables.h"

namespace oe::admin {

namespace {

// Sixteen digits with leading zeros, so that checksums line up: 255 becomes 00000000000000ff.
std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Lists no more than the given number of items: twelve with a limit of 10 give ten names and "and
// 2 more".
std::string joined(const std::vector<std::string>& items, std::size_t most) {
  std::string s;
  for (std::size_t i = 0; i < items.size() && i < most; ++i) s += (i ? ", " : "") + items[i];
  if (items.size() > most) s += " and " + std::to_string(items.size() - most) + " more";
  return s;
}

// Adds a space even when s fills the column, so that neighbouring columns stay apart.
std::string pad(const std::string& s, std::size_t width) {
  return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' ');
}

constexpr const char* kSetupHint =
    "Prepare the server first, as a superuser: psql -v ON_ERROR_STOP=1 -f db/shop-setup.sql (README, server step 1),\n"
    "then run move-to-server connected as the owner role: --server 'host=SERVER dbname=orderentry user=orderentry_owner'.\n";

}  // namespace

int moveToServer(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err) {
  if (!args.empty() || config.server.empty()) {
    err << "usage: orderentry-admin move-to-server --data DIR --server CONNINFO\n";
    return 2;
  }
  // The same data folder without the server, so that the source is the embedded file while the
  // target below gets the full configuration.
  const engine::StoreConfig embedded{config.dataDir, ""};
  // Tested before a Store is constructed, so a mistyped folder is answered with the path that was
  // looked for.
  if (!std::filesystem::exists(embedded.databaseFile())) {
    err << "There is no embedded store in " << config.dataDir.string() << " to move ("
        << embedded.databaseFile().string() << " is missing).\n";
    return 1;
  }
  engine::Store from(embedded, schema::catalog());
  engine::Store to(config, schema::catalog());
  if (!from.hasTables()) {
    err << "The " << from.describe() << " lacks tables of the shop; nothing was copied. Run orderentry-admin check.\n";
    return 1;
  }
  engine::MoveOutcome r;
  try {
    // The bar lives only inside the try block, so it is destroyed before any message below or in
    // the handler is written. It draws on err, which keeps out free for the report.
    ProgressBar bar(err, "Copying");
    r = engine::moveStore(from, to, [&](const std::string& table, long done, long total) {
      bar.update(static_cast<uint64_t>(done), static_cast<uint64_t>(total), "Copying " + pad(table, 9));
    });
  } catch (const engine::Error& e) {
    err << e.what() << "\nNothing was copied; the embedded store is as it was.\n";
    // Only these two codes get the setup hint, as they can come from a server not prepared or a
    // connection under the wrong role.
    if (e.code() == engine::ErrorCode::StoreUnavailable || e.code() == engine::ErrorCode::ReadOnly) err << kSetupHint;
    return 1;
  }
  // Refusals come back in the outcome, not as exceptions. They are tested ahead of r.moved so that
  // the user reads the actual cause and not the message about a mismatch.
  if (!r.setupProblem.empty()) {
    err << "The " << to.describe() << " is not a shop database as db/shop-setup.sql prepares it: " << r.setupProblem
        << ". Nothing was copied.\n"
        << kSetupHint;
    return 1;
  }
  if (!r.targetTables.empty()) {
    err << "The " << to.describe() << " holds tables already: " << joined(r.targetTables, 20)
        << ". move-to-server copies only into a database without tables; nothing was copied.\n";
    return 1;
  }
  if (!r.lockedRecords.empty()) {
    err << "Clerks hold record locks in the " << from.describe() << ": " << joined(r.lockedRecords, 10)
        << ". Ask them to finish what they are doing (or to close the application), then run move-to-server again.\n"
           "Nothing was copied.\n";
    return 1;
  }
  out << "The tables compared, record for record:\n"
      << "  " << pad("table", 10) << pad("embedded", 10) << pad("server", 10) << pad("checksum embedded", 18)
      << pad("checksum server", 18) << "\n";
  long records = 0;
  for (std::size_t i = 0; i < r.source.size(); ++i) {
    const auto& s = r.source[i];
    // A source table without a counterpart is shown against a default digest, which avoids reading
    // past the end of r.target.
    const auto& t = i < r.target.size() ? r.target[i] : engine::TableDigest{};
    out << "  " << pad(s.table, 10) << pad(std::to_string(s.records), 10) << pad(std::to_string(t.records), 10)
        << pad(hex(s.checksum), 18) << pad(hex(t.checksum), 18) << (s == t ? "same" : "DIFFERENT") << "\n";
    records += s.records;
  }
  // Comes after the table is printed, so the user can see which rows are marked DIFFERENT.
  if (!r.moved) {
    err << "The copy on the server does not match the embedded store; it was rolled back and nothing was kept.\n";
    return 1;
  }
  out << "Moved " << records << " records in " << r.source.size() << " tables from the " << from.describe()
      << " to the " << to.describe() << ".\n"
      << "The embedded store was left as it was. Point the clerks at the server now (README, server step 4), each with\n"
         "a copy of the zip-code files Zipcodes.dbf and Zipcodes.mdx from "
      << config.dataDir.string() << ".\n";
  return 0;
}

}  // namespace oe::admin
