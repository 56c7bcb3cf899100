// The one commit rule, headless through the scripted desk, on the real Order form and store: a
// part number typed into line 2 is committed before anything else acts on the form. Each action
// runs twice: with a part of the parts list (the commit is accepted: line 2 stores the part, then
// the action acts) and with a part number the lookup check refuses (the stop box; the action does
// not happen, line 2 keeps its part, the field keeps the typed text and the focus).

#include <gtest/gtest.h>

#include <functional>

#include "engine/tcursor.h"
#include "order_entry.h"
#include "data/data_model.h"
#include "runtime/menu.h"
#include "runtime/runtime.h"
#include "runtime/scripted_desk.h"
#include "shop.h"
#include "test_clerk.h"

namespace oe {
namespace {

using engine::TCursor;
using runtime::FormObject;
using runtime::Object;

// The clerk at the Order form, and the Customer browser the order was taken from.
struct OrderClerk : oe::testing::TestClerk {
  explicit OrderClerk(engine::Store& store) : TestClerk(store, {registerOrderEntry}) {}
  Object& at(const char* path) { return (*order)[path]; }
  double item() { return at("PartsOrd.LineItem").value().asNumber(); }
  double orderNo() { return at("visbox.Orders.OrderNo").value().asNumber(); }
  long lines() {
    TCursor c(session(), "PartsOrd");
    c.setFilter(engine::Value(orderNo()), engine::Value(orderNo()));
    return c.nRecords();
  }
  // Line 2's part: on the form while it is the current line (its change not stored yet), else as
  // stored.
  std::string partOfLine2(double order) {
    if (rt().findByTitle("Order Form") && item() == 2) return at("PartsOrd.PartNo").value().asString();
    TCursor c(session(), "PartsOrd");
    return c.qlocate({engine::Value(order), engine::Value(2)}) ? c.field("PartNo").asString() : "<none>";
  }
  void click(Object& o) { TestClerk::click(*order, o); }
  bool asked(const std::string& text) {
    for (const auto& b : desk().boxes())
      if (b.kind == runtime::ScriptedDesk::Box::Kind::Question && b.text == text) return true;
    return false;
  }

  FormObject* browser = nullptr;
  FormObject* order = nullptr;
};

// One action of the clerk after typing into line 2's PartNo, and whether it took effect.
struct Action {
  const char* name;
  std::function<void(OrderClerk&)> act;
  std::function<bool(OrderClerk&)> happened;
  // Scripts the answer to the question the action itself asks once the commit is accepted.
  std::function<void(runtime::ScriptedDesk&)> answers = nullptr;
};

void noToProcessing(runtime::ScriptedDesk& d) { d.answer("Process Order", "Process this Order now?", "No"); }

const std::vector<Action>& actions() {
  static const std::vector<Action> table = {
      {"Up moves to line 1", [](OrderClerk& s) { s.rt().key("Up"); }, [](OrderClerk& s) { return s.item() == 1; }},
      {"PageUp moves to line 1", [](OrderClerk& s) { s.rt().key("PageUp"); },
       [](OrderClerk& s) { return s.item() == 1; }},
      {"Ctrl+Home moves to line 1", [](OrderClerk& s) { s.rt().key("Ctrl+Home"); },
       [](OrderClerk& s) { return s.item() == 1; }},
      {"Down on the last line starts line 3", [](OrderClerk& s) { s.rt().key("Down"); },
       [](OrderClerk& s) { return s.lines() == 3 && s.item() == 3; }},
      {"Insert starts line 3", [](OrderClerk& s) { s.rt().key("Insert"); },
       [](OrderClerk& s) { return s.lines() == 3; }},
      {"Ctrl+Delete deletes line 2 (asked first)", [](OrderClerk& s) { s.rt().key("Ctrl+Delete"); },
       [](OrderClerk& s) { return s.lines() == 1; }, [](runtime::ScriptedDesk& d) { d.answerAlways("Delete", "Yes"); }},
      {"F9 leaves edit mode", [](OrderClerk& s) { s.rt().key("F9"); },
       [](OrderClerk& s) { return !s.order->editing(); }},
      {"Ctrl+Enter (the accelerator of OK) asks to process", [](OrderClerk& s) { s.rt().key("Ctrl+Enter", {}, true); },
       [](OrderClerk& s) { return s.asked("Process this Order now?"); }, noToProcessing},
      {"a press on OK asks to process", [](OrderClerk& s) { s.click(s.at("visbox.btnDone")); },
       [](OrderClerk& s) { return s.asked("Process this Order now?"); }, noToProcessing},
      {"a press on another field moves the focus there", [](OrderClerk& s) { s.click(s.at("visbox.Orders.CustID")); },
       [](OrderClerk& s) { return s.order->focus() == &s.at("visbox.Orders.CustID"); }},
      {"a menu command (Customer Browser) brings the browser up",
       [](OrderClerk& s) { s.rt().menuChoice(runtime::UserMenu); },
       [](OrderClerk& s) { return s.rt().activeForm() == s.browser; }},
      {"a click on another row moves to line 1",
       [](OrderClerk& s) {
         data::FrameView* frame = data::DataModel::of(*s.order)->frameView(s.at("PARTSORD"));
         s.rt().input(*s.order, [&] { frame->moveToPriorRow(); });
       },
       [](OrderClerk& s) { return s.item() == 1; }},
      {"a switch to the Customer browser", [](OrderClerk& s) { s.rt().activate(*s.browser); },
       [](OrderClerk& s) { return s.rt().activeForm() == s.browser; }},
      {"closing the form closes it (asked first)", [](OrderClerk& s) { s.rt().closeForm(*s.order); },
       [](OrderClerk& s) { return s.rt().findByTitle("Order Form") == nullptr; },
       [](runtime::ScriptedDesk& d) { d.answerAlways("Order Form", "No"); }},
  };
  return table;
}

// A shop of the kind given, and three parts with stock for the lines.
template <class Param>
class ShopWithParts : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    shop_ = std::make_unique<oe::testing::Shop>(std::get<0>(this->GetParam()));
    if (!shop_->ok()) GTEST_SKIP() << shop_->whyNot();
    engine::Session s(shop_->store());
    TCursor parts(s, "Parts");
    parts.scan([&](TCursor& p) {
      if (p.field("OnHand").asNumber() >= 5) parts_.push_back(p.field("PartNo").asString());
      return parts_.size() < 3;
    });
    ASSERT_EQ(parts_.size(), 3u);
  }
  // An order with two lines on the first two parts, taken from the Customer browser, through the
  // keys.
  void takeOrderWithTwoLines(OrderClerk& s) {
    s.browser = s.rt().openForm("Patronview");
    ASSERT_NE(s.browser, nullptr);
    Object& lastName = (*s.browser)["lastName"];
    s.rt().focus(lastName);
    s.rt().editText(lastName, "smi");
    s.rt().key("O", {}, true);  // Take Order
    s.order = s.rt().findByTitle("Order Form");
    ASSERT_NE(s.order, nullptr);
    ASSERT_EQ(s.order->focus(), &s.at("PartsOrd.PartNo"));
    for (const std::string& part : {parts_[0], parts_[1]}) {
      s.rt().editText(s.at("PartsOrd.PartNo"), part);
      s.rt().key("Tab");
      s.rt().editText(s.at("PartsOrd.Ordered"), "1");
      s.rt().key("Tab");
      if (part == parts_[0]) s.rt().key("Tab");  // from the last column: the next line
    }
  }
  std::unique_ptr<oe::testing::Shop> shop_;
  std::vector<std::string> parts_;
};

using CommitRule = ShopWithParts<std::tuple<engine::testing::Kind, std::size_t, bool>>;
using PageDownCommit = ShopWithParts<std::tuple<engine::testing::Kind, bool>>;

TEST_P(CommitRule, TheTypedPartIsCommittedBeforeTheActionOrTheActionDoesNotHappen) {
  const Action& a = actions()[std::get<1>(GetParam())];
  const bool accepted = std::get<2>(GetParam());
  SCOPED_TRACE(a.name);
  OrderClerk s(shop_->store());
  ASSERT_NO_FATAL_FAILURE(takeOrderWithTwoLines(s));
  s.rt().key("Shift+Tab");
  s.rt().key("Shift+Tab");  // line 2's PartNo
  ASSERT_EQ(s.item(), 2);
  ASSERT_EQ(s.lines(), 2);
  ASSERT_TRUE(s.desk().boxes().empty()) << s.desk().boxes().front().text;

  const std::string typed = accepted ? parts_[2] : "NOPART";
  Object& partNo = s.at("PartsOrd.PartNo");
  ASSERT_EQ(s.order->focus(), &partNo);
  s.rt().editText(partNo, typed);
  const double order = s.orderNo();
  if (accepted && a.answers) a.answers(s.desk());
  a.act(s);

  if (accepted) {
    EXPECT_TRUE(a.happened(s));
    if (s.partOfLine2(order) != "<none>") {
      EXPECT_EQ(s.partOfLine2(order), typed) << "committed to its own line";
    }
    for (const auto& b : s.desk().boxes()) EXPECT_NE(b.kind, runtime::ScriptedDesk::Box::Kind::Stop) << b.text;
  } else {
    EXPECT_FALSE(a.happened(s));
    ASSERT_FALSE(s.desk().boxes().empty());
    EXPECT_NE(s.desk().boxes().back().text.find("'NOPART' is not a PartNo of PARTS"), std::string::npos)
        << s.desk().boxes().back().text;
    EXPECT_EQ(s.partOfLine2(order), parts_[1]);
    EXPECT_EQ(s.item(), 2);
    EXPECT_EQ(s.rt().activeForm(), s.order);
    EXPECT_EQ(s.order->focus(), &partNo);
    EXPECT_EQ(partNo.editText().value_or("<none>"), "NOPART");
  }
  EXPECT_EQ(s.desk().pendingAnswers(), 0u);
}

// PageDown from line 1 to line 2: the part typed into line 1 is stored on line 1 before the move, or
// refused there; it never reaches line 2.
TEST_P(PageDownCommit, TheTypedPartIsStoredOnItsOwnLine) {
  const bool accepted = std::get<1>(GetParam());
  OrderClerk s(shop_->store());
  ASSERT_NO_FATAL_FAILURE(takeOrderWithTwoLines(s));
  s.rt().key("Up");
  s.rt().key("Shift+Tab");
  s.rt().key("Shift+Tab");  // line 1's PartNo
  ASSERT_EQ(s.item(), 1);
  Object& partNo = s.at("PartsOrd.PartNo");
  ASSERT_EQ(s.order->focus(), &partNo);
  const double order = s.orderNo();
  const std::string typed = accepted ? parts_[2] : "NOPART";
  s.rt().editText(partNo, typed);
  s.rt().key("PageDown");

  TCursor c(s.session(), "PartsOrd");
  auto stored = [&](int item) {
    return c.qlocate({engine::Value(order), engine::Value(item)}) ? c.field("PartNo").asString() : "<none>";
  };
  EXPECT_EQ(stored(2), parts_[1]) << "line 2 keeps its part";
  if (accepted) {
    EXPECT_EQ(s.item(), 2);
    EXPECT_EQ(stored(1), typed);
  } else {
    EXPECT_EQ(s.item(), 1);
    EXPECT_EQ(stored(1), parts_[0]);
    EXPECT_EQ(partNo.editText().value_or("<none>"), "NOPART");
    ASSERT_FALSE(s.desk().boxes().empty());
    EXPECT_NE(s.desk().boxes().back().text.find("'NOPART' is not a PartNo of PARTS"), std::string::npos);
  }
}

std::string rowName(const ::testing::TestParamInfo<CommitRule::ParamType>& info) {
  std::string name = std::string(std::get<0>(info.param) == engine::testing::Kind::Sqlite ? "Sqlite" : "Postgres") +
                     "_" + std::to_string(std::get<1>(info.param)) + "_" + actions()[std::get<1>(info.param)].name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name + (std::get<2>(info.param) ? "_accepted" : "_refused");
}

INSTANTIATE_TEST_SUITE_P(Actions, CommitRule,
                         ::testing::Combine(::testing::ValuesIn(engine::testing::storeKinds()),
                                            ::testing::Range(std::size_t(0), actions().size()), ::testing::Bool()),
                         rowName);

INSTANTIATE_TEST_SUITE_P(Stores, PageDownCommit,
                         ::testing::Combine(::testing::ValuesIn(engine::testing::storeKinds()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<PageDownCommit::ParamType>& info) {
                           return std::string(std::get<0>(info.param) == engine::testing::Kind::Sqlite ? "Sqlite"
                                                                                                       : "Postgres") +
                                  (std::get<1>(info.param) ? "_accepted" : "_refused");
                         });

}  // namespace
}  // namespace oe
