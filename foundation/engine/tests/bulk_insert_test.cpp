// Many new records written at once: what is written, and refusals in the words of a cursor's
// insert, on every store kind.

#include "engine/bulk_insert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "store_fixture.h"

namespace oe::engine::testing {
namespace {

// The test tables, ITEMS with a rule of its own records: at most 1000 of an item.
const Catalog& ruledCatalog() {
  // Built once, on the first call, and handed out by reference, so the stores of all these tests
  // share one catalog. The loop takes a copy of each table, and the rule goes on the copy of
  // ITEMS, which leaves testCatalog() itself without it for the other test files.
  static const Catalog c = [] {
    Catalog c;
    for (TableDef t : testCatalog().tables()) {
      // f holds the fields in table order, so f[2] is Qty and f[0] the key. An empty text lets the
      // record pass: Qty 1000 gives one, while Qty 1001 of I1 gives "ITEMS I1: more than 1000 of
      // it."
      if (t.name == "ITEMS")
        t.recordRule = [](const TableDef&, const std::vector<Value>& f) {
          return f[2].asNumber() > 1000 ? std::string("ITEMS " + f[0].asString() + ": more than 1000 of it.")
                                        : std::string();
        };
      c.add(std::move(t));
    }
    return c;
  }();
  return c;
}

class BulkInsertTest : public ::testing::TestWithParam<Kind> {
 protected:
  // A skip here keeps the test body from running, so store() isn't asked for a store that could
  // not be made; whyNot() tells the reader of the test log the reason.
  void SetUp() override {
    ts_ = std::make_unique<TestStore>(GetParam(), ruledCatalog());
    if (!ts_->ok()) GTEST_SKIP() << ts_->whyNot();
  }
  Store& store() { return ts_->store(); }
  std::unique_ptr<TestStore> ts_;
};

// Counting from 10000 keeps all the numbers at five digits, so byte order of the keys is also
// number order: 0 gives I10000 and 456 gives I10456.
std::string itemNo(int i) { return "I" + std::to_string(10000 + i); }

TEST_P(BulkInsertTest, WritesEveryRecordInItsTransaction) {
  Session s(store());
  constexpr int kItems = 457;  // full batches on each store kind, and a part of one
  {
    Transaction tx(s);
    BulkInsert items(s, "items");
    // Odd items get a blank Descr and even ones "bolt". The checks below rest on this: the last
    // item, 456, is even and item 1 is odd.
    for (int i = 0; i < kItems; ++i) items.add({Value(itemNo(i)), Value(i % 2 ? "" : "bolt"), Value(i)});
    BulkInsert log(s, "Log");
    for (const char* text : {"first", "second", "third"}) log.add({Value(text)});
    // Both are flushed before written() is read and before the commit, so that a last batch that
    // is not full is counted and committed too.
    items.flush();
    log.flush();
    EXPECT_EQ(items.written(), static_cast<std::size_t>(kItems));
    tx.commit();
  }
  TCursor c(s, "Items");
  EXPECT_EQ(c.nRecords(), kItems);
  // The last item falls in the part batch at the end, so finding it shows that the remainder was
  // written with its own values.
  ASSERT_TRUE(c.qlocate(Value(itemNo(kItems - 1))));
  EXPECT_EQ(c.field("Qty").asNumber(), kItems - 1);
  EXPECT_EQ(c.field("Descr").asString(), "bolt");
  ASSERT_TRUE(c.qlocate(Value(itemNo(1))));
  EXPECT_TRUE(c.field("Descr").isBlank());
  TCursor log(s, "Log");
  std::vector<std::string> texts;
  log.scan([&](TCursor& r) {
    texts.push_back(r.field(1).asString());
    return true;
  });
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second", "third"})) << "an unkeyed table keeps the order";
}

// What a cursor's insert of the record throws, and with which words.
Error cursorRefusal(Session& s, const char* table, const std::vector<Value>& fields) {
  // Field numbers start at 1 and the vector at 0, hence the + 1 below. A refusal may come from
  // setField, as for a bad value, or from postRecord, as for a broken rule, so both stand in the
  // try.
  TCursor c(s, table);
  c.edit();
  c.insertRecord();
  try {
    for (std::size_t i = 0; i < fields.size(); ++i) c.setField(static_cast<int>(i) + 1, fields[i]);
    c.postRecord();
  } catch (const Error& e) {
    // The half-made record is dropped here, or it would still be open when the caller goes on in
    // the same transaction.
    c.cancelRecord();
    return e;
  }
  // Reached when the record was stored or postRecord returned false. No case expects Internal, so
  // the caller's check of the code fails and shows "stored".
  return Error(ErrorCode::Internal, "stored");
}

TEST_P(BulkInsertTest, RefusesARecordAsACursorDoesAndQueuesNothingOfIt) {
  Session s(store());
  struct Case {
    const char* why;
    const char* table;
    std::vector<Value> fields;
    ErrorCode code;
  };
  const std::vector<Case> cases = {
      {"41 characters in an A 40", "Items", {Value("I1"), Value(std::string(41, 'x')), Value(1)}, ErrorCode::BadValue},
      {"a text for a number", "Items", {Value("I1"), Value("bolt"), Value("12abc")}, ErrorCode::BadValue},
      {"invalid UTF-8", "Items", {Value("I1"), Value(std::string("\xff\xfe")), Value(1)}, ErrorCode::BadValue},
      {"a blank key", "Items", {Value(""), Value("bolt"), Value(1)}, ErrorCode::BadValue},
      {"the table's own rule", "Items", {Value("I1"), Value("bolt"), Value(1001)}, ErrorCode::RuleBroken},
      {"a short out of range", "People", {Value("P1"), Value("Ann"), Value(40000)}, ErrorCode::BadValue},
      {"not a date",
       "People",
       {Value("P1"), Value("Ann"), Value(40), Value(1), Value("2026-13-01")},
       ErrorCode::BadValue},
  };
  // BulkInsert can't be made outside a transaction, and one transaction serves all the cases, so
  // anything a refused record left behind would pile up for the checks at the end.
  Transaction tx(s);
  for (const Case& k : cases) {
    const Error want = cursorRefusal(s, k.table, k.fields);
    // The cursor's own code is checked first. Otherwise a cursor that took the record, or refused
    // it for another reason, would become the measure for the bulk insert.
    ASSERT_EQ(want.code(), k.code) << k.why << ": " << want.what();
    BulkInsert bulk(s, k.table);
    try {
      bulk.add(k.fields);
      ADD_FAILURE() << k.why << ": queued";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), want.code()) << k.why;
      EXPECT_STREQ(e.what(), want.what()) << k.why;
    }
    // A flush after the refusal must find nothing queued, hence a count of 0.
    bulk.flush();
    EXPECT_EQ(bulk.written(), 0u) << k.why;
  }
  // Committed, not rolled back, so that a stray record of any case would be there for the two
  // fresh cursors to find.
  tx.commit();
  EXPECT_TRUE(TCursor(s, "Items").isEmpty());
  EXPECT_TRUE(TCursor(s, "People").isEmpty());
}

TEST_P(BulkInsertTest, NamesAKeyTakenAndWritesNothingOfItsBatch) {
  Session s(store());
  addItem(s, "I10003", 1);
  // The first round collides with the stored I10003. The second gives the batch I10000, I10001,
  // I10001, I10004, whose keys are all free in the store but clash among themselves.
  for (const char* twice : {"I10003", "I10001"}) {  // in the store; twice in the batch
    Transaction tx(s);
    BulkInsert items(s, "Items");
    for (const char* no : {"I10000", "I10001", twice, "I10004"}) items.add({Value(no), Value("bolt"), Value(1)});
    try {
      items.flush();
      ADD_FAILURE() << twice << ": written";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::KeyViolation);
      // rfind from position 0 that returns 0 means "starts with", so the store's own words after
      // this beginning may differ by kind.
      EXPECT_EQ(std::string(e.what()).rfind(std::string("ITEMS ") + twice + " could not be stored", 0), 0u) << e.what();
    }
    // Counted while the transaction is still open: the 1 is the stored I10003, so the good records
    // of the batch, such as I10000, are gone before any rollback.
    EXPECT_EQ(TCursor(s, "Items").nRecords(), 1) << twice;
  }
  // The loop's transactions have ended by now, so the constructor itself must refuse, before any
  // record is added.
  try {
    BulkInsert outside(s, "Items");
    ADD_FAILURE() << "made outside a transaction";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::Internal);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, BulkInsertTest, ::testing::ValuesIn(storeKinds()), kindName);

}  // namespace
}  // namespace oe::engine::testing
