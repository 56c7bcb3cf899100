// The counter protocol and the sample store, on a real SQLite store.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "engine/error.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "schema/counter.h"
#include "schema/sample.h"
#include "schema/tables.h"

namespace oe::schema {
namespace {

using engine::Session;
using engine::TCursor;
using engine::Value;

// Gives each test a new store in a directory of its own, then checks number allocation and the
// generated sample data against it. A test first fills the tables, since the counters need their
// records before a number can be allocated. Results are read back through separate sessions, so
// they show what the store holds and whether a lock is still in the way. The size parser is tested
// at the end without a store.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    // The process id keeps parallel runs apart and the running count keeps tests within one run
    // apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("oe-schema-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    std::filesystem::remove_all(dir_);
    engine::StoreConfig c;
    c.dataDir = dir_;
    store_ = std::make_unique<engine::Store>(c, catalog());
    store_->createTables(true);
  }
  void TearDown() override {
    // The store goes first, so that it is closed before its files are deleted.
    store_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Opens a session of its own for each reading. Fields count from 1 here, and a counter table has
  // a single record, so the new cursor needs no search.
  double counterValue(const char* table) {
    Session s(*store_);
    return TCursor(s, table).field(1).asNumber();
  }
  std::filesystem::path dir_;
  std::unique_ptr<engine::Store> store_;
};

TEST_F(SchemaTest, CounterHandsOutItsValueAndThenHoldsTheNext) {
  fillEmpty(*store_);
  Session s(*store_);
  const Allocation a = allocateNumber(s, "CustNo", kCustomerNumberPolicy);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.number, 1);
  EXPECT_EQ(counterValue("CustNo"), 2);
  // The lower-case name reaches the same counter: it held 2 after the first call, and 2 is what
  // comes out.
  EXPECT_EQ(allocateNumber(s, "custno", kCustomerNumberPolicy).number, 2);
  EXPECT_EQ(allocateNumber(s, "OrdNO", kOrderNumberPolicy).number, 1001);
  EXPECT_EQ(counterValue("OrdNO"), 1002);
}

TEST_F(SchemaTest, CounterLockedElsewhereThroughAllAttemptsChangesNothing) {
  fillEmpty(*store_);
  Session other(*store_), me(*store_);
  TCursor holder(other, "OrdNO");
  ASSERT_TRUE(holder.lockRecord());
  int waiting = 0;
  const Allocation a =
      allocateNumber(me, "OrdNO", CounterPolicy{5, std::chrono::milliseconds(0)}, {}, [&waiting] { ++waiting; });
  EXPECT_EQ(a.outcome, Allocation::Outcome::Locked);
  EXPECT_EQ(a.attempts, 5) << "no patience left: the least number of attempts";
  EXPECT_EQ(waiting, 1) << "told once that it waits";
  holder.unlockRecord();
  EXPECT_EQ(counterValue("OrdNO"), 1001);
  EXPECT_EQ(allocateNumber(me, "OrdNO", kOrderNumberPolicy).number, 1001) << "the counter works again once free";
}

TEST_F(SchemaTest, ARefusedValueLeavesTheCounterUnchangedAndUnlocked) {
  fillEmpty(*store_);
  {
    Session s(*store_);
    TCursor c(s, "CustNo");
    c.edit();
    c.setField(1, Value(100000));
    c.unlockRecord();
  }
  Session s(*store_);
  // The counter holds 100000, one above the accepted range of 0 to 99999. The number is still
  // reported, so a caller can tell what was refused.
  const Allocation a = allocateNumber(s, "CustNo", kCustomerNumberPolicy, Accepted{0, 99999});
  EXPECT_EQ(a.outcome, Allocation::Outcome::Refused);
  EXPECT_EQ(a.number, 100000);
  EXPECT_EQ(counterValue("CustNo"), 100000);
  Session other(*store_);
  // Session s is still open here, so the lock can be had only if the allocation itself gave it
  // back.
  EXPECT_TRUE(TCursor(other, "CustNo").lockRecord()) << "the refused allocation released its lock";
}

TEST_F(SchemaTest, SampleStoreKeepsTheRulesTheFormsRelyOn) {
  fillSample(*store_, SampleSize{});
  Session s(*store_);
  // Every customer's representative is the first representative of the region of the zip code.
  TCursor customers(s, "Customer"), region(s, "region"), reps(s, "Salesrep");
  std::set<std::string> prefixes;
  long n = 0;
  customers.scan([&](TCursor& c) {
    ++n;
    const std::string zip = c.field("Zip").asString();
    EXPECT_EQ(zip.size(), 5u);
    std::string code;
    region.scan([&](TCursor& r) {
      // Zip codes are compared as text, which orders them like numbers only while they have equal
      // length; hence the check for five characters above.
      if (r.field("MinZip").asString() <= zip && r.field("MaxZip").asString() >= zip) {
        code = r.field("Region").asString();
        // Returning false ends the scan, so the first matching range wins even if a later one also
        // holds the zip code.
        return false;
      }
      return true;
    });
    // A successful locate leaves the cursor on the representative whose EmpID the next check
    // reads.
    EXPECT_TRUE(reps.locate("Region", Value(code))) << zip;
    EXPECT_EQ(c.field("EmpID").asString(), reps.field("EmpID").asString()) << c.field("CustID").asString();
    prefixes.insert(c.field("CustID").asString().substr(0, 3));
    return true;
  });
  EXPECT_EQ(n, 150);
  EXPECT_TRUE(prefixes.count("SMI"));
  TCursor smi(s, "Customer");
  smi.setFilter(Value("SMI0"), Value("SMI9"));
  EXPECT_GE(smi.nRecords(), 3) << "Smith, Smithers and Smiley share SMI";

  TCursor parts(s, "Parts");
  EXPECT_EQ(parts.nRecords(), 300);
  std::set<std::string> descs;
  parts.scan([&](TCursor& p) {
    descs.insert(p.field("PartDesc").asString());
    return true;
  });
  EXPECT_EQ(descs.size(), 300u) << "descriptions are distinct";
  EXPECT_TRUE(descs.count("HEX BOLT 1/4-20"));
  EXPECT_TRUE(descs.count("Anchor bolts, 3/8 in"));
  EXPECT_EQ(counterValue("CustNo"), 151);
  // Order numbers start at 1001, so a next number of 1006 means the sample used 1001 to 1005.
  EXPECT_EQ(counterValue("OrdNO"), 1006);
}

TEST(ScaleTest, ParsesSizesAndRefusesBadText) {
  const SampleSize s = parseScale("customers=100000,parts=5000");
  EXPECT_EQ(s.customers, 100000);
  EXPECT_EQ(s.parts, 5000);
  // The last two begin with a valid number: the parser must refuse the whole text rather than take
  // the 1 or the 5 and drop the rest.
  for (const char* bad : {"customers=", "customers=-1", "clients=5", "parts=1e3", "parts=5;DROP"})
    EXPECT_THROW(parseScale(bad), engine::Error) << bad;
}

}  // namespace
}  // namespace oe::schema
