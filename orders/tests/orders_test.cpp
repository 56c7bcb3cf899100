// The Order form through events on a real store (SQLite; PostgreSQL where the test server runs):
// starting orders from the counter, numbering lines, the quantity check, the totals and the
// commission, and picking a part in the Parts browser.

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cstdio>
#include <functional>

#include "desktop/frontdesk.h"
#include "forms/menu_plumbing.h"
#include "engine/tcursor.h"
#include "orders_fixture.h"
#include "data/data_model.h"
#include "runtime/failure.h"
#include "runtime/menu.h"
#include "runtime/value.h"
#include "schema/order_sheet.h"

namespace oe::orders::testing {
namespace {

using engine::TCursor;
using engine::Value;

class OrdersTest : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    parts_ = shop_->partNos(3);
  }
  // A clerk with the Order form on a new order for cust_ (declining the offer of the customer's
  // unprocessed order `pending`, when there is one).
  std::unique_ptr<ClerkAt> clerkOnNewOrder(double pending = 0) {
    auto c = std::make_unique<ClerkAt>(*shop_);
    c->openOrders();
    if (pending) c->expectPendingOffer(cust_, pending, "No");
    c->startOrder(cust_);
    EXPECT_TRUE(c->messages().empty()) << c->messages().back();
    return c;
  }
  std::vector<std::string> parts_;
};

TEST_P(OrdersTest, OpenedAloneTheFormShowsNothingUntilTheFirstOrder) {
  ClerkAt a(*shop_);
  a.openOrders();
  EXPECT_FALSE(a.at("visbox").visible());
  a.startOrder(cust_);
  EXPECT_TRUE(a.at("visbox").visible());
}

TEST_P(OrdersTest, ArrivingOnTheFormGreysEnterAnOrder) {
  ClerkAt a(*shop_);
  desktop::registerFrontdesk(a.rt());
  ASSERT_NE(a.rt().openForm("Frontdesk"), nullptr);
  a.rt().setMenuChoiceAttribute(forms::kEnterAnOrder, runtime::MenuEnabled + runtime::MenuNotGrayed);
  a.openOrders();
  const auto& item = a.rt().menuBar().entries().at(0).popUp.items().at(2);
  ASSERT_EQ(item.text, forms::kEnterAnOrder);
  EXPECT_FALSE(item.enabled());
  EXPECT_TRUE(item.grayed());
}

TEST_P(OrdersTest, NewOrdersTakeTheCounterInTurnAndStoreTheHeaderReleased) {
  shop_->setCounter(Counter::Order, 7);
  ClerkAt a(*shop_), b(*shop_);
  a.openOrders();
  b.openOrders();
  a.startOrder(cust_);
  b.startOrder(cust_);
  ASSERT_TRUE(a.messages().empty() && b.messages().empty());
  EXPECT_EQ(a.orderNo(), 7);
  EXPECT_EQ(b.orderNo(), 8);
  EXPECT_EQ(shop_->counter(Counter::Order), 9);
  const auto& shown = a.desk().statusTexts();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Generating new Order #..."), shown.end());
  EXPECT_EQ(a.desk().statusLine(), "") << "the announcement goes once the order stands";
  EXPECT_EQ(a.desk().mouseShape(), runtime::MouseShape::Arrow) << "the pointer comes back when the order stands";

  const runtime::Date day = runtime::today();
  EXPECT_EQ(shop_->orderField(7, "CustID").asString(), cust_);
  EXPECT_TRUE(shop_->orderField(7, "OrdDate") == Value(day));
  EXPECT_TRUE(shop_->orderField(7, "BillDate") == Value(day));
  EXPECT_TRUE(shop_->orderField(7, "Processed").isBlank());
  EXPECT_TRUE(shop_->lines(7).empty());
  EXPECT_EQ(a.lineCount(), 0);
  EXPECT_EQ(a.rt().activeObject(), &a.at("PartsOrd.PartNo")) << "ready for the first line";

  // The header is released: another clerk can lock it at once.
  engine::Session other(shop_->store());
  TCursor o(other, "Orders");
  ASSERT_TRUE(o.qlocate(Value(7)));
  EXPECT_TRUE(o.lockRecord());

  // Another newOrder on the same form starts the next order.
  a.startOrder(cust_);
  EXPECT_EQ(a.orderNo(), 9);
  EXPECT_TRUE(shop_->orderExists(7));
}

TEST_P(OrdersTest, CounterLockedThroughAllAttemptsStartsNoOrder) {
  shop_->setCounter(Counter::Order, 20);
  ClerkAt a(*shop_);
  a.openOrders();
  engine::Session other(shop_->store());
  TCursor held(other, "OrdNO");
  held.edit();
  ASSERT_TRUE(held.lockRecord());
  a.startOrder(cust_);
  EXPECT_EQ(a.messages(),
            std::vector<std::string>{std::string(runtime::kFailureTitle) + "|Sorry, could not get an order #"});
  held.unlockRecord();
  EXPECT_EQ(shop_->counter(Counter::Order), 20);
  EXPECT_FALSE(shop_->orderExists(20));
  EXPECT_FALSE(a.at("visbox").visible()) << "visbox keeps its visibility";
}

TEST_P(OrdersTest, NumberAlreadyInOrdersIsReportedAndTheNextOrderStillStarts) {
  shop_->setCounter(Counter::Order, 30);
  shop_->addOrder(30);
  ClerkAt a(*shop_);
  a.openOrders();
  a.startOrder(cust_);
  EXPECT_EQ(a.messages(),
            std::vector<std::string>{std::string(runtime::kFailureTitle) + "|Here trap for unforseen duplicate keys"});
  EXPECT_EQ(shop_->counter(Counter::Order), 31) << "the number is never handed out again";
  EXPECT_TRUE(shop_->orderField(30, "CustID").isBlank()) << "the other order is untouched";

  // The refused header was dropped, so it does not stand in the way of the next order.
  a.desk().clearBoxes();
  a.startOrder(cust_);
  EXPECT_TRUE(a.messages().empty()) << a.messages().back();
  EXPECT_EQ(a.orderNo(), 31);
  EXPECT_EQ(shop_->orderField(31, "CustID").asString(), cust_);
}

TEST_P(OrdersTest, LinesAreNumberedOneMoreThanTheLastStoredLine) {
  auto a = clerkOnNewOrder();
  for (int i = 0; i < 3; ++i) a->addLine(parts_[0], "1");
  auto numbers = [&] {
    std::vector<int> n;
    for (const auto& l : shop_->lines(a->orderNo())) n.push_back(l.lineItem);
    return n;
  };
  EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3}));

  // A gap in the middle stays; the last number comes free again once its line is gone.
  auto deleteLine = [&](int item) {
    auto& grid = data::DataModel::of(a->orders())->table("PartsOrd");
    ASSERT_TRUE(grid.moveToKey({Value(a->orderNo()), Value(item)}));
    a->desk().answer("Delete",
                     "Delete line " + std::to_string(item) + " (" + a->at("PartsOrd.PartNo").value().asString() + " " +
                         a->at("PartsOrd.PartDesc").value().asString() + ")?",
                     "Yes");
    a->keyIn("PartsOrd.PartNo", "Ctrl+Delete");
  };
  deleteLine(2);
  a->addLine(parts_[1], "1");
  EXPECT_EQ(numbers(), (std::vector<int>{1, 3, 4}));
  deleteLine(4);
  a->addLine(parts_[1], "1");
  EXPECT_EQ(numbers(), (std::vector<int>{1, 3, 4}));

  // Another clerk's line takes the number this form would give next; the form's goes after it.
  {
    engine::Session other(shop_->store());
    TCursor line(other, "PartsOrd");
    line.edit();
    line.insertRecord();
    line.setField("OrderNo", Value(a->orderNo()));
    line.setField("LineItem", Value(5));
    ASSERT_TRUE(line.postRecord());
  }
  a->addLine(parts_[1], "1");
  a->addLine(parts_[1], "1");
  EXPECT_EQ(numbers(), (std::vector<int>{1, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(a->messages().empty()) << a->messages().back();

  // Outside edit mode the insert action numbers nothing.
  a->orders().setEditing(false);
  a->keyIn("PartsOrd.PartNo", "Insert");
  EXPECT_EQ(numbers(), (std::vector<int>{1, 3, 4, 5, 6, 7}));
}

TEST_P(OrdersTest, QuantityIsCheckedAgainstTheStock) {
  struct Case {
    const char* why;
    double stock;
    std::string typed;
    std::string answer;  // empty: no question expected
    double ordered, shipped;
    int beeps;
  };
  const std::vector<Case> cases = {
      {"enough stock: no question", 10, "10", "", 10, 10, 0},
      {"backorder confirmed", 10, "15", "Yes", 15, 10, 0},
      {"backorder refused: cut down to the stock", 10, "15", "No", 10, 10, 0},
      {"nothing on hand, backorder confirmed", 0, "5", "Yes", 5, 0, 0},
      {"stock below zero counts as none", -4, "2", "Yes", 2, 0, 0},
      {"not a number", 10, "12a", "", 0, 0, 1},
      {"negative", 10, "-3", "", 0, 0, 1},
  };
  double pending = 0;  // the previous case's order, left unprocessed
  for (const auto& k : cases) {
    shop_->setPart(parts_[0], {k.stock, 0, 1, 12.5});
    auto a = clerkOnNewOrder(pending);
    pending = a->orderNo();
    a->enter("PartsOrd.PartNo", parts_[0]);
    if (!k.answer.empty())
      a->desk().answer("Parts",
                       "Quantity exceeds supply.  We have " + runtime::string(Value(std::max(0.0, k.stock))) +
                           " units available.  Confirm backorder?",
                       k.answer);
    a->enter("PartsOrd.Ordered", k.typed);
    EXPECT_EQ(a->desk().pendingAnswers(), 0u) << k.why;
    EXPECT_TRUE(a->messages().empty()) << k.why;
    EXPECT_EQ(a->at("PartsOrd.Ordered").value().asNumber(), k.ordered) << k.why;
    EXPECT_EQ(a->at("PartsOrd.Shipped").value().asNumber(), k.shipped) << k.why;
    EXPECT_DOUBLE_EQ(a->at("PartsOrd.Total").value().asNumber(), k.shipped * 12.5) << k.why;
    EXPECT_EQ(a->desk().beeps(), k.beeps) << k.why;
    if (k.beeps) {
      EXPECT_EQ(a->rt().activeObject(), &a->at("PartsOrd.Ordered")) << k.why << ": the cursor stays";
    }
  }
}

// What a line keeps after the clerk's steps: whole quantities within bounds, a quantity checked
// again whenever the part changes, and the part first.
TEST_P(OrdersTest, LineCasesKeepQuantitiesWholeAndCheckedAgainstTheLinesPart) {
  struct Step {
    Step(std::string f, std::string t, double q = -1, std::string a = "")
        : field(std::move(f)), text(std::move(t)), asks(q), answer(std::move(a)) {}
    std::string field;  // "part0", "part1" (parts_[0], parts_[1]; a suffix is typed after it) or "Ordered"
    std::string text;
    double asks;  // the backorder question for this stock, or -1: no question
    std::string answer;
  };
  struct Case {
    const char* why;
    std::vector<Step> steps;
    double ordered, shipped;
    int beeps;
    std::string status;  // the status line afterwards, when it matters
  };
  const std::string whole = "The quantity ordered must be a whole number from 0 to 99,999.";
  const std::vector<Case> cases = {
      {"a fraction below one", {{"part0", ""}, {"Ordered", "0.4"}}, 0, 0, 1, whole},
      {"a fraction", {{"part0", ""}, {"Ordered", "2.5"}}, 0, 0, 1, whole},
      {"far past the bound: no backorder question", {{"part0", ""}, {"Ordered", "99999999999"}}, 0, 0, 1, whole},
      {"just past the bound", {{"part0", ""}, {"Ordered", "100000"}}, 0, 0, 1, whole},
      {"the bound itself", {{"part0", ""}, {"Ordered", "99999", 10, "Yes"}}, 99999, 10, 0, ""},
      {"part changed to one with less stock, backorder confirmed",
       {{"part0", ""}, {"Ordered", "5"}, {"part1", "", 2, "Yes"}},
       5,
       2,
       0,
       ""},
      {"part changed to one with less stock, backorder refused",
       {{"part0", ""}, {"Ordered", "5"}, {"part1", "", 2, "No"}},
       2,
       2,
       0,
       ""},
      {"part changed to one with enough stock ships it all",
       {{"part1", ""}, {"Ordered", "5", 2, "Yes"}, {"part0", ""}},
       5,
       5,
       0,
       ""},
      {"a quantity before the part is not taken",
       {{"Ordered", "5"}},
       0,
       0,
       0,
       "Type the part number first, then the quantity ordered."},
      {"the part after a refused quantity asks nothing", {{"Ordered", "5"}, {"part1", ""}}, 0, 0, 0, ""},
      {"blanks after a part number", {{"part0", "   "}, {"Ordered", "3"}}, 3, 3, 0, ""},
  };
  double pending = 0;  // the previous case's order, left unprocessed
  for (const auto& k : cases) {
    shop_->setPart(parts_[0], {10, 0, 1, 12.5});
    shop_->setPart(parts_[1], {2, 0, 1, 4.0});
    auto a = clerkOnNewOrder(pending);
    pending = a->orderNo();
    std::string part;
    for (const auto& st : k.steps) {
      if (st.asks >= 0) a->expectBackorderQuestion(st.asks, st.answer);
      if (st.field == "Ordered") {
        a->enter("PartsOrd.Ordered", st.text);
      } else {
        part = parts_[st.field == "part0" ? 0 : 1];
        a->enter("PartsOrd.PartNo", part + st.text);
      }
    }
    EXPECT_EQ(a->desk().pendingAnswers(), 0u) << k.why;
    EXPECT_TRUE(a->messages().empty()) << k.why << ": " << a->messages().back();
    EXPECT_EQ(a->at("PartsOrd.PartNo").value().asString(), part) << k.why;
    EXPECT_EQ(a->at("PartsOrd.Ordered").value().asNumber(), k.ordered) << k.why;
    EXPECT_EQ(a->at("PartsOrd.Shipped").value().asNumber(), k.shipped) << k.why;
    const double price = part.empty() ? 0 : part == parts_[0] ? 12.5 : 4.0;
    EXPECT_DOUBLE_EQ(a->at("PartsOrd.Total").value().asNumber(), k.shipped * price) << k.why;
    EXPECT_EQ(a->desk().beeps(), k.beeps) << k.why;
    if (!k.status.empty()) {
      EXPECT_EQ(a->desk().statusLine(), k.status) << k.why;
    }
    // What is stored is what the form shows.
    a->orders().setEditing(false);
    const auto lines = shop_->lines(a->orderNo());
    ASSERT_EQ(lines.size(), 1u) << k.why;
    EXPECT_EQ(lines[0].ordered, k.ordered) << k.why;
    EXPECT_EQ(lines[0].shipped, k.shipped) << k.why;
  }
}

// Shipped is the clerk's to lower, never to raise past what was ordered or what the part has on
// hand now: a larger Shipped is refused with the stock, and the typed text stays to be mended.
TEST_P(OrdersTest, ShippedNeverExceedsOrderedNorTheStock) {
  struct Case {
    const char* why;
    double stock;
    std::string ordered;
    std::string backorder;  // the answer to the backorder question; empty: none asked
    std::string shipped;    // typed into Shipped
    std::string refusal;    // the stop box's text; empty: taken
    double shippedAfter;
  };
  const std::vector<Case> cases = {
      {"backorder confirmed, then all ordered typed as shipped", 10, "15", "Yes", "15", "We have 10 units available.",
       10},
      {"the bound ordered, the whole of it typed as shipped", 417, "99999", "Yes", "99999",
       "We have 417 units available.", 417},
      {"one past the stock", 10, "15", "Yes", "11", "We have 10 units available.", 10},
      {"more than ordered, though on hand", 100, "4", "", "5", "Shipped cannot be more than the 4 units ordered.", 4},
      {"less than on hand: the clerk's choice", 10, "15", "Yes", "7", "", 7},
  };
  double pending = 0;
  for (const auto& k : cases) {
    shop_->setPart(parts_[0], {k.stock, 0, 1, 2.0});
    auto a = clerkOnNewOrder(pending);
    pending = a->orderNo();
    a->enter("PartsOrd.PartNo", parts_[0]);
    if (!k.backorder.empty()) a->expectBackorderQuestion(k.stock, k.backorder);
    a->enter("PartsOrd.Ordered", k.ordered);
    a->enter("PartsOrd.Shipped", k.shipped);
    if (k.refusal.empty()) {
      EXPECT_TRUE(a->messages().empty()) << k.why << ": " << a->messages().back();
    } else {
      EXPECT_EQ(a->messages(), std::vector<std::string>{std::string(runtime::kFailureTitle) + "|" + k.refusal})
          << k.why;
      EXPECT_EQ(a->rt().activeObject(), &a->at("PartsOrd.Shipped")) << k.why << ": the cursor stays";
      EXPECT_EQ(a->at("PartsOrd.Shipped").editText(), std::optional<std::string>(k.shipped))
          << k.why << ": the text stays";
      a->keyIn("PartsOrd.Shipped", "Escape");
    }
    EXPECT_EQ(a->at("PartsOrd.Shipped").value().asNumber(), k.shippedAfter) << k.why;
    a->process();
    const auto lines = shop_->lines(pending);
    ASSERT_EQ(lines.size(), 1u) << k.why;
    EXPECT_EQ(lines[0].shipped, k.shippedAfter) << k.why;
    EXPECT_EQ(shop_->part(parts_[0]).onHand, k.stock - k.shippedAfter) << k.why << ": never below zero";
    pending = 0;
  }
}

// The backorder the clerk confirmed stays while the line keeps its part: setting the same part
// again, by any way there is, or cancelling the list, asks nothing and changes no quantity.
TEST_P(OrdersTest, TheQuantityCheckRunsOnlyWhenTheLinesPartChanges) {
  const std::vector<std::string> all = shop_->partNos(static_cast<int>(kShopSize.parts));
  const std::size_t row = static_cast<std::size_t>(std::find(all.begin(), all.end(), parts_[0]) - all.begin());
  struct Case {
    const char* why;
    std::function<void(ClerkAt&)> move;
  };
  const std::vector<Case> cases = {
      {"the list, cancelled",
       [](ClerkAt& a) {
         a.desk().pick(std::nullopt);
         a.keyIn("PartsOrd.PartNo", "Ctrl+Space");
       }},
      {"the same part chosen from the list",
       [&](ClerkAt& a) {
         a.desk().pick(row);
         a.keyIn("PartsOrd.PartNo", "Ctrl+Space");
       }},
      {"the same part picked in the Parts browser",
       [&](ClerkAt& a) {
         a.pickWhileWaiting(parts_[0]);
         a.click("visbox.btnLocate1");
       }},
      {"the same part typed again, a blank after it", [&](ClerkAt& a) { a.enter("PartsOrd.PartNo", parts_[0] + " "); }},
  };
  shop_->setPart(parts_[0], {10, 0, 1, 2.0});
  double pending = 0;
  for (const auto& k : cases) {
    auto a = clerkOnNewOrder(pending);
    pending = a->orderNo();
    a->enter("PartsOrd.PartNo", parts_[0]);
    a->expectBackorderQuestion(10, "Yes");
    a->enter("PartsOrd.Ordered", "15");
    k.move(*a);                          // a question here fails the test: the desk's script foresees none
    a->enter("PartsOrd.Ordered", "15");  // what the list left in the field is committed first
    EXPECT_EQ(a->desk().pendingAnswers(), 0u) << k.why;
    EXPECT_TRUE(a->messages().empty()) << k.why << ": " << a->messages().back();
    EXPECT_EQ(a->at("PartsOrd.PartNo").value().asString(), parts_[0]) << k.why;
    a->orders().setEditing(false);
    const auto lines = shop_->lines(pending);
    ASSERT_EQ(lines.size(), 1u) << k.why;
    EXPECT_EQ(lines[0].ordered, 15) << k.why << ": the confirmed backorder stays";
    EXPECT_EQ(lines[0].shipped, 10) << k.why;
    a->orders().setEditing(true);
  }
}

// A refused part number leaves the line with its stored part: Esc shows it again with its
// description, and a quantity typed next is checked against that part's stock.
TEST_P(OrdersTest, EscAfterARefusedPartNumberGivesTheLineItsStoredPartBack) {
  shop_->setPart(parts_[0], {473, 0, 1, 2.0});
  auto a = clerkOnNewOrder();
  a->addLine(parts_[0], "1");
  const std::string desc = a->at("PartsOrd.PartDesc").value().asString();
  ASSERT_FALSE(desc.empty());
  a->enter("PartsOrd.PartNo", "99999");
  ASSERT_EQ(a->messages().size(), 1u) << "the lookup check refuses it";
  EXPECT_EQ(a->rt().activeObject(), &a->at("PartsOrd.PartNo"));
  a->keyIn("PartsOrd.PartNo", "Escape");
  EXPECT_EQ(a->at("PartsOrd.PartNo").value().asString(), parts_[0]);
  EXPECT_EQ(a->at("PartsOrd.PartDesc").value().asString(), desc) << "the stored part's description";
  a->enter("PartsOrd.Ordered", "6");  // 473 on hand: no question (a question fails the script)
  EXPECT_EQ(a->messages().size(), 1u) << a->messages().back();
  EXPECT_EQ(a->at("PartsOrd.Shipped").value().asNumber(), 6);
  EXPECT_DOUBLE_EQ(a->at("PartsOrd.Total").value().asNumber(), 12.0);
  a->orders().setEditing(false);
  const auto lines = shop_->lines(a->orderNo());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].partNo, parts_[0]);
  EXPECT_EQ(lines[0].ordered, 6);
  EXPECT_EQ(lines[0].shipped, 6);
}

TEST_P(OrdersTest, DeletingALineAsksFirstAndALongRefusedPartNumberIsShownCut) {
  shop_->setPart(parts_[0], {100, 0, 1, 2.0});
  auto a = clerkOnNewOrder();
  a->addLine(parts_[0], "1");
  a->addLine(parts_[0], "2");
  const std::string question =
      "Delete line 2 (" + parts_[0] + " " + a->at("PartsOrd.PartDesc").value().asString() + ")?";
  a->desk().answer("Delete", question, "No");
  a->keyIn("PartsOrd.PartNo", "Ctrl+Delete");
  EXPECT_EQ(shop_->lines(a->orderNo()).size(), 2u) << "No changes nothing";
  a->desk().answer("Delete", question, "Yes");
  a->keyIn("PartsOrd.PartNo", "Ctrl+Delete");
  EXPECT_EQ(shop_->lines(a->orderNo()).size(), 1u);
  EXPECT_EQ(a->desk().pendingAnswers(), 0u);

  const std::string entry(200, 'X');
  a->enter("PartsOrd.PartNo", entry);
  ASSERT_EQ(a->messages().size(), 1u);
  EXPECT_EQ(a->messages()[0].find(entry), std::string::npos) << "not repeated whole";
  EXPECT_EQ(a->messages()[0].find(std::string(9, 'X')), std::string::npos) << "at most the field's 8 characters";
  EXPECT_NE(a->messages()[0].find("'XXXXXXXX"), std::string::npos) << a->messages()[0];
}

TEST_P(OrdersTest, TotalsNameAndCommissionFollowTheLines) {
  shop_->setRep(empId_, 0, 0.05);
  shop_->setPart(parts_[0], {100, 0, 1, 12.5});
  shop_->setPart(parts_[1], {100, 0, 1, 37.5});
  {
    engine::Session s(shop_->store());
    TCursor c(s, "Customer");
    ASSERT_TRUE(c.qlocate(Value(cust_)));
    c.edit();
    c.setField("FName", Value("Ann"));
    c.setField("LName", Value("Lee"));
    c.endEdit();
  }
  auto a = clerkOnNewOrder();
  EXPECT_EQ(a->at("visbox.Orders.custName").value().asString(), "Ann Lee");
  EXPECT_EQ(a->at("visbox.ordTotal").value().asNumber(), 0) << "no lines: a total of 0";
  EXPECT_EQ(a->at("visbox.thisCommission").value().asNumber(), 0);

  a->addLine(parts_[0], "4");
  EXPECT_EQ(a->at("PartsOrd.Price").value().asNumber(), 12.5) << "the price comes from the part";
  EXPECT_DOUBLE_EQ(a->at("PartsOrd.Total").value().asNumber(), 50.0);
  a->addLine(parts_[1], "4");
  EXPECT_DOUBLE_EQ(a->at("visbox.ordTotal").value().asNumber(), 200.0);
  EXPECT_DOUBLE_EQ(a->at("visbox.thisCommission").value().asNumber(), 10.0);

  // Changing Shipped moves the line total, the order total and the commission at once.
  a->enter("PartsOrd.Shipped", "2");
  EXPECT_DOUBLE_EQ(a->at("PartsOrd.Total").value().asNumber(), 75.0);
  EXPECT_DOUBLE_EQ(a->at("visbox.ordTotal").value().asNumber(), 125.0);
  EXPECT_DOUBLE_EQ(a->at("visbox.thisCommission").value().asNumber(), 6.25);
  EXPECT_EQ(a->at("visbox.ordTotal").displayFormat(), "Windows $");
  EXPECT_EQ(a->at("PartsOrd.LineItem").displayFormat(), "Integer");
  EXPECT_EQ(a->at("visbox.Orders.OrdDate").displayFormat(), "Windows Short");
}

TEST_P(OrdersTest, WhatTheFormFillsInIsNotTypedOver) {
  shop_->setPart(parts_[0], {100, 0, 1, 12.5});
  auto a = clerkOnNewOrder();
  a->addLine(parts_[0], "4");
  // The line is stored (left for a new one, itself left blank), so that the store can show below
  // that nothing refused reached it.
  a->keyIn("PartsOrd.Ordered", "Insert");
  a->keyIn("PartsOrd.Ordered", "Up");
  const double order = a->orderNo();
  struct Case {
    const char* path;
    std::string typed;
    bool beeps;  // a shipped quantity out of range beeps and keeps the cursor there
  };
  const std::vector<Case> cases = {
      {"visbox.Orders.OrderNo", "1", false},   {"visbox.Orders.CustID", "XYZ00001", false},
      {"visbox.Orders.OrdDate", "", false},    {"PartsOrd.LineItem", "9", false},
      {"PartsOrd.PartDesc", "renamed", false}, {"PartsOrd.Price", "0.01", false},
      {"PartsOrd.Total", "1", false},          {"PartsOrd.Shipped", "-1", true},
      {"PartsOrd.Shipped", "two", true},
  };
  for (const auto& k : cases) {
    const std::string before = a->at(k.path).value().asString();
    const int beeps = a->desk().beeps();
    a->enter(k.path, k.typed);
    EXPECT_EQ(a->at(k.path).value().asString(), before) << k.path << " " << k.typed;
    EXPECT_EQ(a->desk().beeps() - beeps, k.beeps ? 1 : 0) << k.path << " " << k.typed;
    // What the form fills in takes no typing at all; a quantity out of range is refused with a word.
    if (k.beeps) {
      EXPECT_FALSE(a->desk().statusLine().empty()) << k.path << ": the clerk is told why";
    }
  }
  EXPECT_TRUE(a->messages().empty()) << a->messages().back();
  EXPECT_EQ(shop_->part(parts_[0]), (PartRow{100, 0, 1, 12.5}));
  const auto lines = shop_->lines(order);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].lineItem, 1);
  EXPECT_EQ(a->at("PartsOrd.Total").value().asNumber(), 50.0);
  EXPECT_EQ(shop_->orderField(order, "CustID").asString(), cust_);

  a->enter("PartsOrd.Shipped", "2");  // shipping less than ordered is the clerk's to decide
  EXPECT_DOUBLE_EQ(a->at("PartsOrd.Total").value().asNumber(), 25.0);
}

TEST_P(OrdersTest, PickedPartFillsTheLineAndCancelEmptiesIt) {
  shop_->setPart(parts_[0], {100, 0, 1, 5.0});
  shop_->setPart(parts_[1], {100, 0, 1, 8.0});
  auto a = clerkOnNewOrder();
  // Picked into the empty grid, the part makes the first line, numbered as an inserted one.
  a->pickWhileWaiting(parts_[0]);
  a->click("visbox.btnLocate1");
  EXPECT_EQ(a->at("PartsOrd.LineItem").value().asNumber(), 1);
  EXPECT_EQ(a->at("PartsOrd.PartNo").value().asString(), parts_[0]);
  a->enter("PartsOrd.Ordered", "3");

  // Picked over a typed part, it replaces it; price and total follow.
  a->pickWhileWaiting(parts_[1]);
  a->click("visbox.btnLocate1");
  EXPECT_EQ(a->at("PartsOrd.PartNo").value().asString(), parts_[1]);
  EXPECT_EQ(a->at("PartsOrd.Price").value().asNumber(), 8.0);
  EXPECT_DOUBLE_EQ(a->at("PartsOrd.Total").value().asNumber(), 24.0);
  EXPECT_EQ(a->lineCount(), 1);

  // The browser hid itself after the pick; the next pick shows it again.
  a->pickWhileWaiting("");
  a->click("visbox.btnLocate1");
  EXPECT_TRUE(a->at("PartsOrd.PartNo").isBlank());
  EXPECT_EQ(a->at("PartsOrd.Total").value().asNumber(), 0);
  EXPECT_EQ(a->desk().pendingSteps(), 0u);
  EXPECT_TRUE(a->messages().empty()) << a->messages().back();
}

TEST_P(OrdersTest, APickedPartGoesToTheLineThatAskedForItOrNowhere) {
  shop_->setPart(parts_[0], {100, 0, 1, 5.0});
  shop_->setPart(parts_[1], {100, 0, 1, 8.0});
  const std::string other = shop_->anotherCustomer(cust_);
  auto a = clerkOnNewOrder();
  const double first = a->orderNo();
  a->addLine(parts_[0], "3");

  // While the pick for order `first` waits on the Parts browser, Take Order starts an order for
  // another customer: the part lands in neither.
  a->expectLeaveQuestion(first, "No");
  a->desk().whileWaiting([&] { a->startOrder(other); });
  a->pickWhileWaiting(parts_[1]);
  a->click("visbox.btnLocate1");
  EXPECT_EQ(a->desk().pendingSteps(), 0u);
  EXPECT_TRUE(a->messages().empty()) << a->messages().back();
  const double second = a->orderNo();
  EXPECT_NE(second, first);
  EXPECT_EQ(a->lineCount(), 0) << "nothing landed in the new order";
  EXPECT_TRUE(shop_->lines(second).empty());
  EXPECT_EQ(a->desk().statusLine(), "The part picked was not put into any line: order " +
                                        runtime::string(Value(first)) + " is no longer the one on the Order form.");
  ASSERT_EQ(shop_->lines(first).size(), 1u);
  EXPECT_EQ(shop_->lines(first)[0].partNo, parts_[0]) << "nor in the order that asked";

  // On the same order, the cursor moved to another line meanwhile: the part goes to the line that
  // asked for it.
  a->addLine(parts_[0], "1");
  a->addLine(parts_[0], "2");
  auto& grid = data::DataModel::of(a->orders())->table("PartsOrd");
  ASSERT_TRUE(grid.moveToKey({Value(second), Value(1)}));
  a->desk().whileWaiting([&] { ASSERT_TRUE(grid.moveToKey({Value(second), Value(2)})); });
  a->pickWhileWaiting(parts_[1]);
  a->click("visbox.btnLocate1");
  a->orders().setEditing(false);
  const auto lines = shop_->lines(second);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].partNo, parts_[1]);
  EXPECT_EQ(lines[0].total, 8.0);
  EXPECT_EQ(lines[1].partNo, parts_[0]);
}

// A line that names no part and no quantity holds nothing of the order: left, it is removed, so
// no processing applies it and no print shows it. One with a quantity but no part stays.
TEST_P(OrdersTest, ABlankLineIsRemovedWhenLeft) {
  shop_->setPart(parts_[0], {100, 0, 1, 5.0});
  struct Case {
    const char* why;
    std::function<void(ClerkAt&)> leave;
    std::vector<int> lines;  // the order's stored lines afterwards
  };
  const std::vector<Case> cases = {
      {"Up to the line before", [](ClerkAt& a) { a.keyIn("PartsOrd.Ordered", "Up"); }, {1}},
      {"Insert: a new line after it", [](ClerkAt& a) { a.keyIn("PartsOrd.PartNo", "Insert"); }, {1, 3}},
      {"OK", [](ClerkAt& a) { a.process(); }, {1}},
      {"Take Order, leaving the order pending",
       [&](ClerkAt& a) {
         a.expectLeaveQuestion(a.orderNo(), "No");
         a.startOrder(shop_->anotherCustomer(cust_));
       },
       {1}},
      {"the part cancelled in the Parts browser, then Up",
       [&](ClerkAt& a) {
         a.enter("PartsOrd.PartNo", parts_[0]);
         a.pickWhileWaiting("");
         a.click("visbox.btnLocate1");
         a.keyIn("PartsOrd.Ordered", "Up");
       },
       {1}},
  };
  double pending = 0;
  for (const auto& k : cases) {
    auto a = clerkOnNewOrder(pending);
    const double order = a->orderNo();
    a->addLine(parts_[0], "2");
    a->keyIn("PartsOrd.PartNo", "Insert");
    EXPECT_EQ(shop_->lines(order).size(), 2u) << k.why << ": a new line is stored at once";
    k.leave(*a);
    EXPECT_EQ(a->desk().pendingAnswers(), 0u) << k.why;
    EXPECT_TRUE(a->messages().empty()) << k.why << ": " << a->messages().back();
    std::vector<int> items;
    for (const auto& l : shop_->lines(order)) items.push_back(l.lineItem);
    EXPECT_EQ(items, k.lines) << k.why;
    if (shop_->orderField(order, "Processed").isBlank()) pending = order;  // the newest left pending
    if (a->orderNo() == order) a->orders().setEditing(false);
  }

  // A quantity without a part is no blank line: it stays to be mended.
  auto a = clerkOnNewOrder(pending);
  a->addLine(parts_[0], "2");
  a->pickWhileWaiting("");
  a->click("visbox.btnLocate1");
  a->keyIn("PartsOrd.Ordered", "Insert");
  EXPECT_EQ(shop_->lines(a->orderNo()).size(), 2u);
}

// While the form waits for a pick in the Parts browser it takes no input: what the clerk types
// into it meanwhile would be replaced by the pick, and OK would process a line still being picked.
TEST_P(OrdersTest, WhileItWaitsForAPickTheFormTakesNoInput) {
  shop_->setPart(parts_[0], {100, 0, 1, 5.0});
  shop_->setPart(parts_[1], {100, 0, 1, 8.0});
  auto a = clerkOnNewOrder();
  a->addLine(parts_[0], "3");
  const std::string busy = "Pick a part in the Parts Browser, or Cancel";
  a->desk().whileWaiting([&] {
    a->rt().activate(a->orders());  // clicked back into the order
    const runtime::Object* focus = a->rt().activeObject();
    a->click("visbox.btnDone");  // OK asks nothing: the press is refused
    a->rt().focus(a->at("PartsOrd.Ordered"));
    a->rt().editText(a->at("PartsOrd.PartNo"), parts_[0]);
    a->rt().key("Tab");
    a->rt().type("2");
    EXPECT_EQ(a->desk().statusLine(), busy);
    EXPECT_FALSE(a->at("PartsOrd.PartNo").editText()) << "nothing typed reached the field";
    EXPECT_FALSE(a->at("PartsOrd.Ordered").editText());
    EXPECT_EQ(a->rt().activeObject(), focus) << "the focus stayed";
  });
  a->pickWhileWaiting(parts_[1]);
  a->click("visbox.btnLocate1");
  EXPECT_EQ(a->desk().pendingSteps(), 0u);
  EXPECT_EQ(a->desk().pendingAnswers(), 0u);
  EXPECT_TRUE(a->messages().empty()) << a->messages().back();
  a->orders().setEditing(false);
  const auto lines = shop_->lines(a->orderNo());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].partNo, parts_[1]) << "the pick landed on the line that asked for it";
  EXPECT_EQ(lines[0].ordered, 3);
  EXPECT_DOUBLE_EQ(lines[0].total, 24.0);
  EXPECT_TRUE(shop_->orderField(a->orderNo(), "Processed").isBlank());
}

// The order on the form is left by closing the form (its window, Close All, Exit) or by Take Order
// for another customer: an unprocessed order with lines is asked about, one without lines removed.
TEST_P(OrdersTest, LeavingAnUnprocessedOrderAsksAndOneWithoutLinesIsRemoved) {
  const std::string other = shop_->anotherCustomer(cust_);
  struct Case {
    const char* why;
    std::string way;     // "close", "closeAll", "exit" or "takeOrder"
    std::string answer;  // to "Order N has not been processed. Process it now?"; empty: no lines, no question
    bool stays;          // the form stays on the order
    bool processed, exists;
  };
  const std::vector<Case> cases = {
      {"closing, No: left pending", "close", "No", false, false, true},
      {"closing, Yes: processed as OK does", "close", "Yes", false, true, true},
      {"closing, Cancel: stays on the order", "close", "Cancel", true, false, true},
      {"Close All, No", "closeAll", "No", false, false, true},
      {"Exit, Cancel", "exit", "Cancel", true, false, true},
      {"Take Order for another customer, No", "takeOrder", "No", false, false, true},
      {"Take Order for another customer, Yes", "takeOrder", "Yes", false, true, true},
      {"Take Order for another customer, Cancel: no new order", "takeOrder", "Cancel", true, false, true},
      {"closing an order without lines removes it", "close", "", false, false, false},
      {"Take Order removes an order without lines", "takeOrder", "", false, false, false},
  };
  shop_->setPart(parts_[0], {100000, 0, 1, 3.0});
  double pending = 0;  // the newest of cust_'s orders left unprocessed with lines
  for (const auto& k : cases) {
    auto a = clerkOnNewOrder(pending);
    const double order = a->orderNo();
    if (!k.answer.empty()) a->addLine(parts_[0], "2");
    const long counter = shop_->counter(Counter::Order);
    if (k.way == "exit") a->desk().answer("Exit", "Exit this application?", "Yes");
    if (!k.answer.empty()) a->expectLeaveQuestion(order, k.answer);
    if (k.way == "close") {
      a->rt().closeForm(a->orders());
    } else if (k.way == "closeAll") {
      a->rt().menuChoice(runtime::MenuWindowCloseAll);
    } else if (k.way == "exit") {
      a->rt().menuChoice(runtime::UserMenu + 3);
    } else {
      a->startOrder(other);
    }
    EXPECT_EQ(a->desk().pendingAnswers(), 0u) << k.why;
    EXPECT_TRUE(a->messages().empty()) << k.why << ": " << a->messages().back();
    const bool open = a->rt().findByTitle("Order Form") != nullptr;
    if (k.way == "takeOrder") {
      ASSERT_TRUE(open) << k.why;
      EXPECT_EQ(a->orderNo() == order, k.stays) << k.why;
      EXPECT_EQ(shop_->counter(Counter::Order), k.stays ? counter : counter + 1)
          << k.why << ": a new order only when left";
    } else {
      EXPECT_EQ(open, k.stays) << k.why;
      if (open) {
        EXPECT_EQ(a->orderNo(), order) << k.why;
      }
    }
    EXPECT_EQ(shop_->orderExists(order), k.exists) << k.why;
    EXPECT_EQ(!shop_->orderField(order, "Processed").isBlank(), k.processed) << k.why;
    if (k.exists) {
      EXPECT_EQ(shop_->lines(order).size(), 1u) << k.why << ": the lines stay";
    }
    if (k.exists && !k.processed) pending = order;
  }
}

TEST_P(OrdersTest, TakeOrderOffersTheCustomersUnprocessedOrderAsItWasLeft) {
  shop_->setPart(parts_[0], {100, 0, 1, 3.0});
  auto a = clerkOnNewOrder();
  const double order = a->orderNo();
  a->addLine(parts_[0], "7");
  a->expectLeaveQuestion(order, "No");
  a->rt().closeForm(a->orders());

  // Declined: a new order.
  auto b = clerkOnNewOrder(order);
  EXPECT_NE(b->orderNo(), order);
  EXPECT_EQ(b->lineCount(), 0);

  // Accepted: the form shows that order with its line, and OK processes it.
  const auto spare = shop_->counter(Counter::Order);
  b->expectPendingOffer(cust_, order, "Yes");
  b->startOrder(cust_);
  EXPECT_TRUE(b->messages().empty()) << b->messages().back();
  EXPECT_EQ(b->orderNo(), order);
  EXPECT_EQ(b->lineCount(), 1);
  EXPECT_EQ(b->at("PartsOrd.Ordered").value().asNumber(), 7);
  b->process();
  EXPECT_FALSE(shop_->orderField(order, "Processed").isBlank());
  EXPECT_EQ(shop_->part(parts_[0]).onHand, 93);

  // The number taken with the look for a pending order is the next new order's: none is skipped.
  b->startOrder(cust_);
  EXPECT_TRUE(b->messages().empty()) << b->messages().back();
  EXPECT_EQ(b->orderNo(), spare);
  EXPECT_EQ(shop_->counter(Counter::Order), spare + 1);
}

// Take Order looks for the customer's unprocessed order among that customer's orders, found by
// the store: the statements it costs do not grow with the orders of other customers.
TEST_P(OrdersTest, TakeOrderLooksOnlyAtTheCustomersOwnOrders) {
  auto statementsOfTakeOrder = [&] {
    ClerkAt c(*shop_);
    c.openOrders();
    const uint64_t before = c.clerk().session().roundTrips();
    c.startOrder(cust_);
    EXPECT_TRUE(c.messages().empty()) << c.messages().back();
    const uint64_t trips = c.clerk().session().roundTrips() - before;
    c.rt().closeForm(c.orders());  // the new order has no lines: it is removed
    return trips;
  };
  const uint64_t few = statementsOfTakeOrder();
  {
    engine::Session s(shop_->store());
    engine::Transaction tx(s);
    TCursor o(s, "Orders");
    o.edit();
    for (int i = 0; i < 640; ++i) {  // ten windows of a scan
      o.insertRecord();
      o.setField("OrderNo", Value(50000 + i));
      o.setField("CustID", Value("ZZZ00001"));
      ASSERT_TRUE(o.postRecord());
    }
    o.endEdit();
    tx.commit();
  }
  EXPECT_LE(statementsOfTakeOrder(), few + 1) << "640 orders of another customer cost no statements";
}

// The statements each action of a clerk on an order sends (through the session's connection): a
// record the form has just read in the same action is not read again, and a detail whose link did
// not change is not sought again. Bounds per store (the server store sends its locks and
// savepoints as statements, the embedded one does not); an action that starts to read again what
// it knows fails here.
TEST_P(OrdersTest, EachActionOnAnOrderReadsWhatItNeedsOnce) {
  shop_->setPart(parts_[0], {100, 0, 1, 3.0});
  shop_->setPart(parts_[1], {100, 0, 1, 4.0});
  ClerkAt c(*shop_);
  c.openOrders();
  const bool server = GetParam() == Kind::Postgres;
  double order = 0;  // the order processed
  const auto show = [&] {
    for (int time = 0; time < 2; ++time) {
      c.at("visbox.ordTotal").value();
      c.at("visbox.thisCommission").value();
    }
  };
  struct Step {
    const char* action;
    std::function<void()> run;
    uint64_t sqlite, postgres;  // at most this many statements
  };
  const Step steps[] = {
      // the customer's pending orders sought with the counter's step, the header stored and
      // released (and, on a form's first order, the counter's record found); no detail (customer,
      // representative, lines) is read before it is shown
      {"Take Order", [&] { c.startOrder(cust_); }, 7, 3},
      // not the order's lines (the form made the order: it has none) nor its state (no other
      // clerk is offered an order without lines); the line numbered 1 without a read and not
      // stored before it is left; the part read once (for the lookup and the line's part alike)
      {"the first line's part", [&] { c.enter("PartsOrd.PartNo", parts_[0]); }, 1, 1},
      // nothing: the part's stock came with the part, the line the form holds locked with its
      // change is not read again to see whether it is applied, and a line that is not applied
      // needs no look at the order's state
      {"its quantity", [&] { c.enter("PartsOrd.Ordered", "2"); }, 0, 0},
      {"what it ships", [&] { c.enter("PartsOrd.Shipped", "1"); }, 0, 0},
      // the lines, the customer and the representative (first shown here)
      {"the total and the commission shown", show, 3, 3},
      // the line before stored with its unlock, the new one with its lock; the order's state is not
      // read while the form holds a line of it that is not applied
      {"Insert", [&] { c.keyIn("PartsOrd.PartNo", "Insert"); }, 2, 2},
      // the part alone: the line stored locked by Insert is not read again to see whether it is
      // applied, nor for its lock, and the order's state is not read for a line not applied
      {"the second line's part", [&] { c.enter("PartsOrd.PartNo", parts_[1]); }, 1, 1},
      {"its quantity", [&] { c.enter("PartsOrd.Ordered", "3"); }, 0, 0},
      // the lines once for the total and the commission drawn from it, shown twice
      {"the total and the commission shown", show, 1, 1},
      // the line being edited stored, and the order, its customer and its lines read, together
      // (the form's look and the processing share them); every lock with its re-read in one step;
      // every write with the commit
      {"OK",
       [&] {
         order = c.orderNo();
         c.process();
       },
       18, 3},
      // the order this form processed is left without a read; the counter is found without one
      {"the next Take Order", [&] { c.startOrder(cust_); }, 4, 2},
  };
  for (const Step& step : steps) {
    const uint64_t before = c.clerk().session().roundTrips();
    step.run();
    const uint64_t trips = c.clerk().session().roundTrips() - before;
    EXPECT_LE(trips, server ? step.postgres : step.sqlite) << step.action;
    std::printf("  %-36s %llu statements\n", step.action, static_cast<unsigned long long>(trips));
  }
  EXPECT_FALSE(shop_->orderField(order, "Processed").isBlank());
  EXPECT_EQ(shop_->part(parts_[0]).onHand, 99);
  EXPECT_EQ(shop_->part(parts_[1]).onHand, 97);
}

// Ctrl+P asks the desk to print the order on the form as stored: a quantity still being typed is
// stored first and is on the sheet. A form without an order asks nothing.
TEST_P(OrdersTest, CtrlPAsksTheDeskToPrintTheOrderAfterStoringWhatWasTyped) {
  shop_->setPart(parts_[0], {100, 0, 1, 5.0});
  ClerkAt idle(*shop_);
  idle.openOrders();
  idle.rt().key("Ctrl+P", {}, true);
  EXPECT_TRUE(idle.desk().printJobs().empty());
  EXPECT_EQ(idle.desk().statusLine(), "There is no order on the form to print.");

  auto a = clerkOnNewOrder();
  a->addLine(parts_[0], "3");
  a->rt().focus(a->at("PartsOrd.Ordered"));
  a->rt().editText(a->at("PartsOrd.Ordered"), "7");
  a->rt().key("Ctrl+P", {}, true);
  EXPECT_TRUE(a->messages().empty()) << a->messages().back();
  ASSERT_EQ(a->desk().printJobs().size(), 1u);
  const runtime::PrintJob& job = a->desk().printJobs()[0];
  const std::string name = "Order No. " + Value(a->orderNo()).asString();
  EXPECT_EQ(job.name, name);
  const auto* printed = std::any_cast<schema::PrintedOrder>(&job.document);
  ASSERT_NE(printed, nullptr) << "an order sheet";
  EXPECT_EQ(printed->sheet.orderNo, a->orderNo());
  EXPECT_EQ(printed->sheet.custId, cust_);
  ASSERT_EQ(printed->sheet.lines.size(), 1u);
  EXPECT_EQ(printed->sheet.lines[0].partNo, parts_[0]);
  EXPECT_EQ(printed->sheet.lines[0].ordered, 7) << "what was typed is stored before the sheet is read";
  EXPECT_EQ(printed->sheet.total, 35);
  EXPECT_FALSE(printed->heading.empty());
  EXPECT_EQ(a->desk().statusLine(), name + " was printed.");
}

// A line with no part and no quantity that reached the store another way (an older version, a
// crash between numbering a line and typing into it) is no part of the order on paper: the sheet
// Ctrl+P prints, as print-order's, leaves it out, and the lines around it keep their numbers.
TEST_P(OrdersTest, ABlankLineInTheStoreIsNotPrinted) {
  shop_->setPart(parts_[0], {100, 0, 1, 5.0});
  auto a = clerkOnNewOrder();
  a->addLine(parts_[0], "3");
  a->addLine(parts_[0], "2");
  const double orderNo = a->orderNo();
  {
    engine::Session s(shop_->store());
    TCursor l(s, "PartsOrd");
    l.edit();
    for (const double item : {3.0, 4.0}) {  // one blank, one with Applied 0 written as well
      l.insertRecord();
      l.setField("OrderNo", Value(orderNo));
      l.setField("LineItem", Value(item));
      if (item == 4) l.setField("Applied", Value(0));
      ASSERT_TRUE(l.postRecord());
    }
  }
  a->rt().key("Ctrl+P", {}, true);
  ASSERT_EQ(a->desk().printJobs().size(), 1u) << a->desk().statusLine();
  const auto* printed = std::any_cast<schema::PrintedOrder>(&a->desk().printJobs()[0].document);
  ASSERT_NE(printed, nullptr);
  std::vector<double> items;
  for (const auto& line : printed->sheet.lines) items.push_back(line.lineItem);
  EXPECT_EQ(items, (std::vector<double>{1, 2}));
  EXPECT_EQ(printed->sheet.total, 25);
}

INSTANTIATE_TEST_SUITE_P(Stores, OrdersTest, ::testing::ValuesIn(engine::testing::storeKinds()),
                         engine::testing::kindName);

}  // namespace
}  // namespace oe::orders::testing
