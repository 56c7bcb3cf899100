// The administrator's commands around a working shop, with headless clerks (orderentry-clerk
// processes) entering and processing orders on the same store: the backorder report, backup and
// restore, the move of the embedded store to a server.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "command_outcome.h"
#include "admin_backup.h"
#include "admin_commands.h"
#include "admin_move.h"
#include "admin_report.h"
#include "engine/store.h"
#include "engine/store_transfer.h"
#include "engine/tcursor.h"
#include "schema/sample.h"
#include "schema/tables.h"
#include "shop.h"
#include "store_fixture.h"

namespace oe {
namespace {

using engine::Session;
using engine::TCursor;
using engine::Value;
using engine::testing::Kind;

using oe::testing::capture;
using oe::testing::Outcome;

// Starts a headless clerk on the store; waitClerk says whether it processed all its orders.
pid_t startClerk(const engine::StoreConfig& config, int orders, int seed) {
  // The child turns into the clerk process while the parent returns at once with its pid, so
  // several clerks can work on the store side by side. Each pid has to be waited for by the
  // caller, through waitClerk or waitpid.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // argv below keeps bare pointers into these strings, so they need names that live until execv;
    // a temporary from std::to_string would be gone before the call.
    const std::string data = config.dataDir.string(), n = std::to_string(orders), s = std::to_string(seed);
    std::vector<const char*> argv = {OE_CLERK, "--data", data.c_str(), "--orders", n.c_str(), "--seed", s.c_str()};
    // A clerk on the embedded store gets just the data folder; one on a server gets the connection
    // string as well.
    if (!config.server.empty()) {
      argv.push_back("--server");
      argv.push_back(config.server.c_str());
    }
    // execv finds the end of the arguments by this null. It returns only when the program could
    // not be started; _exit then ends the child at once, without running the test program's exit
    // handlers or going on with the tests in a second process, and waitClerk sees 127 as a
    // failure.
    argv.push_back(nullptr);
    ::execv(OE_CLERK, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  return pid;
}

// Blocks until the clerk has ended and reaps it. A clerk ended by a signal counts as failed, just
// as one with a nonzero exit code does.
bool waitClerk(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// RFC 4180 records: fields split on commas outside quotes, "" inside quotes is one quote, records
// end with CRLF. A bare LF outside quotes is a fault of the writer.
std::vector<std::vector<std::string>> parseCsv(const std::string& text, std::string& fault) {
  // One record with one empty field exists from the start, so records.back().back() can be
  // appended to at any time. Empty text therefore gives one record of one empty field, not an
  // empty list.
  std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // The doubled quote is tested before the closing one, and its second half is skipped: "a
      // ""b""" becomes a "b". In the other order the first quote of a pair would end the quoted
      // part.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
        records.back().back() += '"', ++i;
      else if (c == '"')
        quoted = false;
      else
        records.back().back() += c;
    } else if (c == '"') {
      // The quote itself is not kept. Inside the quoted part commas and line ends are plain text,
      // so a,"b,c" has two fields.
      quoted = true;
    } else if (c == ',') {
      // The new field starts empty, so a,,b gives three fields and a comma at the end of a record
      // gives an empty last one.
      records.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      // A CRLF at the very end of the text opens no further record. Otherwise the last record
      // would be an empty one, and the test could not take rows.back() as the grand total.
      if (i + 1 < text.size()) records.emplace_back(1);
    } else if (c == '\n' || c == '\r') {
      // Parsing goes on after a bad line end, which is left out of the field; with several of them
      // the last one is reported.
      fault = "a line end that is not CRLF at byte " + std::to_string(i);
    } else {
      records.back().back() += c;
    }
  }
  return records;
}

// Runs each of its tests once for every kind of store, on a fresh store filled with the default
// sample. The tests pass config() to the admin commands, which reach the same store that ts_ has
// open.
class ShopAdmin : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    // ok() has to be asked before the store is filled: when this kind of store cannot be had here,
    // the skip leaves SetUp early and the test body is not run.
    ts_ = std::make_unique<engine::testing::TestStore>(GetParam(), schema::catalog());
    if (!ts_->ok()) GTEST_SKIP() << ts_->whyNot();
    schema::fillSample(ts_->store(), {});
  }
  const engine::StoreConfig& config() const { return ts_->config(); }
  std::unique_ptr<engine::testing::TestStore> ts_;
};

TEST_P(ShopAdmin, BackorderReportAddsUpToTheBackordersClerksPlaced) {
  {
    // Little stock on the parts the clerks order, so that processing places backorders.
    Session s(ts_->store());
    TCursor p(s, "Parts");
    p.edit();
    int n = 0;
    p.scan([&](TCursor& r) {
      // Stock runs 0, 1, 2, 3, 0, 1 and so on over the first 200 parts. The visitor returns true
      // to go on, so the scan ends after the 200th.
      r.setField("OnHand", Value(n % 4));
      return ++n < 200;
    });
    p.endEdit();
  }
  // The clerk has to be done before anything is counted: the expected sums and the report are read
  // at different moments and must see the same backorders. The fixed seed goes with the order
  // count of six.
  ASSERT_TRUE(waitClerk(startClerk(config(), 6, 3)));
  // Kept outside the block because the check of the plain text report needs the vendor's number
  // again at the end.
  std::string quotedVendor;
  {
    // A backordered part's description and its vendor's name need quoting in CSV.
    Session s(ts_->store());
    TCursor p(s, "Parts"), v(s, "Vendors");
    // The first function picks the records and the second, returning false, stops at the first one
    // picked, which leaves the cursor on that part for the edit below. Without any match the
    // assertion on BackOrd stops the test here.
    p.scan([](const TCursor& r) { return r.field("BackOrd").asNumber() > 0; }, [](TCursor&) { return false; });
    ASSERT_GT(p.field("BackOrd").asNumber(), 0) << "the clerks placed no backorder";
    p.edit();
    // A comma and quotes in one value: the writer has to enclose the field and to double the
    // quotes within it.
    p.setField("PartDesc", Value("Bolt, \"hex\" 10mm"));
    p.endEdit();
    quotedVendor = p.field("VendNo").asString();
    ASSERT_TRUE(v.qlocate(Value(quotedVendor)));
    v.edit();
    v.setField("Company", Value("Smith, Jones & \"Sons\""));
    v.endEdit();
  }
  {
    // A Wholesale of more places than a cent, as an old store may hold it (3 x 0.333 is worth
    // 1.00), and a description of characters that take more than a byte each.
    engine::Store old(config(), testing::unguardedCatalog());
    Session s(old);
    TCursor p(s, "Parts");
    // The part is given a backorder of its own, whatever the clerks did, so the report is bound to
    // have a row for 10010; sawThirds checks later that it was there.
    ASSERT_TRUE(p.qlocate(Value(std::string("10010"))));
    p.edit();
    p.setField("BackOrd", Value(3));
    p.setField("Wholesale", Value(0.333));
    p.setField("PartDesc", Value("Écrou ø10 – acier trempé"));
    p.endEdit();
  }

  // What the report must say, from the tables.
  struct Sum {
    // Holds one vendor's figures. It is filled three times over: from the tables, from the
    // report's part rows and from its vendor total rows, and the three are then compared.
    double units = 0, value = 0;
    int parts = 0;
  };
  std::map<std::string, Sum> expected;
  std::map<std::string, std::string> vendorName;
  {
    Session s(ts_->store());
    TCursor p(s, "Parts"), v(s, "Vendors");
    p.scan([&](TCursor& r) {
      const double b = r.field("BackOrd").asNumber();
      // Returning true goes on with the next part. A vendor with no backordered part never gets an
      // entry, so the report must not list it either.
      if (b <= 0) return true;
      Sum& sum = expected[r.field("VendNo").asString()];
      sum.units += b;
      // Rounded for each part before it is added, since the report shows each row to the cent and
      // its totals must agree with the rows shown. For part 10010, 3 x 0.333 = 0.999, times 100 is
      // 99.9, rounded 100, which gives 1.00.
      sum.value += std::round(b * r.field("Wholesale").asNumber() * 100) / 100;
      ++sum.parts;
      return true;
    });
    v.scan([&](TCursor& r) {
      vendorName[r.field("VendNo").asString()] = r.field("Company").asString();
      return true;
    });
  }

  Outcome r = capture([&](std::ostream& o, std::ostream& e) {
    return admin::report(config(), {"backorders", "--csv"}, o, e);
  });
  ASSERT_EQ(r.code, 0) << r.err;
  std::string fault;
  const auto rows = parseCsv(r.out, fault);
  EXPECT_EQ(fault, "") << r.out;
  // The heading and the grand total at least; the loop below leaves out both of these rows.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Row", "VendNo", "Vendor", "Phone", "PartNo", "PartDesc", "BackOrd",
                                               "OnHand", "MinOrd", "Wholesale", "Value"}));
  // The last record is the grand total.
  ASSERT_EQ(rows.back().size(), 11u);
  EXPECT_EQ(rows.back()[0], "grand total");
  const auto grandRow = rows.back();
  std::map<std::string, Sum> fromParts, fromTotals;
  bool sawQuotedDesc = false, sawThirds = false;
  // Starts after the heading and stops before the last record, so just part rows and vendor totals
  // come through here.
  for (std::size_t i = 1; i + 1 < rows.size(); ++i) {
    const auto& row = rows[i];
    ASSERT_EQ(row.size(), 11u) << "record " << i;
    // Field 1 is the vendor's number and field 2 the name. The name of one vendor was changed
    // above to hold a comma and quotes, so this also shows that quoting survives the round trip.
    EXPECT_EQ(row[2], vendorName[row[1]]) << "record " << i;
    if (row[0] == "part") {
      Sum& s = fromParts[row[1]];
      s.units += std::stod(row[6]);
      s.value += std::stod(row[10]);
      ++s.parts;
      // Gathered with |= because one matching row among many is enough; a later row must not reset
      // it.
      sawQuotedDesc |= row[5] == "Bolt, \"hex\" 10mm";
      if (row[4] == "10010") {
        sawThirds = true;
        EXPECT_EQ(row[9], "0.333") << "Wholesale as stored";
        EXPECT_EQ(row[10], "1.00") << "BackOrd x Wholesale to the cent";
      }
    } else {
      // A row that is not a part has to be a vendor total; any other kind of row ends the test
      // here.
      ASSERT_EQ(row[0], "vendor total");
      // The parts count stays 0, as a total row does not state it and it is not compared for
      // fromTotals.
      fromTotals[row[1]] = {std::stod(row[6]), std::stod(row[10]), 0};
    }
  }
  // Equal sizes together with the comparison by vendor below prove that the vendors are the same
  // ones. A vendor missing from the report would be created by operator[] with zeros and fail,
  // since its expected units are above 0.
  ASSERT_EQ(fromParts.size(), expected.size());
  ASSERT_EQ(fromTotals.size(), expected.size());
  double grand = 0, grandUnits = 0;
  // Units are compared exactly. Money is compared within half a cent, because sums of doubles such
  // as 0.1 are not exact.
  for (const auto& [vendor, sum] : expected) {
    grandUnits += sum.units;
    EXPECT_EQ(fromParts[vendor].parts, sum.parts) << vendor;
    EXPECT_EQ(fromParts[vendor].units, sum.units) << vendor;
    EXPECT_NEAR(fromParts[vendor].value, sum.value, 0.005) << vendor;
    EXPECT_EQ(fromTotals[vendor].units, sum.units) << vendor;
    EXPECT_NEAR(fromTotals[vendor].value, sum.value, 0.005) << vendor;
    grand += sum.value;
  }
  EXPECT_TRUE(sawQuotedDesc) << r.out;
  EXPECT_TRUE(sawThirds) << r.out;
  EXPECT_EQ(std::stod(grandRow[6]), grandUnits);
  EXPECT_NEAR(std::stod(grandRow[10]), grand, 0.005);
  // find_first_not_of gives npos when a field holds nothing but the allowed characters, and 0 for
  // the headings, which begin with a letter. An empty field passes too, so a total row may leave a
  // column blank. A thousands comma or a currency sign would fail.
  for (const auto& row : rows)  // numbers as any spreadsheet reads them: digits and a dot
    for (int f : {6, 7, 8, 9, 10})
      EXPECT_EQ(row[f].find_first_not_of("0123456789.-"), row == rows[0] ? 0u : std::string::npos) << row[f];

  // The same data once more as plain text, to be held against the sums already taken from the
  // tables.
  r = capture([&](std::ostream& o, std::ostream& e) { return admin::report(config(), {"backorders"}, o, e); });
  ASSERT_EQ(r.code, 0) << r.err;
  char total[64];
  std::snprintf(total, sizeof total, "wholesale value %.2f\n", grand);
  EXPECT_NE(r.out.find(total), std::string::npos) << r.out;
  // The name stands here with its quotes as they are; doubling them belongs to CSV alone.
  EXPECT_NE(r.out.find("Vendor " + quotedVendor + "  Smith, Jones & \"Sons\""), std::string::npos) << r.out;
  // The columns line up in characters: the row of the part described in multi-byte characters is
  // as wide as the heading above it.
  auto lineWith = [&](const std::string& text) {
    // Cuts out the whole line around the first place the text is found. On the very first line
    // rfind gives npos, and the unsigned arithmetic still works: npos + 1 wraps to 0 for the
    // start, and the length comes out as the position of the line's end.
    const auto at = r.out.find(text);
    return at == std::string::npos
               ? std::string()
               : r.out.substr(r.out.rfind('\n', at) + 1, r.out.find('\n', at) - r.out.rfind('\n', at) - 1);
  };
  auto characters = [](const std::string& t) {
    // In UTF-8 the second and later bytes of a character have the form 10xxxxxx, so counting the
    // other bytes counts characters. "Écrou ø10 – acier trempé" is 29 bytes but 24 characters;
    // padding by bytes would leave its row 5 columns short.
    return std::count_if(t.begin(), t.end(), [](char c) { return (c & 0xC0) != 0x80; });
  };
  const std::string part = lineWith("Écrou ø10"), heading = lineWith("  PartNo    Description");
  ASSERT_FALSE(part.empty()) << r.out;
  EXPECT_EQ(characters(part), characters(heading)) << part << "\n" << heading;
  // The blank in front belongs to the check: a value such as 11.00 would end in 1.00 as well. The
  // line holds at least the text it was found by, so it is longer than five bytes.
  EXPECT_EQ(part.substr(part.size() - 5), " 1.00") << part;
}

// The output and exit code of a shell command.
Outcome shell(const std::string& command) {
  // Error text is joined to the command's output, so err stays empty and callers look for messages
  // in out.
  Outcome r{0, "", ""};
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  char buf[4096];
  // Reads to the end of the output before pclose, so a command that writes more than the pipe
  // holds is neither blocked nor cut off.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int status = ::pclose(p);
  // The status tells an exit from an end by a signal; the latter becomes -1, which no exit code
  // can equal.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Sorted, because a directory is listed in no particular order and the tests compare whole lists.
// A folder that does not exist gives the same empty list as an empty one, so tests that care about
// the difference also ask exists().
std::vector<std::string> folderContents(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  if (std::filesystem::exists(dir))
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An order left partly processed whose header a clerk holds (the clerk has it open) is that clerk's
// to finish: finish-orders leaves it as it is, stock and all, and finishes it once the lock is gone.
TEST_P(ShopAdmin, FinishOrdersLeavesAnOrderWhoseHeaderAClerkHolds) {
  Session s(ts_->store());
  TCursor orders(s, "Orders"), lines(s, "PartsOrd"), parts(s, "Parts"), customers(s, "Customer");
  ASSERT_TRUE(orders.end());
  // One past the number of the last order, so the new header does not collide with a sample order.
  const double orderNo = orders.field("OrderNo").asNumber() + 1;
  ASSERT_TRUE(customers.home());
  std::vector<std::string> partNos;
  // Takes the first two parts with at least 10 on hand. The lines below ship 2 and 3 units, so the
  // stock is enough and finishing the order cannot fail for want of it.
  parts.scan([&](TCursor& p) {
    if (p.field("OnHand").asNumber() >= 10) partNos.push_back(p.field("PartNo").asString());
    return partNos.size() < 2;
  });
  ASSERT_EQ(partNos.size(), 2u);
  // Looks the part up again at each call, so it reads what the store holds now, also after
  // finishOrders has worked on it. It moves the parts cursor, so it must not be called while a
  // part is being edited.
  auto onHand = [&](const std::string& partNo) {
    EXPECT_TRUE(parts.qlocate(Value(partNo)));
    return parts.field("OnHand").asNumber();
  };
  // The first line applied (its units off the stock), the second not yet.
  const double stock0 = onHand(partNos[0]), stock1 = onHand(partNos[1]);
  parts.edit();
  ASSERT_TRUE(parts.qlocate(Value(partNos[0])));
  parts.setField("OnHand", Value(stock0 - 3));
  parts.endEdit();
  orders.edit();
  // Processed is not set, and that blank field is what makes the order an unfinished one. The
  // header is posted before its lines.
  orders.insertRecord();
  orders.setField("OrderNo", Value(orderNo));
  orders.setField("CustID", customers.field("CustID"));
  orders.setField("OrdDate", Value(engine::Date::today()));
  ASSERT_TRUE(orders.postRecord());
  orders.endEdit();
  lines.edit();
  for (int item : {1, 2}) {
    lines.insertRecord();
    lines.setField("OrderNo", Value(orderNo));
    lines.setField("LineItem", Value(item));
    lines.setField("PartNo", Value(partNos[item - 1]));
    lines.setField("Ordered", Value(item + 1));
    lines.setField("Shipped", Value(item + 1));
    lines.setField("Price", Value(2.5));
    lines.setField("Total", Value(2.5 * (item + 1)));
    lines.setField("Applied", Value(item == 1 ? 1 : 0));
    ASSERT_TRUE(lines.postRecord());
  }
  lines.endEdit();
  auto applied = [&](int item) {
    // A line is found by order number and line number together, since LineItem starts at 1 again
    // in each order.
    EXPECT_TRUE(lines.qlocate({Value(orderNo), Value(item)}));
    return lines.field("Applied").asNumber();
  };

  // The lock is taken in a session of its own, apart from the one the test reads with, as a clerk
  // at another screen would hold it.
  Session clerk(ts_->store());
  TCursor held(clerk, "Orders");
  ASSERT_TRUE(held.qlocate(Value(orderNo)));
  ASSERT_TRUE(held.lockRecord());
  Outcome r = capture([&](std::ostream& o, std::ostream& e) { return admin::finishOrders(config(), {}, o, e); });
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("a clerk has it open; left for their OK"), std::string::npos) << r.out;
  EXPECT_EQ(applied(2), 0) << "a line of an order a clerk holds was applied";
  EXPECT_EQ(onHand(partNos[1]), stock1);
  ASSERT_TRUE(orders.qlocate(Value(orderNo)));
  EXPECT_TRUE(orders.field("Processed").isBlank());

  // The same command is run again with the lock gone and nothing else changed, so the lock alone
  // makes the difference between the two results.
  held.unlockRecord();
  r = capture([&](std::ostream& o, std::ostream& e) { return admin::finishOrders(config(), {}, o, e); });
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(applied(2), 1);
  EXPECT_EQ(onHand(partNos[0]), stock0 - 3) << "the applied line is not applied again";
  EXPECT_EQ(onHand(partNos[1]), stock1 - 3);
  ASSERT_TRUE(orders.qlocate(Value(orderNo)));
  EXPECT_FALSE(orders.field("Processed").isBlank());
}

// The comparison move-to-server commits on: one field changed, every count the same, is a store that
// differs (the table's checksum).
TEST_P(ShopAdmin, ADigestTellsAChangedFieldFromTheSameCount) {
  const auto before = engine::digestTables(ts_->store());
  {
    Session s(ts_->store());
    TCursor v(s, "Vendors");
    ASSERT_TRUE(v.home());
    v.edit();
    // A digit is added to the number that is there, rather than a fixed number written, so the new
    // text differs from the old whatever the sample holds.
    v.setField("Phone", Value(v.field("Phone").asString() + "9"));
    v.endEdit();
  }
  const auto after = engine::digestTables(ts_->store());
  // The two lists are compared entry by entry at the same index; equal lengths keep after[i]
  // within range.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].records, before[i].records) << before[i].table;
    // The digest gives table names in capitals, although the cursor above opened the table as
    // Vendors.
    if (before[i].table == "VENDORS") {
      EXPECT_NE(after[i].checksum, before[i].checksum);
      EXPECT_NE(after[i], before[i]) << "the same count is not the same table";
    } else {
      EXPECT_EQ(after[i], before[i]) << before[i].table;
    }
  }
  EXPECT_NE(after, before);
}

// For a server store the tool prints a command and copies nothing. The test checks that the
// printed text is just that command, then runs it as an administrator would and looks at the dump
// it makes.
TEST_P(ShopAdmin, BackupOfAServerStoreIsThePgDumpCommandThatWorks) {
  if (GetParam() != Kind::Postgres) GTEST_SKIP() << "the embedded store backs up itself";
  if (shell("pg_dump --version").code != 0) GTEST_SKIP() << "no pg_dump here";
  const std::string dump = (config().dataDir / "shop.dump").string();
  Outcome r = capture([&](std::ostream& o, std::ostream& e) { return admin::backup(config(), {dump}, o, e); });
  // The exit code is not 0 although the command was printed, so a script cannot take the printed
  // line for a finished backup.
  EXPECT_EQ(r.code, 1) << "nothing was backed up by the tool itself";
  EXPECT_FALSE(std::filesystem::exists(dump));
  ASSERT_EQ(r.out, admin::pgDumpCommand(config(), dump) + "\n");
  const Outcome ran = shell(r.out);
  EXPECT_EQ(ran.code, 0) << r.out << ran.out;
  // An existing but nearly empty file would not do; a dump with the shop's tables is well above
  // this size.
  EXPECT_GT(std::filesystem::file_size(dump), 1000u);
}

// Backup and restore of the embedded store.
class Backup : public ::testing::Test {
 protected:
  void SetUp() override {
    ts_ = std::make_unique<oe::testing::Shop>(Kind::Sqlite);
    // Beside the data folder and not in it, so that archives and restored stores do not mix with
    // the store's own files. The process id keeps test programs that run at the same time out of
    // each other's folders.
    work_ = config().dataDir.parent_path() / ("backups-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work_);
  }
  void TearDown() override { std::filesystem::remove_all(work_); }
  const engine::StoreConfig& config() const { return ts_->config(); }
  Outcome backup(const std::filesystem::path& file) {
    return capture([&](std::ostream& o, std::ostream& e) { return admin::backup(config(), {file.string()}, o, e); });
  }
  // The folder to restore into is passed as the data folder of a config, the way --data gives it;
  // the archive is the sole argument.
  Outcome restore(const std::filesystem::path& file, const std::filesystem::path& into) {
    engine::StoreConfig c{into, ""};
    return capture([&](std::ostream& o, std::ostream& e) { return admin::restore(c, {file.string()}, o, e); });
  }
  std::unique_ptr<oe::testing::Shop> ts_;
  std::filesystem::path work_;
};

TEST_F(Backup, TakenWhileClerksWorkRestoresToAStoreThatChecks) {
  std::vector<pid_t> clerks;
  // Three clerks with 60 orders each, seeded 10, 11 and 12 so that they do not all enter the same
  // orders.
  for (int k = 0; k < 3; ++k) clerks.push_back(startClerk(config(), 60, 10 + k));
  // Backups one after another while the clerks work; the last one taken while a clerk was still
  // entering orders is the one restored.
  int n = 0, underLoad = 0;
  std::filesystem::path taken;
  for (bool running = true; running; ++n) {
    const auto file = work_ / ("shop-" + std::to_string(n) + ".tar.gz");
    const Outcome r = backup(file);
    ASSERT_EQ(r.code, 0) << r.err;
    running = false;
    // With WNOHANG waitpid gives 0 while the clerk still runs, its pid in the round that finds it
    // ended, and -1 in later rounds, when it has been reaped already. Just the 0 counts as
    // running. The |= asks about all three in each round.
    for (pid_t pid : clerks) running |= ::waitpid(pid, nullptr, WNOHANG) == 0;
    // Asked after the backup has returned, so a clerk that still runs now was at work during the
    // whole of it. The backup of the last round, when all had ended, is not taken.
    if (running) taken = file, ++underLoad;
  }
  ASSERT_GT(underLoad, 0) << "the clerks finished before a backup was done";
  const auto into = work_ / "restored";
  Outcome r = restore(taken, into);
  // A backup taken in the middle of a clerk's OK holds that order partly processed, and one taken
  // between a new order's header and its first line holds an order without lines: check finds
  // them and finish-orders mends them; nothing else may be found.
  const auto midWork = [](const std::string& line) {
    return line.find("is partly processed") != std::string::npos || line.find("has no lines") != std::string::npos;
  };
  // Entered when the restore's own check reported unfinished orders. Any other failure skips the
  // mending and fails at the expectation on r.code below.
  if (r.code != 0 &&
      (r.err.find("is partly processed") != std::string::npos || r.err.find("has no lines") != std::string::npos)) {
    std::istringstream problems(r.err);
    // One excusable problem must not hide another: each line that begins with "problem: " has to
    // be of the two kinds allowed. Other lines of the output are passed over.
    for (std::string line; std::getline(problems, line);)
      if (line.rfind("problem: ", 0) == 0) {
        EXPECT_TRUE(midWork(line)) << line;
      }
    const engine::StoreConfig restored{into, ""};
    EXPECT_EQ(capture([&](std::ostream& o, std::ostream& e) { return admin::finishOrders(restored, {}, o, e); }).code,
              0);
    // r is replaced by the result of a new check, so the expectations below hold for both ways
    // here: a restore clean at once and one mended by finish-orders.
    r = capture([&](std::ostream& o, std::ostream& e) { return admin::check(restored, {}, o, e); });
  }
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("No problems found."), std::string::npos) << r.out;
  // The list is in byte order, where the capital Z comes before the small o. The archive's
  // MANIFEST serves the restore and must not stay in the folder.
  EXPECT_EQ(folderContents(into),
            (std::vector<std::string>{"Zipcodes.dbf", "Zipcodes.mdx", "orderentry.sqlite", "orderentry.sqlite.locks"}))
      << "the store, the zip-code files and nothing left over";
  for (pid_t pid : clerks) ::waitpid(pid, nullptr, 0);

  // The same archive that restored well a moment ago is now refused because of what is in the
  // folder, so a restore cannot overwrite a store in use.
  r = restore(taken, into);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("holds a store already"), std::string::npos) << r.err;
  EXPECT_EQ(backup(taken).code, 1) << "an existing archive is not replaced";
}

TEST_F(Backup, ADamagedArchiveRestoresNothing) {
  const auto good = work_ / "good.tar.gz";
  ASSERT_EQ(backup(good).code, 0);
  std::string bytes;
  {
    // Opened as binary and closed at the end of the block; the damaged copies below are made from
    // these bytes, and good.tar.gz itself stays whole for the tar commands further on.
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto flipped = [&](std::size_t at) {
    std::string b = bytes;
    // Exclusive or with 0x10 turns one bit over, so the byte is sure to change, 0x41 to 0x51 for
    // instance, while the length stays the same.
    b[at] = static_cast<char>(b[at] ^ 0x10);
    return b;
  };
  // A gzip file ends in 8 bytes: four of CRC, then four of the unpacked length. The byte at size -
  // 6 lies in the CRC and the one at size - 2 in the length, so those two cases damage nothing but
  // the trailer and the packed data still unpacks as it should.
  const struct {
    const char* name;
    std::string content;
    const char* says;
  } cases[] = {
      {"flipped-early", flipped(700), "damaged"},              // inside the store's data
      {"flipped-late", flipped(bytes.size() / 2), "damaged"},  // inside the zip-code files
      {"flipped-crc", flipped(bytes.size() - 6), "damaged"},   // gzip's checksum of the whole
      {"flipped-size", flipped(bytes.size() - 2), "damaged"},  // gzip's length of the whole
      {"truncated", bytes.substr(0, bytes.size() / 3), "damaged"},
      {"not-an-archive", "orderentry-admin backup 1\n", "damaged"},
      {"empty", "", "damaged"},
  };
  for (const auto& c : cases) {
    const auto file = work_ / (std::string(c.name) + ".tar.gz");
    // The stream is a temporary and is closed at the end of this statement, so the whole file is
    // written before restore opens it.
    std::ofstream(file, std::ios::binary) << c.content;
    // Each damaged file is restored into a folder that does not exist yet and into an empty one
    // that does, because a failed restore has to undo different things in the two cases.
    for (const auto& into : {work_ / (std::string(c.name) + "-new"), work_ / (std::string(c.name) + "-empty")}) {
      if (into.filename().string().ends_with("-empty")) std::filesystem::create_directories(into);
      const bool existed = std::filesystem::exists(into);
      const Outcome r = restore(file, into);
      EXPECT_EQ(r.code, 1) << c.name;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
      EXPECT_NE(r.err.find("Nothing was restored."), std::string::npos) << c.name << ": " << r.err;
      // The folder must be as it was found: not left behind when restore made it, and not removed
      // when it was there before.
      EXPECT_EQ(std::filesystem::exists(into), existed) << c.name;
      EXPECT_EQ(folderContents(into), std::vector<std::string>{}) << c.name << ": nothing left in the folder";
    }
  }
  // Cut short by each of the last 64 bytes (a copy cut off): gzip's trailer, the tar's end blocks.
  for (std::size_t cut = 1; cut <= 64; ++cut) {
    const auto file = work_ / ("cut-" + std::to_string(cut) + ".tar.gz");
    // Each length from 1 to 64 bytes short is tried, since the place of the cut decides which part
    // of the reader notices it. A cut of up to 8 bytes takes away nothing but gzip's trailer.
    std::ofstream(file, std::ios::binary) << bytes.substr(0, bytes.size() - cut);
    const auto into = work_ / ("cut-" + std::to_string(cut) + "-new");
    const Outcome r = restore(file, into);
    EXPECT_EQ(r.code, 1) << "cut by " << cut;
    EXPECT_NE(r.err.find("damaged or is not a backup"), std::string::npos) << "cut by " << cut << ": " << r.err;
    EXPECT_NE(r.err.find("Nothing was restored."), std::string::npos) << "cut by " << cut << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(into))
        << "cut by " << cut << ": " << ::testing::PrintToString(folderContents(into));
  }
  // A sound gzip-compressed tar of other files, and one that holds a store under the right name
  // but no manifest.
  ASSERT_EQ(
      shell("cd " + work_.string() +
            " && mkdir f && echo notes > f/notes.txt && tar czf foreign.tar.gz -C f "
            "notes.txt && mkdir g && tar xzf good.tar.gz -C g && tar czf nomanifest.tar.gz -C g orderentry.sqlite "
            "Zipcodes.dbf Zipcodes.mdx")
          .code,
      0);
  for (const auto& [name, says] :
       {std::pair<std::string, std::string>{"foreign", "(it holds \"notes.txt\", which a backup does not)"},
        {"nomanifest", "(its MANIFEST is missing or unreadable)"}}) {
    const auto into = work_ / (name + "-into");
    std::filesystem::create_directories(into);
    const Outcome r = restore(work_ / (name + ".tar.gz"), into);
    EXPECT_EQ(r.code, 1) << name;
    // The reason in brackets is checked too, so that each archive is refused for its own fault:
    // the wrong file in one, the absent MANIFEST in the other.
    EXPECT_NE(r.err.find("is damaged or is not a backup made by orderentry-admin " + says), std::string::npos)
        << name << ": " << r.err;
    EXPECT_EQ(folderContents(into), std::vector<std::string>{}) << name << ": nothing left in the folder";
  }

  // A file changed inside an archive that is sound as tar and gzip: the manifest's checksum finds it.
  const auto tampered = work_ / "tampered.tar.gz";
  // dd writes one byte at offset 5000, and conv=notrunc keeps the rest of the file, so its length
  // does not change. Packing it anew gives tar and gzip sums that fit the changed content, which
  // leaves the MANIFEST as the one thing that disagrees. The byte there must not be a Z already.
  ASSERT_EQ(
      shell(
          "cd " + work_.string() +
          " && mkdir m && tar xzf good.tar.gz -C m && printf Z | dd of=m/Zipcodes.dbf bs=1 "
          "seek=5000 conv=notrunc && tar czf tampered.tar.gz -C m orderentry.sqlite Zipcodes.dbf Zipcodes.mdx MANIFEST")
          .code,
      0);
  Outcome t = restore(tampered, work_ / "tampered-into");
  EXPECT_EQ(t.code, 1);
  EXPECT_NE(t.err.find("(Zipcodes.dbf does not match the checksum the backup recorded)"), std::string::npos) << t.err;
  EXPECT_FALSE(std::filesystem::exists(work_ / "tampered-into"));

  // A tar file with a path outside the folder: refused before anything is written.
  const auto evil = work_ / "evil.tar.gz";
  const auto into = work_ / "evil-into";
  // tar strips a leading ../ from names unless -P is given, so without it the archive would not
  // hold the outside path that the test is about.
  ASSERT_EQ(shell("cd " + work_.string() + " && mkdir -p x && echo hi > x/../evil.txt && tar czf " + evil.string() +
                  " -P ../" + work_.filename().string() + "/evil.txt")
                .code,
            0);
  const Outcome r = restore(evil, into);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("which a backup does not"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(into));
}

// orderentry-admin ARGS run with a tmpfs of `kb` kilobytes mounted on `disk` (in a mount namespace
// of its own); the output ends with "listing" and what the disk holds afterwards.
Outcome adminOnSmallDisk(const std::filesystem::path& disk, unsigned long kb, const std::string& args) {
  // unshare -r makes the user root in a namespace of its own and -m gives it its own mounts, so no
  // real root is needed and the disk goes away with the shell. The exit code is saved in rc
  // because ls would replace it. ls -A lists hidden files as well. The arguments stand inside
  // single quotes and must not contain one.
  return shell("unshare -rm sh -c 'mount -t tmpfs -o size=" + std::to_string(kb) + "k tmpfs " + disk.string() +
               " && " OE_ADMIN " " + args + "; rc=$?; echo listing; ls -A " + disk.string() + "; exit $rc'");
}

// A disk that fills during the backup: a small tmpfs in a mount namespace of its own.
TEST_F(Backup, AFullDiskLeavesNoArchive) {
  // Tried out first, as some systems and containers do not let an ordinary user make namespaces.
  if (shell("unshare -rm true").code != 0) GTEST_SKIP() << "no mount namespace here (unshare -rm)";
  const auto whole = work_ / "whole.tar.gz";
  // A backup with room enough has to work first, so the failures below can be put down to the
  // small disk.
  ASSERT_EQ(backup(whole).code, 0);
  const auto storeSize = std::filesystem::file_size(config().databaseFile());
  const auto disk = work_ / "disk";
  std::filesystem::create_directories(disk);
  // Too small for the store's copy; room for the copy but not for the archive beside it.
  for (const auto kb : {16ul, storeSize / 1024 + 64}) {
    // Just the archive's place is on the small disk; the store stays in its usual folder, so
    // reading it is not affected.
    const Outcome r =
        adminOnSmallDisk(disk, kb, "backup " + (disk / "b.tar.gz").string() + " --data " + config().dataDir.string());
    EXPECT_EQ(r.code, 1) << kb << "k: " << r.out;
    EXPECT_NE(r.out.find("There is no room left on the disk"), std::string::npos) << kb << "k: " << r.out;
    EXPECT_NE(r.out.find("No backup was written.\nlisting\n"), std::string::npos)
        << kb << "k: nothing may be left on the full disk: " << r.out;
  }
}

// A restore onto a disk without room for the unpacked files: said so, and nothing left there.
TEST_F(Backup, ARestoreOntoAFullDiskSaysSoAndLeavesNothing) {
  if (shell("unshare -rm true").code != 0) GTEST_SKIP() << "no mount namespace here (unshare -rm)";
  const auto archive = work_ / "whole.tar.gz";
  ASSERT_EQ(backup(archive).code, 0);
  const auto storeSize = std::filesystem::file_size(config().databaseFile());
  const auto disk = work_ / "disk";
  std::filesystem::create_directories(disk);
  // No room for the store; room for the store but not for the zip-code files after it.
  for (const auto kb : {64ul, storeSize / 1024 + 256}) {
    // The data folder is one level below the disk and does not exist yet, so the restore has to
    // clear away the folder as well as the files.
    const Outcome r = adminOnSmallDisk(disk, kb, "restore " + archive.string() + " --data " + (disk / "data").string());
    EXPECT_EQ(r.code, 1) << kb << "k: " << r.out;
    EXPECT_NE(r.out.find("There is no room left on the disk for the restore into " + (disk / "data").string()),
              std::string::npos)
        << kb << "k: " << r.out;
    EXPECT_NE(r.out.find("Nothing was restored.\nlisting\n"), std::string::npos)
        << kb << "k: nothing may be left on the full disk: " << r.out;
  }
}

// move-to-server: an embedded store into a database that db/shop-setup.sql prepared on the test
// server, connected as its owner role; a clerk role of its own carries on there.
class MoveToServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The probe tells whether there is a test server and how to connect to it. The move itself
    // goes into a database made below.
    probe_ = std::make_unique<engine::testing::TestStore>(Kind::Postgres, schema::catalog());
    if (!probe_->ok()) GTEST_SKIP() << probe_->whyNot();
    if (shell("psql --version").code != 0) GTEST_SKIP() << "no psql here";
    const std::string& s = probe_->config().server;
    // Cuts off the database so that psql() and target() can add their own: "host=h dbname=x"
    // becomes "host=h". Everything after dbname goes too, so it has to be the last item of the
    // string.
    server_ = s.substr(0, s.rfind(" dbname="));
    // Roles belong to the whole server and not to one database, so the clerk role needs a name of
    // its own for each test process just as the database does.
    const std::string id = std::to_string(::getpid());
    db_ = "oe_move_" + id;
    clerk_ = "oe_mover_" + id;
    // Other tests run the script at the same time: the first run of the cluster that makes the roles
    // can meet another one making them; a second attempt finds them.
    Outcome setup;
    for (int attempt = 0; attempt < 3; ++attempt) {
      // A failed attempt may leave the database half prepared, so it is dropped before each run of
      // the script.
      psql("-c 'DROP DATABASE IF EXISTS " + db_ + "'");
      setup = psql("-v db=" + db_ + " -f " OE_SOURCE_DIR "/db/shop-setup.sql");
      if (setup.code == 0) break;
    }
    ASSERT_EQ(setup.code, 0) << setup.out;
    // The new role gets its rights by membership in orderentry_clerk, so the test works with what
    // the script grants to clerks and nothing more.
    ASSERT_EQ(psql("-c 'CREATE ROLE " + clerk_ + " LOGIN IN ROLE orderentry_clerk'").code, 0);
    shop_ = std::make_unique<engine::testing::TestStore>(Kind::Sqlite, schema::catalog());
    for (const char* z : {"Zipcodes.dbf", "Zipcodes.mdx"})
      std::filesystem::copy_file(std::filesystem::path(OE_SOURCE_DIR) / "data" / z, shop_->config().dataDir / z);
  }
  void TearDown() override {
    // db_ is still empty when SetUp skipped before choosing the names, and then there is nothing
    // to drop. The two statements go in separate -c options because DROP DATABASE cannot run
    // inside a transaction, which one -c with both would make. FORCE ends connections that are
    // still open.
    if (!db_.empty())
      psql("-c 'DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)' -c 'DROP ROLE IF EXISTS " + clerk_ + "'");
  }
  Outcome psql(const std::string& what, const std::string& db = "postgres") {
    // -X leaves out the user's own psql settings. ON_ERROR_STOP makes psql end with a nonzero code
    // at the first error in a script; otherwise it would go on and the code would not tell that
    // the setup failed. Commands go to the postgres database by default, since a database cannot
    // be dropped over a connection to itself.
    return shell("psql -X -q -v ON_ERROR_STOP=1 '" + server_ + " dbname=" + db + "' " + what);
  }
  engine::StoreConfig target(const std::string& user, const std::string& db = {}) const {
    // Names both ends of a move: the data folder of the embedded store and the server to copy it
    // to.
    return {shop_->config().dataDir, server_ + " dbname=" + (db.empty() ? db_ : db) + " user=" + user};
  }
  Outcome move(const engine::StoreConfig& to) {
    return capture([&](std::ostream& o, std::ostream& e) { return admin::moveToServer(to, {}, o, e); });
  }
  Outcome check(const engine::StoreConfig& c) {
    return capture([&](std::ostream& o, std::ostream& e) { return admin::check(c, {}, o, e); });
  }
  std::unique_ptr<engine::testing::TestStore> probe_, shop_;
  std::string server_, db_, clerk_;
};

TEST_F(MoveToServer, TheSampleAndALargeStoreMoveAndAClerkCarriesOnThere) {
  const struct {
    const char* name;
    schema::SampleSize size;
  } cases[] = {{"sample", {}}, {"scale", {3000, 2500}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) != "sample") {
      // A fresh database for the second store.
      TearDown();
      SetUp();
    }
    schema::fillSample(shop_->store(), c.size);
    // Taken before the move and used twice after it: against the embedded store, to show it was
    // left alone, and against the server, to show that all arrived.
    const auto before = engine::digestTables(shop_->store());
    Outcome r = move(target("orderentry_owner"));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("DIFFERENT"), std::string::npos) << r.out;
    // The table's line shows the count on both sides, the first padded to 10 places: 3000 is
    // followed by 6 blanks and then 3000 again.
    EXPECT_NE(
        r.out.find("CUSTOMER  " + std::to_string(c.size.customers) +
                   std::string(10 - std::to_string(c.size.customers).size(), ' ') + std::to_string(c.size.customers)),
        std::string::npos)
        << r.out;
    EXPECT_EQ(engine::digestTables(shop_->store()), before) << "the embedded store is left as it was";
    // Opened as the clerk role and not as the owner, so reading the digests also shows that a
    // clerk may read the moved tables.
    engine::Store server(target(clerk_), schema::catalog());
    EXPECT_EQ(engine::digestTables(server), before) << "the server holds the same records";

    // Both stores answer check alike (but for the line that names the store).
    const Outcome here = check(shop_->config()), there = check(target(clerk_));
    EXPECT_EQ(here.code, 0) << here.err;
    EXPECT_EQ(there.code, 0) << there.err;
    // Compared from the first line end on, which leaves out the line that names the store.
    EXPECT_EQ(here.out.substr(here.out.find('\n')), there.out.substr(there.out.find('\n')));

    // A clerk on the server goes on from the counters: new order numbers after the moved ones, and
    // new rows of an unkeyed table after the moved rows.
    double next = 0;
    {
      Session s(server);
      // The counter is read before the clerk starts. It holds the next order number to be given,
      // so the clerk's orders are expected from this number on.
      next = TCursor(s, "OrdNO").field(1).asNumber();
    }
    ASSERT_TRUE(waitClerk(startClerk(target(clerk_), 3, 5))) << "a clerk on the server";
    Session s(server);
    TCursor orders(s, "Orders");
    // The upper bound is simply far above any number in use. Three orders from next on, with the
    // counter at next + 3, mean that numbering went on without a gap and without using a moved
    // number again.
    orders.setFilter(Value(next), Value(next + 1e9));
    EXPECT_EQ(orders.nRecords(), 3);
    EXPECT_EQ(TCursor(s, "OrdNO").field(1).asNumber(), next + 3);
    TCursor region(s, "region");
    // Counted before the insert. If the server numbered rows from the start again, the new row
    // would collide with a moved one and postRecord would fail.
    const long regions = region.nRecords();
    region.edit();
    region.insertRecord();
    region.setField("MinZip", Value("99999"));
    region.setField("MaxZip", Value("99999"));
    region.setField("Region", Value("X"));
    EXPECT_TRUE(region.postRecord()) << "the server's row numbers continue after the moved rows";
    EXPECT_EQ(region.nRecords(), regions + 1);
  }
}

TEST_F(MoveToServer, RefusedWithNothingCopiedWhenTheServerOrTheStoreIsNotReady) {
  schema::fillSample(shop_->store(), {});
  const auto before = engine::digestTables(shop_->store());
  engine::Session anna(shop_->store());
  TCursor held(anna, "Customer");
  // The message has to name the locked record by its key, so the key is read from the record the
  // lock is put on.
  const std::string heldId = held.field("CustID").asString();
  ASSERT_TRUE(held.lockRecord());
  // The 7 is the length of "dbname=". The probe's database is a real one that the server accepts,
  // but it was not made by shop-setup.sql.
  const std::string probeDb = probe_->config().server.substr(probe_->config().server.rfind("dbname=") + 7);
  // The order matters. The lock case comes first and the loop releases the lock after it, so that
  // the later cases are refused for their own reason and not for the lock.
  const struct {
    const char* why;
    engine::StoreConfig to;
    std::string says;
  } cases[] = {
      {"a clerk holds a record lock", target("orderentry_owner"),
       "Clerks hold record locks in the SQLite file " + shop_->config().databaseFile().string() + ": CUSTOMER " +
           heldId + "."},
      {"a database shop-setup.sql did not prepare", target("postgres", probeDb),
       "is not a shop database as db/shop-setup.sql prepares it"},
      {"not the owner role", target("postgres"), "connect as orderentry_owner"},
      {"a clerk role", target(clerk_), "connect as orderentry_owner"},
      {"no such database", target("orderentry_owner", db_ + "_none"), "does not exist"},
  };
  for (const auto& c : cases) {
    const Outcome r = move(c.to);
    EXPECT_EQ(r.code, 1) << c.why;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.why << ": " << r.err;
    // Searched without its first letter, so the words match at the start of a sentence and within
    // one.
    EXPECT_NE(r.err.find("othing was copied"), std::string::npos) << c.why << ": " << r.err;
    if (std::string(c.why) == "a clerk holds a record lock") held.unlockRecord();
  }
  // Both -c options run in one connection, so SET ROLE still holds for the second and the table
  // belongs to the owner role. One table is enough for the database to count as not empty.
  ASSERT_EQ(psql("-c 'SET ROLE orderentry_owner' -c 'CREATE TABLE stray (x int)'", db_).code, 0);
  const Outcome r = move(target("orderentry_owner"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("holds tables already: stray."), std::string::npos) << r.err;
  // -tA prints the bare number and grep -x wants the whole line to be 1, so 11 would not pass. The
  // $$ quotes avoid single quotes inside the shell's own. The stray table being the sole one also
  // shows that the refused moves before left none.
  EXPECT_EQ(psql("-tAc 'SELECT count(*) FROM pg_tables WHERE schemaname = $$public$$' | grep -qx 1", db_).code, 0)
      << "nothing but the stray table on the server";
  EXPECT_EQ(engine::digestTables(shop_->store()), before);
}

// print-order through the admin tool, headless, read back with pdftotext.
class PrintOrder : public Backup {
 protected:
  void SetUp() override {
    // The store and the work folder of Backup are needed here too and are made first; its TearDown
    // removes them also after a skip.
    Backup::SetUp();
    if (shell("pdftotext -v").code != 0) {
      // Where CI is set to true, a missing pdftotext fails the test, so these tests cannot drop
      // out of the automatic runs unnoticed.
      if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "CI=true needs pdftotext";
      GTEST_SKIP() << "no pdftotext here (poppler-utils)";
    }
  }
  Outcome print(const std::string& number, const std::filesystem::path& pdf,
                const std::string& locale = "en_US.UTF-8") {
    // LC_ALL overrides the other locale variables, so the result does not depend on the machine's
    // settings. QT_QPA_PLATFORM is taken out so that the tool has to manage without a display by
    // itself, not by a setting of the test run.
    return shell("env -u QT_QPA_PLATFORM LANG=" + locale + " LC_ALL=" + locale + " " OE_ADMIN " print-order " + number +
                 " --pdf '" + pdf.string() + "' --data '" + config().dataDir.string() + "'");
  }
  // -layout keeps the columns of a printed row on one line of text, which the check of the order
  // lines relies on; the final - sends the text to the output.
  std::string text(const std::filesystem::path& pdf) { return shell("pdftotext -layout '" + pdf.string() + "' -").out; }
};

// The word stands in the text by itself (PROCESSED is not found inside UNPROCESSED).
bool hasWord(const std::string& t, const std::string& word) {
  // Goes on to the next occurrence when one is part of a longer word. Just white space or an end
  // of the text bounds a word, so one with a comma after it is not found. The casts are needed
  // because isspace is undefined for negative values, which bytes of UTF-8 text can be in a char.
  for (auto at = t.find(word); at != std::string::npos; at = t.find(word, at + 1)) {
    const bool before = at == 0 || std::isspace(static_cast<unsigned char>(t[at - 1]));
    const auto end = at + word.size();
    if (before && (end == t.size() || std::isspace(static_cast<unsigned char>(t[end])))) return true;
  }
  return false;
}

// $1,234.50 as the en_US locale writes it.
std::string dollars(double amount) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", std::round(amount * 100) / 100);
  const std::string s = buf;
  const std::size_t dot = s.find('.');
  std::string out = "$";
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A comma goes before a digit when the digits left up to the dot are a multiple of three. For
    // 1234.50 the dot is at 4, so it comes at i = 1 and gives $1,234.50. i > 0 keeps it from
    // standing first in 123.45, and i < dot keeps it out of the cents. The amount must not be
    // negative.
    if (i > 0 && i < dot && (dot - i) % 3 == 0) out += ',';
    out += s[i];
  }
  return out;
}

TEST_F(PrintOrder, AnOrderPrintsWithItsCustomerLinesAndTotalAndSaysWhetherItWasProcessed) {
  // An unprocessed order long enough for two pages, with backordered lines.
  struct Line {
    std::string part, desc;
    double ordered, shipped, price;
  };
  std::vector<Line> lines;
  std::string custId, name, addr1;
  double orderNo = 0;
  {
    Session s(ts_->store());
    TCursor c(s, "Customer"), p(s, "Parts"), o(s, "Orders"), l(s, "PartsOrd");
    ASSERT_TRUE(c.moveToPosition(7));
    custId = c.field("CustID").asString();
    name = c.field("FName").asString() + " " + c.field("LName").asString();
    addr1 = c.field("Addr1").asString();
    o.end();
    orderNo = o.field("OrderNo").asNumber() + 1;
    o.edit();
    o.insertRecord();
    o.setField("OrderNo", Value(orderNo));
    o.setField("CustID", Value(custId));
    o.setField("OrdDate", Value(engine::Date::fromYmd(2026, 3, 7)));
    o.setField("BillDate", Value(engine::Date::fromYmd(2026, 3, 9)));
    ASSERT_TRUE(o.postRecord());
    l.edit();
    for (int i = 1; i <= 60; ++i) {
      ASSERT_TRUE(p.moveToPosition(i * 4));
      const double ordered = 1 + i % 7, shipped = i % 5 == 0 ? ordered - 1 - i % 3 : ordered;
      lines.push_back({p.field("PartNo").asString(), p.field("PartDesc").asString(), ordered, std::max(0.0, shipped),
                       p.field("Price").asNumber()});
      l.insertRecord();
      l.setField("OrderNo", Value(orderNo));
      l.setField("LineItem", Value(i));
      // The stored values are taken from the entry just added to lines, so the order in the store
      // and the printout expected of it cannot drift apart.
      l.setField("PartNo", Value(lines.back().part));
      l.setField("Ordered", Value(ordered));
      l.setField("Shipped", Value(lines.back().shipped));
      l.setField("Price", Value(lines.back().price));
      l.setField("Total", Value(std::round(lines.back().shipped * lines.back().price * 100) / 100));
      ASSERT_TRUE(l.postRecord());
    }
  }
  const std::string number = Value(orderNo).asString();
  const auto pdf = work_ / "order.pdf";
  Outcome r = print(number, pdf);
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string t = text(pdf);
  for (const std::string& want :
       std::vector<std::string>{"Sample Order Entry Application", "Order No. " + number, "Order date: 3/7/26",
                                "Billing date: 3/9/26", std::string("UNPROCESSED"), name, addr1,
                                "Customer ID " + custId, std::string("Page 1 of 2"), std::string("Page 2 of 2")})
    EXPECT_NE(t.find(want), std::string::npos) << want << "\n" << t;
  // A plain search would find PROCESSED inside UNPROCESSED, so the whole word is asked for.
  EXPECT_FALSE(hasWord(t, "PROCESSED")) << "an unprocessed order is not marked processed";
  double total = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    // Rounded per line before adding, as each printed row shows cents and the order total has to
    // be the sum of the rows shown.
    const double lineTotal = std::round(l.shipped * l.price * 100) / 100;
    total += lineTotal;
    // The row: part, description, ordered, shipped, backordered, price, total; in line order.
    const auto at = t.find(l.part + " ");
    ASSERT_NE(at, std::string::npos) << l.part;
    std::istringstream fields(t.substr(t.rfind('\n', at) + 1, t.find('\n', at) - t.rfind('\n', at) - 1));
    // Split at white space. The description can be several words, so the columns after it are
    // counted from the end: ordered, shipped, backordered, price and total are the last five. The
    // 7 asked for below is the part, at least one word of description and these five.
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
    ASSERT_GE(words.size(), 7u) << l.part;
    const std::vector<std::string> tail(words.end() - 5, words.end());
    EXPECT_EQ(words[0], l.part);
    if (i > 0) {
      // Each row has to stand further on in the text than the one before, also across the page
      // break.
      EXPECT_GT(at, t.find(lines[i - 1].part + " ")) << "in line order";
    }
    EXPECT_EQ(tail,
              (std::vector<std::string>{Value(l.ordered).asString(), Value(l.shipped).asString(),
                                        Value(l.ordered - l.shipped).asString(), dollars(l.price), dollars(lineTotal)}))
        << l.part;
    EXPECT_NE(t.find(l.desc), std::string::npos) << l.desc << "\n" << t;
  }
  EXPECT_NE(t.find("Order total " + dollars(total)), std::string::npos) << dollars(total) << "\n" << t;

  // A processed order of the sample data is marked so, with its day.
  r = print("1001", pdf);
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(hasWord(text(pdf), "PROCESSED"));
  EXPECT_FALSE(hasWord(text(pdf), "UNPROCESSED"));
  EXPECT_NE(text(pdf).find("on 11/2/26"), std::string::npos);
}

// The C locale of servers and containers has no short date nor currency of its own.
TEST_F(PrintOrder, UnderTheCLocaleDaysAreIsoAndAmountsKeepTheCurrencyForm) {
  const auto pdf = work_ / "order.pdf";
  // Two names for the plain locale, one with UTF-8 and one without, have to give the same forms.
  for (const char* locale : {"C.UTF-8", "POSIX"}) {
    const Outcome r = print("1001", pdf, locale);
    ASSERT_EQ(r.code, 0) << locale << ": " << r.out;
    const std::string t = text(pdf);
    for (const std::string want :
         {"Order date: 2026-11-02", "Billing date: 2026-11-02", "on 2026-11-02", "Order total $1.08"})
      EXPECT_NE(t.find(want), std::string::npos) << locale << ": " << want << "\n" << t;
    // Removed so that the second locale is checked on a printout of its own and not on one left by
    // the first.
    std::filesystem::remove(pdf);
  }
}

// One failure in each place: an order that does not exist, text that is not a number, and a good
// order with a folder that is missing.
TEST_F(PrintOrder, NoSuchOrderWritesNothing) {
  const struct {
    const char* number;
    std::filesystem::path pdf;
    const char* says;
  } cases[] = {
      {"999999", work_ / "none.pdf", "There is no order 999999"},
      {"12x", work_ / "none.pdf", "'12x' is not an order number"},
      {"1001", work_ / "no-such-folder" / "o.pdf", "cannot be written"},
  };
  for (const auto& c : cases) {
    const Outcome r = print(c.number, c.pdf);
    EXPECT_EQ(r.code, 1) << c.number << ": " << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.number << ": " << r.out;
    EXPECT_NE(r.out.find("othing was written."), std::string::npos) << c.number << ": " << r.out;
    EXPECT_FALSE(std::filesystem::exists(c.pdf)) << c.number;
  }
  // The whole work folder is looked at, not just the names asked for, so a temporary file under
  // another name would be noticed as well.
  EXPECT_EQ(folderContents(work_), std::vector<std::string>{}) << "no partial file left";
}

// storeKinds() decides which stores the ShopAdmin tests run on, and kindName puts the kind into
// each test's name, so a failure shows which store it was.
INSTANTIATE_TEST_SUITE_P(Stores, ShopAdmin, ::testing::ValuesIn(engine::testing::storeKinds()),
                         engine::testing::kindName);

}  // namespace
}  // namespace oe
