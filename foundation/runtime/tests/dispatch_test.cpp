// Event dispatch: the pre-filter pass, the target's method, the default and its controls; focus
// moves and commits; queued actions; failures shown once; mouse delivery.

#include <gtest/gtest.h>

#include "runtime/failure.h"
#include "runtime/feedback.h"
#include "runtime/runtime.h"
#include "runtime/scripted_desk.h"

namespace oe::runtime {
namespace {

// Members are built in this order: desk must exist before rt is constructed from it. Tests write
// to log from inside the methods they attach, so its order is the order of the calls.
class Dispatch : public ::testing::Test {
 protected:
  ScriptedDesk desk;
  Runtime rt{desk};
  std::vector<std::string> log;
};

// A form with two fields; `setup` attaches the methods under test.
FormObject& openTwoFields(Runtime& rt, const std::function<void(FormObject&, Object&, Object&)>& setup) {
  rt.registerFormBuilder("Two", [setup](FormObject& f) {
    f.setTitle("Two");
    Object& a = f.page(1).field("a", {100, 100, 1000, 300}, "A:");
    Object& b = f.page(1).field("b", {100, 500, 1000, 300}, "B:");
    setup(f, a, b);
  });
  FormObject* form = rt.openForm("two");
  EXPECT_NE(form, nullptr);
  return *form;
}

// Each row edits field a from "old" to "new" and presses Tab, with up to two methods attached. The
// value left in the field shows whether the default commit ran, and the log shows when.
TEST_F(Dispatch, DefaultControlDecidesWhetherAndWhenTheCommitRuns) {
  using Step = std::function<void(ValueEvent&, Object&, std::vector<std::string>&)>;
  // Builds a step that logs the field's stored value: "own=old" means the method ran before the
  // commit.
  auto seen = [](const char* when) {
    return [when](ValueEvent&, Object& a, std::vector<std::string>& log) {
      log.push_back(std::string(when) + "=" + a.value().asString());
    };
  };
  struct Row {
    const char* why;
    Step preFilter;  // the form's method in the pre-filter pass
    Step own;        // the field's own method
    std::vector<std::string> log;
    std::string committed;
  };
  const Row rows[] = {
      {"no call: the default follows the method", nullptr, seen("own"), {"own=old"}, "new"},
      {"doDefault runs it inside the call",
       nullptr,
       [](ValueEvent& ev, Object& a, std::vector<std::string>& log) {
         // The commit happens during this call, so the next line logs "new". A second commit after
         // the method would overwrite "changed later".
         ev.doDefault();
         log.push_back("after=" + a.value().asString());
         a.setValue("changed later");
       },
       {"after=new"},
       "changed later"},  // and never again after the method
      {"doDefault twice runs it once",
       nullptr,
       [](ValueEvent& ev, Object& a, std::vector<std::string>&) {
         ev.doDefault();
         // Marks the field after the first commit. Had the second doDefault committed again, the
         // result would be "new" and not "x".
         a.setValue("x");
         ev.doDefault();
       },
       {},
       "x"},
      {"disableDefault suppresses it",
       nullptr,
       [](ValueEvent& ev, Object&, std::vector<std::string>&) { ev.disableDefault(); },
       {},
       "old"},
      {"enableDefault cancels disableDefault",
       nullptr,
       [](ValueEvent& ev, Object&, std::vector<std::string>&) {
         ev.disableDefault();
         ev.enableDefault();
       },
       {},
       "new"},
      {"setNewValue before doDefault replaces what is committed",
       nullptr,
       [](ValueEvent& ev, Object&, std::vector<std::string>&) {
         ev.setNewValue(upper(ev.newValue().asString()));
         ev.doDefault();
       },
       {},
       "NEW"},
      {"the pre-filter pass runs first and sees the same event",
       [](ValueEvent& ev, Object& a, std::vector<std::string>& log) {
         log.push_back(std::string(ev.isPreFilter() ? "pf" : "not pf") + "=" + a.value().asString());
         // Both passes share one event: the field's own method reads "from pf" as the new value
         // and the default commits it, although the field still holds "old" here.
         ev.setNewValue("from pf");
       },
       [](ValueEvent& ev, Object&, std::vector<std::string>& log) {
         log.push_back(std::string(ev.isPreFilter() ? "pf" : "own") + ":" + ev.newValue().asString());
       },
       {"pf=old", "own:from pf"},
       "from pf"},
      {"disableDefault in the pre-filter pass holds for the event",
       [](ValueEvent& ev, Object&, std::vector<std::string>&) { ev.disableDefault(); },
       nullptr,
       {},
       "old"},
  };
  for (const Row& row : rows) {
    // A desk and runtime of its own for each row, so no form, focus or scripted state carries
    // over; the fixture's pair stays unused.
    ScriptedDesk d;
    Runtime r{d};
    std::vector<std::string> got;
    FormObject& form = openTwoFields(r, [&](FormObject& f, Object& a, Object&) {
      a.setValue("old");
      // A null step attaches no method at all. The step is copied into the method, while got is
      // shared by reference and so is declared before the form is opened.
      if (row.preFilter) f.onChangeValue([&, pf = row.preFilter](ValueEvent& ev) { pf(ev, f["a"], got); });
      if (row.own) a.onChangeValue([&, own = row.own](ValueEvent& ev) { own(ev, f["a"], got); });
    });
    r.focus(form["a"]);
    // Changes the text being edited, not the stored value; the Tab that follows leaves the field
    // and so triggers the commit.
    r.editText(form["a"], "new");
    r.key("Tab");
    EXPECT_EQ(got, row.log) << row.why;
    EXPECT_EQ(form["a"].value().asString(), row.committed) << row.why;
    EXPECT_EQ(form.focus(), &form["b"]) << row.why;
    EXPECT_TRUE(d.boxes().empty()) << row.why;
  }
}

// One method on the form serves two roles: isPreFilter() is true when it sees an event bound for
// one of its objects, false when the form is the target. The log prefixes tell the two apart.
TEST_F(Dispatch, FormMethodSeesObjectEventsFirstAndItsOwnEventsOnce) {
  FormObject& form = openTwoFields(rt, [&](FormObject& f, Object& a, Object&) {
    f.onKeyPhysical([&](KeyEvent& ev) { log.push_back((ev.isPreFilter() ? "form pf " : "form ") + ev.vChar()); });
    a.onKeyPhysical([&](KeyEvent& ev) { log.push_back((ev.isPreFilter() ? "a pf " : "a ") + ev.vChar()); });
    f.onMenuAction(
        [&](MenuEvent& ev) { log.push_back((ev.isPreFilter() ? "menu pf " : "menu ") + std::to_string(ev.id())); });
    f.onSetFocus([&](Event& ev) { log.push_back((ev.isPreFilter() ? "focus pf " : "focus ") + ev.target().name()); });
  });
  // Opening the form has already focused a field and logged it. Field a holds the focus from then
  // on, so focusing it again below adds no entry.
  log.clear();
  rt.focus(form["a"]);
  rt.key("X", "x");                   // to the focused field: the form pre-sees it
  rt.key("X", "x", /*toForm=*/true);  // Alt+X: the form is the target
  rt.menuChoice(UserMenu + 1);
  rt.focus(form["b"]);
  // "menu 10001" is UserMenu + 1. The form appears once for its own key and once for its menu
  // choice, with no pre-filter entry before them.
  EXPECT_EQ(log, (std::vector<std::string>{"form pf X", "a X", "form X", "menu 10001", "focus pf b"}));
  // The focused field's default typed the key; the form's key typed nothing.
  EXPECT_EQ(form["a"].value().asString(), "x");
}

// The form opens first as its own target, then its objects are opened from the outside in: the
// form's pre-filter pass comes before the object's own method. Focus is set last, after arrive.
TEST_F(Dispatch, OpeningRunsEveryObjectsOpenThroughThePreFilterThenArrivesAndFocuses) {
  rt.registerFormBuilder("Opened", [&](FormObject& f) {
    f.setTitle("Opened");
    Object& box = f.page(1).box("box", {0, 0, 2000, 2000});
    Object& inner = box.field("inner", {10, 10, 500, 200});
    f.onOpen(
        [&](Event& ev) { log.push_back(std::string(ev.isPreFilter() ? "pf open " : "open ") + ev.target().name()); });
    box.onOpen([&](Event&) { log.push_back("box open"); });
    inner.onOpen([&](Event&) { log.push_back("inner open"); });
    f.onArrive([&](Event& ev) { log.push_back(std::string(ev.isPreFilter() ? "pf arrive" : "arrive")); });
    inner.onSetFocus([&](Event&) { log.push_back("inner focus"); });
  });
  FormObject* form = rt.openForm("OPENED");
  ASSERT_NE(form, nullptr);
  // page1 has no method of its own, yet its open still passes through the form's pre-filter. inner
  // gets the focus because it is the form's one field.
  EXPECT_EQ(log, (std::vector<std::string>{"open Opened", "pf open page1", "pf open box", "box open", "pf open inner",
                                           "inner open", "arrive", "inner focus"}));
  EXPECT_TRUE(form->shown());
  EXPECT_EQ(rt.activeForm(), form);
}

TEST_F(Dispatch, MoveToInsideChangeValueKeepsTheFocusAndLeavingUneditedRaisesNothing) {
  int changes = 0;
  FormObject& form = openTwoFields(rt, [&](FormObject&, Object& a, Object&) {
    a.onChangeValue([&](ValueEvent& ev) {
      ++changes;
      // substr counts from 1: "smithson" becomes "SMITHSON", and three characters from position 1
      // give "SMI".
      ev.setNewValue(substr(upper(ev.newValue().asString()), 1, 3));
      ev.doDefault();
      a.moveTo();
    });
  });
  rt.focus(form["a"]);
  rt.type("smithson");
  rt.key("Tab");
  EXPECT_EQ(form["a"].value().asString(), "SMI");
  EXPECT_EQ(form.focus(), &form["a"]);
  rt.key("Tab");  // unedited now: the focus moves on, no new changeValue
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(form.focus(), &form["b"]);
  // Clearing a field is a change too.
  rt.focus(form["a"]);
  // Empty text differs from the stored "SMI", so leaving the field raises changeValue again and
  // changes goes from 1 to 2.
  rt.editText(form["a"], "");
  rt.focus(form["b"]);
  EXPECT_EQ(changes, 2);
}

TEST_F(Dispatch, ReadOnlyFieldsArePassedByTabAndTakeNoTyping) {
  FormObject& form = openTwoFields(rt, [&](FormObject& f, Object& a, Object& b) {
    b.setReadOnly(true);
    f.page(1).field("c", {100, 900, 1000, 300}, "C:");
    a.onChangeValue([&](ValueEvent& ev) {
      ev.doDefault();
      // Runs while Tab is leaving a, after its commit. Read-only stops the clerk's typing, not
      // setValue.
      b.setValue(Value("filled by the form"));
    });
  });
  rt.focus(form["a"]);
  rt.type("x");
  rt.key("Tab");
  EXPECT_EQ(form.focus(), &form["c"]) << "Tab passes the read-only field by";
  EXPECT_EQ(form["b"].value().asString(), "filled by the form") << "methods still write it";
  rt.focus(form["b"]);
  rt.type("typed");
  rt.editText(form["b"], "typed");
  rt.focus(form["a"]);
  EXPECT_EQ(form["b"].value().asString(), "filled by the form");
}

TEST_F(Dispatch, PostedActionRunsAfterTheOutermostMethodReturns) {
  FormObject& form = openTwoFields(rt, [&](FormObject& f, Object& a, Object&) {
    f.page(1).box("btn", {2000, 100, 900, 500}).onPushButton([&] {
      // Only queued here, so the next line still finds the focus on a. After the button's method
      // returns, the action goes to a, which logs "forward", and its default moves the focus to b.
      active().postAction(FieldForward);
      log.push_back("focus still " + f.focus()->name());
    });
    a.onAction([&](ActionEvent& ev) {
      if (ev.id() == FieldForward) log.push_back("forward");
    });
  });
  rt.focus(form["a"]);
  form["btn"].pushButton();
  EXPECT_EQ(log, (std::vector<std::string>{"focus still a", "forward"}));
  EXPECT_EQ(form.focus(), &form["b"]);
}

TEST_F(Dispatch, FailureEndsTheCallChainAndIsShownOnceAtTheOutermostEvent) {
  rt.registerFormBuilder("Callee", [&](FormObject& f) {
    f.setTitle("Callee");
    f.page(1).box("visbox", {0, 0, 100, 100}).box("Orders", {0, 0, 10, 10}).method("newOrder", [&](auto&) {
      log.push_back("newOrder starts");
      // fail throws, which leaves this method and then the caller's; neither of the "goes on"
      // lines is reached.
      fail(1, "Sorry, could not get an order #");
      log.push_back("newOrder goes on");
      return Value();
    });
  });
  FormObject& form = openTwoFields(rt, [&](FormObject& f, Object&, Object&) {
    f.page(1).box("btn", {2000, 100, 900, 500}).onPushButton([&] {
      Form other;
      other.open("Callee");
      other.call("visbox.Orders", "newOrder", {"SMI00001"});
      log.push_back("caller goes on");
    });
  });
  desk.clearBoxes();
  form["btn"].pushButton();
  EXPECT_EQ(log, (std::vector<std::string>{"newOrder starts"}));
  // One box, although the failure crossed two methods: it is shown when the outermost event, the
  // button push, ends.
  EXPECT_EQ(desk.boxes(), (std::vector<ScriptedDesk::Box>{
                              {ScriptedDesk::Box::Kind::Stop, kFailureTitle, "Sorry, could not get an order #"}}));
  // An error of a lower layer that ends a method is shown the same way.
  form.page(1).box("broken", {0, 0, 10, 10}).onPushButton([] {
    throw std::runtime_error("The store is unavailable.");
  });
  form["broken"].pushButton();
  ASSERT_EQ(desk.boxes().size(), 2u);
  EXPECT_EQ(desk.boxes()[1].text, "The store is unavailable.");
  desk.clearBoxes();
  // Called from outside any event, the failure reaches the caller instead of a box.
  Form callee;
  ASSERT_TRUE(callee.attach("Callee"));
  EXPECT_THROW(callee.call("visbox.orders", "NEWORDER", {}), Failure);
  EXPECT_TRUE(desk.boxes().empty());
}

// inner asks for the hold but returns before outer does. The hold outlives inner's method and is
// released when outer's ends, which makes one hold in total.
TEST_F(Dispatch, ScreenUpdatesStayHeldUntilTheOutermostMethodReturns) {
  bool heldInside = false;
  FormObject& form = openTwoFields(rt, [&](FormObject& f, Object&, Object&) {
    Object& inner = f.page(1).box("inner", {0, 0, 10, 10});
    inner.onPushButton([&] { delayScreenUpdates(true); });
    f.page(1).box("outer", {0, 0, 10, 10}).onPushButton([&] {
      inner.pushButton();
      heldInside = desk.screenHeld();
    });
  });
  form["outer"].pushButton();
  EXPECT_TRUE(heldInside);
  EXPECT_FALSE(desk.screenHeld());
  EXPECT_EQ(desk.screenHolds(), 1);
}

TEST_F(Dispatch, MouseEventsRiseFromAPictureAndCrossingsCountChildrenAsInside) {
  FormObject& form = openTwoFields(rt, [&](FormObject& f, Object&, Object&) {
    Object& btn = f.page(1).box("btn", {2000, 1000, 900, 600});
    btn.bitmap("pic", {0, 0, 900, 600}, "x.bmp");
    // The picture has no method, so the press rises to the box, but target() still names the
    // picture that was hit.
    btn.onMouseDown(
        [&](MouseEvent& ev) { log.push_back("down " + ev.target().name() + (ev.isLeftDown() ? " left" : "")); });
    btn.onMouseUp(
        [&](MouseEvent& ev) { log.push_back("up " + ev.target().name() + (btn.hasMouse() ? " over" : " off")); });
    btn.onMouseEnter(
        [&](MouseEvent& ev) { log.push_back("enter " + ev.target().name() + (ev.isLeftDown() ? " left" : "")); });
    btn.onMouseExit(
        [&](MouseEvent& ev) { log.push_back("exit " + ev.target().name() + (ev.isLeftDown() ? " left" : "")); });
  });
  rt.mouseMove(form, {2100, 1100}, false);  // onto the picture: the box is entered once
  rt.mouseDown(form, {2100, 1100});
  // The button is held during this move, hence "left" in the exit entry. The box no longer has the
  // mouse, so the later release logs "off".
  rt.mouseMove(form, {5000, 5000}, true);
  rt.mouseUp(form, {5000, 5000});  // the release goes where the press began
  EXPECT_EQ(log, (std::vector<std::string>{"enter btn", "down pic left", "exit btn left", "up pic off"}));
}

TEST_F(Dispatch, APressOnAnotherObjectCommitsTheEditAndAWrittenValueReplacesAnEdit) {
  FormObject& form = openTwoFields(rt, [&](FormObject& f, Object& a, Object&) {
    a.onChangeValue([&](ValueEvent& ev) { log.push_back("change " + ev.newValue().asString()); });
    f.page(1).box("btn", {2000, 100, 900, 500}).onMouseDown([&](MouseEvent&) {
      log.push_back("press sees " + a.value().asString());
    });
  });
  rt.focus(form["a"]);
  rt.type("bolt");
  // Pressing the box commits a's edit first: changeValue runs and "bolt" is stored before the
  // box's own method reads it.
  rt.mouseDown(form, {2100, 200});
  rt.mouseUp(form, {2100, 200});
  EXPECT_EQ(log, (std::vector<std::string>{"change bolt", "press sees bolt"}));
  EXPECT_EQ(form.focus(), &form["a"]);  // a box takes no focus
  // A method writing a field being edited wins over the stale typing.
  rt.type("x");
  // Discards the typed "x", so the Tab finds nothing to commit: the value stays and the log keeps
  // its two entries.
  form["a"].setValue("P-7");
  rt.key("Tab");
  EXPECT_EQ(form["a"].value().asString(), "P-7");
  EXPECT_EQ(log.size(), 2u);
}

}  // namespace
}  // namespace oe::runtime
