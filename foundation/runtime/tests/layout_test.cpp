// A form in a window larger than the form: its table frames take the room, text columns wider,
// what lies beyond a frame moves with the frame's edges, everything else keeps its place; the
// pointer finds objects where they now stand; at the form's size every object is at its design
// place again.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "runtime/display_format.h"
#include "runtime/runtime.h"
#include "runtime/scripted_desk.h"

namespace oe::runtime {
namespace {

constexpr int kWidth = 6000, kHeight = 4000;

class Layout : public ::testing::Test {
 protected:
  Layout() {
    rt.registerFormBuilder("Sheet", [this](FormObject& f) {
      f.setTitle("Sheet");
      f.setSize(kWidth, kHeight);
      Object& page = f.page(1);
      page.text("heading", {100, 100, 5800, 300}, "Sheet");  // its right edge is the frame's
      Object& outer = page.box("outer", {0, 500, 6000, 3000});
      Object& grid = outer.box("grid", {100, 0, 5800, 2000});
      grid.setGrowsWithWindow(true);
      Object& line = grid.box("line", {0, 0, 5800, 300});
      line.field("n", {0, 0, 800, 300}).setDisplayFormat(std::string(kFormatInteger));
      line.field("code", {800, 0, 1000, 300});
      line.field("desc", {1800, 0, 3000, 300});
      line.field("price", {4800, 0, 1000, 300}).setDisplayFormat(std::string(kFormatMoney));
      outer.box("btn", {100, 2200, 900, 500}).onMouseDown([this](MouseEvent& ev) {
        log.push_back(ev.target().name());
      });
      outer.field("sum", {3000, 2300, 2900, 300});
      page.ellipse("lamp", {5920, 600, 60, 60}, green);  // right of the frame
      f.page(2).field("other", {100, 100, 2000, 300});
    });
    rt.registerFormBuilder("Two", [](FormObject& f) {
      f.setTitle("Two");
      f.setSize(2000, 3000);
      f.page(1).box("upper", {0, 0, 2000, 1000}).setGrowsWithWindow(true);
      f.page(1).box("lower", {0, 1200, 2000, 1000}).setGrowsWithWindow(true);
      f.page(1).box("foot", {0, 2400, 500, 300});
    });
    form = rt.openForm("Sheet");
  }

  Rect at(const char* path) { return (*form)[path].rect(); }
  // Every object of the form, by name, at its design place.
  void expectDesignPlaces(const Object& o) {
    for (const auto& c : o.children()) {
      EXPECT_EQ(c->rect(), c->designRect()) << c->name();
      expectDesignPlaces(*c);
    }
  }

  ScriptedDesk desk;
  Runtime rt{desk};
  FormObject* form = nullptr;
  std::vector<std::string> log;
};

TEST_F(Layout, AFrameTakesTheExtraRoomAndWhatLiesBeyondItMovesAlong) {
  form->fitWindow(kWidth + 1500, kHeight + 900);
  EXPECT_TRUE(form->grown());
  EXPECT_EQ(at("grid"), (Rect{100, 0, 7300, 2900}));
  EXPECT_EQ(at("outer"), (Rect{0, 500, 7500, 3900})) << "the box holding the frame grows with it";
  EXPECT_EQ(at("line"), (Rect{0, 0, 7300, 300}));
  // The text columns share the extra width by their widths (1000 : 3000); counts and amounts keep
  // theirs and move along.
  EXPECT_EQ(at("n"), (Rect{0, 0, 800, 300}));
  EXPECT_EQ(at("code"), (Rect{800, 0, 1375, 300}));
  EXPECT_EQ(at("desc"), (Rect{2175, 0, 4125, 300}));
  EXPECT_EQ(at("price"), (Rect{6300, 0, 1000, 300}));
  // Below the frame: down with its bottom edge, same size; right of it: right with its right edge.
  EXPECT_EQ(at("btn"), (Rect{100, 3100, 900, 500}));
  EXPECT_EQ(at("sum"), (Rect{3000, 3200, 2900, 300}));
  EXPECT_EQ(at("lamp"), (Rect{7420, 600, 60, 60}));
  // Above it, and a page without a frame: where they were.
  EXPECT_EQ(at("heading"), (Rect{100, 100, 5800, 300}));
  EXPECT_EQ(at("other"), (Rect{100, 100, 2000, 300}));
  EXPECT_EQ(form->children()[0]->rect(), (Rect{0, 0, 7500, 4900}));
}

TEST_F(Layout, ThePointerFindsAMovedObjectWhereItNowStands) {
  form->fitWindow(kWidth + 1500, kHeight + 900);
  // The button's design place now lies inside the grown frame.
  rt.mouseDown(*form, {550, 500 + 2200 + 250});
  rt.mouseUp(*form, {550, 500 + 2200 + 250});
  EXPECT_TRUE(log.empty());
  rt.mouseDown(*form, {550, 500 + 3100 + 250});
  rt.mouseUp(*form, {550, 500 + 3100 + 250});
  EXPECT_EQ(log, std::vector<std::string>{"btn"});
}

TEST_F(Layout, AtTheFormsSizeOrSmallerEveryObjectIsAtItsDesignPlace) {
  for (auto [w, h] : {std::pair{kWidth, kHeight}, std::pair{kWidth - 2000, kHeight - 1000}}) {
    form->fitWindow(kWidth + 1500, kHeight + 900);
    form->fitWindow(w, h);
    EXPECT_FALSE(form->grown());
    expectDesignPlaces(*form);
  }
  // Only wider: nothing moves down; only taller: no column widens.
  form->fitWindow(kWidth + 600, kHeight);
  EXPECT_EQ(at("btn"), (Rect{100, 2200, 900, 500}));
  EXPECT_EQ(at("grid"), (Rect{100, 0, 6400, 2000}));
  form->fitWindow(kWidth, kHeight + 600);
  EXPECT_EQ(at("desc"), (Rect{1800, 0, 3000, 300}));
  EXPECT_EQ(at("grid"), (Rect{100, 0, 5800, 2600}));
}

TEST_F(Layout, FramesOfAPageShareTheExtraHeight) {
  FormObject& two = *rt.openForm("Two");
  two.fitWindow(2000, 3000 + 1001);
  EXPECT_EQ(two["upper"].rect(), (Rect{0, 0, 2000, 1500}));
  EXPECT_EQ(two["lower"].rect(), (Rect{0, 1700, 2000, 1501}));
  EXPECT_EQ(two["foot"].rect(), (Rect{0, 3401, 500, 300}));
}

}  // namespace
}  // namespace oe::runtime
