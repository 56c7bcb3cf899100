// Data models over the real order-entry tables, driven through events on a real SQLite store: the
// Order form's model (ORDERS, CUSTOMER, SALESREP, PARTSORD, PARTS) with a header, lines, the
// customer's name, the order total and the commission following.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <filesystem>

#include "engine/store.h"
#include "engine/tcursor.h"
#include "data/data_model.h"
#include "runtime/failure.h"
#include "runtime/menu.h"
#include "runtime/runtime.h"
#include "schema/sample.h"
#include "shop.h"
#include "test_clerk.h"

namespace oe::data {
namespace {

namespace fs = std::filesystem;
using runtime::FormObject;
using runtime::Object;
using runtime::Value;

// One clerk (a desk, a runtime and a session), with the test's order form and customer list
// registered.
struct Desk : oe::testing::TestClerk {
  explicit Desk(engine::Store& store) : TestClerk(store) {
    rt().registerFormBuilder("OrderTest", [](FormObject& f) { buildOrderForm(f); });
    rt().registerFormBuilder("CustomerList", [](FormObject& f) {
      f.setTitle("Customer List");
      auto& dm = DataModel::create(f);
      auto& customer = dm.master("CUSTOMER");
      auto& grid = f.page(1).box("Customer", {0, 0, 9000, 3000});
      dm.frame(grid, customer);
      dm.bind(grid.field("CustID", {0, 0, 1300, 300}), customer, 1);
      dm.calculated(grid.field("Name", {1300, 0, 3000, 300}), customer, [](const RecordView& c) {
        return Value(c.get("FName").asString() + " " + c.get("LName").asString());
      });
    });
  }
  FormObject& open() { return TestClerk::open("OrderTest"); }
  // Types into a field and leaves it (the commit runs as the clerk's own input would).
  void enter(Object& field, const std::string& text) { TestClerk::enter(field, text, field.form()["Name"]); }

  static void buildOrderForm(FormObject& f) {
    f.setTitle("Order Test");
    auto& page = f.page(1);
    auto& dm = DataModel::create(f);
    auto& orders = dm.master("ORDERS");
    auto& customer = dm.oneToOne(orders, "CustID", "CUSTOMER");
    auto& rep = dm.oneToOne(customer, "EmpID", "SALESREP");
    auto& lines = dm.oneToMany(orders, "OrderNo", "PARTSORD");
    auto& parts = dm.oneToOne(lines, "PartNo", "PARTS");
    dm.lookup(lines, "PartNo", "PARTS", {{"Price", "Price"}});

    auto& header = page.box("header", {0, 0, 9000, 1000});
    dm.record(header, orders);
    dm.bind(header.field("OrderNo", {0, 0, 1500, 300}), orders, 1);
    dm.bind(header.field("CustID", {2000, 0, 1500, 300}), orders, 2);
    auto& name = page.field("Name", {0, 1200, 3000, 300});
    dm.calculated(
        name, [&customer] { return Value(customer.get("FName").asString() + " " + customer.get("LName").asString()); });

    auto& grid = page.box("PARTSORD", {0, 2000, 9000, 3000});
    dm.frame(grid, lines);
    auto& record = grid.box("record", {0, 0, 9000, 300});
    dm.bind(record.field("LineItem", {0, 0, 600, 300}), lines, 2);
    dm.bind(record.field("PartNo", {700, 0, 1200, 300}), lines, 3);
    dm.bind(record.field("Ordered", {2000, 0, 900, 300}), lines, 4);
    dm.bind(record.field("Shipped", {3000, 0, 900, 300}), lines, 5);
    dm.bind(record.field("Price", {4000, 0, 900, 300}), lines, 6);
    dm.bind(record.field("Total", {5000, 0, 900, 300}), lines, 8);
    // Columns of the part each line names: its description, and a text made from its record.
    dm.bind(record.field("PartDesc", {6000, 0, 1800, 300}), parts, "PartDesc");
    dm.calculated(record.field("Stock", {7800, 0, 1200, 300}), parts,
                  [](const RecordView& p) { return Value(p.get("OnHand").asString() + " on hand"); });
    auto& total = page.field("OrderTotal", {0, 5500, 1500, 300});
    dm.summing(total, lines, "Total");
    dm.calculated(page.field("Commission", {2000, 5500, 1500, 300}),
                  [&rep, &total] { return Value(rep.get("CommRate").asNumber() * total.value().asNumber()); });
    // The form's numbering of new lines: the default inserts, then the line gets the next number.
    grid.onAction([&lines](runtime::ActionEvent& ev) {
      if (ev.id() != runtime::DataInsertRecord || ev.isPreFilter()) return;
      ev.doDefault();  // stores the line being left, then starts the new one
      engine::TCursor tc(lines.model().session());
      attach(tc, lines);  // the stored lines of the order, without the new one
      const double last = tc.end() ? tc.field("LineItem").asNumber() : 0;
      lines.set("LineItem", Value(last + 1));
    });
    // Quantities: the line total follows what was shipped and the price.
    for (const char* q : {"Shipped", "PartNo"})
      record[q].onChangeValue([&lines](runtime::ValueEvent& ev) {
        ev.doDefault();
        lines.set("Total", Value(lines.get("Shipped").asNumber() * lines.get("Price").asNumber()));
      });
  }
};

// Runs on every store kind this machine offers (SQLite; PostgreSQL where the test server runs).
class DataModelTest : public ::testing::TestWithParam<engine::testing::Kind> {
 protected:
  void SetUp() override {
    shop_ = std::make_unique<oe::testing::Shop>(GetParam(), schema::SampleSize{20, 30});
    if (!shop_->ok()) GTEST_SKIP() << shop_->whyNot();
    store_ = &shop_->store();
    engine::Session s(*store_);
    engine::TCursor c(s, "Customer");
    custId_ = c.field("CustID").asString();
    custName_ = c.field("FName").asString() + " " + c.field("LName").asString();
    engine::TCursor rep(s, "Salesrep");
    rep.qlocate(c.field("EmpID"));
    rate_ = rep.field("CommRate").asNumber();
    engine::TCursor p(s, "Parts");
    part1_ = p.field("PartNo").asString();
    price1_ = p.field("Price").asNumber();
    p.nextRecord();
    part2_ = p.field("PartNo").asString();
    price2_ = p.field("Price").asNumber();
  }
  // A new order header 9001 for the first customer, as the order form starts one.
  static void startOrder(FormObject& f, const std::string& custId) {
    auto& dm = *DataModel::of(f);
    auto& orders = dm.table("Orders");
    f.setEditing(true);
    orders.insertRecord();
    orders.set("OrderNo", Value(9001));
    ASSERT_TRUE(orders.postRecord());
    dm.dmPut("Orders", "CustID", Value(custId));
  }
  std::unique_ptr<oe::testing::Shop> shop_;
  engine::Store* store_ = nullptr;
  std::string custId_, custName_, part1_, part2_;
  double rate_ = 0, price1_ = 0, price2_ = 0;
};

Object& col(FormObject& f, const char* name) { return f["PARTSORD.record." + std::string(name)]; }

TEST_P(DataModelTest, OrderModelFollowsHeaderLinesTotalAndCommission) {
  Desk a(*store_);
  FormObject& f = a.open();
  startOrder(f, custId_);
  EXPECT_EQ(f["Name"].value().asString(), custName_) << "the customer's name follows dmPut of CustID at once";

  // Typing into the blank row of the empty frame inserts the first line through the insert action.
  a.enter(col(f, "PartNo"), part1_);
  EXPECT_EQ(col(f, "LineItem").value().asNumber(), 1);
  EXPECT_EQ(col(f, "Price").value().asNumber(), price1_) << "the lookup fills Price inside the commit";
  a.enter(col(f, "Ordered"), "3");
  a.enter(col(f, "Shipped"), "3");
  EXPECT_DOUBLE_EQ(col(f, "Total").value().asNumber(), 3 * price1_);

  // Moving past the last line inserts the second.
  auto* view = DataModel::of(f)->frameView(f["PARTSORD"]);
  ASSERT_NE(view, nullptr);
  view->moveToRow(view->rowCount());
  EXPECT_EQ(col(f, "LineItem").value().asNumber(), 2);
  a.enter(col(f, "PartNo"), part2_);
  a.enter(col(f, "Ordered"), "2");
  a.enter(col(f, "Shipped"), "2");
  const double total = 3 * price1_ + 2 * price2_;
  EXPECT_NEAR(f["OrderTotal"].value().asNumber(), total, 1e-9) << "the sum covers every line of the order";
  EXPECT_NEAR(f["Commission"].value().asNumber(), rate_ * total, 1e-9);
  EXPECT_EQ(view->rowCount(), 2);
  const auto rows = view->rows(0, 10);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], part1_);

  f.setEditing(false);
  engine::Session s(*store_);
  engine::TCursor lines(s, "PartsOrd");
  lines.setFilter(engine::Value(9001), engine::Value(9001));
  EXPECT_EQ(lines.nRecords(), 2) << "leaving edit mode stored both lines with the order's number";
  EXPECT_EQ(lines.field("OrderNo").asNumber(), 9001);
}

// A line that breaks a rule of its own (here more shipped than ordered: this stand-in form has no
// quantity check of its own) is refused where the form stores it, with the rule's words; nothing of
// it is written and the form keeps what was typed.
TEST_P(DataModelTest, ALineBreakingItsOwnRuleIsRefusedWhenTheFormStoresIt) {
  Desk a(*store_);
  FormObject& f = a.open();
  startOrder(f, custId_);
  a.enter(col(f, "PartNo"), part1_);
  a.enter(col(f, "Ordered"), "2");
  a.enter(col(f, "Shipped"), "3");
  f.setEditing(false);
  ASSERT_EQ(a.boxes().size(), 1u);
  EXPECT_NE(a.boxes()[0].find("PARTSORD 9001/1: Shipped is more than Ordered (Shipped 3, Ordered 2)."),
            std::string::npos)
      << a.boxes()[0];
  EXPECT_EQ(col(f, "Shipped").value().asNumber(), 3) << "kept as typed";
  engine::Session s(*store_);
  engine::TCursor lines(s, "PartsOrd");
  EXPECT_FALSE(lines.qlocate({engine::Value(9001), engine::Value(1)})) << "nothing of the new line was written";
}

TEST_P(DataModelTest, LookupCheckRefusesUnknownPartsAndAcceptsBlank) {
  Desk a(*store_);
  FormObject& f = a.open();
  startOrder(f, custId_);
  struct Case {
    const char* why;
    std::string typed;
    bool accepted;
  };
  const std::vector<Case> cases = {{"a part number", part1_, true},
                                   {"not a part", "NOPART", false},
                                   {"SQL-looking text", "1' OR '1'='1", false},
                                   {"blank: an empty line may stand", "", true}};
  for (const auto& k : cases) {
    a.desk().clearBoxes();
    if (k.typed.empty()) a.enter(col(f, "PartNo"), part1_);
    a.enter(col(f, "PartNo"), k.typed);
    EXPECT_EQ(a.desk().boxes().empty(), k.accepted) << k.why;
    if (k.accepted) {
      EXPECT_EQ(col(f, "PartNo").value().asString(), k.typed) << k.why;
    }
    if (k.typed.empty()) {
      EXPECT_TRUE(col(f, "Price").isBlank()) << "a blanked part number blanks the price";
    }
  }
  // A method writing the part number runs the field's change handling as typing does: the lookup
  // fills the price, and the field's changeValue recalculates the total.
  a.enter(col(f, "Shipped"), "2");
  col(f, "PartNo").setValue(Value(part2_));
  EXPECT_EQ(col(f, "Price").value().asNumber(), price2_);
  EXPECT_DOUBLE_EQ(col(f, "Total").value().asNumber(), 2 * price2_);
  a.desk().clearBoxes();
  col(f, "PartNo").setValue(Value("NOPART"));
  EXPECT_EQ(a.desk().boxes().size(), 1u) << "refused as typing is, shown once";
  EXPECT_EQ(col(f, "PartNo").value().asString(), part2_);

  // The lookup help lists PARTS; the chosen part is committed as if typed, with its price.
  // (Here on a new line: on the blank row the lookup starts the line first, as typing does.)
  auto* view = DataModel::of(f)->frameView(f["PARTSORD"]);
  view->moveToRow(view->rowCount());
  const double lineBefore = col(f, "LineItem").value().asNumber();
  a.desk().pick(1);
  a.rt().focus(col(f, "PartNo"));
  col(f, "PartNo").action(runtime::DataLookUp);
  a.rt().focus(f["Name"]);
  EXPECT_EQ(col(f, "PartNo").value().asString(), part2_);
  EXPECT_EQ(col(f, "Price").value().asNumber(), price2_);
  EXPECT_EQ(col(f, "LineItem").value().asNumber(), lineBefore);
}

TEST_P(DataModelTest, LookupOnTheBlankRowOfAnEmptyFrameStartsTheLine) {
  Desk a(*store_);
  FormObject& f = a.open();
  startOrder(f, custId_);
  a.desk().pick(0);
  a.rt().focus(col(f, "PartNo"));
  col(f, "PartNo").action(runtime::DataLookUp);
  a.rt().focus(f["Name"]);
  EXPECT_TRUE(a.desk().boxes().empty()) << a.desk().boxes().back().text;
  EXPECT_EQ(col(f, "LineItem").value().asNumber(), 1);
  EXPECT_EQ(col(f, "PartNo").value().asString(), part1_);
  EXPECT_EQ(col(f, "Price").value().asNumber(), price1_);
}

TEST_P(DataModelTest, SecondClerkIsRefusedWhileTheFirstHoldsTheRecord) {
  Desk a(*store_);
  FormObject& fa = a.open();
  startOrder(fa, custId_);
  ASSERT_TRUE(fa["CustID"].form().editing());
  Desk b(*store_);
  FormObject& fb = b.open();
  fb.setEditing(true);
  auto& orders = DataModel::of(fb)->table("Orders");
  ASSERT_TRUE(orders.moveToKey({engine::Value(9001)}));
  b.enter(fb["CustID"], "XYZ00001");
  ASSERT_FALSE(b.desk().boxes().empty());
  EXPECT_NE(b.desk().boxes().back().text.find("locked"), std::string::npos) << b.desk().boxes().back().text;
  EXPECT_EQ(fb["CustID"].value().asString(), "") << "the refused change keeps the stored value";

  DataModel::of(fa)->unlockRecord(fa["CustID"]);  // released through a field of the record
  b.desk().clearBoxes();
  b.enter(fb["CustID"], custId_.substr(0, 3) + "99999");
  EXPECT_TRUE(b.desk().boxes().empty()) << (b.desk().boxes().empty() ? "" : b.desk().boxes().back().text);
  EXPECT_EQ(fb["Name"].value().asString(), " ") << "no such customer: the one-to-one link shows none";
}

// Two clerks at two runtimes in one process: each form works in the session of its own runtime's
// clerk, whichever clerk was set up last, so the lock A's form takes is A's and refused to B.
TEST_P(DataModelTest, EachFormWorksInItsOwnClerksSession) {
  Desk a(*store_);
  Desk b(*store_);
  FormObject* fa = a.rt().openForm("OrderTest");
  FormObject* fb = b.rt().openForm("OrderTest");
  ASSERT_TRUE(fa && fb);
  EXPECT_EQ(&DataModel::of(*fa)->session(), &a.session());
  EXPECT_EQ(&DataModel::of(*fb)->session(), &b.session());

  startOrder(*fa, custId_);  // A's form now holds order 9001's record
  EXPECT_EQ(fa->find("CustID")->value().asString(), custId_);
  fb->setEditing(true);
  ASSERT_TRUE(DataModel::of(*fb)->table("Orders").moveToKey({engine::Value(9001)}));
  Object& custB = (*fb)["CustID"];
  b.rt().focus(custB);
  b.rt().editText(custB, "XYZ00001");
  b.rt().focus((*fb)["Name"]);
  ASSERT_FALSE(b.desk().boxes().empty()) << "B changed the record A holds";
  EXPECT_NE(b.desk().boxes().back().text.find("locked"), std::string::npos) << b.desk().boxes().back().text;
  EXPECT_TRUE(a.desk().boxes().empty());
}

TEST_P(DataModelTest, CalculatedColumnsShowEachRowsOwnRecord) {
  Desk a(*store_);
  FormObject* f = a.rt().openForm("CustomerList");
  ASSERT_NE(f, nullptr);
  auto* view = DataModel::of(*f)->frameView((*f)["Customer"]);
  const auto rows = view->rows(0, 3);
  ASSERT_EQ(rows.size(), 3u);
  engine::TCursor c(a.session(), "Customer");
  for (const auto& row : rows) {
    ASSERT_TRUE(c.qlocate(engine::Value(row[0])));
    EXPECT_EQ(row[1], c.field("FName").asString() + " " + c.field("LName").asString()) << row[0];
  }
}

TEST_P(DataModelTest, LinkedColumnsShowEachRowsOwnLinkedRecord) {
  Desk a(*store_);
  FormObject& f = a.open();
  startOrder(f, custId_);
  auto* view = DataModel::of(f)->frameView(f["PARTSORD"]);
  engine::TCursor p(a.session(), "Parts");
  std::vector<std::pair<std::string, std::string>> parts;  // part number, what its row shows
  for (int i = 0; i < 3; ++i, p.nextRecord()) {
    if (i > 0) view->moveToRow(view->rowCount());  // past the last line: a new one
    a.enter(col(f, "PartNo"), p.field("PartNo").asString());
    parts.emplace_back(p.field("PartNo").asString(),
                       p.field("PartDesc").asString() + " | " + p.field("OnHand").asString() + " on hand");
  }
  // The current line is the last; the two before are read from the table.
  const auto rows = view->rows(0, 10);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t r = 0; r < 3; ++r) {
    EXPECT_EQ(rows[r][1], parts[r].first);
    EXPECT_EQ(rows[r][6] + " | " + rows[r][7], parts[r].second) << "line " << r + 1;
  }
  // A line that names no part shows nothing of a part.
  view->moveToRow(view->rowCount());
  const auto withBlank = view->rows(0, 10);
  ASSERT_EQ(withBlank.size(), 4u);
  EXPECT_EQ(withBlank[3][6], "");
}

TEST_P(DataModelTest, ExplicitPostOnADuplicateKeyOnlyReturnsFalse) {
  Desk a(*store_);
  FormObject& f = a.open();
  startOrder(f, custId_);
  auto& orders = DataModel::of(f)->table("Orders");
  orders.insertRecord();
  orders.set("OrderNo", Value(9001));
  EXPECT_FALSE(orders.postRecord());
  EXPECT_TRUE(a.desk().boxes().empty());
  orders.set("OrderNo", Value(9002));
  EXPECT_TRUE(orders.postRecord());
  engine::TCursor attached(a.session());
  attach(attached, f["header"]);
  EXPECT_EQ(attached.field("OrderNo").asNumber(), 9002) << "attach takes the record object's record";
}

// A form whose current record cannot be stored stays open with what the clerk typed, whichever way
// it is closed: the first close says why; a later one asks whether to drop the changes.
TEST_P(DataModelTest, FormWhoseRecordCannotBeStoredStaysOpenUntilTheClerkDropsTheChanges) {
  const std::string kWhy = "A CUSTOMER record with this key exists already; the record was not stored.";
  const std::string kKept =
      kWhy + " The window stays open with your changes: correct them, or close it again to drop them.";
  const std::string kDrop = kWhy + " Close the window and drop your changes?";
  std::string taken;  // a second customer's identifier
  {
    engine::Session s(*store_);
    engine::TCursor c(s, "Customer");
    c.nextRecord();
    taken = c.field("CustID").asString();
  }
  struct Way {
    const char* why;
    std::function<void(Desk&, FormObject&)> close;
  };
  const std::vector<Way> ways = {
      {"the window's close button", [](Desk& a, FormObject& f) { a.rt().closeForm(f); }},
      {"Window > Close All", [](Desk& a, FormObject&) { a.rt().menuChoice(runtime::MenuWindowCloseAll); }},
      {"a form handle, as the exit command closes", [](Desk&, FormObject&) {
         runtime::Form h;
         ASSERT_TRUE(h.attach("Customer List"));
         h.close();
       }}};
  for (const Way& w : ways) {
    Desk a(*store_);
    FormObject* opened = a.rt().openForm("CustomerList");
    ASSERT_NE(opened, nullptr);
    FormObject& f = *opened;
    f.setEditing(true);
    Object& custId = f["Customer.CustID"];
    a.rt().focus(custId);
    a.rt().editText(custId, taken);
    w.close(a, f);  // the typing is committed first, and then cannot be stored
    ASSERT_EQ(a.rt().findByTitle("Customer List"), &f) << w.why;
    EXPECT_EQ(custId.value().asString(), taken) << "the typing stays: " << w.why;
    EXPECT_EQ(a.desk().boxes(),
              (std::vector<runtime::ScriptedDesk::Box>{{runtime::ScriptedDesk::Box::Kind::Stop, "Error", kKept}}))
        << w.why;

    a.desk().answer("Close", kDrop, "No");
    w.close(a, f);
    ASSERT_EQ(a.rt().findByTitle("Customer List"), &f) << "No keeps the window: " << w.why;
    EXPECT_EQ(custId.value().asString(), taken) << w.why;

    a.desk().answer("Close", kDrop, "Yes");
    w.close(a, f);
    EXPECT_EQ(a.rt().findByTitle("Customer List"), nullptr) << "Yes drops the changes: " << w.why;
    EXPECT_EQ(a.desk().pendingAnswers(), 0u) << w.why;
    engine::Session other(*store_);
    engine::TCursor c(other, "Customer");
    ASSERT_TRUE(c.qlocate(Value(custId_))) << "nothing was stored: " << w.why;
    EXPECT_TRUE(c.lockRecord()) << "and nothing stays locked: " << w.why;
  }
}

// The record moves and the edit-mode refusals are the runtime's (the key's default and the data
// model's action): a host only forwards the key. Each row: the key, where the list stands after it
// (an index into the customers in key order, -1 for the last), and the status line's word.
// A stored field asked for by one clerk action, however often, is read once; the next action reads
// it again and sees what another clerk committed meanwhile. No record: nullopt, also kept.
TEST_P(DataModelTest, AStoredFieldIsReadOnceInAnActionAndAgainInTheNext) {
  Desk a(*store_);
  FormObject& f = a.open();
  DataModel& dm = *DataModel::of(f);
  const std::vector<engine::Value> key{engine::Value(custId_)};
  std::vector<std::string> seen;
  uint64_t trips = 0;
  Object& ask = f.page(1).field("ask", {0, 6000, 900, 300});
  ask.onPushButton([&] {
    const uint64_t before = a.clerk().session().roundTrips();
    for (int time = 0; time < 3; ++time) {
      seen.push_back(dm.storedField("Customer", key, "LName").value_or(Value("none")).asString());
      seen.push_back(dm.storedField("Customer", key, "FName").value_or(Value("none")).asString());
      EXPECT_FALSE(dm.storedField("Customer", {engine::Value("NONE0000")}, "LName").has_value());
    }
    trips = a.clerk().session().roundTrips() - before;
  });
  ask.pushButton();
  EXPECT_LE(trips, 2u) << "one read of each record, however often asked in the action";
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[4], seen[0]);
  EXPECT_EQ(seen[5], custName_.substr(0, custName_.find(' ')));
  {
    engine::Session s(*store_);
    engine::TCursor c(s, "Customer");
    c.edit();
    ASSERT_TRUE(c.qlocate(key));
    c.setField("LName", engine::Value("CHANGED"));
    c.endEdit();
  }
  seen.clear();
  ask.pushButton();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0], "CHANGED") << "the next action reads again";
}

TEST_P(DataModelTest, RecordMovesAndTheirRefusalsAreDecidedHeadless) {
  std::vector<std::string> ids;
  {
    engine::Session s(*store_);
    engine::TCursor c(s, "Customer");
    c.scan([&](engine::TCursor& r) {
      ids.push_back(r.field("CustID").asString());
      return true;
    });
  }
  ASSERT_GE(ids.size(), 4u);
  Desk a(*store_);
  FormObject* f = a.rt().openForm("CustomerList");
  ASSERT_NE(f, nullptr);
  Object& custId = (*f)["Customer.CustID"];
  a.rt().focus(custId);
  const int last = static_cast<int>(ids.size()) - 1;
  // Moves within the rows the frame read send nothing; First and Last read their window with one
  // statement each. The first move reads what the session has not read yet (-1: not counted).
  struct Row {
    const char* key;
    int at;
    std::string word;
    int trips;
  };
  const Row rows[] = {
      {"Down", 1, "", -1},  // the next row of the frame
      {"Down", 2, "", 0},
      {"Up", 1, "", 0},             // the row above
      {"PageDown", 2, "", 0},       // the next record
      {"Ctrl+End", last, "", 1},    // the last
      {"PageUp", last - 1, "", 0},  // the prior
      {"Down", last, "", 0},
      {"Down", last, "", 0},                   // past the last row outside edit mode: nothing new
      {"Ctrl+Home", 0, "", 1},                 // the first
      {"Up", 0, "", 0},                        // above the first: stays
      {"Insert", 0, runtime::kNotEditing, 0},  // outside edit mode, one word for the key and the speedbar
      {"Ctrl+Delete", 0, runtime::kNotEditing, 0},
      {"X", 0, runtime::kNotEditing, 0},  // typing into a bound field outside edit mode
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    a.desk().message("");
    const std::uint64_t before = a.session().roundTrips();
    a.rt().key(r.key, r.key == std::string("X") ? "x" : "");
    EXPECT_EQ(custId.value().asString(), ids[static_cast<std::size_t>(r.at)]);
    EXPECT_EQ(a.desk().statusLine(), r.word);
    if (r.trips >= 0) EXPECT_EQ(a.session().roundTrips() - before, static_cast<std::uint64_t>(r.trips));
  }
  EXPECT_FALSE(custId.editText().has_value());
  EXPECT_TRUE(a.desk().boxes().empty()) << a.desk().boxes().front().text;
  // With no focused object there is nothing to move: said so, for the keys as for the speedbar.
  a.rt().focus(*f);
  a.rt().key("PageDown");
  EXPECT_EQ(a.desk().statusLine(), runtime::kNoRecords);
  EXPECT_EQ(custId.value().asString(), ids[0]);
  // A form that never edits says so for F9.
  DataModel::of(*f)->neverEdits();
  a.rt().key("F9");
  EXPECT_FALSE(f->editing());
  EXPECT_EQ(a.desk().statusLine(), runtime::kNeverEdited);
}

// The rows a frame holds stand for the table as this clerk sees it: a change the clerk stored shows
// in its row at once, and another clerk's change shows from the next input on, though Up and Down
// within the rows held read nothing.
TEST_P(DataModelTest, RowsAFrameHoldsShowWhatIsStored) {
  Desk a(*store_);
  FormObject* f = a.rt().openForm("CustomerList");
  ASSERT_NE(f, nullptr);
  Object& custId = (*f)["Customer.CustID"];
  FrameView& view = *DataModel::of(*f)->frameView((*f)["Customer"]);
  DmTable& customer = DataModel::of(*f)->table("CUSTOMER");
  a.rt().focus(custId);
  auto nameShown = [&](const std::string& id) {
    for (const FrameRow& r : view.window({}, true, false, 64))
      if (!r.key.empty() && r.key.front().asString() == id) return r.texts.at(1);
    return std::string("<no row>");
  };
  a.rt().key("Down");
  const std::string second = custId.value().asString();
  a.rt().key("F9");
  customer.set("LName", Value("Stored"));
  a.rt().key("Down");  // stores the change, moves on
  EXPECT_EQ(nameShown(second).substr(nameShown(second).size() - 6), "Stored");
  a.rt().key("Up");
  EXPECT_EQ(custId.value().asString(), second);
  EXPECT_EQ(customer.get("LName").asString(), "Stored");
  a.rt().key("F9");

  const std::string third = [&] {
    a.rt().key("Down");
    return custId.value().asString();
  }();
  {
    engine::Session s(*store_);
    engine::TCursor c(s, "Customer");
    c.edit();
    ASSERT_TRUE(c.qlocate(engine::Value(second)));
    c.setField("LName", engine::Value("Elsewhere"));
    c.endEdit();
  }
  const std::uint64_t before = a.session().roundTrips();
  a.rt().key("Up");
  a.rt().key("Down");
  EXPECT_EQ(a.session().roundTrips(), before);
  EXPECT_EQ(custId.value().asString(), third);
  a.rt().focus(custId);  // an input that is no move within the rows
  const std::string shown = nameShown(second);
  EXPECT_EQ(shown.substr(shown.size() - 9), "Elsewhere");
}

INSTANTIATE_TEST_SUITE_P(Stores, DataModelTest, ::testing::ValuesIn(engine::testing::storeKinds()),
                         engine::testing::kindName);

}  // namespace
}  // namespace oe::data
