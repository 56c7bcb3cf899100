// The table engine's cursor operations, on every store kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/pattern.h"
#include "engine/sql_connection.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "store_fixture.h"

namespace oe::engine::testing {
namespace {

// Adds records by one cursor that stays in edit mode from post to post. Each gets Qty 1, a value
// that later tests count on. A failed ASSERT leaves this helper but not the test that called it.
void addItems(Session& s, const std::vector<std::pair<std::string, std::string>>& items) {
  TCursor c(s, "Items");
  c.edit();
  for (const auto& [no, desc] : items) {
    c.insertRecord();
    c.setField("ItemNo", Value(no));
    c.setField("Descr", Value(desc));
    c.setField("Qty", Value(1));
    ASSERT_TRUE(c.postRecord()) << no;
  }
}

// Collects field 1 of the records in scan order, within the cursor's filter if it has one. The
// true returned by the body means "go on". The scan moves the cursor, so a caller that needs its
// old place must find it again.
std::vector<std::string> keysOf(TCursor& c) {
  std::vector<std::string> k;
  c.scan([&](TCursor& r) {
    k.push_back(r.field(1).asString());
    return true;
  });
  return k;
}

// Turns a throw into a code that can be compared. When f throws nothing the answer is Internal, so
// a missing refusal shows as a mismatch; for the same reason this helper can't be used to expect
// Internal.
template <class F>
ErrorCode codeOf(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.code();
  }
  return ErrorCode::Internal;
}

using CursorTest = StoreTest;

TEST_P(CursorTest, OpensTablesByNameWithoutRegardToCaseOrExtension) {
  Session s(store());
  // The name is brought to one form, ITEMS, whichever way it was typed and with or without the
  // extension.
  for (const char* name : {"Items", "ITEMS", "items.db", "Items.DB"}) {
    TCursor c(s, name);
    EXPECT_EQ(c.tableName(), "ITEMS") << name;
  }
  try {
    TCursor c(s, "Itemz");
    FAIL() << "opened an unknown table";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::UnknownTable);
    // The message quotes the name as it was typed, not in capitals.
    EXPECT_STREQ(e.what(), "There is no table named 'Itemz'.");
  }
}

TEST_P(CursorTest, WalksRecordsInByteOrderOfTheKey) {
  Session s(store());
  addItems(s, {{"b", "x"}, {"B", "x"}, {"a", "x"}, {"A2", "x"}, {"A", "x"}});
  TCursor c(s, "Items");
  EXPECT_EQ(c.nRecords(), 5);
  // Capitals (A is 0x41) come before small letters (a is 0x61), and a key comes before its own
  // extensions, so A, A2, B, a, b. A server collation by language could mix the cases, and the two
  // store kinds would then walk differently.
  EXPECT_EQ(keysOf(c), (std::vector<std::string>{"A", "A2", "B", "a", "b"}));
  ASSERT_TRUE(c.end());
  EXPECT_EQ(c.field("ItemNo").asString(), "b");
  // At either end a move answers false and leaves the cursor on its record, so a loop may go on
  // until false and still read the last record afterwards.
  EXPECT_FALSE(c.nextRecord());
  EXPECT_EQ(c.field("ItemNo").asString(), "b") << "a failed move stays on the record";
  ASSERT_TRUE(c.priorRecord());
  EXPECT_EQ(c.field(1).asString(), "a");
  ASSERT_TRUE(c.home());
  EXPECT_FALSE(c.priorRecord());
  EXPECT_EQ(c.field(1).asString(), "A");
}

TEST_P(CursorTest, RefusesBadValuesAndLeavesTheRecordAsItWas) {
  Session s(store());
  {
    // The one record of the table, so that every cursor opened on People below starts on it
    // without a search. Balance and Born stay blank.
    TCursor c(s, "People");
    c.edit();
    c.insertRecord();
    c.setField("ID", Value("P1"));
    c.setField("Name", Value("Ann"));
    c.setField("Age", Value(40));
    ASSERT_TRUE(c.postRecord());
  }
  struct Case {
    const char* why;
    std::function<void(TCursor&)> write;
    ErrorCode code;
  };
  // Values are checked in setField, by the field's type, so each case expects its throw there and
  // not at the post. People has five fields numbered from 1, which makes 0 and 6 the nearest
  // numbers outside.
  const std::vector<Case> cases = {
      {"21 characters in an A 20", [](TCursor& c) { c.setField("Name", Value(std::string(21, 'x'))); },
       ErrorCode::BadValue},
      {"a text for a number", [](TCursor& c) { c.setField("Balance", Value("12abc")); }, ErrorCode::BadValue},
      {"SQL-looking text for a number", [](TCursor& c) { c.setField("Age", Value("1; DROP TABLE PEOPLE")); },
       ErrorCode::BadValue},
      {"a short out of range", [](TCursor& c) { c.setField("Age", Value(40000)); }, ErrorCode::BadValue},
      {"a fraction for a short", [](TCursor& c) { c.setField("Age", Value(1.5)); }, ErrorCode::BadValue},
      {"not a date", [](TCursor& c) { c.setField("Born", Value("2026-13-01")); }, ErrorCode::BadValue},
      {"invalid UTF-8", [](TCursor& c) { c.setField("Name", Value(std::string("\xff\xfe"))); }, ErrorCode::BadValue},
      {"unknown field name", [](TCursor& c) { c.setField("Nmae", Value("x")); }, ErrorCode::UnknownField},
      {"field number 0", [](TCursor& c) { c.setField(0, Value("x")); }, ErrorCode::UnknownField},
      {"field number past the end", [](TCursor& c) { c.setField(6, Value("x")); }, ErrorCode::UnknownField},
  };
  for (const auto& k : cases) {
    TCursor c(s, "People");
    c.edit();
    EXPECT_EQ(codeOf([&] { k.write(c); }), k.code) << k.why;
    // The cursor is closed and a second one reads the record, so the check sees what is stored and
    // not what the first cursor holds in memory.
    c.close();
    TCursor check(s, "People");
    EXPECT_EQ(check.field("Name").asString(), "Ann") << k.why;
    EXPECT_EQ(check.field("Age").asNumber(), 40) << k.why;
    EXPECT_TRUE(check.field("Balance").isBlank()) << k.why;
  }
  TCursor c(s, "People");
  // A new cursor is not in edit mode, so even a good value is refused until edit() is called.
  EXPECT_EQ(codeOf([&] { c.setField("Name", Value("Bob")); }), ErrorCode::NotInEditMode);
  c.edit();
  c.setField("Name", Value(std::string(20, 'y')));  // exactly the limit; multi-byte counts as one
  c.setField("Born", Value(Date::fromYmd(1986, 2, 28)));
  // Blanks around the digits are allowed in a text for a number: " 12.50 " is stored as 12.5,
  // while "12abc" above is refused whole and not read as 12.
  c.setField("Balance", Value(" 12.50 "));
  ASSERT_TRUE(c.postRecord());
  TCursor again(s, "People");
  EXPECT_EQ(again.field("Name").asString(), std::string(20, 'y'));
  EXPECT_EQ(again.field("Born").date(), Date::fromYmd(1986, 2, 28));
  EXPECT_DOUBLE_EQ(again.field("Balance").asNumber(), 12.5);
}

// The server store would cut text at a NUL ("AB\0CD" stored as "AB", a NUL-only search matching
// anything): both stores refuse it, naming the field, and nothing is written.
TEST_P(CursorTest, TextWithANulIsRefusedNamingTheFieldAndNothingIsWritten) {
  Session s(store());
  addItems(s, {{"A1", "first"}, {"B1", "second"}});
  // The length 5 is given because a string made from the bare literal would end at the NUL and
  // hold "AB". The C after \0 matters too: a digit from 0 to 7 there would be read as part of the
  // octal escape.
  const std::string nul("AB\0CD", 5), onlyNul(1, '\0');
  struct Case {
    const char* why;
    // Runs the operation that must throw; names is the piece of the message that tells the user
    // which field is meant.
    std::function<void(TCursor&)> act;
    const char* names;
  };
  const std::vector<Case> cases = {
      {"a changed field",
       [&](TCursor& c) {
         c.edit();
         c.setField("Descr", Value(nul));
       },
       "Descr of ITEMS"},
      {"a new record's key",
       [&](TCursor& c) {
         c.edit();
         c.insertRecord();
         c.setField("ItemNo", Value(nul));
       },
       "ItemNo of ITEMS"},
      {"locate", [&](TCursor& c) { c.locate("Descr", Value(onlyNul)); }, "Descr"},
      {"qlocate", [&](TCursor& c) { c.qlocate(Value(onlyNul)); }, "ItemNo"},
      {"a pattern search", [&](TCursor& c) { c.locatePattern("Descr", onlyNul); }, "Descr of ITEMS"},
      {"a filter", [&](TCursor& c) { c.setFilter(Value(onlyNul), Value(onlyNul)); }, "ItemNo of ITEMS"},
  };
  // Searches and filters are refused like writes, with an error and not with "not found".
  // ADD_FAILURE, unlike FAIL, lets the remaining cases run after one was accepted.
  for (const auto& k : cases) {
    TCursor c(s, "Items");
    try {
      k.act(c);
      ADD_FAILURE() << k.why << ": accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::BadValue) << k.why;
      EXPECT_NE(std::string(e.what()).find(k.names), std::string::npos) << k.why << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("NUL"), std::string::npos) << k.why << ": " << e.what();
    }
    c.close();
    TCursor check(s, "Items");
    // Both records must still be there and no third one: the new record whose key was refused has
    // not been stored with a cut key such as "AB".
    EXPECT_EQ(keysOf(check), (std::vector<std::string>{"A1", "B1"})) << k.why;
    ASSERT_TRUE(check.qlocate(Value("A1")));
    EXPECT_EQ(check.field("Descr").asString(), "first") << k.why;
  }
}

TEST_P(CursorTest, CountsCharactersNotBytes) {
  Session s(store());
  TCursor c(s, "People");
  c.edit();
  c.insertRecord();
  c.setField("ID", Value("Ü1"));
  // The refused value leaves the new record open with its ID, so the next setField goes on with
  // the same record. A limit counted in bytes would refuse that one as well, as its 24 bytes
  // exceed 20.
  EXPECT_THROW(c.setField("Name", Value("Zoë Çelik-Ångström 20")), Error);  // 21 characters
  c.setField("Name", Value("Zoë Çelik-Ångström 2"));                        // 20 characters, 24 bytes
  ASSERT_TRUE(c.postRecord());
  EXPECT_EQ(TCursor(s, "People").field("Name").asString(), "Zoë Çelik-Ångström 2");
}

TEST_P(CursorTest, DuplicateKeyIsRefusedWithNothingWrittenAndTheRecordKept) {
  Session s(store());
  addItems(s, {{"10010", "HEX BOLT 1/4-20"}});
  TCursor c(s, "Items");
  c.edit();
  c.insertRecord();
  c.setField("ItemNo", Value("10010"));
  c.setField("Descr", Value("impostor"));
  // A taken key is an ordinary outcome of a post: false, no throw. The record stays new and open
  // with all that was typed, so the caller can correct the key and post again, as happens below
  // with 10020.
  EXPECT_FALSE(c.postRecord());
  EXPECT_TRUE(c.recordStatus("New"));
  EXPECT_EQ(c.field("Descr").asString(), "impostor") << "what was typed is kept";
  {
    // A second cursor shows the stored record, while c still displays the unsaved one under the
    // same key.
    TCursor other(s, "Items");
    EXPECT_EQ(other.nRecords(), 1);
    EXPECT_EQ(other.field("Descr").asString(), "HEX BOLT 1/4-20");
  }
  c.setField("ItemNo", Value("10020"));
  EXPECT_TRUE(c.postRecord());
  EXPECT_EQ(TCursor(s, "Items").nRecords(), 2);
}

TEST_P(CursorTest, ChangingAKeyOntoAnExistingOneIsRefused) {
  Session s(store());
  addItems(s, {{"A", "first"}, {"B", "second"}});
  TCursor c(s, "Items");
  c.edit();
  // A new cursor stands on the first record, A, so this tries to rename A to B, which exists.
  c.setField("ItemNo", Value("B"));
  EXPECT_FALSE(c.postRecord());
  // endEdit has to post the pending change, and here the taken key comes as an exception where
  // postRecord answered false. The change is still pending after both, so another key can be set.
  EXPECT_EQ(codeOf([&] { c.endEdit(); }), ErrorCode::KeyViolation) << "an implicit post reports the key";
  c.setField("ItemNo", Value("C"));
  c.endEdit();
  // A was renamed to C and not copied: there are still two records, and the cursor walks them in
  // the new key order.
  EXPECT_EQ(keysOf(c), (std::vector<std::string>{"B", "C"}));
}

// One restriction and the keys it must leave, in key order. An empty high bound leaves that end
// open.
struct FilterCase {
  const char* why;
  const char* low;
  const char* high;
  std::vector<std::string> expect;
};

TEST_P(CursorTest, FilterComparesKeysOverTheLengthOfEachBound) {
  Session s(store());
  addItems(s, {{"SMH99999", ""},
               {"SMI", ""},
               {"SMI00001", ""},
               {"SMI00042", ""},
               {"SMI00043", ""},
               {"SMI9", ""},
               {"SMI99999", ""},
               {"SMIA0001", ""},
               {"SMJ00001", ""},
               {"O B00001", ""},
               {"O BR0001", ""},
               {"OB000001", ""},
               // Last letters outside ASCII: two bytes (É, then Ê, the next code point), the last one of two
               // bytes (U+07FF, then U+0800 of three), and one of the astral plane (four bytes).
               {"ZOÉ00001", ""},
               {"ZOÉZ0001", ""},
               {"ZOÊ00001", ""},
               {"ZO\u07FF0001", ""},
               {"ZO\u08000001", ""},
               {"AB\U0001D49C0001", ""},
               {"AB\U0001D49D0001", ""}});
  // A key is inside when its beginning, cut to the length of each bound, is not below low and not
  // above high. With SMI0 to SMI9, SMI99999 is cut to SMI9 and belongs; SMI is below SMI0, and
  // SMIA0001 is cut to SMIA, above SMI9. With the longer bound SMI000420 the key SMI00042 is
  // already below, so nothing matches.
  const std::vector<FilterCase> cases = {
      {"digit after SMI, any length", "SMI0", "SMI9", {"SMI00001", "SMI00042", "SMI00043", "SMI9", "SMI99999"}},
      {"equal full-length bounds: that record, not the next key", "SMI00042", "SMI00042", {"SMI00042"}},
      {"bound longer than the key", "SMI000420", "SMI000429", {}},
      {"three characters with a space", "O B", "O B", {"O B00001", "O BR0001"}},
      {"three letters", "SMI", "SMI", {"SMI", "SMI00001", "SMI00042", "SMI00043", "SMI9", "SMI99999", "SMIA0001"}},
      {"open high end", "SMJ", "", {"SMJ00001", "ZOÉ00001", "ZOÉZ0001", "ZOÊ00001", "ZO\u07FF0001", "ZO\u08000001"}},
      {"low above high", "SMJ", "SMI", {}},
      {"SQL-looking bounds match nothing", "' OR 1=1 --", "' OR 1=1 --", {}},
      {"a two-byte last letter", "ZOÉ", "ZOÉ", {"ZOÉ00001", "ZOÉZ0001"}},
      {"digits after a two-byte letter", "ZOÉ0", "ZOÉ9", {"ZOÉ00001"}},
      {"the last two-byte letter, its successor three bytes long", "ZO\u07FF", "ZO\u07FF", {"ZO\u07FF0001"}},
      {"an astral-plane last letter", "AB\U0001D49C", "AB\U0001D49C", {"AB\U0001D49C0001"}},
  };
  TCursor c(s, "Items");
  for (const auto& k : cases) {
    // One cursor runs through all the cases, so each call must replace the former restriction and
    // not narrow it further.
    c.setFilter(Value(k.low), Value(k.high));
    EXPECT_EQ(keysOf(c), k.expect) << k.why;
    // nRecords must obey the same restriction as the walk, including 0 for an empty range.
    EXPECT_EQ(c.nRecords(), static_cast<long>(k.expect.size())) << k.why;
  }
  // Without bounds the restriction is lifted and all 19 records count again.
  c.setFilter();
  EXPECT_EQ(c.nRecords(), 19);
}

TEST_P(CursorTest, FilterOnANumberKeyIsNumericAndInclusive) {
  Session s(store());
  TCursor c(s, "Lines");
  c.edit();
  for (int o : {9, 10, 100})
    for (int l : {1, 2}) {
      c.insertRecord();
      c.setField(1, Value(o));
      c.setField(2, Value(l));
      ASSERT_TRUE(c.postRecord());
    }
  // The bounds apply to OrderNo, the first key field, and each order has two lines, so 10 and 100
  // give 4 records. Compared as text, "9" would sort after "100" and the range would mean
  // something else.
  c.setFilter(Value(10), Value(100));
  EXPECT_EQ(c.nRecords(), 4);
  // A refused bound leaves the earlier restriction in force: the last check of this test still
  // finds order 9 outside it.
  EXPECT_EQ(codeOf([&] { c.setFilter(Value("ten"), Value(100)); }), ErrorCode::BadValue);
  // On a key of two fields qlocate is given both values, in key order.
  ASSERT_TRUE(c.qlocate(std::vector<Value>{Value(100), Value(2)}));
  EXPECT_EQ(c.field("Qty").isBlank(), true);
  EXPECT_FALSE(c.qlocate(std::vector<Value>{Value(9), Value(1)})) << "outside the restriction";
}

TEST_P(CursorTest, PatternSearchWithDotDotWildcard) {
  Session s(store());
  addItems(s, {{"1", "HEX BOLT 1/4-20"},
               {"2", "Anchor bolts, 3/8 in"},
               {"3", "Flat washer"},
               {"4", "100% cotton rag"},
               {"5", "snake_case bolt"},
               {"6", "Carriage Bolt"},
               {"7", "Écrou à œil"},
               {"8", ""}});
  struct Case {
    const char* why;
    const char* pattern;
    bool ignoreCase;
    std::vector<std::string> expect;
  };
  // Two dots stand for any run of characters, the empty one included, and all else must match from
  // the first character to the last. So "bolt" alone finds nothing here, since no Descr is just
  // that word, while "..Flat washer.." finds the record with nothing around the words.
  const std::vector<Case> cases = {
      {"case kept: lower bolt only", "..bolt..", false, {"2", "5"}},
      {"case ignored", "..bolt..", true, {"1", "2", "5", "6"}},
      {"anchored at both ends", "bolt", true, {}},
      {"prefix", "HEX..", false, {"1"}},
      {"'..' matches the empty run", "..Flat washer..", false, {"3"}},
      {"% is itself", "..%..", false, {"4"}},
      {"_ is itself", "..e_c..", false, {"5"}},
      {"% does not mean any run", "HEX%", false, {}},
      {"one dot is a dot", "HEX BOLT 1.4-20", false, {}},
      {"only ASCII letters fold, on every store", "écrou..", true, {}},
      {"other letters match as they are", "Écrou À..", true, {}},
      {"and themselves", "..à œIL", true, {"7"}},
      {"a blank field is the empty text", "", true, {"8"}},
  };
  TCursor c(s, "Items");
  for (const auto& k : cases) {
    // The setting belongs to the cursor and lasts until changed, so each case sets it anew.
    c.ignoreCaseInLocate(k.ignoreCase);
    std::vector<std::string> found;
    // locatePattern searches from the first record and locateNextPattern from the one after the
    // current, so the loop gathers all matches in key order and ends on the first false.
    for (bool ok = c.locatePattern("Descr", k.pattern); ok; ok = c.locateNextPattern("Descr", k.pattern))
      found.push_back(c.field(1).asString());
    EXPECT_EQ(found, k.expect) << k.why;
  }
  c.ignoreCaseInLocate(true);
  // The pattern wants "bolt" at the very end. With case ignored that holds for 5, "snake_case
  // bolt", and 6, "Carriage Bolt", but not for 2, where "bolts" is followed by more text.
  ASSERT_TRUE(c.locatePattern("Descr", "..bolt"));
  ASSERT_TRUE(c.locateNextPattern("Descr", "..bolt"));
  EXPECT_EQ(c.field(1).asString(), "6");
  EXPECT_FALSE(c.locateNextPattern("Descr", "..bolt")) << "Locate Next past the last match";
  EXPECT_EQ(c.field(1).asString(), "6") << "and the cursor stays on the last match";
}

TEST(PatternTest, MatcherAndLikeTranslationAgree) {
  struct Case {
    const char* p;
    const char* t;
    bool ic;
    bool match;
  };
  // In "a...b" the first two dots are the wildcard and the third is a plain dot: "aX.b" matches
  // with X as the run, and "aXb" fails for want of the dot. "..a" against "bbba" shows that the
  // run may be long as long as the end fits.
  const Case cases[] = {
      {"....", "", false, true},      {"a..b..c", "aXbYc", false, true}, {"a..b..c", "abc", false, true},
      {"a..c", "ab", false, false},   {"..a", "bbba", false, true},      {"A..", "abc", true, true},
      {"a...b", "aX.b", false, true}, {"a...b", "aXb", false, false},    {"é..", "É", true, false}};
  for (const auto& k : cases) EXPECT_EQ(matchPattern(k.p, k.t, k.ic), k.match) << k.p << " ~ " << k.t;
  // In LIKE, % and _ are wildcards, so where they are meant as themselves they get a backslash,
  // written twice in the C++ text. The dots at each end become %. With case ignored the pattern is
  // also turned to small letters.
  EXPECT_EQ(toLikePattern("..10%_off..", false), "%10\\%\\_off%");
  EXPECT_EQ(toLikePattern("AB..", true), "ab%");
}

TEST_P(CursorTest, LocateFindsTheFirstMatchInKeyOrder) {
  Session s(store());
  // The keys are stored out of order: 3 is written first, but the first bolt in key order is 2,
  // and that is the one locate must find.
  addItems(s, {{"3", "bolt"}, {"1", "nut"}, {"2", "bolt"}});
  TCursor c(s, "Items");
  ASSERT_TRUE(c.locate("Descr", Value("bolt")));
  EXPECT_EQ(c.field(1).asString(), "2");
  ASSERT_TRUE(c.locate(1, Value("3")));
  // locate minds case unless told otherwise, so BOLT does not find bolt, and the cursor stays on
  // record 3, where the search before had put it.
  EXPECT_FALSE(c.locate("Descr", Value("BOLT")));
  EXPECT_EQ(c.field(1).asString(), "3");
  EXPECT_FALSE(c.locate("Descr", Value("x' OR '1'='1")));
  ASSERT_TRUE(c.qlocate(Value("1")));
  EXPECT_EQ(c.field("Descr").asString(), "nut");
}

// locateNext goes on from the record after the current one, so a loop visits every match once,
// in key order, each found by the store; past the last it stays where it was.
TEST_P(CursorTest, LocateNextVisitsEveryMatchOnceInKeyOrder) {
  Session s(store());
  addItems(s, {{"3", "bolt"}, {"1", "nut"}, {"2", "bolt"}, {"5", "nut"}, {"4", "bolt"}});
  struct Case {
    const char* why;
    std::string descr;
    std::vector<std::string> seen;
  };
  const std::vector<Case> cases = {{"three matches among others", "bolt", {"2", "3", "4"}},
                                   {"the first and the last record", "nut", {"1", "5"}},
                                   {"no match", "washer", {}}};
  for (const Case& k : cases) {
    TCursor c(s, "Items");
    std::vector<std::string> seen;
    // The usual loop over matches: locate starts it from the first record, and locateNext must be
    // given the same field and value each time.
    for (bool at = c.locate("Descr", Value(k.descr)); at; at = c.locateNext("Descr", Value(k.descr)))
      seen.push_back(c.field(1).asString());
    EXPECT_EQ(seen, k.seen) << k.why;
    // back() on an empty vector is undefined, so the case without matches is left out of this
    // check.
    if (!k.seen.empty()) {
      EXPECT_EQ(c.field(1).asString(), k.seen.back()) << "stays on the last match: " << k.why;
    }
  }
  // Record 1 is itself a nut, but locateNext starts after the current record, so the first answer
  // is 5. A loop that began with locateNext on a new cursor would miss record 1.
  TCursor fresh(s, "Items");
  ASSERT_TRUE(fresh.locateNext("Descr", Value("nut"))) << "a new cursor is on its first record, 1";
  EXPECT_EQ(fresh.field(1).asString(), "5");
}

// locate on several fields: every field must match (a blank value wants a blank field), in key
// order, one statement a match however many records match on one field alone.
TEST_P(CursorTest, LocateOnSeveralFieldsFindsOnlyTheRecordsThatMatchThemAll) {
  Session s(store());
  std::vector<std::pair<std::string, std::string>> items;
  // Thirty bolts, 10 to 39, and one nut, 50, all with Qty 1 from addItems. Just 20, 35 and 50 are
  // then made blank, so most bolts match on Descr and fail on Qty.
  for (int i = 10; i < 40; ++i) items.push_back({std::to_string(i), "bolt"});
  items.push_back({"50", "nut"});
  addItems(s, items);
  {
    TCursor c(s, "Items");
    c.edit();
    for (const char* no : {"20", "35", "50"}) {
      ASSERT_TRUE(c.qlocate(Value(no)));
      c.setField("Qty", Value());  // blank
      ASSERT_TRUE(c.postRecord());
    }
  }
  struct Case {
    const char* why;
    TCursor::FieldValues equal;
    std::vector<std::string> seen;
  };
  const std::vector<Case> cases = {
      {"a blank field among thirty records of the value", {{"Descr", Value("bolt")}, {"Qty", Value()}}, {"20", "35"}},
      {"a value whose only record has the other field blank", {{"Descr", Value("nut")}, {"Qty", Value(1)}}, {}},
      {"the other value", {{"Descr", Value("nut")}, {"Qty", Value()}}, {"50"}},
      {"no match", {{"Descr", Value("washer")}, {"Qty", Value()}}, {}},
  };
  for (const Case& k : cases) {
    TCursor c(s, "Items");
    // Puts the cursor on a known record that is no answer to any case, so that a failed search can
    // be seen to leave it there.
    ASSERT_TRUE(c.qlocate(Value("12")));
    std::vector<std::string> seen;
    // Read after the qlocate above, so that its statement is not counted with the search's.
    const uint64_t before = s.roundTrips();
    for (bool at = c.locate(k.equal); at; at = c.locateNext(k.equal)) seen.push_back(c.field(1).asString());
    EXPECT_EQ(seen, k.seen) << k.why;
    // Two matches cost three statements, although thirty records share the value bolt. Reading all
    // the bolts and comparing Qty in the program would cost more as the table grows, and the
    // counter would show it if that took extra statements.
    EXPECT_EQ(s.roundTrips() - before, k.seen.size() + 1) << "a statement a match and one for the end: " << k.why;
    EXPECT_EQ(c.field(1).asString(), k.seen.empty() ? "12" : k.seen.back())
        << "a failed search leaves the cursor: " << k.why;
  }
}

TEST_P(CursorTest, AStoreMadeBeforeAnIndexGetsItAndOneThatHasItIsLeftAlone) {
  Session s(store());
  // The raw connection is needed to drop an index behind the engine's back, which makes this store
  // look like one created before the index was defined.
  detail::SqlConnection& c = detail::connectionOf(s);
  for (const std::string index : {"ITEMS_Descr", "ITEMS_Descr_NoQty"}) {
    ASSERT_TRUE(c.indexExists(index)) << index << " made with the tables";
    c.exec("DROP INDEX \"" + index + "\"");
    ASSERT_FALSE(c.indexExists(index));
    // The other index still exists at this moment, so the call must add the dropped one and pass
    // over the one in place.
    store().createMissingIndexes();
    EXPECT_TRUE(c.indexExists(index));
  }
  // With both indexes in place a further call has nothing to make and must not stumble over the
  // existing names.
  EXPECT_NO_THROW(store().createMissingIndexes());
}

// The records of one value whose other field is blank (a customer's orders not processed) are
// sought through the index of those alone, not through the value's every record.
TEST_P(CursorTest, TheBlankOnesOfAValueAreSoughtThroughTheirOwnIndex) {
  Session s(store());
  detail::SqlConnection& c = detail::connectionOf(s);
  const bool pg = GetParam() == Kind::Postgres;
  // On so small a table the server's planner would favour reading it whole, whatever indexes
  // exist. With that discouraged, the plan shows whether the index can serve the query.
  if (pg) c.exec("SET enable_seqscan = off");
  const std::string explain = pg ? "EXPLAIN " : "EXPLAIN QUERY PLAN ";
  // The columns of the plan itself, not of ITEMS: PostgreSQL answers with one text column, and
  // SQLite with three numbers followed by the text.
  const detail::ColumnTypes t =
      pg ? detail::ColumnTypes{FieldType::Alpha}
         : detail::ColumnTypes{FieldType::Number, FieldType::Number, FieldType::Number, FieldType::Alpha};
  // The two shapes of a search for a value with Qty blank: the first match in key order, and the
  // next one after a given key. Both must be served by the index.
  for (const char* sql :
       {"SELECT \"ItemNo\" FROM \"ITEMS\" WHERE \"Descr\" = ? AND \"Qty\" IS NULL ORDER BY \"ItemNo\" LIMIT 1",
        "SELECT \"ItemNo\" FROM \"ITEMS\" WHERE \"ItemNo\" > ? AND \"Descr\" = ? AND \"Qty\" IS NULL ORDER BY "
        "\"ItemNo\" LIMIT 1"}) {
    const std::string q(sql);
    std::vector<Value> params{Value("bolt")};
    // Values are bound in the order of the question marks, and in the second query the key's mark
    // stands before that of Descr.
    if (q.find("\"ItemNo\" > ?") != std::string::npos) params.insert(params.begin(), Value("P1"));
    std::vector<detail::Row> rows;
    c.run(explain + q, params, &t, &rows);
    std::string plan;
    // The text is the last column on either store, so back() reads it without asking for the kind.
    for (const auto& r : rows) plan += r.back().text() + "\n";
    EXPECT_NE(plan.find("ITEMS_Descr_NoQty"), std::string::npos) << q << "\n" << plan;
  }
}

TEST_P(CursorTest, ScanVisitsInOrderWithAConditionAndCanStopEarly) {
  Session s(store());
  addItems(s, {{"1", "a"}, {"2", "b"}, {"3", "a"}, {"4", "a"}});
  TCursor c(s, "Items");
  std::vector<std::string> seen;
  // The first function chooses the records and the second handles them; returning false ends the
  // scan. It is false once two are seen, so 4 is not visited although it has "a" as well.
  c.scan([](const TCursor& r) { return r.field("Descr").asString() == "a"; },
         [&](TCursor& r) {
           seen.push_back(r.field(1).asString());
           return seen.size() < 2;
         });
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(c.field(1).asString(), "3") << "the scan leaves the cursor where it stopped";
}

TEST_P(CursorTest, UnkeyedTableKeepsInsertionOrder) {
  Session s(store());
  TCursor c(s, "Log");
  c.edit();
  for (const char* t : {"zeta", "alpha", "mid"}) {
    c.insertRecord();
    c.setField(1, Value(t));
    ASSERT_TRUE(c.postRecord());
  }
  EXPECT_EQ(keysOf(c), (std::vector<std::string>{"zeta", "alpha", "mid"}));
  // A restriction compares keys, and this table has none, so it is refused outright.
  EXPECT_EQ(codeOf([&] { c.setFilter(Value("a"), Value("b")); }), ErrorCode::BadValue);
  ASSERT_TRUE(c.locate(1, Value("alpha")));
  // Changing the text doesn't move the record: ALPHA is still between zeta and mid, where alpha
  // was inserted. There is no postRecord here; the change is stored by the time the scan below has
  // read the table.
  c.setField(1, Value("ALPHA"));
  ASSERT_TRUE(c.unlockRecord());
  EXPECT_EQ(keysOf(c), (std::vector<std::string>{"zeta", "ALPHA", "mid"}));
}

TEST_P(CursorTest, TransactionGroupsWritesOfSeveralCursors) {
  Session s(store());
  addItems(s, {{"P1", "part"}});
  {
    // Declared before the cursors, so it is destroyed after them. Both posts go through this
    // session and hence belong to the same transaction.
    Transaction tx(s);
    TCursor item(s, "Items");
    TCursor line(s, "Lines");
    item.edit();
    line.edit();
    item.setField("Qty", Value(7));
    item.postRecord();
    line.insertRecord();
    line.setField(1, Value(1));
    line.setField(2, Value(1));
    line.postRecord();
    // destroyed without commit: both writes go
  }
  // A second session sees what was committed and not the first one's pending writes. Qty is back
  // to the 1 that addItems gave, and the posted line is gone.
  Session other(store());
  EXPECT_EQ(TCursor(other, "Items").field("Qty").asNumber(), 1);
  EXPECT_EQ(TCursor(other, "Lines").nRecords(), 0);
}

// A duplicate key inside a group of writes is an outcome, not the end of the group: the writes before
// and after it are committed together (on the server a failed statement would abort the whole
// transaction without the savepoint around each write).
TEST_P(CursorTest, ADuplicateKeyInsideATransactionLeavesTheOtherWritesToCommit) {
  Session s(store());
  addItems(s, {{"P1", "part"}});
  {
    Transaction tx(s);
    TCursor item(s, "Items");
    item.edit();
    item.setField("Qty", Value(7));
    ASSERT_TRUE(item.postRecord());
    TCursor dup(s, "Items");
    dup.edit();
    dup.insertRecord();
    dup.setField("ItemNo", Value("P1"));
    // The failed insert answers false as it does outside a transaction, and the same open record
    // is then given a free key and posted.
    EXPECT_FALSE(dup.postRecord());
    dup.setField("ItemNo", Value("P2"));
    EXPECT_TRUE(dup.postRecord()) << "the group goes on after the duplicate";
    tx.commit();
  }
  // Read through another session, so P2 and the Qty of 7 must have been committed and are not just
  // visible to their writer.
  Session other(store());
  TCursor c(other, "Items");
  EXPECT_EQ(keysOf(c), (std::vector<std::string>{"P1", "P2"}));
  ASSERT_TRUE(c.qlocate(Value("P1")));
  EXPECT_EQ(c.field("Qty").asNumber(), 7) << "the write before the duplicate was committed";
}

TEST_P(CursorTest, RejectsAStoreFolderThatIsAFile) {
  const auto file = ts_->config().dataDir / "plainfile";
  { std::ofstream(file) << "x"; }
  // Just the folder is set, so the rest of the configuration has its defaults whichever store kind
  // the test runs for.
  StoreConfig bad;
  bad.dataDir = file;
  try {
    Store st(bad, testCatalog());
    FAIL() << "accepted a file as the data folder";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::StoreUnavailable);
    // The message must name the --data option, which tells the user what setting to change.
    EXPECT_NE(std::string(e.what()).find("--data"), std::string::npos) << e.what();
  }
}

TEST_P(CursorTest, PositionsCancelAndDelete) {
  // Two sessions on one store stand for two clerks; record locks are held against the other
  // session.
  Session s(store()), other(store());
  addItems(s, {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}});
  TCursor c(s, "Items");
  // Positions count from 0, so 2 is the third record, C, and with four records 4 is already past
  // the end.
  ASSERT_TRUE(c.moveToPosition(2));
  EXPECT_EQ(c.field(1).asString(), "C");
  EXPECT_EQ(c.position(), 2);
  EXPECT_FALSE(c.moveToPosition(4));
  c.setFilter(Value("B"), Value("D"));
  // The restriction also put the cursor on its first record, B, which is position 0 here and 1 in
  // the whole table.
  EXPECT_EQ(c.position(), 0) << "positions count within the restriction";
  c.setFilter();

  c.edit();
  ASSERT_TRUE(c.moveToPosition(1));
  // The first change locks the record, and cancelRecord must both bring back the old value and
  // give up that lock, or the other session could not take it below.
  c.setField("Descr", Value("changed"));
  c.cancelRecord();
  EXPECT_EQ(c.field("Descr").asString(), "b");
  EXPECT_FALSE(c.recordStatus("Modified"));
  TCursor probe(other, "Items");
  ASSERT_TRUE(probe.moveToPosition(1));
  EXPECT_TRUE(probe.lockRecord()) << "cancelling released the lock the change took";
  probe.edit();
  // Deleting needs the record's lock as well, so it is refused while the other session holds B and
  // goes through once that one lets go.
  EXPECT_EQ(codeOf([&] { c.deleteRecord(); }), ErrorCode::RecordLocked) << "another clerk holds B";
  probe.unlockRecord();
  c.deleteRecord();
  EXPECT_EQ(c.field(1).asString(), "C") << "stands on the next record";
  // On the last record, D, there is no next one to stand on after the delete, so the cursor falls
  // back to C.
  ASSERT_TRUE(c.end());
  c.deleteRecord();
  EXPECT_EQ(c.field(1).asString(), "C") << "the last one gone: stands on the one before";
  // A new record that is cancelled before its post leaves no trace in the count or the keys.
  c.insertRecord();
  c.cancelRecord();
  EXPECT_EQ(c.nRecords(), 2);
  EXPECT_EQ(keysOf(c), (std::vector<std::string>{"A", "C"}));
}

TEST_P(CursorTest, WindowsReadByKeyForwardAndBackwardWithinTheRestriction) {
  Session s(store());
  {
    TCursor lines(s, "Lines");
    lines.edit();
    for (int order : {7, 8, 9})
      for (int line : {1, 2, 3}) {
        lines.insertRecord();
        lines.setField("OrderNo", Value(order));
        lines.setField("Line", Value(line));
        lines.setField("Qty", Value(order * 10 + line));
        ASSERT_TRUE(lines.postRecord());
      }
  }
  TCursor c(s, "Lines");
  // Placed on 82 first, so that the check after the cases can tell whether any window moved the
  // cursor.
  ASSERT_TRUE(c.moveToKey({Value(8), Value(2)}));
  // Each record as order*10+line, in the order read.
  auto read = [&](std::vector<Value> from, bool forward, bool inclusive, int n) {
    // An empty from starts at the first record, or at the last when reading backward. The key
    // returned with each record is compared with its fields, since callers go on from that key.
    std::vector<int> got;
    for (const WindowRecord& r : c.readWindow(from, forward, inclusive, n)) {
      EXPECT_EQ(r.key.size(), 2u);
      got.push_back(static_cast<int>(r.fields.at(2).asNumber()));
      EXPECT_EQ(got.back(), static_cast<int>(r.key[0].asNumber() * 10 + r.key[1].asNumber()));
    }
    return got;
  };
  struct Case {
    std::vector<Value> from;
    bool forward, inclusive;
    int n;
    std::vector<int> want;
  };
  // The two key fields are compared as one pair. After (8, 2) come 83, 91 and 92; a test of each
  // field by itself would drop 91 and 92, whose line is not above 2. Reading backward gives the
  // records in backward order, nearest first.
  const std::vector<Case> cases = {
      {{}, true, false, 4, {71, 72, 73, 81}},
      {{}, false, false, 4, {93, 92, 91, 83}},
      {{Value(8), Value(2)}, true, false, 3, {83, 91, 92}},
      {{Value(8), Value(2)}, true, true, 3, {82, 83, 91}},
      {{Value(8), Value(2)}, false, false, 3, {81, 73, 72}},
      {{Value(8), Value(2)}, false, true, 2, {82, 81}},
      {{Value(9), Value(3)}, true, false, 5, {}},
      {{Value(8), Value(5)}, true, true, 2, {91, 92}},  // a key that is not there: the next ones
      {{Value(0), Value(0)}, false, true, 5, {}},
  };
  for (const Case& k : cases) EXPECT_EQ(read(k.from, k.forward, k.inclusive, k.n), k.want);
  EXPECT_EQ(c.field("Qty").asNumber(), 82) << "reading a window does not move the cursor";

  // Windows end at the restriction: after (8, 3) there is nothing more, although 91 follows in the
  // table.
  c.setFilter(Value(8), Value(8));
  EXPECT_EQ(read({}, true, false, 9), (std::vector<int>{81, 82, 83}));
  EXPECT_EQ(read({}, false, false, 9), (std::vector<int>{83, 82, 81}));
  EXPECT_EQ(read({Value(8), Value(3)}, true, false, 9), (std::vector<int>{}));
  EXPECT_FALSE(c.isEmpty());
  c.setFilter(Value(5), Value(6));
  EXPECT_TRUE(c.isEmpty());
  EXPECT_EQ(read({}, true, false, 9), (std::vector<int>{}));

  TCursor log(s, "Log");
  EXPECT_TRUE(log.isEmpty());
  log.edit();
  for (const char* t : {"zeta", "alpha", "mid"}) {
    log.insertRecord();
    log.setField(1, Value(t));
    ASSERT_TRUE(log.postRecord());
  }
  EXPECT_FALSE(log.isEmpty());
  // Read backward from the end, so mid comes first and alpha second.
  const std::vector<WindowRecord> last = log.readWindow({}, false, false, 2);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].fields.at(0).asString(), "mid") << "an unkeyed table's windows follow insertion order";
  // The key in a window record works as a starting place even for a table without key fields:
  // after alpha comes mid. at() throws if the window is empty, so a miss fails the test.
  EXPECT_EQ(log.readWindow(last[1].key, true, false, 5).at(0).fields.at(0).asString(), "mid");
}

TEST_P(CursorTest, ANewCursorReadsNoRecordUntilOneIsAskedFor) {
  Session s(store());
  addItems(s, {{"A", "a"}, {"B", "b"}, {"C", "c"}});
  for (int round = 0; round < 2; ++round) {  // the second round runs the statements the first prepared
    const uint64_t before = s.roundTrips();
    // The cursor is made anew in each round, so the second round counts a first use of a cursor
    // too.
    TCursor c(s, "Items");
    c.setFilter(Value("B"), Value("C"));
    if (round == 1) {
      EXPECT_EQ(s.roundTrips(), before) << "opening and filtering read nothing";
    }
    EXPECT_EQ(c.readWindow({}, true, false, 5).size(), 2u);
    if (round == 1) {
      EXPECT_EQ(s.roundTrips(), before + 1) << "a window is one statement";
    }
    // The search needs a current record to fall back on, and the cursor takes B, the first in its
    // range, not A, the first in the table.
    EXPECT_FALSE(c.locate("Descr", Value("zzz")));
    EXPECT_EQ(c.field(1).asString(), "B") << "a failed search leaves the cursor on the first record of its range";
    // No key lies between Q and R, so there is no record to stand on, and hasRecord says so
    // without an error.
    c.setFilter(Value("Q"), Value("R"));
    EXPECT_FALSE(c.hasRecord());
    EXPECT_TRUE(c.isEmpty());
  }
}

TEST_P(CursorTest, AScanReadsAWindowAStatementAndGoesOnFromWhereTheBodyMovedTo) {
  Session s(store());
  std::vector<std::pair<std::string, std::string>> items;
  // The keys run from 1000 to 1149, all four digits, so their byte order is their number order.
  for (int i = 0; i < 150; ++i) items.emplace_back(std::to_string(1000 + i), "x");
  addItems(s, items);
  TCursor c(s, "Items");
  std::vector<std::string> seen;
  c.scan([&](TCursor& r) {
    seen.push_back(r.field(1).asString());
    return true;
  });
  // The scan above has already run once, so the statements are prepared, and the count covers the
  // reading alone.
  const uint64_t before = s.roundTrips();
  c.scan([&](TCursor&) { return true; });
  EXPECT_LE(s.roundTrips() - before, 3u) << "150 records in windows, not a statement each";
  ASSERT_EQ(seen.size(), 150u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(c.field(1).asString(), "1149") << "the cursor stands on the last record";
  // A body that moves the cursor: the scan goes on after where it stands.
  seen.clear();
  // At 1010 the body jumps to 1140, and the scan must drop whatever it had read ahead from 1011
  // on. It sees 1000 to 1010, which is 11 records, then 1141 to 1149, which is 9; 1140 itself is
  // not visited, as the scan goes on after it.
  c.scan([&](TCursor& r) {
    seen.push_back(r.field(1).asString());
    if (seen.back() == "1010") {
      EXPECT_TRUE(r.moveToKey({Value("1140")}));
    }
    return true;
  });
  EXPECT_EQ(seen.size(), 11u + 9u);
  EXPECT_EQ(seen[11], "1141");
}

// Runs each test once for every kind that storeKinds() lists, with kindName giving the ending of
// the test's name.
INSTANTIATE_TEST_SUITE_P(Stores, CursorTest, ::testing::ValuesIn(storeKinds()), kindName);

}  // namespace
}  // namespace oe::engine::testing
