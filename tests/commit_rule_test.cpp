// The one commit rule, headless through the scripted desk, on the real Order form and store: a
// part number typed into line 2 is committed before anything else acts on the form. Each action
// runs twice: with a part of the parts list (the commit is accepted: line 2 stores the part, then
// the action acts) and with a part number the lookup check refuses (the stop box; the action does
// not happen, line 2 keeps its part, the field keeps the typed text and the focus).

#include <gtest/gtest.h>

#include <functional>

#include "engine/store.h"
#include "engine/tcursor.h"
#include "order_entry.h"
#include "data/clerk.h"
#include "data/data_model.h"
#include "runtime/menu.h"
#include "runtime/runtime.h"
#include "runtime/scripted_desk.h"
#include "schema/sample.h"
#include "schema/tables.h"
#include "store_fixture.h"

namespace oe {
namespace {

using engine::TCursor;
using runtime::FormObject;
using runtime::Object;

struct Shop {
  explicit Shop(engine::Store& store) : clerk(store), rt(desk) {
    clerk.workAt(rt);
    registerOrderEntry(rt);
  }
  Object& at(const char* path) { return (*order)[path]; }
  double item() { return at("PartsOrd.LineItem").value().asNumber(); }
  double orderNo() { return at("visbox.Orders.OrderNo").value().asNumber(); }
  long lines() {
    TCursor c(clerk.session(), "PartsOrd");
    c.setFilter(engine::Value(orderNo()), engine::Value(orderNo()));
    return c.nRecords();
  }
  // Line 2's part: on the form while it is the current line (its change not stored yet), else as
  // stored.
  std::string partOfLine2(double order) {
    if (rt.findByTitle("Order Form") && item() == 2) return at("PartsOrd.PartNo").value().asString();
    TCursor c(clerk.session(), "PartsOrd");
    return c.qlocate({engine::Value(order), engine::Value(2)}) ? c.field("PartNo").asString() : "<none>";
  }
  // A press and release at the middle of an object, as the clerk's mouse gives them.
  void click(Object& o) {
    const runtime::Rect r = o.absoluteRect();
    const runtime::Point p{r.x + r.width / 2, r.y + r.height / 2};
    rt.mouseMove(*order, p, false);
    rt.mouseDown(*order, p);
    rt.mouseUp(*order, p);
  }
  bool asked(const std::string& text) {
    for (const auto& b : desk.boxes())
      if (b.kind == runtime::ScriptedDesk::Box::Kind::Question && b.text == text) return true;
    return false;
  }

  data::Clerk clerk;
  runtime::ScriptedDesk desk;
  runtime::Runtime rt;
  FormObject* browser = nullptr;
  FormObject* order = nullptr;
};

// One action of the clerk after typing into line 2's PartNo, and whether it took effect.
struct Action {
  const char* name;
  std::function<void(Shop&)> act;
  std::function<bool(Shop&)> happened;
  // Scripts the answer to the question the action itself asks once the commit is accepted.
  std::function<void(runtime::ScriptedDesk&)> answers = nullptr;
};

void noToProcessing(runtime::ScriptedDesk& d) { d.answer("Process Order", "Process this Order now?", "No"); }

const std::vector<Action>& actions() {
  static const std::vector<Action> table = {
      {"Up moves to line 1", [](Shop& s) { s.rt.key("Up"); }, [](Shop& s) { return s.item() == 1; }},
      {"PageUp moves to line 1", [](Shop& s) { s.rt.key("PageUp"); }, [](Shop& s) { return s.item() == 1; }},
      {"Ctrl+Home moves to line 1", [](Shop& s) { s.rt.key("Ctrl+Home"); }, [](Shop& s) { return s.item() == 1; }},
      {"Down on the last line starts line 3", [](Shop& s) { s.rt.key("Down"); },
       [](Shop& s) { return s.lines() == 3 && s.item() == 3; }},
      {"Insert starts line 3", [](Shop& s) { s.rt.key("Insert"); }, [](Shop& s) { return s.lines() == 3; }},
      {"Ctrl+Delete deletes line 2 (asked first)", [](Shop& s) { s.rt.key("Ctrl+Delete"); },
       [](Shop& s) { return s.lines() == 1; }, [](runtime::ScriptedDesk& d) { d.answerAlways("Delete", "Yes"); }},
      {"F9 leaves edit mode", [](Shop& s) { s.rt.key("F9"); }, [](Shop& s) { return !s.order->editing(); }},
      {"Ctrl+Enter (the accelerator of OK) asks to process",
       [](Shop& s) { s.rt.key("Ctrl+Enter", {}, true); },
       [](Shop& s) { return s.asked("Process this Order now?"); }, noToProcessing},
      {"a press on OK asks to process", [](Shop& s) { s.click(s.at("visbox.btnDone")); },
       [](Shop& s) { return s.asked("Process this Order now?"); }, noToProcessing},
      {"a press on another field moves the focus there", [](Shop& s) { s.click(s.at("visbox.Orders.CustID")); },
       [](Shop& s) { return s.order->focus() == &s.at("visbox.Orders.CustID"); }},
      {"a menu command (Customer Browser) brings the browser up",
       [](Shop& s) { s.rt.menuChoice(runtime::UserMenu); },
       [](Shop& s) { return s.rt.activeForm() == s.browser; }},
      {"a click on another row moves to line 1",
       [](Shop& s) {
         data::FrameView* frame = data::DataModel::of(*s.order)->frameView(s.at("PARTSORD"));
         s.rt.input(*s.order, [&] { frame->moveToPriorRow(); });
       },
       [](Shop& s) { return s.item() == 1; }},
      {"a switch to the Customer browser", [](Shop& s) { s.rt.activate(*s.browser); },
       [](Shop& s) { return s.rt.activeForm() == s.browser; }},
      {"closing the form closes it (asked first)", [](Shop& s) { s.rt.closeForm(*s.order); },
       [](Shop& s) { return s.rt.findByTitle("Order Form") == nullptr; },
       [](runtime::ScriptedDesk& d) { d.answerAlways("Order Form", "No"); }},
  };
  return table;
}

class CommitRule : public ::testing::TestWithParam<std::tuple<engine::testing::Kind, std::size_t, bool>> {
 protected:
  void SetUp() override {
    ts_ = std::make_unique<engine::testing::TestStore>(std::get<0>(GetParam()), schema::catalog());
    if (!ts_->ok()) GTEST_SKIP() << ts_->whyNot();
    schema::fillSample(ts_->store(), {});
    engine::Session s(ts_->store());
    TCursor parts(s, "Parts");
    parts.scan([&](TCursor& p) {
      if (p.field("OnHand").asNumber() >= 5) parts_.push_back(p.field("PartNo").asString());
      return parts_.size() < 3;
    });
    ASSERT_EQ(parts_.size(), 3u);
  }
  std::unique_ptr<engine::testing::TestStore> ts_;
  std::vector<std::string> parts_;
};

TEST_P(CommitRule, TheTypedPartIsCommittedBeforeTheActionOrTheActionDoesNotHappen) {
  const Action& a = actions()[std::get<1>(GetParam())];
  const bool accepted = std::get<2>(GetParam());
  SCOPED_TRACE(a.name);
  Shop s(ts_->store());
  s.browser = s.rt.openForm("Patronview");
  ASSERT_NE(s.browser, nullptr);
  // An order with two lines, through the keys.
  Object& lastName = (*s.browser)["lastName"];
  s.rt.focus(lastName);
  s.rt.editText(lastName, "smi");
  s.rt.key("O", {}, true);  // Take Order
  s.order = s.rt.findByTitle("Order Form");
  ASSERT_NE(s.order, nullptr);
  ASSERT_EQ(s.order->focus(), &s.at("PartsOrd.PartNo"));
  for (const std::string& part : {parts_[0], parts_[1]}) {
    s.rt.editText(s.at("PartsOrd.PartNo"), part);
    s.rt.key("Tab");
    s.rt.editText(s.at("PartsOrd.Ordered"), "1");
    s.rt.key("Tab");
    if (part == parts_[0]) s.rt.key("Tab");  // from the last column: the next line
  }
  s.rt.key("Shift+Tab");
  s.rt.key("Shift+Tab");  // line 2's PartNo
  ASSERT_EQ(s.item(), 2);
  ASSERT_EQ(s.lines(), 2);
  ASSERT_TRUE(s.desk.boxes().empty()) << s.desk.boxes().front().text;

  const std::string typed = accepted ? parts_[2] : "NOPART";
  Object& partNo = s.at("PartsOrd.PartNo");
  ASSERT_EQ(s.order->focus(), &partNo);
  s.rt.editText(partNo, typed);
  const double order = s.orderNo();
  if (accepted && a.answers) a.answers(s.desk);
  a.act(s);

  if (accepted) {
    EXPECT_TRUE(a.happened(s));
    if (s.partOfLine2(order) != "<none>") { EXPECT_EQ(s.partOfLine2(order), typed) << "committed to its own line"; }
    for (const auto& b : s.desk.boxes()) EXPECT_NE(b.kind, runtime::ScriptedDesk::Box::Kind::Stop) << b.text;
  } else {
    EXPECT_FALSE(a.happened(s));
    ASSERT_FALSE(s.desk.boxes().empty());
    EXPECT_NE(s.desk.boxes().back().text.find("'NOPART' is not a PartNo of PARTS"), std::string::npos)
        << s.desk.boxes().back().text;
    EXPECT_EQ(s.partOfLine2(order), parts_[1]);
    EXPECT_EQ(s.item(), 2);
    EXPECT_EQ(s.rt.activeForm(), s.order);
    EXPECT_EQ(s.order->focus(), &partNo);
    EXPECT_EQ(partNo.editText().value_or("<none>"), "NOPART");
  }
  EXPECT_EQ(s.desk.pendingAnswers(), 0u);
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

}  // namespace
}  // namespace oe
