// The menu plumbing every form carries: which identifiers reach the library, and how "Enter an
// &Order" follows the clerk between the forms. The real desktop form builds the menu; the other
// forms are stand-ins with the real plumbing; the library is a recorder of the tests' own.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop/frontdesk.h"
#include "forms/menu_plumbing.h"
#include "stand_in_forms.h"
#include "runtime/runtime.h"
#include "runtime/scripted_desk.h"

namespace oe::desktop {
namespace {

using namespace oe::runtime;  // NOLINT: tests read like the forms they drive
using namespace oe::forms;    // NOLINT

struct Recorder : LibraryModule {
  explicit Recorder(std::vector<int>& ids) {
    method("handleMenu", [&ids](const std::vector<Value>& args) {
      ids.push_back(static_cast<int>(args.at(0).asNumber()));
      return Value();
    });
  }
};

class MenuPlumbingTest : public ::testing::Test {
 protected:
  MenuPlumbingTest() {
    registerFrontdesk(rt);
    oe::testing::registerStandIns(rt, log);
    rt.registerLibrary("Switchboard", [this] { return std::make_unique<Recorder>(handled); });
    EXPECT_NE(rt.openForm("Frontdesk"), nullptr);
  }
  FormObject& window(std::string_view title) {
    FormObject* f = rt.findByTitle(title);
    EXPECT_NE(f, nullptr) << title;
    return *f;
  }
  const MenuItem& orderItem() const { return rt.menuBar().entries().at(0).popUp.items().at(2); }
  bool orderEnabled() const { return orderItem().enabled() && !orderItem().grayed(); }

  ScriptedDesk desk;
  Runtime rt{desk};
  oe::testing::StandInLog log;
  std::vector<int> handled;
};

// From every form alike: the whole user range goes to handleMenu, nothing else does, and the
// host still carries out its own Window items.
TEST_F(MenuPlumbingTest, EveryFormForwardsTheUserRangeAndLeavesOtherIdentifiersToTheHost) {
  rt.openForm("Patronview");
  rt.openForm("Stockview");
  rt.openForm("Orders");
  struct Row {
    int id;
    bool reachesLibrary;
    const char* why;
  };
  const Row rows[] = {
      {UserMenu, true, "&Customer Browser"},
      {UserMenu + 3, true, "E&xit"},
      {UserMenu + 4, true, "above the four commands, still the user range"},
      {UserMenuMax, true, "the range's upper end is included"},
      {UserMenu - 1, false, "just below the user range"},
      {UserMenuMax + 1, false, "just above the user range"},
      {MenuWindowTile, false, "&Tile is the host's"},
      {MenuWindowCascade, false, "&Cascade is the host's"},
  };
  for (const char* title : {"About Order Entry", "Customer Browser", "Parts Browser", "Order Form"}) {
    rt.activate(window(title));
    ASSERT_EQ(rt.activeForm(), &window(title));
    for (const Row& row : rows) {
      handled.clear();
      rt.menuChoice(row.id);
      EXPECT_EQ(handled, row.reachesLibrary ? std::vector<int>{row.id} : std::vector<int>{})
          << title << ": " << row.why;
    }
  }
  std::vector<Arrangement> expected;
  for (int form = 0; form < 4; ++form) expected.insert(expected.end(), {Arrangement::Tile, Arrangement::Cascade});
  EXPECT_EQ(desk.arrangements(), expected) << "the host tiles and cascades for every form";

  // Close &All: the library never hears of it; the host closes every window.
  handled.clear();
  rt.menuChoice(MenuWindowCloseAll);
  EXPECT_TRUE(handled.empty());
  EXPECT_TRUE(rt.forms().empty());
  EXPECT_EQ(rt.title(), "Vantora for Windows");
}

// The item follows the clerk: enabled by the Customer browser's focus, greyed only by the arrival
// of the Parts browser or the Order form; the desktop form and hiding never change it.
TEST_F(MenuPlumbingTest, EnterAnOrderIsEnabledByTheCustomerBrowsersFocusAndGreyedByTheOthersArrival) {
  struct Step {
    const char* what;
    std::function<void()> act;
    bool enabled;
  };
  const Step steps[] = {
      {"the desktop form built it greyed", [] {}, false},
      {"opening the Customer browser focuses it", [&] { rt.openForm("Patronview"); }, true},
      {"back to the desktop form", [&] { rt.activate(window("About Order Entry")); }, true},
      {"the about panel hidden", [&] { oe::testing::click(rt, window("About Order Entry"), "btnOK"); }, true},
      {"the Parts browser arrives", [&] { rt.openForm("Stockview"); }, false},
      {"the Customer browser again", [&] { rt.activate(window("Customer Browser")); }, true},
      {"the Order form arrives", [&] { rt.openForm("Orders"); }, false},
      {"the desktop form again", [&] { rt.activate(window("About Order Entry")); }, false},
      {"the Customer browser again", [&] { rt.activate(window("Customer Browser")); }, true},
      {"the open Order form arrives again", [&] { rt.activate(window("Order Form")); }, false},
      {"the Parts browser hidden, the Customer browser in front",
       [&] {
         oe::testing::click(rt, window("Parts Browser"), "btnOK");
         rt.activate(window("Customer Browser"));
       },
       true},
      {"the hidden Parts browser brought back", [&] { window("Parts Browser").bringToTop(); }, false},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(orderEnabled(), step.enabled) << step.what;
  }
  EXPECT_TRUE(desk.boxes().empty());
}

// setFocus acts in every pass: an object of the Customer browser gaining the focus (the form's
// pre-filter pass) enables the item as well, not only the form's own arrival.
TEST_F(MenuPlumbingTest, FocusOnAnyObjectOfTheCustomerBrowserEnablesTheItem) {
  FormObject& customers = *rt.openForm("Patronview");
  disableOrderItem();
  ASSERT_FALSE(orderEnabled());
  rt.focus(customers["Customer.CustID"]);
  EXPECT_EQ(customers.focus(), &customers["Customer.CustID"]);
  EXPECT_TRUE(orderEnabled());
}

// Switching the item changes nothing else of the bar the desktop form built.
TEST_F(MenuPlumbingTest, OtherFormsLeaveTheMenuBarAsTheDesktopFormBuiltIt) {
  auto withoutOrderState = [this] {
    auto entries = rt.menuBar().entries();
    std::vector<std::vector<MenuItem>> out;
    for (auto& e : entries) {
      auto items = e.popUp.items();
      for (auto& item : items)
        if (item.text == kEnterAnOrder) item.state = 0;
      out.push_back(items);
    }
    return out;
  };
  const auto built = withoutOrderState();
  for (const char* name : {"Patronview", "Stockview", "Orders"}) {
    rt.openForm(name);
    EXPECT_EQ(withoutOrderState(), built) << name;
  }
  EXPECT_EQ(rt.title(), "Sample Order Entry Application");
}

}  // namespace
}  // namespace oe::desktop
