// The menu library's four commands, driven as the clerk drives them: menu choices on the real
// desktop form and on stand-in forms of the tests' own under the real form names and titles.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/frontdesk.h"
#include "stand_in_forms.h"
#include "library/switchboard.h"
#include "runtime/failure.h"
#include "runtime/runtime.h"
#include "runtime/scripted_desk.h"

namespace oe::library {
namespace {

using namespace oe::runtime;  // NOLINT: tests read like the forms they drive
using oe::testing::click;
using oe::testing::StandInLog;
using Box = ScriptedDesk::Box;

constexpr int kCustomerBrowser = UserMenu;
constexpr int kPartsBrowser = UserMenu + 1;
constexpr int kEnterAnOrder = UserMenu + 2;
constexpr int kExit = UserMenu + 3;

class SwitchboardTest : public ::testing::Test {
 protected:
  explicit SwitchboardTest(const std::string& withoutForm = {}) {
    desktop::registerFrontdesk(rt);
    registerSwitchboard(rt);
    std::vector<std::string_view> forms;
    for (std::string_view f : oe::testing::kStandInForms)
      if (f != withoutForm) forms.push_back(f);
    oe::testing::registerStandIns(rt, log, forms);
    front = rt.openForm("Frontdesk");
    EXPECT_NE(front, nullptr);
  }
  // The open windows with this title (a second copy would show here).
  std::vector<FormObject*> windows(std::string_view title) const {
    std::vector<FormObject*> out;
    for (FormObject* f : rt.forms())
      if (f->title() == title) out.push_back(f);
    return out;
  }
  FormObject& window(std::string_view title) {
    FormObject* f = rt.findByTitle(title);
    EXPECT_NE(f, nullptr) << title;
    return *f;
  }
  // Which windows are open, whatever their order.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (FormObject* f : rt.forms()) out.push_back(f->title());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The Customer browser open with `cust` as its current customer (blank: an empty list).
  FormObject& customersWith(const std::string& cust) {
    rt.menuChoice(kCustomerBrowser);
    FormObject& customers = window("Customer Browser");
    customers["Customer.CustID"].setValue(cust);
    return customers;
  }

  ScriptedDesk desk;
  Runtime rt{desk};
  StandInLog log;
  FormObject* front = nullptr;
};

// "&Customer Browser" and "&Parts Browser": the first choice opens the form in front; a later one,
// from another form and with the form hidden, shows the same window again in front.
TEST_F(SwitchboardTest, BrowserCommandsOpenTheFormOnceAndBringTheOpenOneBackToTheFront) {
  struct Row {
    int id;
    const char* title;
  };
  for (const Row& row : {Row{kCustomerBrowser, "Customer Browser"}, Row{kPartsBrowser, "Parts Browser"}}) {
    SCOPED_TRACE(row.title);
    rt.activate(*front);
    rt.menuChoice(row.id);
    ASSERT_EQ(windows(row.title).size(), 1u);
    FormObject& opened = *windows(row.title).front();
    EXPECT_EQ(rt.activeForm(), &opened);
    EXPECT_EQ(rt.forms().front(), &opened);

    opened.hide();
    rt.activate(*front);
    rt.menuChoice(row.id);
    EXPECT_EQ(windows(row.title), std::vector<FormObject*>{&opened}) << "no second copy";
    EXPECT_TRUE(opened.shown());
    EXPECT_EQ(rt.activeForm(), &opened);
    EXPECT_EQ(rt.forms().front(), &opened);
  }
  EXPECT_TRUE(desk.boxes().empty());
}

// The hidden Parts browser (its OK button hid it) comes back in front from the Customer browser.
TEST_F(SwitchboardTest, PartsBrowserHiddenByItsOkButtonIsShownAgainNotOpenedTwice) {
  rt.menuChoice(kPartsBrowser);
  FormObject& parts = window("Parts Browser");
  click(rt, parts, "btnOK");
  ASSERT_FALSE(parts.shown());
  customersWith("SMI00001");
  rt.menuChoice(kPartsBrowser);
  EXPECT_EQ(windows("Parts Browser"), std::vector<FormObject*>{&parts});
  EXPECT_TRUE(parts.shown());
  EXPECT_EQ(rt.activeForm(), &parts);
}

// Choosing the Customer browser while it is in front leaves it as it is: same window, same
// current customer and search text, still on top.
TEST_F(SwitchboardTest, CustomerBrowserChosenWhileInFrontStaysAsItIs) {
  FormObject& customers = customersWith("JON00002");
  customers["lastName"].setValue("JON");
  rt.menuChoice(kCustomerBrowser);
  EXPECT_EQ(windows("Customer Browser"), std::vector<FormObject*>{&customers});
  EXPECT_EQ(rt.activeForm(), &customers);
  EXPECT_EQ(customers["Customer.CustID"].value().asString(), "JON00002");
  EXPECT_EQ(customers["lastName"].value().asString(), "JON");
}

// Identifiers of the user range past the four commands do nothing, from any form.
TEST_F(SwitchboardTest, IdentifiersAboveTheFourCommandsDoNothing) {
  customersWith("SMI00001");
  const auto before = titles();
  for (FormObject* from : {front, &window("Customer Browser")})
    for (int id : {UserMenu + 4, UserMenu + 100, UserMenuMax}) {
      rt.activate(*from);
      rt.menuChoice(id);
      EXPECT_EQ(titles(), before) << id;
    }
  EXPECT_TRUE(desk.boxes().empty());
  EXPECT_TRUE(log.newOrders.empty());
}

// "Enter an &Order" opens the Order form when needed, else uses the open one, and starts the order
// there for the Customer browser's current customer; the Order form ends in front.
TEST_F(SwitchboardTest, EnterAnOrderStartsTheOrderForTheSelectedCustomerInOneOrderForm) {
  customersWith("SMI00001");
  rt.menuChoice(kEnterAnOrder);
  ASSERT_EQ(windows("Order Form").size(), 1u);
  FormObject& orders = window("Order Form");
  EXPECT_EQ(log.newOrderCustomers(), std::vector<std::string>{"SMI00001"});
  EXPECT_EQ(rt.activeForm(), &orders);
  EXPECT_EQ(orders["visbox.Orders.CustID"].value().asString(), "SMI00001");

  // Later, with the Order form open but hidden behind, for another customer.
  orders.hide();
  FormObject& customers = window("Customer Browser");
  rt.activate(customers);
  customers["Customer.CustID"].setValue("ABE00007");
  rt.menuChoice(kEnterAnOrder);
  EXPECT_EQ(windows("Order Form"), std::vector<FormObject*>{&orders});
  EXPECT_TRUE(orders.shown());
  EXPECT_EQ(rt.activeForm(), &orders);
  EXPECT_EQ(log.newOrderCustomers(), (std::vector<std::string>{"SMI00001", "ABE00007"}));
  EXPECT_TRUE(desk.boxes().empty());
}

// Without a customer to take the order for, the clerk is told what to do and nothing happens:
// no Order form is opened and newOrder (which takes an order number) is not called. The item is
// usable in each case: the Customer browser's focus enabled it, and only the Parts browser or the
// Order form greys it again.
TEST_F(SwitchboardTest, EnterAnOrderWithoutASelectedCustomerTellsTheClerkAndChangesNothing) {
  struct Row {
    const char* why;
    std::function<void()> arrange;
  };
  const Row rows[] = {
      {"the Customer Browser was closed", [this] { rt.closeForm(customersWith("SMI00001")); }},
      {"the Customer Browser's list is empty", [this] { customersWith(""); }},
      {"the Customer Browser is open but hidden with an empty list", [this] { customersWith("").hide(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    row.arrange();
    const auto before = titles();
    desk.clearBoxes();
    rt.menuChoice(kEnterAnOrder);
    EXPECT_EQ(desk.boxes(), (std::vector<Box>{{Box::Kind::Info, kNoCustomerTitle, kNoCustomerText}}));
    EXPECT_EQ(titles(), before);
    EXPECT_TRUE(windows("Order Form").empty());
    EXPECT_TRUE(log.newOrders.empty());
  }
}

// A failure of newOrder ends the command with its text, shown once; the Order form stays in front.
TEST_F(SwitchboardTest, AFailingNewOrderIsShownOnceAndLeavesTheOrderFormInFront) {
  customersWith("SMI00001");
  log.newOrderFailure = "Sorry, could not get an order #";
  rt.menuChoice(kEnterAnOrder);
  EXPECT_EQ(desk.boxes(), (std::vector<Box>{{Box::Kind::Stop, kFailureTitle, "Sorry, could not get an order #"}}));
  EXPECT_EQ(rt.activeForm(), &window("Order Form"));
  EXPECT_TRUE(log.newOrders.empty());
}

// "E&xit" answered "No" changes nothing at all.
TEST_F(SwitchboardTest, ExitAnsweredNoChangesNothing) {
  customersWith("SMI00001");
  rt.menuChoice(kPartsBrowser);
  const auto before = titles();
  const auto menu = rt.menuBar().entries().size();
  desk.answer("Exit", "Exit this application?", "No");
  rt.menuChoice(kExit);
  EXPECT_EQ(desk.pendingAnswers(), 0u);
  EXPECT_EQ(titles(), before);
  EXPECT_EQ(rt.title(), "Sample Order Entry Application");
  EXPECT_FALSE(rt.speedbar());
  EXPECT_EQ(rt.menuBar().entries().size(), menu);
  EXPECT_TRUE(log.closed.empty());
}

// "E&xit" answered "Yes" closes the four windows, whichever are open, as one: the forms whose close
// may ask (and be cancelled) first, the desktop form last, so nothing has closed when a question
// keeps its form. Then the host window has its own title and speedbar back, and keeps running with
// its own menu.
TEST_F(SwitchboardTest, ExitAnsweredYesClosesTheApplicationsWindowsDesktopFormLast) {
  struct Row {
    const char* why;
    std::vector<const char*> open;  // form names, opened in this order after the desktop form
    bool hideDesktop;
    const char* chosenFrom;  // window title of the active form
  };
  const Row rows[] = {
      {"only the desktop form, shown", {}, false, "About Order Entry"},
      {"only the desktop form, hidden", {}, true, "About Order Entry"},
      {"all four, from the Customer browser", {"Orders", "Stockview", "Patronview"}, true, "Customer Browser"},
      {"all four, from the Order form", {"Patronview", "Stockview", "Orders"}, false, "Order Form"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    log.closed.clear();
    if (!rt.findByTitle("About Order Entry")) front = rt.openForm("Frontdesk");
    for (const char* name : row.open) rt.openForm(name);
    if (row.hideDesktop) click(rt, *front, "btnOK");
    if (row.hideDesktop && row.open.empty()) {
      ASSERT_EQ(rt.activeForm(), nullptr) << "every form hidden: the choice reaches the one in front last";
    } else {
      rt.activate(window(row.chosenFrom));
    }
    desk.answer("Exit", "Exit this application?", "Yes");
    rt.menuChoice(kExit);
    EXPECT_EQ(desk.pendingAnswers(), 0u);
    EXPECT_TRUE(rt.forms().empty());
    EXPECT_EQ(rt.title(), "Vantora for Windows");
    EXPECT_TRUE(rt.speedbar());
    EXPECT_TRUE(rt.menuBar().entries().empty());
    ASSERT_EQ(log.closed.size(), row.open.size());
    for (const auto& closed : log.closed)
      EXPECT_EQ(closed.hostTitle, "Sample Order Entry Application") << closed.window;
    EXPECT_EQ(std::count_if(desk.boxes().begin(), desk.boxes().end(),
                            [](const Box& b) { return b.kind != Box::Kind::Question; }),
              0);
  }
}

// The about panel put away by its OK button: title and menu stay, and the commands keep working
// from the other forms.
TEST_F(SwitchboardTest, HidingTheAboutPanelKeepsTitleMenuAndCommands) {
  click(rt, *front, "btnOK");
  ASSERT_FALSE(front->shown());
  rt.menuChoice(kCustomerBrowser);
  EXPECT_EQ(rt.activeForm(), &window("Customer Browser"));
  rt.menuChoice(kPartsBrowser);
  EXPECT_EQ(rt.activeForm(), &window("Parts Browser"));
  EXPECT_EQ(rt.title(), "Sample Order Entry Application");
  EXPECT_FALSE(rt.speedbar());
  EXPECT_EQ(rt.menuBar().entries().size(), 2u);
  EXPECT_FALSE(front->shown()) << "no command shows the about panel again";
}

// A command for a form module that cannot be opened ends with the runtime's failure for open,
// and changes nothing else.
class SwitchboardWithoutStockview : public SwitchboardTest {
 protected:
  SwitchboardWithoutStockview() : SwitchboardTest("Stockview") {}
};

TEST_F(SwitchboardWithoutStockview, ACommandForAFormThatCannotBeOpenedShowsTheOpenFailure) {
  const auto before = titles();
  rt.menuChoice(kPartsBrowser);
  ASSERT_EQ(desk.boxes().size(), 1u);
  EXPECT_EQ(desk.boxes()[0].kind, Box::Kind::Stop);
  EXPECT_EQ(desk.boxes()[0].text, "There is no form named \"Stockview\".");
  EXPECT_EQ(titles(), before);
  rt.menuChoice(kCustomerBrowser);
  EXPECT_EQ(rt.activeForm(), &window("Customer Browser")) << "the other commands still work";
}

}  // namespace
}  // namespace oe::library
