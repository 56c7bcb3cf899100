// The rules a record keeps on its own, asked by the engine before every write, on both stores:
// a line that breaks one is refused with the rule's words, and nothing of it is written, whether
// it is new or a change of a stored line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "schema/rules.h"
#include "schema/tables.h"
#include "store_fixture.h"

namespace oe::schema {
namespace {

using engine::Session;
using engine::TCursor;
using engine::Value;
using engine::testing::Kind;

// Runs one table of order lines against a store twice over, as a new record and as a change to a
// stored blank one, and checks both outcomes the same way. Each entry gives the fields to type and
// the rule they should break; the test posts them, compares the error text with that rule's own
// words, then reads the store through a second session. The fixture supplies a new store for each
// kind under test. A last test calls the rule check directly on a vector of values, with no store
// involved.
struct LineCase {
  const char* why;
  // PartNo, Ordered, Shipped, Price, Applied, Total (blank: none)
  std::vector<std::pair<const char*, Value>> fields;
  const char* rule;  // the rule broken, nullptr when the line is sound
};

const std::vector<LineCase> kLines = {
    {"a new blank line, as Insert stores it", {}, nullptr},
    {"a line typed in full",
     {{"PartNo", "10010"}, {"Ordered", 15}, {"Shipped", 10}, {"Price", 12.5}, {"Total", 125.0}},
     nullptr},
    {"an applied line of a part that shipped nothing", {{"PartNo", "10010"}, {"Ordered", 3}, {"Applied", 1}}, nullptr},
    {"Shipped above Ordered",
     {{"PartNo", "10010"}, {"Ordered", 2}, {"Shipped", 3}, {"Price", 1.0}, {"Total", 3.0}},
     "line-shipped-within-ordered"},
    {"Shipped typed, Ordered left blank", {{"PartNo", "10010"}, {"Shipped", 2}}, "line-shipped-within-ordered"},
    {"a Total a cent off",
     {{"PartNo", "10010"}, {"Ordered", 4}, {"Shipped", 4}, {"Price", 12.5}, {"Total", 50.01}},
     "line-total"},
    {"a Total left behind by a new price",
     {{"PartNo", "10010"}, {"Ordered", 1}, {"Shipped", 1}, {"Price", 2.0}},
     "line-total"},
    {"a blank line marked applied", {{"Applied", 1}}, "applied-line-names-part"},
    {"a mark that means nothing", {{"PartNo", "10010"}, {"Applied", 2}}, "line-applied-mark"},
    {"a price with a fraction of a cent", {{"PartNo", "10010"}, {"Price", 1.005}}, "money-whole-cents"},
};

class RecordRules : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    // A kind of store that can't be set up here skips the test instead of failing it; a skip in
    // SetUp also keeps the test body from running.
    ts_ = std::make_unique<engine::testing::TestStore>(GetParam(), catalog());
    if (!ts_->ok()) GTEST_SKIP() << ts_->whyNot();
  }
  std::unique_ptr<engine::testing::TestStore> ts_;
};

// Each case as a new line (1/n), and as the change of a stored blank line (2/n).
TEST_P(RecordRules, ALineBreakingItsOwnRuleIsRefusedWithTheRulesWordsAndNothingIsWritten) {
  Session s(ts_->store());
  for (std::size_t n = 0; n < kLines.size(); ++n) {
    const LineCase& c = kLines[n];
    // The case's index gives its line number, so cases never meet on a key: the fourth case uses
    // 1/4 and 2/4.
    const Value no(static_cast<int>(n) + 1);
    TCursor stored(s, "PartsOrd");
    stored.edit();
    stored.insertRecord();
    stored.setField("OrderNo", Value(2));
    stored.setField("LineItem", no);
    ASSERT_TRUE(stored.postRecord()) << c.why;
    for (const int order : {1, 2}) {
      TCursor t(s, "PartsOrd");
      t.edit();
      if (order == 1) {
        t.insertRecord();
        t.setField("OrderNo", Value(1));
        t.setField("LineItem", no);
      } else {
        // Both key fields are needed to find the blank line posted above; the fields typed next
        // then turn it into a change.
        ASSERT_TRUE(t.qlocate({Value(2), no}));
      }
      for (const auto& [name, v] : c.fields) t.setField(name, v);
      std::string refused;
      try {
        t.postRecord();
      } catch (const engine::Error& e) {
        EXPECT_EQ(e.code(), engine::ErrorCode::RuleBroken) << c.why;
        refused = e.what();
      }
      if (!c.rule) {
        EXPECT_EQ(refused, "") << c.why;
        continue;
      }
      // A rule name misspelled in the table stops here, before the pointer is used.
      const Rule* rule = findRule(c.rule);
      ASSERT_NE(rule, nullptr);
      // For the fourth case this looks for "PARTSORD 1/4: " and then the rule's words. It searches
      // within the message, since the values at fault may follow the words.
      EXPECT_NE(refused.find("PARTSORD " + std::to_string(order) + "/" + no.asString() + ": " + rule->words),
                std::string::npos)
          << c.why << ": " << refused;
      EXPECT_TRUE(t.recordStatus(order == 1 ? "New" : "Modified")) << c.why << ": the record is kept as typed";
      t.cancelRecord();
      // A second session shows what the store holds, not the record the first cursor was still
      // editing.
      Session other(ts_->store());
      TCursor look(other, "PartsOrd");
      if (order == 1) {
        EXPECT_FALSE(look.qlocate({Value(1), no})) << c.why << ": nothing written";
      } else {
        ASSERT_TRUE(look.qlocate({Value(2), no}));
        // The stored line was blank in these fields, so a value in one of them would mean part of
        // the refused change got through.
        for (const auto& [name, v] : c.fields) EXPECT_TRUE(look.field(name).isBlank()) << c.why << ": " << name;
      }
    }
  }
}

TEST(RecordRuleApi, CheckRecordAnswersWithoutWriting) {
  const engine::TableDef& lines = *catalog().find("PartsOrd");
  std::vector<Value> f(lines.fields.size());
  // The vector follows the table's field order counted from 0, so 0 and 1 are OrderNo and
  // LineItem, the two key fields the violation reports back.
  f[0] = Value(1008);
  f[1] = Value(2);
  f[static_cast<std::size_t>(lines.fieldIndex("Ordered"))] = Value(10);
  f[static_cast<std::size_t>(lines.fieldIndex("Shipped"))] = Value(15);
  const std::vector<Violation> v = checkRecord(lines, f);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].rule->name, "line-shipped-within-ordered");
  EXPECT_EQ(v[0].text(), "PARTSORD 1008/2: Shipped is more than Ordered (Shipped 15, Ordered 10).");
  EXPECT_EQ(v[0].key, (std::vector<Value>{Value(1008), Value(2)}));
}

INSTANTIATE_TEST_SUITE_P(Stores, RecordRules, ::testing::ValuesIn(engine::testing::storeKinds()),
                         engine::testing::kindName);

}  // namespace
}  // namespace oe::schema
