// A shop's own data as CSV: export, import checked by the store's rules, on both stores.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command_outcome.h"
#include "admin_commands.h"
#include "admin_csv.h"
#include "admin_report.h"
#include "clerk_runs.h"
#include "engine/store.h"
#include "engine/store_transfer.h"
#include "engine/tcursor.h"
#include "schema/sample.h"
#include "schema/tables.h"
#include "shop.h"
#include "shop_books.h"
#include "store_fixture.h"

namespace oe {
namespace {

namespace fs = std::filesystem;
using engine::Session;
using engine::TCursor;
using engine::Value;
using engine::testing::Kind;

using oe::testing::capture;
using oe::testing::Outcome;

// Runs the import command inside the test process, with args as its command line: the table, the
// file, then options such as --replace. The Outcome holds the exit code and the text of both
// streams.
Outcome importCsv(const engine::StoreConfig& c, std::vector<std::string> args) {
  return capture([&](std::ostream& o, std::ostream& e) { return admin::importTable(c, args, o, e); });
}
Outcome exportCsv(const engine::StoreConfig& c, std::vector<std::string> args) {
  return capture([&](std::ostream& o, std::ostream& e) { return admin::exportTable(c, args, o, e); });
}
// Exit code 0 means that check found the store sound; the tests print err when it did not.
Outcome checkStore(const engine::StoreConfig& c) {
  return capture([&](std::ostream& o, std::ostream& e) { return admin::check(c, {}, o, e); });
}

// Binary mode keeps each CR LF as the test wrote it; text mode on Windows would turn the LF into
// another CR LF. The unnamed stream closes at the end of its statement, so the file is complete
// before its path is handed out.
fs::path writeText(const fs::path& dir, const std::string& name, const std::string& text) {
  const fs::path p = dir / name;
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

// The tables in the order a shop brings them in: what a record points at comes before it.
const std::vector<std::string> kImportOrder = {"VENDORS",  "PARTS",  "EMPLOYEE", "SALESREP", "region",
                                               "CUSTOMER", "ORDERS", "PARTSORD", "OrdNO",    "CustNo"};

// An empty store beside the shop: the tables, the counters' records, the zip-code files.
struct EmptyStore {
  // A store that could not be set up leaves the constructor early, without zip codes or counters,
  // so a test has to look at ts.ok() before it uses the rest.
  explicit EmptyStore(Kind kind) : ts(kind, schema::catalog()) {
    if (!ts.ok()) return;
    // overwrite_existing lets the copy succeed when the new store has already made files of these
    // names; without it copy_file would fail on them.
    for (const char* f : {"Zipcodes.dbf", "Zipcodes.mdx"})
      fs::copy_file(fs::path(OE_DATA_DIR) / f, ts.config().dataDir / f, fs::copy_options::overwrite_existing);
    schema::fillEmpty(ts.store());
  }
  engine::testing::TestStore ts;
};

class ShopDataTest : public ::testing::TestWithParam<Kind> {
 protected:
  // Each test gets a shop of its own, so what one test writes is not seen by the next. A store
  // kind that cannot be set up here skips the test instead of failing it.
  void SetUp() override {
    shop_ = std::make_unique<testing::Shop>(GetParam());
    if (!shop_->ok()) GTEST_SKIP() << shop_->whyNot();
  }
  const engine::StoreConfig& config() { return shop_->config(); }
  // The name is the same on each call, so a new text replaces the last one: import a file before
  // asking for the next.
  fs::path file(const std::string& text) { return writeText(shop_->dataDir(), "rows.csv", text); }
  // Reads the record a newly opened cursor stands on, without locating or scanning. Tests take
  // keys from here so that they do not depend on which values the sample shop holds.
  std::string firstOf(const char* table, const char* field) {
    Session s(shop_->store());
    TCursor c(s, table);
    return c.field(field).asString();
  }
  std::unique_ptr<testing::Shop> shop_;
};

// Each row of a refused file is named by its line and field, and nothing of the file is written.
TEST_P(ShopDataTest, ARefusedFileNamesRowAndFieldAndChangesNothing) {
  // A real part and a real vendor keep a row good in its other fields, so that a case is refused
  // for the reason it names.
  const std::string part = firstOf("Parts", "PartNo"), vendor = firstOf("Vendors", "VendNo");
  const std::string okPart = "NEW1," + vendor + ",Washer,10,5,0,1.25,0.80\r\n";
  const std::string head = "PartNo,VendNo,PartDesc,MinOrd,OnHand,BackOrd,Price,Wholesale\r\n";
  struct Case {
    const char* why;
    std::string table, csv, expected;
  };
  const std::vector<Case> cases = {
      {"a key twice in the file", "PARTS", head + okPart + okPart, "line 3: PartNo: PARTS NEW1 stands on line 2"},
      {"a key the store holds, without --replace", "PARTS", head + part + "," + vendor + ",x,1,1,0,1,1\r\n",
       "line 2: PartNo: PARTS " + part + " is in the store already"},
      {"a field longer than it holds", "PARTS", head + "NEW1," + vendor + "," + std::string(41, 'd') + ",1,1,0,1,1\r\n",
       "line 2: PartDesc holds at most 40 characters, this one has 41"},
      {"a part of no vendor", "PARTS", head + "NEW1,NOBODY,Washer,1,1,0,1,1\r\n",
       "line 2: VendNo: the part's vendor is not in VENDORS"},
      {"a price not in whole cents", "PARTS", head + "NEW1," + vendor + ",Washer,1,1,0,1.005,1\r\n",
       "line 2: Price: a money amount is not in whole cents"},
      {"a number with a decimal comma", "PARTS", head + "NEW1," + vendor + ",Washer,\"1,5\",1,0,1,1\r\n",
       "line 2: MinOrd '1,5' is not a number"},
      {"a row that lost a field", "PARTS", head + "NEW1," + vendor + ",Washer,1,1,0,1\r\n",
       "line 2: the row has 7 fields, the header 8"},
      {"a missing required column", "PARTS", "VendNo,PartDesc\r\n" + vendor + ",Washer\r\n",
       "line 1: the column PartNo is missing"},
      {"an unknown column", "VENDORS", "VendNo,Company,Colour\r\nV9,Acme,red\r\n",
       "line 1: 'Colour' is not a field of VENDORS"},
      {"a zip code outside every region", "CUSTOMER", "CustID,LName,Zip\r\nZED00900,Zed,X1234\r\n",
       "line 2: Zip: X1234 lies in no region"},
      {"a customer whose EmpID is not his region's representative", "CUSTOMER",
       "CustID,LName,Zip,EmpID\r\nZED00900,Zed,10001,\r\n",
       "line 2: EmpID: the customer's EmpID is not the representative of his zip code's region"},
      {"a line of a part not in PARTS", "PARTSORD", "OrderNo,LineItem,PartNo\r\n1001,9,NOPART\r\n",
       "line 2: PartNo: the line names a part that is not in PARTS"},
      // What links to the row: the processed order it is added to.
      {"an unapplied line for an order processed already", "PARTSORD",
       "OrderNo,LineItem,PartNo,Ordered\r\n1001,9," + part + ",1\r\n",
       "ORDERS 1001: the order is processed but a line of it is not applied"},
      {"a day not written ISO", "ORDERS", "OrderNo,CustID,OrdDate\r\n99001,,03/01/2027\r\n",
       "line 2: OrdDate '03/01/2027' is not a day written YYYY-MM-DD"},
      // The good first row spans lines 2 and 3 (a quoted line break, a comma): the bad one is line 4.
      {"a good quoted field with a line break and a comma", "VENDORS",
       "VendNo,Company\r\nV8,\"Smith, Jones\r\nand Sons\"\r\nV9," + std::string(41, 'c') + "\r\n",
       "line 4: Company holds at most 40 characters"},
  };
  // Taken once for the whole loop: each case is compared with the untouched shop, so a write shows
  // up in the first case that made it.
  const std::vector<engine::TableDigest> before = engine::digestTables(shop_->store());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Outcome r = importCsv(config(), {c.table, file(c.csv).string()});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    // The first letter is left out so that the words match at the start of a sentence as well as
    // inside one.
    EXPECT_NE(r.err.find("othing was changed"), std::string::npos) << r.err;
    EXPECT_EQ(engine::digestTables(shop_->store()), before) << "nothing of a refused file is written";
  }
}

// Rows are written as they are read, a thousand at a time: a bad row after thousands of good ones
// still leaves the store as it was.
TEST_P(ShopDataTest, ABadRowAfterThousandsOfGoodOnesChangesNothing) {
  const std::string vendor = firstOf("Vendors", "VendNo");
  std::string good = "PartNo,VendNo,PartDesc,MinOrd,OnHand,BackOrd,Price,Wholesale\r\n";
  for (int i = 0; i < 2500; ++i) good += "N" + std::to_string(10000 + i) + "," + vendor + ",Washer,1,1,0,1.25,0.8\r\n";
  struct Case {
    const char* why;
    std::string last, expected;
  };
  const std::vector<Case> cases = {
      {"a field too long", "N99999," + vendor + "," + std::string(41, 'd') + ",1,1,0,1,1\r\n",
       "line 2502: PartDesc holds at most 40 characters"},
      {"a key of the first thousand given again", "N10005," + vendor + ",Washer,1,1,0,1,1\r\n",
       "line 2502: PartNo: PARTS N10005 stands on line 7 already"},
      {"a part of no vendor", "N99999,NOBODY,Washer,1,1,0,1,1\r\n",
       "line 2502: VendNo: the part's vendor is not in VENDORS"},
  };
  const std::vector<engine::TableDigest> before = engine::digestTables(shop_->store());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Outcome r = importCsv(config(), {"PARTS", file(good + c.last).string()});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    // Equal digests show that the batches written before the bad row were taken back too.
    EXPECT_EQ(engine::digestTables(shop_->store()), before);
  }
}

TEST_P(ShopDataTest, AtMostFiftyBadRowsAreNamed) {
  std::string csv = "VendNo,Company\r\n";
  for (int i = 0; i < 70; ++i) csv += "W" + std::to_string(i) + "," + std::string(41, 'c') + "\r\n";
  const Outcome r = importCsv(config(), {"VENDORS", file(csv).string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("line 51: Company"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("line 52: Company"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("and 20 more"), std::string::npos) << r.err;
}

TEST_P(ShopDataTest, GoodRowsAreWrittenExactlyDryRunWritesNothingReplaceRewrites) {
  // The columns stand in another order than in the other vendor files, so they have to be matched
  // by header name. The first value holds a comma, a line break and doubled quotes, each of which
  // needs the quoting; the second has outer spaces that must survive.
  const fs::path f = file("Company,VendNo\r\n\"Smith, Jones\r\nand \"\"Sons\"\"\",V8\r\n  Acme  ,V9\r\n");
  Outcome r = importCsv(config(), {"vendors", f.string(), "--dry-run"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Would import 2 records into VENDORS (2 new, 0 replaced)"), std::string::npos) << r.out;
  {
    // The block ends this session before the real import runs, and the later check opens a new
    // one.
    Session s(shop_->store());
    TCursor c(s, "Vendors");
    EXPECT_FALSE(c.qlocate(Value("V8"))) << "a dry run writes nothing";
  }
  // The same file without --dry-run: what the dry run accepted must now go in.
  r = importCsv(config(), {"vendors", f.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  {
    Session s(shop_->store());
    TCursor c(s, "Vendors");
    ASSERT_TRUE(c.qlocate(Value("V8")));
    EXPECT_EQ(c.field("Company").asString(), "Smith, Jones\r\nand \"Sons\"");
    ASSERT_TRUE(c.qlocate(Value("V9")));
    EXPECT_EQ(c.field("Company").asString(), "  Acme  ") << "spaces are kept as the file has them";
  }
  // V8 and V9 are in the store by now, so without --replace the same file is refused.
  EXPECT_EQ(importCsv(config(), {"vendors", f.string()}).code, 1) << "the keys are stored now";
  // This call writes over the file f points to, so f no longer holds the two vendors from here on.
  r = importCsv(config(), {"vendors", file("VendNo,Company\r\nV9,Acme Ltd\r\n").string(), "--replace"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("(0 new, 1 replaced)"), std::string::npos) << r.out;
  Session s(shop_->store());
  TCursor c(s, "Vendors");
  ASSERT_TRUE(c.qlocate(Value("V9")));
  EXPECT_EQ(c.field("Company").asString(), "Acme Ltd");
}

TEST_P(ShopDataTest, TheCountersMovePastImportedNumbers) {
  // Both values come from the same customer, so the representative fits the region of the zip
  // code, as the import demands.
  const std::string rep = firstOf("Customer", "EmpID"), zip = firstOf("Customer", "Zip");
  Outcome r = importCsv(
      config(), {"Customer", file("CustID,LName,Zip,EmpID\r\nZED00900,Zed," + zip + "," + rep + "\r\n").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // The counter holds the next number to give out: the digits of ZED00900 are 900, so it moves to
  // 901. Left behind, it would later hand out a number that is already taken.
  EXPECT_EQ(shop_->counter(testing::Counter::Customer), 901);
  // The order is marked processed and has no lines, so the import does not wait for any. Its
  // number 99001 moves the order counter to 99002.
  r = importCsv(
      config(),
      {"Orders", file("OrderNo,CustID,Processed,OrdDate\r\n99001,ZED00900,2026-12-01,2026-12-01\r\n").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(shop_->counter(testing::Counter::Order), 99002);
  EXPECT_EQ(checkStore(config()).code, 0) << checkStore(config()).err;
}

// An order not processed comes before its lines: the import says they are to follow.
TEST_P(ShopDataTest, AnOrderImportedWithoutItsLinesIsToldToWaitForThem) {
  // An existing customer leaves the absent lines as the one thing to report. That is a message on
  // out with exit code 0, not a refusal.
  const std::string cust = firstOf("Customer", "CustID");
  const Outcome r =
      importCsv(config(), {"Orders", file("OrderNo,CustID,OrdDate\r\n99001," + cust + ",2026-12-01\r\n").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("1 order not processed yet have no lines: import their lines into PARTSORD next"),
            std::string::npos)
      << r.out;
}

// Every table out of one store and into an empty one gives the same store, which check calls sound.
void roundTrip(testing::Shop& shop, Kind kind) {
  // The helper returns void because the ASSERT macros leave a function by a plain return. A failed
  // one ends the helper, not the test that called it.
  EmptyStore to(kind);
  ASSERT_TRUE(to.ts.ok()) << to.ts.whyNot();
  for (const std::string& table : kImportOrder) {
    SCOPED_TRACE(table);
    // Each table is exported and imported before the next, so the records its rows point at are
    // already in the new store when the import checks them.
    const fs::path f = shop.dataDir() / (table + ".csv");
    Outcome r = exportCsv(shop.config(), {table, "--csv", f.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> args = {table, f.string()};
    if (table == "OrdNO" || table == "CustNo") args.push_back("--replace");  // the empty store has its own
    r = importCsv(to.ts.config(), args);
    ASSERT_EQ(r.code, 0) << r.err;
  }
  // Comparing digests of the two stores catches a changed value that check would still accept as
  // sound.
  EXPECT_EQ(engine::digestTables(to.ts.store()), engine::digestTables(shop.store()));
  const Outcome r = checkStore(to.ts.config());
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST_P(ShopDataTest, ExportThenImportIntoAnEmptyStoreGivesTheSameStore) { roundTrip(*shop_, GetParam()); }

TEST_P(ShopDataTest, ExportThenImportOfTenThousandParts) {
  // This shop is built beside the one from SetUp, which has already skipped a store kind that is
  // not available; a failure here is therefore a real one.
  testing::Shop big(GetParam(), {150, 10000});
  ASSERT_TRUE(big.ok());
  roundTrip(big, GetParam());
}

TEST_P(ShopDataTest, ExportWritesRfc4180WithExactLocaleFreeNumbers) {
  const Outcome r = exportCsv(config(), {"PartsOrd"});
  ASSERT_EQ(r.code, 0) << r.err;
  // rfind with position 0 looks at the start of the text and nowhere else, so the header must be
  // the very first thing written.
  EXPECT_EQ(r.out.rfind("OrderNo,LineItem,PartNo,Ordered,Shipped,Price,Applied,Total\r\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("e+"), std::string::npos) << "no exponents";
  // Numbers far beyond a shop's read back as they were written, the exponent too.
  const std::string part = firstOf("Parts", "PartNo");
  // One third has no finite decimal form and 1e20 is too large for a 64-bit integer, so the export
  // must write enough digits to give back the same double.
  shop_->setPart(part, {1e20, 1.0 / 3, 5, 0.1});
  const std::vector<engine::TableDigest> before = engine::digestTables(shop_->store());
  const fs::path f = shop_->dataDir() / "parts.csv";
  ASSERT_EQ(exportCsv(config(), {"Parts", "--csv", f.string()}).code, 0);
  // With --replace each part is written over itself: a digit lost on the way out or in would
  // change the digest.
  const Outcome back = importCsv(config(), {"Parts", f.string(), "--replace"});
  ASSERT_EQ(back.code, 0) << back.err;
  EXPECT_EQ(engine::digestTables(shop_->store()), before);
  const Outcome z = exportCsv(config(), {"Zipcodes"});
  ASSERT_EQ(z.code, 0) << z.err;
  EXPECT_GT(std::count(z.out.begin(), z.out.end(), '\n'), 40000);
  // An unknown table gives code 2, unlike the code 1 of a refused file.
  EXPECT_EQ(exportCsv(config(), {"Nothing"}).code, 2);
}

Outcome receiveNote(const engine::StoreConfig& c, const fs::path& note) {
  return capture([&](std::ostream& o, std::ostream& e) { return admin::receive(c, {note.string()}, o, e); });
}

// Copies the numbers out, so that the session and cursor are gone before the caller changes parts
// or runs a command.
std::vector<std::string> partNumbers(engine::Store& store) {
  std::vector<std::string> parts;
  Session s(store);
  TCursor c(s, "Parts");
  c.scan([&](TCursor& r) {
    parts.push_back(r.field("PartNo").asString());
    return true;
  });
  return parts;
}

TEST_P(ShopDataTest, ADeliveryNoteIsTakenInOnceAgainstTheBackorders) {
  const std::vector<std::string> parts = partNumbers(shop_->store());
  const std::string a = parts.at(0), b = parts.at(1);
  // The two parts cover both sides of the limit. Part a is owed more than arrives: 15 units take
  // OnHand from 5 to 20 and BackOrd from 20 to 5. Part b is owed 4 and gets 6: OnHand becomes 6
  // and BackOrd stops at 0 instead of -2.
  shop_->setPart(a, {5, 20, 10, 2.5});
  shop_->setPart(b, {0, 4, 10, 3});
  const fs::path note = writeText(shop_->dataDir(), "N-1001.csv", "PartNo,Quantity\r\n" + a + ",15\r\n" + b + ",6\r\n");
  Outcome r = receiveNote(config(), note);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(shop_->part(a), (testing::PartRow{20, 5, 10, 2.5})) << "OnHand grows, BackOrd shrinks by as much";
  EXPECT_EQ(shop_->part(b), (testing::PartRow{6, 0, 10, 3})) << "BackOrd shrinks by no more than it holds";
  // The report must agree with the new figures: a still has 5 on backorder and is listed, b has
  // none and is not.
  r = capture([&](std::ostream& o, std::ostream& e) { return admin::report(config(), {"backorders", "--csv"}, o, e); });
  EXPECT_NE(r.out.find(a + ","), std::string::npos) << "still owed: " << r.out;
  EXPECT_EQ(r.out.find(b + ","), std::string::npos) << "delivered in full: " << r.out;

  const std::vector<engine::TableDigest> before = engine::digestTables(shop_->store());
  // The file has no note number in it, so the name in the refusal, N-1001, is that of the file
  // without its extension. A second receipt would add the 15 and 6 units again.
  r = receiveNote(config(), note);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Delivery note N-1001 was received on " + engine::Date::today().iso()), std::string::npos)
      << r.err;
  EXPECT_EQ(engine::digestTables(shop_->store()), before) << "a note is taken in once";
  EXPECT_EQ(checkStore(config()).code, 0);
}

TEST_P(ShopDataTest, ANoteWithABadLineReceivesNothing) {
  const std::vector<std::string> parts = partNumbers(shop_->store());
  Session s(shop_->store());
  TCursor c(s, "Parts");
  // The part's own vendor is looked up because the good line must name it and the line with XX
  // must differ from it.
  ASSERT_TRUE(c.qlocate(Value(parts.at(0))));
  const std::string vendor = c.field("VendNo").asString();
  const std::vector<engine::TableDigest> before = engine::digestTables(shop_->store());
  const fs::path note =
      writeText(shop_->dataDir(), "N-1002.csv",
                "VendNo,PartNo,Quantity,NoteNo\r\n" + vendor + "," + parts.at(0) + ",5,D77\r\n" +  // good
                    vendor + ",NOSUCH,5,D77\r\n" + "XX," + parts.at(0) + ",5,D77\r\n" + vendor + "," + parts.at(0) +
                    ",2.5,D77\r\n");
  const Outcome r = receiveNote(config(), note);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("line 3: PartNo: NOSUCH is not in PARTS"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 4: VendNo: part " + parts.at(0) + " comes from vendor " + vendor + ", not XX"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("line 5: Quantity '2.5' is not a whole number"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("line 2"), std::string::npos) << r.err;
  EXPECT_EQ(engine::digestTables(shop_->store()), before) << "nothing of the note is written";
}

// Clerks process orders while deliveries come in: each delivery is taken under the part's lock,
// so no unit is lost or counted twice between them.
TEST_P(ShopDataTest, DeliveriesWhileAClerkProcessesOrdersAddUp) {
  const std::vector<std::string> parts = partNumbers(shop_->store());
  for (const std::string& p : parts) {
    testing::PartRow row = shop_->part(p);
    row.backOrd = 100000;  // more than any note brings: each delivery takes its whole quantity off
    shop_->setPart(p, row);
  }
  // Taken after the backorders were raised and before the clerk starts: earlier, it would miss the
  // new figures; later, it could miss some of the clerk's orders.
  testing::Books books = testing::booksOf(shop_->store());
  // The clerk is to take 12 orders and works while the notes below are received.
  testing::ClerkRun clerk = testing::startClerk(config(), 12, 7);
  std::string lines;
  for (const std::string& p : parts) lines += p + ",3\r\n";
  int received = 0;
  // A note is accepted once, so each of the six needs a file name of its own, W-0 to W-5.
  for (int n = 0; n < 6; ++n) {
    const fs::path note = writeText(shop_->dataDir(), "W-" + std::to_string(n) + ".csv", "PartNo,Quantity\r\n" + lines);
    Outcome r = receiveNote(config(), note);
    // A clerk holding a part past the attempts refuses the note whole; it is received again.
    for (int again = 0; r.code != 0 && r.err.find("is held by a clerk") != std::string::npos && again < 20; ++again)
      r = receiveNote(config(), note);
    ASSERT_EQ(r.code, 0) << r.err;
    ++received;
  }
  // The tables are compared after the clerk has ended; before that, an order could be caught with
  // some of its lines applied.
  ASSERT_EQ(testing::waitFor(clerk), 0) << clerk.output();
  // The order lines do not account for deliveries, so these go into the snapshot: six notes of 3
  // units add 18 to onHand and take 18 off backOrd. Starting from 100000, backOrd never reaches 0,
  // so the plain subtraction is exact.
  for (auto& [no, p] : books.parts) {
    p.onHand += 3 * received;
    p.backOrd -= 3 * received;
  }
  // partlyAllowed stays false, so an order left half applied fails the test.
  testing::expectBooksAddUp(shop_->store(), books);
  EXPECT_EQ(checkStore(config()).code, 0);
}

// A shop from an empty store: its own data imported, an order taken through the forms by a clerk,
// a delivery received; check finds the store sound.
TEST_P(ShopDataTest, AShopStartsFromAnEmptyStoreTakesAnOrderAndReceivesADelivery) {
  EmptyStore shop(GetParam());
  ASSERT_TRUE(shop.ts.ok());
  const engine::StoreConfig& c = shop.ts.config();
  // The rows fit together: the one region spans 00000 to 99999 and belongs to E01, so the customer
  // with zip code 10001 must carry E01. Both parts start with OnHand 0, which forces backorders.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"VENDORS", "VendNo,Company,Phone\r\nV100,Northern Fasteners,555-0100\r\n"},
      {"PARTS",
       "PartNo,VendNo,PartDesc,MinOrd,OnHand,BackOrd,Price,Wholesale\r\n"
       "B-100,V100,\"Hex bolt, M8 x 40\",50,0,0,0.45,0.20\r\nN-100,V100,\"Nut, M8\",100,0,0,0.10,0.04\r\n"},
      {"EMPLOYEE", "EmpID,FName,LName,Phone\r\nE01,Ada,Byron,555-0101\r\n"},
      {"SALESREP", "EmpID,Region,CommRate,Commission\r\nE01,ALL,0.05,0\r\n"},
      {"region", "MinZip,MaxZip,Region\r\n00000,99999,ALL\r\n"},
      {"CUSTOMER", "CustID,LName,FName,Zip,EmpID\r\nSMI00001,Smith,Jane,10001,E01\r\n"},
  };
  for (const auto& [table, text] : files) {
    const Outcome r = importCsv(c, {table, writeText(c.dataDir, table + ".csv", text).string()});
    ASSERT_EQ(r.code, 0) << table << ": " << r.err;
  }
  // Three orders are asked for, which is the count the Orders table must show afterwards, as it
  // started empty.
  testing::ClerkRun clerk = testing::startClerk(c, 3, 11);
  ASSERT_EQ(testing::waitFor(clerk), 0) << clerk.output();
  double backOrd = 0;
  {
    Session s(shop.ts.store());
    TCursor o(s, "Orders");
    EXPECT_EQ(o.nRecords(), 3) << "the clerk's orders";
    TCursor p(s, "Parts");
    p.scan([&](TCursor& r) {
      backOrd += r.field("BackOrd").asNumber();
      return true;
    });
  }
  // Without this the check after the delivery could pass for parts that were never owed anything.
  ASSERT_GT(backOrd, 0) << "nothing is in stock: every line is backordered";
  // More arrives than is owed. BackOrd stops at 0 and the surplus stays in OnHand, so the exact
  // count of units ordered does not matter.
  const Outcome r = receiveNote(c, writeText(c.dataDir, "D-1.csv", "PartNo,Quantity\r\nB-100,5000\r\nN-100,5000\r\n"));
  ASSERT_EQ(r.code, 0) << r.err;
  Session s(shop.ts.store());
  TCursor p(s, "Parts");
  p.scan([&](TCursor& row) {
    EXPECT_EQ(row.field("BackOrd").asNumber(), 0) << "5000 units cover every backorder";
    return true;
  });
  const Outcome ok = checkStore(c);
  EXPECT_EQ(ok.code, 0) << ok.err;
}

// Runs each test above once for each kind in storeKinds, with kindName supplying the ending of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Stores, ShopDataTest, ::testing::ValuesIn(engine::testing::storeKinds()),
                         engine::testing::kindName);

}  // namespace
}  // namespace oe
