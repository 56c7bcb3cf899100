// The Order form on the server when the clerk's connection drops (the server ends the session, as
// a restart or a dropped network does) with a line typed: what the clerk typed stays on the form
// and is stored on the next connection; a line another clerk changed meanwhile is not written over
// unseen.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/data_model.h"
#include "engine/money.h"
#include "engine/tcursor.h"
#include "orders_fixture.h"
#include "store_fixture.h"

namespace oe::orders::testing {
namespace {

using engine::TCursor;
using engine::Value;

class LostConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    shop_ = std::make_unique<Shop>(Kind::Postgres, kShopSize);
    if (!shop_->ok()) GTEST_SKIP() << shop_->whyNot();
    cust_ = shop_->customerWithRep();
    part_ = shop_->partNos(1).at(0);
    shop_->setPart(part_, {100, 0, 1, 2.5});
  }

  // Ends every clerk's session on the server (the tests' own reads hold none open).
  void cutOffClerks() {
    ASSERT_EQ(engine::testing::serverExec(shop_->config().server,
                                          "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE "
                                          "datname = current_database() AND pid <> pg_backend_pid() AND "
                                          "backend_type = 'client backend'"),
              "");
  }

  // Another clerk's write of the line's quantities (Price stays), under the line's lock; `applied`:
  // that clerk processed the order too (the line applied, its stock taken, the order marked).
  void writeLine(double orderNo, double ordered, double shipped, bool applied = false) {
    engine::Session s(shop_->store());
    TCursor l(s, "PartsOrd");
    l.edit();
    ASSERT_TRUE(l.qlocate({Value(orderNo), Value(1)}));
    l.setField("PartNo", Value(part_));
    l.setField("Ordered", Value(ordered));
    l.setField("Shipped", Value(shipped));
    l.setField("Price", Value(2.5));
    l.setField("Total", Value(engine::roundMoney(shipped * 2.5)));
    if (applied) l.setField("Applied", Value(1));
    ASSERT_TRUE(l.unlockRecord());
    if (!applied) return;
    PartRow part = shop_->part(part_);
    part.onHand -= shipped;
    shop_->setPart(part_, part);
    TCursor o(s, "Orders");
    o.edit();
    ASSERT_TRUE(o.qlocate(Value(orderNo)));
    o.setField("Processed", Value(engine::Date::today()));
    ASSERT_TRUE(o.unlockRecord());
  }

  // The first line typed and stored (left for a new line, which is left blank again), then its
  // quantity changed to `ordered`: a change of a stored line, pending until the clerk leaves it.
  void changeStoredLine(ClerkAt& a, const char* ordered) {
    a.addLine(part_, "1");
    a.keyIn("PartsOrd.Ordered", "Insert");
    a.keyIn("PartsOrd.Ordered", "Up");
    a.enter("PartsOrd.Ordered", ordered);
  }

  // The part's description, as the Delete question names it.
  std::string description() {
    engine::Session s(shop_->store());
    TCursor p(s, "Parts");
    return p.qlocate(Value(part_)) ? p.field("PartDesc").asString() : "";
  }

  std::unique_ptr<Shop> shop_;
  std::string cust_, part_;
};

const char* const kLost = "The connection to the PostgreSQL database";
const char* const kChanged = "Another clerk changed PARTSORD ";

bool says(const std::vector<std::string>& boxes, const char* what) {
  return std::any_of(boxes.begin(), boxes.end(),
                     [&](const std::string& b) { return b.find(what) != std::string::npos; });
}

// The clerk types a line, the connection drops before it is stored, and the clerk presses a key
// that stores it: told once, the line still on the form; the next press stores it and OK processes
// the order with what was typed. Stored with its answer lost (the write went through) it is the
// clerk's own and nothing more is said; changed by another clerk meanwhile, the clerk is told and
// keeps the typed line, to store it over theirs (OK again) or drop it (Esc).
TEST_F(LostConnection, ALineTypedWhenTheConnectionDropsIsStoredOnTheNextOne) {
  struct Case {
    const char* why;
    const char* firstKey;  // pressed in the line after the drop: "OK" or a key
    enum { Nothing, AnswerLost, ChangedByAnother } meanwhile;
    bool esc;        // after being told of the other clerk's change
    double ordered;  // the line as processed
    bool stored;     // the line was stored before (else it is the new order's first, never stored)
  };
  const Case cases[] = {
      {"typed, OK first", "OK", Case::Nothing, false, 7, true},
      {"typed, Insert first", "Insert", Case::Nothing, false, 7, true},
      {"typed, Down first", "Down", Case::Nothing, false, 7, true},
      {"never stored, OK first", "OK", Case::Nothing, false, 7, false},
      {"never stored, Insert first", "Insert", Case::Nothing, false, 7, false},
      {"stored, the answer lost", "OK", Case::AnswerLost, false, 7, true},
      {"changed by another clerk, stored again over it", "OK", Case::ChangedByAnother, false, 7, true},
      {"changed by another clerk, Esc keeps theirs", "OK", Case::ChangedByAnother, true, 4, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.why);
    const PartRow before = shop_->part(part_);
    ClerkAt a(*shop_);
    a.openOrders();
    a.startOrder(cust_);
    const double orderNo = a.orderNo();
    if (k.stored)
      changeStoredLine(a, "7");
    else
      a.addLine(part_, "7");
    ASSERT_TRUE(a.messages().empty()) << a.messages().back();
    cutOffClerks();
    if (k.meanwhile == Case::AnswerLost) writeLine(orderNo, 7, 7);
    if (k.meanwhile == Case::ChangedByAnother) writeLine(orderNo, 4, 4);

    if (std::string(k.firstKey) == "OK")
      a.click("visbox.btnDone");
    else
      a.keyIn("PartsOrd.Ordered", k.firstKey);
    ASSERT_EQ(a.messages().size(), 1u);
    EXPECT_NE(a.messages().back().find(kLost), std::string::npos) << a.messages().back();
    EXPECT_EQ(a.at("PartsOrd.Ordered").value().asNumber(), 7) << "the typed line is still on the form";
    EXPECT_EQ(a.at("PartsOrd.LineItem").value().asNumber(), 1);

    if (k.meanwhile == Case::ChangedByAnother) {
      a.click("visbox.btnDone");
      ASSERT_EQ(a.messages().size(), 2u);
      EXPECT_NE(a.messages().back().find(std::string(kChanged) + Value(orderNo).asString() + "/1"), std::string::npos)
          << a.messages().back();
      EXPECT_EQ(a.at("PartsOrd.Ordered").value().asNumber(), 7) << "what the clerk typed is kept";
      EXPECT_EQ(shop_->lines(orderNo).at(0).ordered, 4) << "the other clerk's change stands until stored over";
      if (k.esc) {
        a.keyIn("PartsOrd.Ordered", "Escape");
        EXPECT_EQ(a.at("PartsOrd.Ordered").value().asNumber(), 4) << "Esc shows the other clerk's line";
      }
    }
    a.process("Yes");
    const std::vector<std::string> boxes = a.messages();
    EXPECT_EQ(boxes.size(), k.meanwhile == Case::ChangedByAnother ? 2u : 1u) << boxes.back();
    EXPECT_FALSE(shop_->orderField(orderNo, "Processed").isBlank());
    const std::vector<LineRow> lines = shop_->lines(orderNo);
    ASSERT_EQ(lines.size(), 1u) << "no blank line, and the typed one once";
    EXPECT_EQ(lines[0].partNo, part_);
    EXPECT_EQ(lines[0].ordered, k.ordered);
    EXPECT_EQ(lines[0].shipped, k.ordered);
    EXPECT_EQ(lines[0].total, k.ordered * 2.5);
    EXPECT_EQ(lines[0].applied, 1);
    EXPECT_EQ(shop_->part(part_).onHand, before.onHand - k.ordered);
    EXPECT_FALSE(says(boxes, "was not stored")) << boxes.back();
  }
}

// Another clerk took the order while this clerk's connection was away and processed it: the line
// this clerk typed is kept through the lost connection, but never stored over the applied line,
// whose stock was taken with the other clerk's quantities. The clerk is told and the order stays
// as the other clerk processed it.
TEST_F(LostConnection, ALineKeptOverAnotherClerksProcessingIsDroppedNotStored) {
  ClerkAt a(*shop_);
  a.openOrders();
  a.startOrder(cust_);
  const double orderNo = a.orderNo();
  changeStoredLine(a, "7");
  cutOffClerks();
  writeLine(orderNo, 4, 4, true);
  a.click("visbox.btnDone");
  a.click("visbox.btnDone");
  ASSERT_EQ(a.messages().size(), 2u);
  EXPECT_NE(a.messages()[0].find(kLost), std::string::npos) << a.messages()[0];
  EXPECT_NE(a.messages()[1].find(kChanged), std::string::npos) << a.messages()[1];
  a.click("visbox.btnDone");
  ASSERT_GE(a.messages().size(), 3u);
  EXPECT_EQ(a.messages()[2],
            "Order Form|Line 1 was processed by another clerk while the connection to the server "
            "was lost; what you typed into it was dropped.");
  EXPECT_EQ(a.at("PartsOrd.Ordered").value().asNumber(), 4);
  const std::vector<LineRow> lines = shop_->lines(orderNo);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].ordered, 4);
  EXPECT_EQ(lines[0].applied, 1);
  EXPECT_EQ(shop_->part(part_).onHand, 96) << "the stock taken once, for what was applied";
}

// The first line of a new order is stored when it is left (here by OK); when that insert's answer
// goes with the connection (the insert committed), the next OK stores the line as the clerk's own,
// not refused as a duplicate of it ("A record with the key ... exists already").
TEST_F(LostConnection, ALineWhoseInsertLostItsAnswerIsTheClerksOwn) {
  ClerkAt a(*shop_);
  a.openOrders();
  a.startOrder(cust_);
  const double orderNo = a.orderNo();
  a.addLine(part_, "3");
  cutOffClerks();
  {
    // The line's insert as it reached the store before the connection broke.
    engine::Session s(shop_->store());
    TCursor l(s, "PartsOrd");
    l.edit();
    l.insertRecord();
    l.setField("OrderNo", Value(orderNo));
    l.setField("LineItem", Value(1));
    for (const char* f : {"PartNo", "Ordered", "Shipped", "Price", "Total"})
      l.setField(f, a.at(std::string("PartsOrd.") + f).value());
    ASSERT_TRUE(l.postRecord());
  }
  a.click("visbox.btnDone");
  ASSERT_EQ(a.messages().size(), 1u);
  EXPECT_NE(a.messages().back().find(kLost), std::string::npos) << a.messages().back();
  a.process("Yes");
  EXPECT_EQ(a.messages().size(), 1u) << a.messages().back();
  EXPECT_FALSE(shop_->orderField(orderNo, "Processed").isBlank());
  const std::vector<LineRow> lines = shop_->lines(orderNo);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].partNo, part_);
  EXPECT_EQ(lines[0].ordered, 3);
  EXPECT_EQ(lines[0].applied, 1);
  EXPECT_EQ(shop_->part(part_).onHand, 97);
}

// A pick whose part cannot be put into the line because the connection went meanwhile (the clerk
// is told) still gives the clerk the Order form back: the keys that follow go to it, not to the
// Parts browser the pick came from.
TEST_F(LostConnection, APickCutShortByTheConnectionGivesTheOrderFormBack) {
  ClerkAt a(*shop_);
  a.openOrders();
  a.startOrder(cust_);
  a.enter("PartsOrd.PartNo", part_);
  a.process("No");  // the line stored, its lock let go
  cutOffClerks();
  a.pickWhileWaiting("");
  a.rt().focus(a.at("PartsOrd.PartNo"));
  a.click("visbox.btnLocate1");
  ASSERT_EQ(a.messages().size(), 1u);
  EXPECT_NE(a.messages().back().find(kLost), std::string::npos) << a.messages().back();
  ASSERT_NE(a.rt().activeForm(), nullptr);
  EXPECT_EQ(a.rt().activeForm(), &a.orders()) << a.rt().activeForm()->title();
  a.keyIn("PartsOrd.PartNo", "F9");
  EXPECT_FALSE(a.orders().editing()) << "F9 went to another form";
}

// The connection drops on an empty order, then the clerk types a part into the empty grid: the
// clerk is told, and the typed line is kept: Ctrl+Delete asks before it goes, and OK or Take Order
// store it on the next connection.
TEST_F(LostConnection, APartTypedIntoAnEmptyOrderAfterTheDropIsKept) {
  for (const std::string then : {"OK", "Ctrl+Delete", "Take Order"}) {
    SCOPED_TRACE(then);
    ClerkAt a(*shop_);
    a.openOrders();
    a.startOrder(cust_);
    const double orderNo = a.orderNo();
    cutOffClerks();
    a.enter("PartsOrd.PartNo", part_);
    ASSERT_EQ(a.messages().size(), 1u);
    EXPECT_NE(a.messages().back().find(kLost), std::string::npos) << a.messages().back();
    EXPECT_EQ(a.at("PartsOrd.PartNo").displayText(), part_) << "the typed part is still on the form";
    if (then == "Ctrl+Delete") {
      a.desk().answer("Delete", "Delete line 1 (" + part_ + " " + description() + ")?", "No");
      a.keyIn("PartsOrd.PartNo", "Ctrl+Delete");
      EXPECT_EQ(a.desk().pendingAnswers(), 0u) << "Ctrl+Delete asks first";
      EXPECT_EQ(a.at("PartsOrd.PartNo").value().asString(), part_) << "No keeps the line";
    }
    if (then == "Take Order") {
      a.expectLeaveQuestion(orderNo, "No");
      a.startOrder(shop_->anotherCustomer(cust_));
      EXPECT_EQ(a.desk().pendingAnswers(), 0u) << "asked whether to process the order left";
    } else {
      a.process("Yes");
      EXPECT_FALSE(shop_->orderField(orderNo, "Processed").isBlank());
    }
    const std::vector<LineRow> lines = shop_->lines(orderNo);
    ASSERT_EQ(lines.size(), 1u) << a.messages().back();
    EXPECT_EQ(lines[0].partNo, part_);
  }
}
}  // namespace
}  // namespace oe::orders::testing
