// The desktop form: what opening and closing it do to the host window and the menu bar, the about
// panel's objects, and its OK button. The menu library here is a recorder of the tests' own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "button/button.h"
#include "desktop/frontdesk.h"
#include "stand_in_forms.h"
#include "runtime/runtime.h"
#include "runtime/scripted_desk.h"

namespace oe::desktop {
namespace {

using namespace oe::runtime;  // NOLINT: tests read like the forms they drive

// Records how often it was opened and every identifier handed to handleMenu.
struct Recorder : LibraryModule {
  // Counter and list belong to the fixture and are held by reference, so tests read them without
  // reaching the library object the runtime made.
  Recorder(int& opens, std::vector<int>& ids) : opens_(opens) {
    method("handleMenu", [&ids](const std::vector<Value>& args) {
      // Values carry numbers, so the identifier is cast back to int to compare with UserMenu
      // offsets; at(0) throws if handleMenu is called with no argument.
      ids.push_back(static_cast<int>(args.at(0).asNumber()));
      return Value();
    });
  }
  void open() override { ++opens_; }
  int& opens_;
};

// Each test gets a new fixture, with form and library registered but nothing opened yet. The
// library factory captures this, so every Recorder it makes adds to the same opens and handled.
class FrontdeskTest : public ::testing::Test {
 protected:
  FrontdeskTest() {
    registerFrontdesk(rt);
    rt.registerLibrary("Switchboard", [this] { return std::make_unique<Recorder>(opens, handled); });
  }
  FormObject& openFrontdesk() {
    FormObject* f = rt.openForm("Frontdesk");
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a reference.
    EXPECT_NE(f, nullptr);
    return *f;
  }
  // Returns a copy, so a list taken here does not change with the menu bar; at() throws for a
  // drop-down that does not exist, which fails the test.
  std::vector<MenuItem> items(std::size_t dropDown) const { return rt.menuBar().entries().at(dropDown).popUp.items(); }

  ScriptedDesk desk;
  Runtime rt{desk};
  int opens = 0;
  std::vector<int> handled;
};

TEST_F(FrontdeskTest, OpeningSetsTheTitleHidesTheSpeedbarAndShowsTheMainMenuWithTheLibraryOpen) {
  FormObject& form = openFrontdesk();
  EXPECT_EQ(rt.title(), "Sample Order Entry Application");
  EXPECT_FALSE(rt.speedbar());
  EXPECT_TRUE(form.desktopForm());
  EXPECT_TRUE(form.shown());
  EXPECT_EQ(form.title(), "About Order Entry");
  EXPECT_EQ(opens, 1);  // "switchboard" found without regard to case

  const auto& entries = rt.menuBar().entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].title, "&File");
  EXPECT_EQ(entries[1].title, "&Window");
  // Vectors compare element by element, so the order counts as well as the content. The separator
  // takes index 3 with empty text, which leaves &Order at index 2 for the checks below.
  const std::vector<MenuItem> file = {
      {"&Customer Browser", 0, UserMenu, false},
      {"&Parts Browser", 0, UserMenu + 1, false},
      {"Enter an &Order", MenuDisabled + MenuGrayed, UserMenu + 2, false},
      {"", 0, 0, true},
      {"E&xit", 0, UserMenu + 3, false},
  };
  const std::vector<MenuItem> window = {
      {"&Tile", 0, MenuWindowTile, false},
      {"&Cascade", 0, MenuWindowCascade, false},
      {"Close &All", 0, MenuWindowCloseAll, false},
  };
  EXPECT_EQ(items(0), file);
  EXPECT_EQ(items(1), window);
  EXPECT_FALSE(items(0)[2].enabled());
  EXPECT_TRUE(items(0)[2].grayed());
}

TEST_F(FrontdeskTest, TheAboutPanelHoldsLogoTextAndOkButtonAtTheirTwipPlaces) {
  FormObject& form = openFrontdesk();
  EXPECT_EQ(form.rect(), (Rect{0, 0, 5844, 4344}));
  struct Row {
    const char* name;
    ObjectKind kind;
    Rect rect;
  };
  for (const Row& row :
       {Row{"logo", ObjectKind::Bitmap, {2130, 210, 3480, 3949}}, Row{"text", ObjectKind::Text, {210, 213, 1770, 2136}},
        Row{"btnOK", ObjectKind::Box, {624, 3336, 957, 594}}}) {
    Object* o = form.find(row.name);
    ASSERT_NE(o, nullptr) << row.name;
    EXPECT_EQ(o->kind(), row.kind) << row.name;
    EXPECT_EQ(o->rect(), row.rect) << row.name;
    EXPECT_EQ(&o->form(), &form);
  }

  const std::string text = form["text"].textContent();
  EXPECT_EQ(text.substr(0, text.find('\n')), "Order Entry");
  // Four line breaks separate five lines: the name and the four below it.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << "four credit lines under the name";

  auto* btnOK = dynamic_cast<button::Button*>(&form["btnOK"]);
  ASSERT_NE(btnOK, nullptr);
  EXPECT_EQ(btnOK->face(), button::Face::Ok);
  EXPECT_EQ(btnOK->btnUp().bitmapFile(), button::faceFile(button::Face::Ok, false));
  EXPECT_EQ(btnOK->btnDown().bitmapFile(), button::faceFile(button::Face::Ok, true));
  // The picture starts 9 in from the left and top and is 9 smaller than the button each way: 957 -
  // 9 = 948 and 594 - 9 = 585.
  EXPECT_EQ(btnOK->btnUp().rect(), (Rect{9, 9, 948, 585}));
}

// The committed logo is what the panel names: a 286 x 325 pixel BMP of 16 colours, uncompressed.
TEST_F(FrontdeskTest, TheLogoIsA286By325PictureIn16Colours) {
  FormObject& form = openFrontdesk();
  EXPECT_EQ(form["logo"].bitmapFile(), logoFile());
  std::ifstream in(logoFile(), std::ios::binary);
  ASSERT_TRUE(in) << logoFile();
  const std::vector<unsigned char> b{std::istreambuf_iterator<char>(in), {}};
  // A BMP file header of 14 bytes and an info header of 40 make 54. ASSERT stops here on a shorter
  // file, since the lambdas below index without a bounds check.
  ASSERT_GE(b.size(), 54u);
  // BMP numbers are little-endian, so they are put together byte by byte whatever the machine's
  // own order. A width of 286 is stored as 30, 1, 0, 0: 30 + 1 * 256. Widening before the shift
  // keeps a high top byte out of the sign bit.
  auto u32 = [&](std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  };
  auto u16 = [&](std::size_t at) { return unsigned(b[at]) | unsigned(b[at + 1]) << 8; };
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(u32(2), b.size());
  EXPECT_EQ(u32(18), 286u);
  EXPECT_EQ(u32(22), 325u);
  EXPECT_EQ(u16(28), 4u);  // bits per pixel
  EXPECT_EQ(u32(30), 0u);  // uncompressed
  // The number at offset 10 is where the pixels start. A row takes 286 / 2 = 143 bytes at 4 bits a
  // pixel, rounded up to a multiple of 4 gives 144, so 325 rows fill 46800 bytes up to the end of
  // the file.
  EXPECT_EQ(u32(10) + 144u * 325u, b.size()) << "rows of 286 pixels padded to 144 bytes";
}

// The panel goes away; title, menu and library stay, and menu commands still go to the library.
TEST_F(FrontdeskTest, PressingOkHidesThePanelAndKeepsTitleMenuAndCommands) {
  FormObject& form = openFrontdesk();
  // Plain auto makes a copy, so the loop below compares the menu from before the click with the
  // one after it.
  const auto menu = rt.menuBar().entries();
  oe::testing::click(rt, form, "btnOK");
  EXPECT_FALSE(form.shown());
  // Attaching finds the form by its window title, which succeeds only while it is open; shown()
  // alone could not tell hidden from closed.
  Form handle;
  EXPECT_TRUE(handle.attach("About Order Entry")) << "hidden, still open";
  EXPECT_EQ(rt.title(), "Sample Order Entry Application");
  EXPECT_FALSE(rt.speedbar());
  ASSERT_EQ(rt.menuBar().entries().size(), menu.size());
  for (std::size_t i = 0; i < menu.size(); ++i) EXPECT_EQ(items(i), menu[i].popUp.items());
  // The choice is made after the panel is hidden, so its arrival in handled shows that the route
  // from menu to library does not need a visible form.
  rt.menuChoice(UserMenu + 1);
  EXPECT_EQ(handled, std::vector<int>{UserMenu + 1});
  EXPECT_EQ(opens, 1);
}

// However the desktop form goes, the host window gets back its own title and speedbar.
TEST_F(FrontdeskTest, ClosingGivesTheHostWindowBackItsTitleAndSpeedbar) {
  struct Row {
    const char* how;
    bool hideFirst;
    bool closeAll;
  };
  // The rows share one runtime, so each pass after the first also shows that the form opens again
  // after a close.
  for (const Row& row : {Row{"closed while shown", false, false}, Row{"closed while hidden", true, false},
                         Row{"Window > Close All", false, true}}) {
    SCOPED_TRACE(row.how);
    FormObject& form = openFrontdesk();
    if (row.hideFirst) oe::testing::click(rt, form, "btnOK");
    if (row.closeAll)
      rt.menuChoice(MenuWindowCloseAll);
    else
      rt.closeForm(form);
    EXPECT_TRUE(rt.forms().empty());
    EXPECT_EQ(rt.title(), "Vantora for Windows");
    EXPECT_TRUE(rt.speedbar());
    EXPECT_TRUE(rt.menuBar().entries().empty()) << "the host's own menu again";
  }
  // Checked after all three rows: Close All is not passed to handleMenu, and none of the ways of
  // closing puts up a message box.
  EXPECT_TRUE(handled.empty());
  EXPECT_TRUE(desk.boxes().empty());
}

}  // namespace
}  // namespace oe::desktop
