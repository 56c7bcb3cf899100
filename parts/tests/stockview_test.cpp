// The Parts browser driven through events by one clerk on a real store of each kind: the list, the
// description search from the first and the next part, the light, the accelerator letters, the
// information page, and the hand-back to a waiting Order form (the shared stand-in, tests/support).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/frontdesk.h"
#include "engine/tcursor.h"
#include "library/switchboard.h"
#include "parts/stockview.h"
#include "data/data_model.h"
#include "runtime/menu.h"
#include "runtime/runtime.h"
#include "runtime/scripted_desk.h"
#include "schema/sample.h"
#include "schema/tables.h"
#include "stand_in_forms.h"
#include "store_fixture.h"
#include "test_clerk.h"

namespace oe::parts {
namespace {

using engine::TCursor;
using engine::testing::Kind;
using runtime::FormObject;
using runtime::Object;
using runtime::Value;

// The parts of the tests, in key order. Descriptions put the searched text at the start, in the
// middle and at the end, in either case, and next to the characters a store's own pattern language
// would take as wildcards (% and _), which here match only themselves.
struct PartRow {
  const char* partNo;
  const char* vendNo;
  const char* desc;
  double minOrd, onHand, backOrd, price, wholesale;
};
const PartRow kParts[] = {
    {"P0100", "V01", "HEX BOLT 1/4-20", 50, 1200, 0, 0.35, 0.2},
    {"P0200", "V01", "Wood screws #8 x 1 in", 100, 640, 25, 0.08, 0.03},
    {"P0300", "V02", "Anchor bolts, 3/8 in", 20, 75, 40, 1234.5, 987.25},
    {"P0400", "V99", "Hex nut 1/4-20", 200, 0, 300, 0.05, 0.02},
    {"P0500", "V02", "Tape, 50% cotton", 10, 12, 0, 3.2, 1.9},
    {"P0600", "V01", "U_BOLT 3/8", 30, 8, 0, 2.75, 1.4},
};

// The search indicator as a word, for readable expectations.
std::string lightWord(runtime::Color c) {
  return c == runtime::DarkGray           ? "DarkGray"
         : c == runtime::green            ? "green"
         : c == runtime::Color{255, 0, 0} ? "red"
                                          : "other";
}

// A scripted desk that also notes the colour of the light whenever a stop box shows: a modal box
// is where the clerk sees the light held green.
class WatchingDesk : public runtime::ScriptedDesk {
 public:
  std::function<std::string()> watch;
  std::vector<std::string> lightAtBoxes;
  void msgStop(const std::string& title, const std::string& text) override {
    if (watch) lightAtBoxes.push_back(watch());
    ScriptedDesk::msgStop(title, text);
  }
};

class StockviewTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    ts_ = std::make_unique<engine::testing::TestStore>(GetParam(), schema::catalog());
    if (!ts_->ok()) GTEST_SKIP() << ts_->whyNot();
    schema::fillEmpty(ts_->store());
    auto desk = std::make_unique<WatchingDesk>();
    desk_ = desk.get();
    clerk_ = std::make_unique<oe::testing::TestClerk>(
        ts_->store(),
        std::vector<oe::testing::TestClerk::Registration>{library::registerSwitchboard, desktop::registerFrontdesk,
                                                          registerStockview},
        std::move(desk));
    rt_ = &clerk_->rt();
    oe::testing::registerStandIns(*rt_, log_, {"Orders"});
    desk_->watch = [this]() -> std::string {
      FormObject* b = rt_->findByTitle("Parts Browser");
      return b ? lightWord((*b)["light"].color()) : "no browser";
    };
  }

  void addParts() {
    engine::Session s(ts_->store());
    TCursor vendors(s, "Vendors");
    vendors.edit();
    for (const auto& [no, company] : {std::pair{"V01", "Allied Fastener Supply"}, {"V02", "Harbor Valve Company"}}) {
      vendors.insertRecord();
      vendors.setField("VendNo", Value(no));
      vendors.setField("Company", Value(company));
      ASSERT_TRUE(vendors.postRecord());
    }
    vendors.endEdit();
    TCursor parts(s, "Parts");
    parts.edit();
    for (const PartRow& p : kParts) {
      parts.insertRecord();
      parts.setField("PartNo", Value(p.partNo));
      parts.setField("VendNo", Value(p.vendNo));
      parts.setField("PartDesc", Value(p.desc));
      parts.setField("MinOrd", Value(p.minOrd));
      parts.setField("OnHand", Value(p.onHand));
      parts.setField("BackOrd", Value(p.backOrd));
      parts.setField("Price", Value(p.price));
      parts.setField("Wholesale", Value(p.wholesale));
      ASSERT_TRUE(parts.postRecord()) << p.partNo;
    }
    parts.endEdit();
  }

  FormObject& open() {
    browser_ = rt_->openForm("Stockview");
    if (!browser_) throw std::logic_error("the Parts browser did not open: " + lastBox());
    return *browser_;
  }
  Object& at(const std::string& path) { return (*browser_)[path]; }
  std::string current() { return at("PARTS.PartNo").value().asString(); }
  std::string light() { return lightWord(at("light").color()); }
  std::vector<std::string> listed() {
    std::vector<std::string> nos;
    for (const auto& row : data::DataModel::of(*browser_)->frameView(at("PARTS"))->rows(0, 1000))
      nos.push_back(row.at(0));
    return nos;
  }
  // Types a search text and leaves the field for the list, as the clerk does.
  void search(const std::string& text) {
    rt_->focus(at("PartID"));
    rt_->editText(at("PartID"), text);
    rt_->focus(at("PARTS"));
  }
  void click(FormObject& form, const std::string& path) { clerk_->click(form, path); }
  void click(const std::string& path) { click(*browser_, path); }
  // Alt+letter: a key whose target is the form itself.
  void accelerator(const std::string& letter) { rt_->key(letter, letter, true); }
  std::vector<std::string> boxes() const { return clerk_->boxes(); }
  std::string lastBox() const { return clerk_->lastBox(); }
  void clearBoxes() {
    desk_->clearBoxes();
    desk_->lightAtBoxes.clear();
  }
  // The state of "Enter an &Order" in the menu bar in force; -1 when the bar has no such item.
  int orderItemState() const {
    for (const auto& entry : rt_->menuBar().entries())
      for (const runtime::MenuItem& item : entry.popUp.items())
        if (item.text == "Enter an &Order") return item.state;
    return -1;
  }
  // The Order form's part pick (the form opened first when it is not open): `inBrowser` is what
  // the clerk does in the Parts browser while the pick waits; the value the wait yielded, or
  // nullopt when it yielded none.
  std::optional<Value> pick(std::function<void()> inBrowser) {
    FormObject* orders = rt_->findByTitle("Order Form");
    if (!orders) orders = rt_->openForm("Orders");
    if (!orders) throw std::logic_error("the Order form did not open: " + lastBox());
    desk_->whileWaiting([this, inBrowser] {
      browser_ = rt_->findByTitle("Parts Browser");
      inBrowser();
    });
    const std::size_t before = log_.picked.size();
    click(*orders, "btnLocate1");
    EXPECT_EQ(desk_->pendingSteps(), 0u);
    return log_.picked.size() == before + 1 ? log_.picked.back() : std::nullopt;
  }
  std::string storedDesc(const std::string& partNo) {
    engine::Session s(ts_->store());
    TCursor c(s, "Parts");
    return c.qlocate(Value(partNo)) ? c.field("PartDesc").asString() : std::string();
  }

  std::unique_ptr<engine::testing::TestStore> ts_;
  oe::testing::StandInLog log_;  // the stand-in Order form's: what each part pick's wait yielded
  std::unique_ptr<oe::testing::TestClerk> clerk_;
  runtime::Runtime* rt_ = nullptr;  // the clerk's
  WatchingDesk* desk_ = nullptr;    // the clerk's
  FormObject* browser_ = nullptr;
};

const std::string kNotFound = "Sorry|Part not found";
const std::string kNothing = "Sorry|Cannot search for nothing...";

TEST_P(StockviewTest, OpensOnTheListOfAllPartsInKeyOrder) {
  addParts();
  FormObject& f = open();
  EXPECT_EQ(f.title(), "Parts Browser");
  EXPECT_EQ(f.currentPage(), 1);
  EXPECT_EQ(listed(), (std::vector<std::string>{"P0100", "P0200", "P0300", "P0400", "P0500", "P0600"}));
  EXPECT_EQ(current(), "P0100");
  EXPECT_EQ(light(), "DarkGray");
  EXPECT_TRUE(at("PartID").isBlank());
  const auto row = data::DataModel::of(f)->frameView(at("PARTS"))->rows(2, 1).at(0);
  EXPECT_EQ(row, (std::vector<std::string>{"P0300", "Anchor bolts, 3/8 in", "75", "$1,234.50"}))
      << "OnHand as a whole number, Price in the regional currency style";
  EXPECT_TRUE(boxes().empty()) << lastBox();
}

TEST_P(StockviewTest, ArrivalGreysTheOrderItemAndTheFormNeverEdits) {
  addParts();
  ASSERT_NE(rt_->openForm("Frontdesk"), nullptr) << lastBox();
  ASSERT_TRUE(rt_->setMenuChoiceAttribute("Enter an &Order", runtime::MenuEnabled + runtime::MenuNotGrayed));
  FormObject& f = open();
  EXPECT_EQ(orderItemState(), runtime::MenuDisabled + runtime::MenuGrayed);

  rt_->focus(at("PARTS.PartDesc"));
  rt_->key("F9");
  EXPECT_FALSE(f.editing()) << "no edit mode";
  rt_->editText(at("PARTS.PartDesc"), "CHANGED");
  rt_->focus(at("PartID"));
  EXPECT_EQ(storedDesc("P0100"), "HEX BOLT 1/4-20") << "typing into the list changes no part";
}

// Each search text, typed and left, finds its first match; Locate Next then walks the other
// matches in key order and ends with "Part not found"; Locate starts over at the first.
TEST_P(StockviewTest, SearchFindsTheTextAnywhereInTheDescriptionWhateverItsCase) {
  addParts();
  open();
  struct Case {
    const char* why;
    std::string text;
    std::vector<std::string> matches;  // in key order
  };
  const std::vector<Case> cases = {
      {"start, middle and end; upper and lower case", "bolt", {"P0100", "P0300", "P0600"}},
      {"the clerk's own case does not matter either", "BoLt", {"P0100", "P0300", "P0600"}},
      {"the whole description", "Hex nut 1/4-20", {"P0400"}},
      {"a typed .. stands for any run of characters", "hex..20", {"P0100", "P0400"}},
      {"a typed .. may stand for nothing", "bo..lt", {"P0100", "P0300", "P0600"}},
      {"% matches only itself", "50%", {"P0500"}},
      {"_ matches only itself, not the blank of HEX BOLT", "_bolt", {"P0600"}},
      {"punctuation and digits", "#8 x 1", {"P0200"}},
  };
  for (const Case& k : cases) {
    clearBoxes();
    search(k.text);
    ASSERT_EQ(current(), k.matches.front()) << k.why;
    EXPECT_EQ(browser_->focus(), &at("PARTS.PartDesc")) << k.why;
    for (std::size_t i = 1; i < k.matches.size(); ++i) {
      click("btnFindNext");
      EXPECT_EQ(current(), k.matches[i]) << k.why << ", match " << i;
    }
    EXPECT_TRUE(boxes().empty()) << k.why << ": " << lastBox();
    click("btnFindNext");
    EXPECT_EQ(boxes(), std::vector<std::string>{kNotFound}) << k.why;
    EXPECT_EQ(browser_->focus(), &at("PartID")) << k.why;
    click("btnFindFirst");
    EXPECT_EQ(current(), k.matches.front()) << k.why;
    EXPECT_EQ(at("PartID").value().asString(), k.text) << "the search text stays: " << k.why;
  }
}

TEST_P(StockviewTest, ALightShowsGreenOnlyWhileAFindButtonSearches) {
  addParts();
  open();
  struct Case {
    const char* why;
    std::string text;  // committed by typing and leaving, before the step
    std::string step;  // "Locate", "Locate Next", "leave" (type the text and leave only)
    std::vector<std::string> boxes;
    std::vector<std::string> lightAtBoxes;
  };
  const std::vector<Case> cases = {
      {"Locate finding a part shows no box", "anchor", "Locate", {}, {}},
      // The search of leaving the field has no light of its own: it shows the miss in red.
      {"Locate without match: green until the box is closed",
       "sprocket",
       "Locate",
       {kNotFound, kNotFound},
       {"red", "green"}},
      {"Locate Next past the last match", "tape", "Locate Next", {kNotFound}, {"green"}},
      {"Locate with nothing to search for", "", "Locate", {kNothing, kNothing}, {"DarkGray", "green"}},
      {"Locate Next with nothing to search for", "", "Locate Next", {kNothing, kNothing}, {"DarkGray", "green"}},
      {"typing and leaving searches without the light; a miss shows red", "sprocket", "leave", {kNotFound}, {"red"}},
  };
  for (const Case& k : cases) {
    search("hex");  // a different text before, so that the next one is a change
    clearBoxes();
    search(k.text);
    if (k.step == "Locate") click("btnFindFirst");
    if (k.step == "Locate Next") click("btnFindNext");
    EXPECT_EQ(boxes(), k.boxes) << k.why;
    EXPECT_EQ(desk_->lightAtBoxes, k.lightAtBoxes) << k.why;
    EXPECT_EQ(light(), "DarkGray") << "between searches: " << k.why;
  }
}

TEST_P(StockviewTest, NothingToSearchForLeavesTheCurrentPartAndTheFocusInTheSearchField) {
  addParts();
  open();
  search("anchor");
  ASSERT_EQ(current(), "P0300");
  clearBoxes();
  search("");  // clearing the field and leaving it is a change too
  EXPECT_EQ(boxes(), std::vector<std::string>{kNothing});
  EXPECT_EQ(current(), "P0300");
  EXPECT_EQ(browser_->focus(), &at("PartID"));
}

TEST_P(StockviewTest, SearchSeesWhatAnotherClerkCommittedAfterTheBrowserOpened) {
  addParts();
  open();
  {
    engine::Session other(ts_->store());
    TCursor c(other, "Parts");
    c.edit();
    ASSERT_TRUE(c.qlocate(Value("P0200")));
    c.setField("PartDesc", Value("Sprocket, 40 teeth"));
    c.endEdit();
  }
  search("sprocket");
  EXPECT_EQ(current(), "P0200");
  EXPECT_TRUE(boxes().empty()) << lastBox();
}

// What one search sends to the store: the search itself, and the vendor's record only when the
// found part names another vendor than the part the list stood on; the list and page 2 show the
// found part and its vendor as before. A step types and leaves its text first when it has one (a
// search of its own), then presses its button, counted. The steps run twice: the second time
// every statement is one the session has sent already (on the server, prepared).
TEST_P(StockviewTest, ASearchSendsTheSearchAndAVendorReadOnlyWhenTheVendorChanges) {
  addParts();
  open();
  struct Step {
    const char* why;
    const char* typed;    // nullptr: the search text stays
    std::string button;   // "btnFindFirst" or "btnFindNext"
    std::string part;     // the current part after the press
    std::string company;  // page 2's vendor company then
    uint64_t statements;
    std::vector<std::string> boxes;
  };
  const std::string allied = "Allied Fastener Supply", harbor = "Harbor Valve Company";
  const std::vector<Step> steps = {
      {"Locate finds the part the list stands on", "hex bolt", "btnFindFirst", "P0100", allied, 1, {}},
      {"Locate Next finds a part of the same vendor", "1", "btnFindNext", "P0200", allied, 1, {}},
      {"Locate Next finds a part of another vendor", "bolt", "btnFindNext", "P0300", harbor, 2, {}},
      {"Locate goes back to a part of another vendor", nullptr, "btnFindFirst", "P0100", allied, 2, {}},
      {"the found part's vendor is not there", "hex", "btnFindNext", "P0400", "", 2, {}},
      {"from a part without vendor to one with", nullptr, "btnFindFirst", "P0100", allied, 2, {}},
      {"Locate on the part without vendor again", "nut", "btnFindFirst", "P0400", "", 1, {}},
      {"Locate without match", "sprocket", "btnFindFirst", "P0400", "", 1, {kNotFound}},
      {"Locate Next past the last match", "u_bolt", "btnFindNext", "P0600", allied, 1, {kNotFound}},
  };
  engine::Session& session = clerk_->session();
  for (int pass = 1; pass <= 2; ++pass)
    for (const Step& k : steps) {
      // What the typing found is shown, as a host shows it after each input.
      if (k.typed) search(k.typed);
      browser_->page(2)["vendorBox.Company"].displayText();
      clearBoxes();
      const uint64_t before = session.roundTrips();
      click(k.button);
      EXPECT_EQ(current(), k.part) << k.why;
      // The vendor is read when it is shown (a detail is read when first asked for).
      EXPECT_EQ(browser_->page(2)["vendorBox.Company"].displayText(), k.company) << k.why;
      const uint64_t sent = session.roundTrips() - before;
      EXPECT_EQ(boxes(), k.boxes) << k.why;
      if (pass == 2) {
        EXPECT_EQ(sent, k.statements) << k.why;
      }
    }
}

TEST_P(StockviewTest, LettersGoIntoTheSearchFieldAndPushTheirButtonsOnlyFromTheForm) {
  addParts();
  FormObject& f = open();
  rt_->focus(at("PartID"));
  rt_->type("inp");
  EXPECT_EQ(at("PartID").editText().value_or(""), "inp") << "typed letters go into the field";
  EXPECT_EQ(f.currentPage(), 1);
  EXPECT_TRUE(boxes().empty()) << lastBox();

  // The letters reach the form while the clerk is still typing: the text shown is searched, once.
  rt_->editText(at("PartID"), "bolt");
  accelerator("I");
  EXPECT_EQ(current(), "P0100");
  accelerator("N");
  EXPECT_EQ(current(), "P0300");
  rt_->focus(at("PartID"));
  rt_->focus(at("PARTS"));
  EXPECT_EQ(current(), "P0300") << "leaving the field afterwards does not search again";
  EXPECT_TRUE(boxes().empty()) << lastBox();
  EXPECT_TRUE(at("btnFindFirst.btnUp").visible()) << "a letter shows no press";

  accelerator("P");
  EXPECT_EQ(f.currentPage(), 2);
  EXPECT_EQ(at("stockBox.OnHand").value().asNumber(), 75);
}

TEST_P(StockviewTest, MoreInfoShowsTheCurrentPartInFullAndDoneComesBack) {
  addParts();
  FormObject& f = open();
  struct Case {
    const char* why;
    std::string text;
    std::vector<std::string> shown;  // PartNo, PartDesc, MinOrd, OnHand, BackOrd, Price, Wholesale, VendNo, Company
  };
  const std::vector<Case> cases = {
      {"a part found by a search, with its vendor",
       "anchor",
       {"P0300", "Anchor bolts, 3/8 in", "20", "75", "40", "$1,234.50", "$987.25", "V02", "Harbor Valve Company"}},
      {"no vendor matches V99: the vendor fields are empty",
       "nut",
       {"P0400", "Hex nut 1/4-20", "200", "0", "300", "$0.05", "$0.02", "", ""}},
  };
  const char* fields[] = {"PartNo",           "PartDesc",         "stockBox.MinOrd",      "stockBox.OnHand",
                          "stockBox.BackOrd", "pricingBox.Price", "pricingBox.Wholesale", "vendorBox.VendNo",
                          "vendorBox.Company"};
  Object& info = f.page(2);
  for (const Case& k : cases) {
    search(k.text);
    click("btnPartInfo");
    ASSERT_EQ(f.currentPage(), 2) << k.why;
    std::vector<std::string> shown;
    for (const char* path : fields) shown.push_back(info[path].displayText());
    EXPECT_EQ(shown, k.shown) << k.why;
    click("btnDone");
    EXPECT_EQ(f.currentPage(), 1) << k.why;
    EXPECT_EQ(current(), k.shown.front()) << k.why;
    EXPECT_EQ(at("PartID").value().asString(), k.text) << k.why;
  }
  EXPECT_TRUE(boxes().empty()) << lastBox();
}

TEST_P(StockviewTest, OkHandsTheCurrentPartToTheWaitingFormAndHides) {
  addParts();
  EXPECT_EQ(pick([this] {
              search("bolt");
              click("btnFindNext");
              click("btnOK");
            }),
            Value("P0300"));
  EXPECT_FALSE(browser_->shown()) << "hidden";
  EXPECT_FALSE(browser_->closed()) << "not closed";

  // The next pick finds the same browser by its title, on the same part and search text.
  FormObject* first = browser_;
  EXPECT_EQ(pick([this] {
              EXPECT_EQ(current(), "P0300");
              EXPECT_EQ(at("PartID").value().asString(), "bolt");
              click("btnFindNext");
              click("btnOK");
            }),
            Value("P0600"));
  EXPECT_EQ(browser_, first);
  EXPECT_TRUE(boxes().empty()) << lastBox();

  // The menu command shows the hidden browser again; no second one opens.
  rt_->menuChoice(runtime::UserMenu + 1);
  EXPECT_TRUE(browser_->shown());
  EXPECT_EQ(rt_->findByTitle("Parts Browser"), first);
}

TEST_P(StockviewTest, CancelHandsBackNothingAndTheBrowserStaysInView) {
  addParts();
  EXPECT_EQ(pick([this] {
              search("tape");
              click("btnCancel");
            }),
            Value(""));
  EXPECT_TRUE(browser_->shown());
  EXPECT_EQ(current(), "P0500");
}

TEST_P(StockviewTest, WithNobodyWaitingOkOnlyHidesAndCancelChangesNothing) {
  addParts();
  FormObject& f = open();
  search("tape");
  click("btnCancel");
  EXPECT_TRUE(f.shown());
  EXPECT_FALSE(f.closed());
  EXPECT_EQ(current(), "P0500");
  EXPECT_EQ(f.currentPage(), 1);
  click("btnOK");
  EXPECT_FALSE(f.shown());
  EXPECT_FALSE(f.closed());
  EXPECT_EQ(rt_->findByTitle("Parts Browser"), &f);
  EXPECT_EQ(current(), "P0500");
  EXPECT_TRUE(boxes().empty()) << lastBox();
}

TEST_P(StockviewTest, OnAnEmptyPartsTableOkHandsBackAnEmptyNumberAndMoreInfoShowsEmptyFields) {
  EXPECT_EQ(
      pick([this] {
        EXPECT_TRUE(listed().empty());
        search("bolt");
        click("btnPartInfo");
        EXPECT_EQ(browser_->currentPage(), 2);
        for (const char* path : {"PartNo", "PartDesc", "stockBox.MinOrd", "pricingBox.Price", "vendorBox.Company"})
          EXPECT_EQ(browser_->page(2)[path].displayText(), "") << path;
        click("btnDone");
        click("btnOK");
      }),
      Value(""));
  EXPECT_EQ(boxes(), std::vector<std::string>{kNotFound});
}

INSTANTIATE_TEST_SUITE_P(Stores, StockviewTest, ::testing::ValuesIn(engine::testing::storeKinds()),
                         engine::testing::kindName);

}  // namespace
}  // namespace oe::parts
