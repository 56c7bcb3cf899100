// A small application of the tests' own, written the way the form modules are written, and driven
// only through input events: a desktop form that builds the menu and opens a shared library, a
// browser with two pages, bitmap push buttons and accelerator letters, and a picker form that the
// browser waits on.

#include <gtest/gtest.h>

#include "button/button.h"
#include "runtime/feedback.h"
#include "runtime/runtime.h"
#include "runtime/scripted_desk.h"

namespace oe::button {
namespace {

using namespace oe::runtime;  // NOLINT: the module code below reads like a module

// Forwards user menu commands to the library, as every form of the application does.
void forwardMenu(Object& form, Library& l) {
  form.onMenuAction([&l](MenuEvent& ev) {
    if (ev.isPreFilter()) return;
    if (ev.id() >= UserMenu && ev.id() <= UserMenuMax) l.call("handleMenu", {ev.id()});
  });
}

class Front : public FormModule {
 public:
  void build(FormObject& form) override {
    form.setTitle("Front Desk");
    auto& btnOK = form.page(1).add<Button>("btnOK", Rect{624, 3336, 957, 594}, Face::Ok);
    btnOK.onPushButton([&form] { form.hide(); });
    form.onOpen([this, &form](Event& ev) {
      Application app;
      app.setTitle("Sample Application");
      app.hideSpeedbar();
      if (ev.isPreFilter()) return;
      form.setDesktopForm(true);
      PopUpMenu p;
      p.addText("&Browse", 0, UserMenu);
      p.addText("&Pick", 0, UserMenu + 1);
      p.addText("Enter an &Order", MenuDisabled + MenuGrayed, UserMenu + 2);
      p.addSeparator();
      p.addText("E&xit", 0, UserMenu + 3);
      Menu m;
      m.addPopUp("&File", p);
      p.empty();
      p.addText("&Tile", 0, MenuWindowTile);
      p.addText("&Cascade", 0, MenuWindowCascade);
      p.addText("Close &All", 0, MenuWindowCloseAll);
      m.addPopUp("&Window", p);
      l.open("board");
      m.show();
    });
    form.onClose([](Event& ev) {
      if (ev.isPreFilter()) return;
      Application app;
      app.setTitle("Host");
      app.showSpeedbar();
    });
    forwardMenu(form, l);
  }
  Library l;
};

class Board : public LibraryModule {
 public:
  Board() {
    method("handleMenu", [this](const std::vector<Value>& args) {
      const int id = static_cast<int>(args.at(0).asNumber());
      if (id == UserMenu) formGoto("Browser", "Browse");
      if (id == UserMenu + 3 && msgQuestion("Exit", "Exit this application?") == "Yes") {
        formClose("Front Desk");
        formClose("Picker");
        formClose("Browser");
      }
      return Value();
    });
  }

 private:
  void formGoto(const std::string& title, const std::string& name) {
    if (!f.attach(title)) {
      f.open(name);
      return;
    }
    f.show();
    f.bringToTop();
  }
  static void formClose(const std::string& caption) {
    Form g;
    if (g.attach(caption)) g.close();
  }
  Form f;
};

class Browse : public FormModule {
 public:
  void build(FormObject& form) override {
    form.setTitle("Browser");
    Object& page1 = form.page(1);
    page1.field("part", {1200, 300, 1500, 300}, "Part:");
    page1.field("qty", {1200, 800, 1500, 300}, "Quantity:");
    auto& btnInfo = page1.add<Button>("btnInfo", Rect{300, 2000, 957, 594}, Face::MoreInfo);
    auto& btnPick = page1.add<Button>("btnPick", Rect{1400, 2000, 957, 594}, Face::LocatePart);
    Object& page2 = form.page(2);
    page2.field("detail", {1200, 300, 3000, 300}, "Detail:");
    auto& btnDone = page2.add<Button>("btnDone", Rect{300, 2000, 957, 594}, Face::Done);

    btnInfo.onPushButton([&form] { form.moveToPage(2); });
    btnDone.onPushButton([&form] { form.moveToPage(1); });
    btnPick.onPushButton([&form] {
      Form picker;
      if (!picker.attach("Picker")) picker.open("Picker");
      picker.bringToTop();
      const std::optional<Value> part = picker.wait();
      form["part"].setValue(part ? *part : Value(""));
      Form self;
      self.attach("Browser");
      self.bringToTop();
      active().postAction(FieldForward);
    });
    form.onKeyPhysical(accelerators({{"I", &btnInfo}, {"P", &btnPick}}));
    form.onSetFocus([](Event&) { setMenuChoiceAttribute("Enter an &Order", MenuNotGrayed + MenuEnabled); });
    form.onOpen([this](Event& ev) {
      if (!ev.isPreFilter()) l.open("Board");
    });
    forwardMenu(form, l);
  }
  Library l;
};

class Picker : public FormModule {
 public:
  void build(FormObject& form) override {
    form.setTitle("Picker");
    form.page(1).field("choice", {1200, 300, 1500, 300}, "Choice:");
    auto& btnOK = form.page(1).add<Button>("btnOK", Rect{300, 1500, 957, 594}, Face::Ok);
    auto& btnCancel = form.page(1).add<Button>("btnCancel", Rect{1400, 1500, 957, 594}, Face::Cancel);
    btnOK.onPushButton([&form] {
      form.hide();
      if (form.formCaller().isAssigned()) form.formReturn(form["choice"].value());
    });
    btnCancel.onPushButton([&form] { form.formReturn(""); });
    form.onArrive([](Event& ev) {
      if (!ev.isPreFilter()) setMenuChoiceAttribute("Enter an &Order", MenuDisabled + MenuGrayed);
    });
    form.onOpen([this](Event& ev) {
      if (!ev.isPreFilter()) l.open("Board");
    });
    forwardMenu(form, l);
  }
  Library l;
};

class SampleApplication : public ::testing::Test {
 protected:
  SampleApplication() {
    rt.registerForm("Front", [] { return std::make_unique<Front>(); });
    rt.registerForm("Browse", [] { return std::make_unique<Browse>(); });
    rt.registerForm("Picker", [] { return std::make_unique<Picker>(); });
    rt.registerLibrary("Board", [] { return std::make_unique<Board>(); });
  }
  FormObject& window(std::string_view title) {
    FormObject* f = rt.findByTitle(title);
    EXPECT_NE(f, nullptr) << title;
    return *f;
  }
  // A click as a pointer makes it: move there, press, release.
  void click(std::string_view title, std::string_view object) {
    FormObject& f = window(title);
    const Rect r = f[object].absoluteRect();
    const Point p{r.x + r.width / 2, r.y + r.height / 2};
    rt.mouseMove(f, p, false);
    rt.mouseDown(f, p);
    rt.mouseUp(f, p);
  }
  const MenuItem& orderItem() const { return rt.menuBar().entries().at(0).popUp.items().at(2); }

  ScriptedDesk desk;
  Runtime rt{desk};
};

TEST_F(SampleApplication, RunsThroughMenusPagesAcceleratorsAndAWaitDrivenByEventsOnly) {
  // Start-up: title, speedbar and menu; the desktop form hides itself and keeps them.
  ASSERT_NE(rt.openForm("front"), nullptr);
  EXPECT_EQ(rt.title(), "Sample Application");
  EXPECT_FALSE(rt.speedbar());
  ASSERT_EQ(rt.menuBar().entries().size(), 2u);
  EXPECT_EQ(rt.menuBar().entries()[1].popUp.items().size(), 3u);
  EXPECT_FALSE(orderItem().enabled());
  click("Front Desk", "btnOK");
  EXPECT_FALSE(window("Front Desk").shown());
  EXPECT_EQ(rt.title(), "Sample Application");

  // The menu opens the browser through the shared library; its focus enables the order item.
  rt.menuChoice(UserMenu);
  FormObject& browser = window("Browser");
  EXPECT_EQ(rt.activeForm(), &browser);
  EXPECT_TRUE(orderItem().enabled());
  EXPECT_EQ(browser.focus(), &browser["part"]);

  // Accelerators: Alt+I at the form pushes More Info; a plain I goes into the field.
  rt.key("I", "", /*toForm=*/true);
  EXPECT_EQ(browser.currentPage(), 2);
  click("Browser", "btnDone");
  EXPECT_EQ(browser.currentPage(), 1);
  rt.focus(browser["part"]);
  rt.type("Ix");
  EXPECT_EQ(browser.currentPage(), 1);
  EXPECT_EQ(browser["part"].displayText(), "Ix");

  // The pick waits on the picker; the clerk chooses there, and the browser gets the part.
  desk.whileWaiting([&] {
    FormObject& picker = window("Picker");
    EXPECT_EQ(rt.activeForm(), &picker);
    EXPECT_FALSE(orderItem().enabled());  // the picker's arrival greyed it
    rt.focus(picker["choice"]);
    rt.type("P-7");
    click("Picker", "btnOK");
  });
  click("Browser", "btnPick");
  EXPECT_EQ(desk.pendingSteps(), 0u);
  EXPECT_EQ(browser["part"].value().asString(), "P-7");
  EXPECT_FALSE(window("Picker").shown());
  EXPECT_EQ(rt.activeForm(), &browser);
  EXPECT_EQ(browser.focus(), &browser["qty"]);  // the queued FieldForward ran after the method

  // Exit: "No" changes nothing; "Yes" closes every window, the browser once its method is done.
  desk.answer("Exit", "Exit this application?", "No");
  rt.menuChoice(UserMenu + 3);
  EXPECT_EQ(rt.forms().size(), 3u);
  desk.answer("Exit", "Exit this application?", "Yes");
  rt.menuChoice(UserMenu + 3);
  EXPECT_TRUE(rt.forms().empty());
  EXPECT_EQ(rt.title(), "Host");
  EXPECT_TRUE(rt.speedbar());
  EXPECT_EQ(desk.pendingAnswers(), 0u);
  for (const auto& box : desk.boxes()) EXPECT_EQ(box.kind, ScriptedDesk::Box::Kind::Question) << box.text;
}

}  // namespace
}  // namespace oe::button
