// Forms and handles, waiting on a form, deferred closing, libraries, menus and the application.

#include <gtest/gtest.h>

#include "runtime/failure.h"
#include "runtime/feedback.h"
#include "runtime/runtime.h"
#include "runtime/scripted_desk.h"

namespace oe::runtime {
namespace {

// Picker and Waiter are registered in the constructor but not opened, so each test chooses which
// exist when it starts. log collects entries from both forms' methods, so its order shows how
// waiting, returning and closing interleave.
class Forms : public ::testing::Test {
 protected:
  Forms() {
    // "Picker" hands a value back to a waiting form; "Waiter" waits on it from its button.
    rt.registerFormBuilder("Picker", [this](FormObject& f) {
      f.setTitle("Picker Window");
      f.page(1).field("choice", {0, 0, 1000, 300});
      f.page(1).box("btnOK", {0, 500, 900, 500}).onPushButton([&f] {
        Form caller = f.formCaller();
        // Assigned only while another form waits on this one. Otherwise there is nobody to hand
        // the choice to, and the form just hides.
        if (caller.isAssigned()) {
          f.hide();
          f.formReturn(f["choice"].value());
        } else {
          f.hide();
        }
      });
      // Returns an empty text, which is a value; a wait that ends because a form closed yields
      // nullopt instead.
      f.page(1).box("btnCancel", {1000, 500, 900, 500}).onPushButton([&f] { f.formReturn(""); });
      f.onClose([this](Event& ev) {
        // The form's method is also called in the pre-filter pass for its objects; skipping that
        // pass leaves one line for each closed form.
        if (!ev.isPreFilter()) log.push_back("Picker closes");
      });
    });
    rt.registerFormBuilder("Waiter", [this](FormObject& f) {
      f.setTitle("Waiter Window");
      f.page(1).box("btnPick", {0, 0, 900, 500}).onPushButton([this] {
        Form picker;
        // attach looks for an open form by title, open creates one by its registered name, so a
        // picker already open is reused.
        if (!picker.attach("Picker Window")) picker.open("Picker");
        picker.bringToTop();
        log.push_back("waiting");
        // Does not return until the picker returns a value or the wait is given up; closing the
        // picker or this form gives nullopt.
        const std::optional<Value> got = picker.wait();
        log.push_back(got ? "got " + got->asString() : "got nothing");
      });
      f.onClose([this](Event& ev) {
        if (!ev.isPreFilter()) log.push_back("Waiter closes");
      });
    });
  }

  FormObject& open(std::string_view name) {
    FormObject* f = rt.openForm(name);
    EXPECT_NE(f, nullptr) << name;
    return *f;
  }
  FormObject& byTitle(std::string_view title) {
    FormObject* f = rt.findByTitle(title);
    EXPECT_NE(f, nullptr) << title;
    return *f;
  }

  ScriptedDesk desk;
  Runtime rt{desk};
  std::vector<std::string> log;
};

TEST_F(Forms, OpenByNameAndAttachByTitleIncludingHiddenForms) {
  Form f;
  EXPECT_FALSE(f.attach("Picker Window"));
  EXPECT_FALSE(f.isAssigned());
  try {
    f.open("NoSuchForm");
    ADD_FAILURE();
  } catch (const Failure& e) {
    EXPECT_EQ(e.text(), "There is no form named \"NoSuchForm\".");
  }
  f.open("PICKER");  // names without regard to case
  EXPECT_TRUE(f.isAssigned());
  EXPECT_EQ(rt.forms().front(), &f.get());  // a new form opens in front
  f.hide();
  Form again;
  EXPECT_TRUE(again.attach("Picker Window"));  // hidden is open
  EXPECT_EQ(&again.get(), &f.get());
  EXPECT_FALSE(again.get().shown());
  again.show();
  again.show();  // harmless when shown
  EXPECT_TRUE(f.get().shown());
  // Closes the form that both handles refer to, so again becomes unassigned without being touched,
  // and using it fails.
  f.close();
  EXPECT_FALSE(again.isAssigned());
  EXPECT_FALSE(Form().attach("Picker Window"));
  try {
    again.bringToTop();
    ADD_FAILURE();
  } catch (const Failure& e) {
    EXPECT_EQ(e.text(), "The form this handle referred to is no longer open.");
  }
}

// arrivals goes up by one for the opening and for each bringToTop, three in all. Switching pages
// and hiding leave it unchanged, though they move the focus or the active form.
TEST_F(Forms, OpeningAndBringingToTopRaiseArriveAndPagesSwitchByNumber) {
  int arrivals = 0;
  rt.registerFormBuilder("Paged", [&](FormObject& f) {
    f.setTitle("Paged");
    f.page(1).field("first", {0, 0, 100, 100});
    f.page(2).field("second", {0, 0, 100, 100});
    f.onArrive([&](Event&) { ++arrivals; });
  });
  FormObject& paged = open("Paged");
  EXPECT_EQ(arrivals, 1);
  open("Picker");
  EXPECT_EQ(rt.activeForm()->title(), "Picker Window");
  Form h;
  ASSERT_TRUE(h.attach("Paged"));
  h.bringToTop();
  EXPECT_EQ(arrivals, 2);
  EXPECT_EQ(rt.activeForm(), &paged);
  EXPECT_EQ(paged.focus(), &paged["first"]);
  h.moveToPage(2);
  EXPECT_EQ(paged.currentPage(), 2);
  EXPECT_EQ(paged.focus(), &paged["second"]);
  EXPECT_THROW(h.moveToPage(3), Failure);
  h.hide();  // the next shown form becomes active
  EXPECT_EQ(rt.activeForm()->title(), "Picker Window");
  h.bringToTop();  // a hidden form brought to the top is shown again
  EXPECT_TRUE(paged.shown());
  EXPECT_EQ(rt.activeForm(), &paged);
  EXPECT_EQ(arrivals, 3);
}

TEST_F(Forms, WaitYieldsTheReturnedValueAfterTheReturningMethodFinishes) {
  FormObject& waiter = open("Waiter");
  // Scripted before the push because pushButton does not return until the wait inside it is over.
  desk.whileWaiting([&] {
    FormObject& picker = byTitle("Picker Window");
    picker["choice"].setValue("P-100");
    // formReturn marks the wait as finished but does not jump into the waiter: this method and the
    // rest of the step complete first, so "OK method finished" is logged before "got P-100".
    picker["btnOK"].pushButton();
    log.push_back("OK method finished");
  });
  waiter["btnPick"].pushButton();
  EXPECT_EQ(log, (std::vector<std::string>{"waiting", "OK method finished", "got P-100"}));
  // The picker hid itself and stays open.
  EXPECT_FALSE(byTitle("Picker Window").shown());
  EXPECT_EQ(desk.pendingSteps(), 0u);
}

// The form is opened by the test and not awaited, so formCaller() is unassigned and formReturn
// neither hides it nor raises a failure.
TEST_F(Forms, ReturningWithNoWaiterChangesNothing) {
  FormObject& picker = open("Picker");
  EXPECT_FALSE(picker.formCaller().isAssigned());
  picker["btnCancel"].pushButton();
  EXPECT_TRUE(picker.shown());
  EXPECT_EQ(rt.activeForm(), &picker);
  EXPECT_TRUE(desk.boxes().empty());
}

TEST_F(Forms, NestedWaitsUnwindInnermostFirst) {
  // Waiter waits on Picker; while it waits, a second waiter form waits on a third form.
  rt.registerFormBuilder("Middle", [this](FormObject& f) {
    f.setTitle("Middle");
    f.page(1).box("go", {0, 0, 10, 10}).onPushButton([this, &f] {
      Form third;
      third.open("Third");
      const auto got = third.wait();
      log.push_back("middle got " + (got ? got->asString() : std::string("nothing")));
      f.formReturn("from middle");
    });
  });
  rt.registerFormBuilder("Third", [](FormObject& f) {
    f.setTitle("Third");
    f.page(1).box("ret", {0, 0, 10, 10}).onPushButton([&f] { f.formReturn("from third"); });
  });
  rt.registerFormBuilder("Outer", [this](FormObject& f) {
    f.setTitle("Outer");
    f.page(1).box("go", {0, 0, 10, 10}).onPushButton([this] {
      Form middle;
      middle.open("Middle");
      const auto got = middle.wait();
      log.push_back("outer got " + (got ? got->asString() : std::string("nothing")));
    });
  });
  FormObject& outer = open("Outer");
  // Outer's wait runs this step. The push opens Third and starts Middle's own wait inside it, and
  // that wait takes the second step from the same queue.
  desk.whileWaiting([&] { byTitle("Middle")["go"].pushButton(); });  // starts the inner wait
  desk.whileWaiting([&] {
    EXPECT_EQ(byTitle("Third").formCaller().get().title(), "Middle");
    EXPECT_EQ(byTitle("Middle").formCaller().get().title(), "Outer");
    byTitle("Third")["ret"].pushButton();
  });
  outer["go"].pushButton();
  EXPECT_EQ(log, (std::vector<std::string>{"middle got from third", "outer got from middle"}));
}

TEST_F(Forms, AWaitEndsWithNoValueWhenTheAwaitedFormCloses) {
  FormObject& waiter = open("Waiter");
  // No method of the picker is running, so it closes at once, and its close method is logged
  // before the wait gives up with no value.
  desk.whileWaiting([&] { rt.closeForm(byTitle("Picker Window")); });
  waiter["btnPick"].pushButton();
  EXPECT_EQ(log, (std::vector<std::string>{"waiting", "Picker closes", "got nothing"}));
}

TEST_F(Forms, CloseAllWhileAFormWaitsClosesTheWaiterOnceItsMethodHasUnwound) {
  FormObject& waiter = open("Waiter");
  // Waiter's button method is still waiting at this point, so neither form closes yet; compare the
  // test above, where the picker closes during the wait.
  desk.whileWaiting([&] { rt.menuChoice(MenuWindowCloseAll); });
  waiter["btnPick"].pushButton();
  // The wait ends first; the two close together once the waiting method has returned.
  EXPECT_EQ(log, (std::vector<std::string>{"waiting", "got nothing", "Picker closes", "Waiter closes"}));
  EXPECT_TRUE(rt.forms().empty());
  EXPECT_EQ(rt.activeForm(), nullptr);
}

TEST_F(Forms, ClosingAFormFromItsOwnMethodTakesEffectAfterTheMethod) {
  FormObject& waiter = open("Waiter");
  waiter.page(1).box("btnExit", {0, 0, 10, 10}).onPushButton([&] {
    Form self;
    ASSERT_TRUE(self.attach("Waiter Window"));
    // Called from a method of the form being closed, so it takes effect only when btnExit's method
    // returns. Until then the title can still be attached.
    self.close();
    log.push_back(std::string("still open: ") + (Form().attach("Waiter Window") ? "yes" : "no"));
  });
  waiter["btnExit"].pushButton();
  EXPECT_EQ(log, (std::vector<std::string>{"still open: yes", "Waiter closes"}));
  EXPECT_FALSE(Form().attach("Waiter Window"));
}

TEST_F(Forms, CustomMethodsAreCalledThroughAHandleAndAnObjectPath) {
  rt.registerFormBuilder("Orders", [](FormObject& f) {
    f.setTitle("Order Form");
    Object& visbox = f.page(1).box("visbox", {0, 0, 100, 100});
    visbox.setVisible(false);
    Object& header = visbox.box("ORDERS", {0, 0, 50, 50});
    header.field("CustID", {0, 0, 10, 10});
    header.method("newOrder", [&f, &visbox](const std::vector<Value>& args) {
      visbox.setVisible(true);
      // A bare name reaches the field although it is nested two boxes deep; the check below uses
      // the full path. at(0) throws if the caller passes no argument.
      f["CustID"].setValue(args.at(0));
      return Value();
    });
  });
  Form f;
  f.open("orders");
  f.call("visbox.Orders", "newOrder", {"SMI00001"});
  EXPECT_EQ(f["VISBOX.orders.custid"].value().asString(), "SMI00001");
  EXPECT_TRUE(f["visbox"].visible());
  try {
    f.call("visbox.Orders", "noSuchMethod");
    ADD_FAILURE();
  } catch (const Failure& e) {
    EXPECT_EQ(e.text(), "The object \"ORDERS\" has no method \"noSuchMethod\".");
  }
  EXPECT_THROW(f["visbox.Missing"], Failure);
}

// Counts its own constructions through opens and its calls in count_, so a test can tell a shared
// instance from separate ones. The method captures this, so the object must stay where it was
// built.
class Counter : public LibraryModule {
 public:
  explicit Counter(int* opens) {
    ++*opens;
    method("next", [this](const std::vector<Value>&) { return Value(++count_); });
  }

 private:
  int count_ = 0;
};

TEST_F(Forms, EveryOpenOfALibraryBindsTheOneSharedInstance) {
  int opens = 0;
  rt.registerLibrary("Switchboard", [&] { return std::make_unique<Counter>(&opens); });
  Library a, b;
  a.open("switchboard");
  b.open("SWITCHBOARD");
  EXPECT_EQ(a.call("next").asNumber(), 1);
  // Yields 2 because a's call already raised the shared count; a separate instance would give 1.
  EXPECT_EQ(b.call("Next").asNumber(), 2);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(a.module(), b.module());
  Library c;
  EXPECT_THROW(c.open("Nowhere"), Failure);
  EXPECT_THROW(c.call("next"), Failure);
}

TEST_F(Forms, MenuBarIsACopyThatStaysInForceAndItemsChangeByText) {
  PopUpMenu p;
  p.addText("&Customer Browser", 0, UserMenu);
  p.addText("Enter an &Order", MenuDisabled + MenuGrayed, UserMenu + 2);
  p.addSeparator();
  Menu m;
  m.addPopUp("&File", p);
  // Clears the pop-up for reuse. The menu took a copy in addPopUp, so "&File" keeps its three
  // entries, separator included.
  p.empty();
  p.addText("&Tile", 0, MenuWindowTile);
  p.addText("Close &All", 0, MenuWindowCloseAll);
  m.addPopUp("&Window", p);
  m.show();
  p.addText("later", 0, 1);  // changes after show do not reach the bar
  ASSERT_EQ(rt.menuBar().entries().size(), 2u);
  EXPECT_EQ(rt.menuBar().entries()[0].popUp.items().size(), 3u);
  EXPECT_EQ(rt.menuBar().entries()[1].popUp.items().size(), 2u);
  const MenuItem& order = rt.menuBar().entries()[0].popUp.items()[1];
  EXPECT_FALSE(order.enabled());
  EXPECT_TRUE(order.grayed());
  open("Picker");  // a later form keeps the bar
  EXPECT_TRUE(setMenuChoiceAttribute("Enter an &Order", MenuNotGrayed + MenuEnabled));
  EXPECT_TRUE(order.enabled());
  EXPECT_FALSE(order.grayed());
  EXPECT_FALSE(setMenuChoiceAttribute("Enter an Order", MenuGrayed));  // exact text, "&" included
  // A disabled item cannot be chosen.
  int chosen = 0;
  rt.activeForm()->onMenuAction([&](MenuEvent&) { ++chosen; });
  setMenuChoiceAttribute("Enter an &Order", MenuDisabled);
  // Ignored because the item was just disabled, so chosen stays 0; the enabled UserMenu item then
  // raises it to 1.
  rt.menuChoice(UserMenu + 2);
  EXPECT_EQ(chosen, 0);
  rt.menuChoice(UserMenu);
  EXPECT_EQ(chosen, 1);
}

TEST_F(Forms, MenuChoicesReachTheActiveFormAndWindowItemsFollowAsDefault) {
  std::vector<int> seen;
  rt.registerFormBuilder("Menus", [&](FormObject& f) {
    f.setTitle("Menus");
    f.onMenuAction([&](MenuEvent& ev) {
      if (ev.isPreFilter()) return;
      seen.push_back(ev.id());
      // The method runs before the default, so it can still stop it: Cascade is in seen but never
      // reaches the desk.
      if (ev.id() == MenuWindowCascade) ev.disableDefault();
    });
  });
  open("Menus");
  rt.menuChoice(UserMenu + 3);
  rt.menuChoice(MenuWindowTile);
  rt.menuChoice(MenuWindowCascade);  // the method suppressed the default
  EXPECT_EQ(seen, (std::vector<int>{UserMenu + 3, MenuWindowTile, MenuWindowCascade}));
  EXPECT_EQ(desk.arrangements(), (std::vector<Arrangement>{Arrangement::Tile}));
}

TEST_F(Forms, ApplicationTitleAndSpeedbar) {
  Application app;
  app.setTitle("Sample Order Entry Application");
  app.hideSpeedbar();
  EXPECT_EQ(rt.title(), "Sample Order Entry Application");
  EXPECT_FALSE(rt.speedbar());
  app.showSpeedbar();
  EXPECT_TRUE(rt.speedbar());
}

TEST_F(Forms, ObserverHearsOfChangesAfterEachOutermostEvent) {
  int calls = 0;
  rt.setObserver([&] { ++calls; });
  FormObject& picker = open("Picker");
  // Opening raises several events, such as open and arrive, but the observer is called once, after
  // the outermost.
  EXPECT_EQ(calls, 1);
  const auto before = rt.changeCount();
  picker["btnOK"].pushButton();  // hides the form
  EXPECT_GT(rt.changeCount(), before);
  EXPECT_EQ(calls, 2);
}

TEST_F(Forms, ScriptedDeskRefusesAnUnexpectedQuestion) {
  rt.registerFormBuilder("Asker", [](FormObject& f) {
    f.setTitle("Asker");
    f.page(1).box("ask", {0, 0, 10, 10}).onPushButton([] { msgQuestion("Exit", "Exit this application?"); });
  });
  FormObject& asker = open("Asker");
  try {
    asker["ask"].pushButton();
    ADD_FAILURE();
  } catch (const ScriptError& e) {
    EXPECT_STREQ(e.what(), "unexpected question \"Exit\": \"Exit this application?\"");
  }
  // The text differs, so the next push throws, but the entry is used up by then. The third push
  // therefore meets the matching answer and leaves none pending.
  desk.answer("Exit", "Something else?", "Yes");
  EXPECT_THROW(asker["ask"].pushButton(), ScriptError);
  desk.answer("Exit", "Exit this application?", "No");
  asker["ask"].pushButton();
  EXPECT_EQ(desk.pendingAnswers(), 0u);
}

TEST_F(Forms, ClosingTheWaitingFormLetsItsWaitGoThenCloses) {
  FormObject& waiter = open("Waiter");
  // Waiter's method is still inside its wait, so the wait ends first with no value and the form
  // closes once the method returns.
  desk.whileWaiting([&] { rt.closeForm(byTitle("Waiter Window")); });
  waiter["btnPick"].pushButton();
  EXPECT_EQ(log, (std::vector<std::string>{"waiting", "got nothing", "Waiter closes"}));
  EXPECT_TRUE(Form().attach("Picker Window"));  // the awaited form stays
}

TEST_F(Forms, TheMenuBarGoesWithTheFormThatShowedIt) {
  rt.registerFormBuilder("Desk", [](FormObject& f) {
    f.setTitle("Desk");
    f.onOpen([](Event& ev) {
      if (ev.isPreFilter()) return;
      // p and m are gone when this method returns; the bar stays because show copied the menu into
      // the runtime.
      PopUpMenu p;
      p.addText("&Customer Browser", 0, UserMenu);
      Menu m;
      m.addPopUp("&File", p);
      m.show();
    });
  });
  FormObject& deskForm = open("Desk");
  open("Picker");
  deskForm.hide();
  EXPECT_EQ(rt.menuBar().entries().size(), 1u);  // hidden is still open
  // Picker is still open, but the bar belongs to the form whose method showed it and goes with
  // that form.
  rt.closeForm(deskForm);
  EXPECT_TRUE(rt.menuBar().entries().empty());
}

// In these cases a text ending in "..." announces a step and is cleared when the event ends,
// whether the method succeeded or failed. A later text without the dots replaces it and stays.
TEST_F(Forms, StatusTextsAnnouncingAStepGoWhenItEndsAndTheF9HintWhenEditModeIsOn) {
  struct Case {
    const char* why;
    std::vector<std::string> put;  // what the button's method puts on the status line
    bool fails;
    std::string standing;  // the status line once the event has ended
  };
  const std::vector<Case> cases = {
      {"a step announced, then done", {"Generating new Order #..."}, false, ""},
      {"the step's own end word stays", {"Processing Order...", "Order 7 processed."}, false, "Order 7 processed."},
      {"a step that fails is over too", {"Processing Order..."}, true, ""},
      {"a plain text stays until replaced", {"Order 7 processed."}, false, "Order 7 processed."},
  };
  for (const Case& k : cases) {
    // The pointer difference is the row's index, giving "Announcer0" to "Announcer3": a form name
    // and title of its own for each row.
    const std::string name = "Announcer" + std::to_string(&k - cases.data());
    rt.registerFormBuilder(name, [&k, name](FormObject& f) {
      f.setTitle(name);
      f.page(1).box("btnGo", {0, 0, 900, 500}).onPushButton([&k] {
        for (const std::string& text : k.put) message(text);
        if (k.fails) fail(1, "Sorry, could not get an order #");
      });
    });
    FormObject& f = open(name);
    // Marks where this row's texts begin in the full record. statusLine() gives just the last one,
    // so at(before) is needed to prove the first text was shown at all.
    const std::size_t before = desk.statusTexts().size();
    f["btnGo"].pushButton();
    EXPECT_EQ(desk.statusLine(), k.standing) << k.why;
    EXPECT_EQ(desk.statusTexts().at(before), k.put.front()) << k.why << ": shown while the step ran";
    rt.closeForm(f);
  }
  desk.clearBoxes();

  // The F9 hint of a refused Insert goes once edit mode is on; a later text goes with the next key
  // that acts (the clerk has moved on).
  FormObject& picker = open("Picker");
  for (bool laterText : {false, true}) {
    // F9 switched edit mode on in the first pass, so it is switched off again to have Insert
    // refused and the hint shown.
    picker.setEditing(false);
    rt.key("Insert");
    ASSERT_EQ(desk.statusLine(), kNotEditing);
    if (laterText) message("Part 10010 chosen.");
    rt.key("F9");
    ASSERT_TRUE(picker.editing());
    EXPECT_EQ(desk.statusLine(), "") << "later text: " << laterText;
  }
}

}  // namespace
}  // namespace oe::runtime
