// What keeps a customer's identity, representative and orders consistent, whatever the clerk does
// in the Customer browser, on every store kind this machine can start: the list only chooses, the
// identifier comes from New alone, a customer goes only after a question and never with orders,
// names in any alphabet search and capitalise alike, and the offer of a new customer always leaves
// a defined list.

#include <gtest/gtest.h>

#include "customers_fixture.h"
#include "engine/tcursor.h"
#include "data/data_model.h"
#include "runtime/failure.h"

namespace oe::customers::testing {
namespace {

using engine::TCursor;
using runtime::Value;

const char* const kOffer = "There are no customers which match your criteria. Create a new Customer?";
const char* const kEditOnDetails = "Customers are edited on the details page: press More Info.";
const char* const kUseNew = "Customers are added with New, which numbers them from the counter.";

class CustomerRulesTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    shop_ = std::make_unique<Shop>(GetParam(), kShopSize);
    if (!shop_->ok()) GTEST_SKIP() << shop_->whyNot();
    a_ = std::make_unique<ClerkAt>(*shop_, log_);
    a_->openBrowser();
  }
  ClerkAt& a() { return *a_; }
  runtime::FormObject& f() { return a_->browser(); }
  std::string id(const std::string& letters, long n) {
    return letters + runtime::format(Value(static_cast<double>(n)), "w5,ez");
  }

  std::unique_ptr<Shop> shop_;
  StandInLog log_;
  std::unique_ptr<ClerkAt> a_;
};

// The list is for choosing: in edit mode its columns take no typing, so a zip code typed there
// cannot bypass the details page's rule (the representative would stay that of the old zip code).
TEST_P(CustomerRulesTest, ListColumnsTakeNoTypingInEditMode) {
  const std::vector<std::string> fields = {"CustID", "EmpID", "FName", "LName", "Addr2", "Zip", "Phone1"};
  std::vector<std::string> before;
  for (const std::string& field : fields) before.push_back(shop_->customerField("ADA00083", field));
  a().search("ada");
  a().select("ADA00083");
  a().rt().key("F9");
  ASSERT_TRUE(f().editing());
  for (const char* column : {"Customer.Zip", "Customer.CustID", "Customer.FName", "Customer.Phone1"}) {
    a().rt().focus(a().at(column));
    a().rt().type("99950");
    a().rt().editText(a().at(column), "99950");  // as a field editor of a window would report it
    EXPECT_FALSE(a().at(column).editText().has_value()) << column;
    EXPECT_EQ(a().desk().statusLine(), kEditOnDetails) << column;
  }
  a().rt().key("Tab");
  a().rt().key("F9");
  EXPECT_TRUE(a().boxes().empty()) << a().boxes().back();
  std::vector<std::string> after;
  for (const std::string& field : fields) after.push_back(shop_->customerField("ADA00083", field));
  EXPECT_EQ(after, before) << "EmpID E1004 and Addr2 follow the zip code 48071, which stays";
  EXPECT_FALSE(shop_->lockedByAClerk("ADA00083"));
}

// CustID is made by New and read-only afterwards: the orders keep pointing at their customer.
TEST_P(CustomerRulesTest, CustIdIsSetByNewOnly) {
  const long orders = shop_->ordersOf("SMI00001");
  ASSERT_GT(orders, 0);
  a().search("smi");
  a().select("SMI00001");
  a().click("btnCustInfo");
  a().rt().key("F9");
  runtime::Object& custId = a().at("custBox.CustID");
  EXPECT_TRUE(custId.readOnly()) << "shown as the form's other filled-in fields";
  a().rt().focus(custId);
  a().rt().type("7");
  a().rt().editText(custId, "SMI77777");
  a().rt().focus(a().at("custBox.FName"));
  a().click("btnDone");
  EXPECT_TRUE(a().boxes().empty()) << a().boxes().back();
  EXPECT_EQ(shop_->customerField("SMI00001", "CustID"), "SMI00001");
  EXPECT_EQ(shop_->customerField("SMI77777", "CustID"), "");
  EXPECT_EQ(shop_->ordersOf("SMI00001"), orders);

  // After New the clerk types the customer's details, starting with the first name.
  f().moveToPage(1);
  a().click("btnAddCust");
  EXPECT_EQ(f().currentPage(), 2);
  EXPECT_EQ(f().focus(), &a().at("custBox.FName"));
  a().rt().editText(custId, "SMI77777");
  EXPECT_EQ(custId.value().asString().substr(0, 3), "SMI");
  EXPECT_NE(custId.value().asString(), "SMI77777");
}

// The representative follows the zip code: Emp ID takes no typing, so a customer's commission
// goes to the representative of the region of the customer's zip code and to no one else.
TEST_P(CustomerRulesTest, EmpIdChangesOnlyWithTheZipCode) {
  const std::string rep = shop_->customerField("SMI00001", "EmpID");
  ASSERT_FALSE(rep.empty());
  a().search("smi");
  a().select("SMI00001");
  a().click("btnCustInfo");
  a().rt().key("F9");
  runtime::Object& empId = a().at("repBox.EmpID");
  EXPECT_TRUE(empId.readOnly()) << "filled in by the zip code rule";
  a().rt().focus(empId);
  a().rt().type("X");
  a().rt().editText(empId, "E9999");
  a().rt().focus(a().at("custBox.FName"));
  a().click("btnDone");
  EXPECT_EQ(shop_->customerField("SMI00001", "EmpID"), rep);
}

// Ctrl+Delete asks before a customer goes; one with orders stays; the record is left unlocked.
TEST_P(CustomerRulesTest, CtrlDeleteAsksFirstAndKeepsCustomersWithOrders) {
  for (long orderNo : {9001, 9002}) shop_->addProcessedOrder(orderNo, "SMI00001");
  struct Case {
    const char* why;
    std::string cust;
    int page;
    std::string typedTitle;  // typed on the details page before Ctrl+Delete ("" none)
    std::string answer;      // "" when no question is asked
    std::string box;         // the stop box, or the question
    bool gone;
  };
  shop_->addCustomer("QQQ00001", "Qqq");  // as New leaves a customer: a last name only
  const std::vector<Case> cases = {
      {"a customer with orders stays, and is not asked about", "SMI00001", 1, "", "",
       "Sorry|SMI00001 has 3 orders and stays", false},
      {"one order is enough, also from the details page", "ROB00038", 2, "", "", "Sorry|ROB00038 has 1 order and stays",
       false},
      {"No keeps the customer", "SMI00041", 1, "", "No", "Delete|Delete customer SMI00041 (Betty Smithers)?", false},
      {"No after a change: the change is stored and the record let go", "SMI00042", 2, "Buyer", "No",
       "Delete|Delete customer SMI00042 (Mary Smiley)?", false},
      {"Yes deletes a customer without orders", "SMI00051", 1, "", "Yes",
       "Delete|Delete customer SMI00051 (George Smith)?", true},
      {"Yes with a change typed", "SMI00091", 2, "Buyer", "Yes", "Delete|Delete customer SMI00091 (Donna Smithers)?",
       true},
      {"a last name only", "QQQ00001", 1, "", "Yes", "Delete|Delete customer QQQ00001 (Qqq)?", true},
  };
  for (const Case& k : cases) {
    a().desk().clearBoxes();
    f().moveToPage(1);
    a().search(k.cust.substr(0, 3));
    a().select(k.cust);
    f().setEditing(true);
    if (k.page == 2) {
      a().click("btnCustInfo");
      a().rt().focus(a().at("custBox.Title"));
      if (!k.typedTitle.empty()) {
        a().rt().editText(a().at("custBox.Title"), k.typedTitle);
        a().rt().focus(a().at("custBox.Phone1"));
        ASSERT_TRUE(shop_->lockedByAClerk(k.cust)) << k.why;
      }
    } else {
      a().rt().focus(a().at("Customer.CustID"));
    }
    if (!k.answer.empty()) a().desk().answer("Delete", k.box.substr(k.box.find('|') + 1), k.answer);
    a().rt().key("Ctrl+Delete");
    EXPECT_EQ(a().desk().pendingAnswers(), 0u) << k.why;
    EXPECT_EQ(a().boxes(), std::vector<std::string>{k.box}) << k.why;
    EXPECT_EQ(shop_->customerField(k.cust, "CustID").empty(), k.gone) << k.why;
    EXPECT_FALSE(shop_->lockedByAClerk(k.cust)) << "locked by nobody afterwards: " << k.why;
    if (!k.gone && !k.typedTitle.empty()) {
      EXPECT_EQ(shop_->customerField(k.cust, "Title"), k.typedTitle) << k.why;
    }
    if (k.gone) {
      EXPECT_NE(a().selected(), k.cust) << k.why;
    }
    f().setEditing(false);
  }
  EXPECT_EQ(shop_->ordersOf("SMI00001"), 3);

  // Outside edit mode Ctrl+Delete deletes nothing and asks nothing.
  a().search("smi");
  a().select("SMI00041");
  a().rt().focus(a().at("Customer.CustID"));
  a().rt().key("Ctrl+Delete");
  EXPECT_EQ(shop_->customerField("SMI00041", "CustID"), "SMI00041");
}

// Insert starts no customer, neither in the list nor on the details page: identifiers come from
// New and the counter only.
TEST_P(CustomerRulesTest, InsertStartsNothingAndPointsToNew) {
  const std::vector<std::string> ids = shop_->customerIds();
  const long next = shop_->counter(Counter::Customer);
  a().search("smi");
  const std::vector<std::string> listed = a().listed();
  a().rt().key("F9");
  ASSERT_TRUE(f().editing());
  auto* view = data::DataModel::of(f())->frameView(a().at("Customer"));
  for (const char* where : {"Customer.CustID", "custBox.FName", "past the last row"}) {
    a().desk().clearBoxes();
    const std::string at = where;
    if (at == "past the last row") {
      view->moveToRow(static_cast<long>(listed.size()));
    } else {
      const bool inList = at == "Customer.CustID";
      f().moveToPage(inList ? 1 : 2);
      a().rt().focus(a().at(at));
      a().rt().key("Insert");
    }
    EXPECT_EQ(a().desk().statusLine(), kUseNew) << where;
    if (at == "Customer.CustID") {
      a().rt().type("hand1");
      a().rt().key("Tab");
    }
    EXPECT_FALSE(data::DataModel::of(f())->table("CUSTOMER").isNew()) << where;
    EXPECT_EQ(a().listed(), listed) << where;
  }
  a().rt().key("F9");
  EXPECT_EQ(shop_->customerIds(), ids);
  EXPECT_EQ(shop_->counter(Counter::Customer), next);
  EXPECT_EQ(shop_->customerField("hand1", "CustID"), "");
}

// The offer of a new customer accepted, and New cannot get a number: the list shows everyone, as
// after No, not the empty range of the search.
TEST_P(CustomerRulesTest, OfferAcceptedWhenNewCannotGetANumberListsEveryone) {
  const std::vector<std::string> ids = shop_->customerIds();
  shop_->setCounter(Counter::Customer, 100000);
  a().desk().answer("Sorry", kOffer, "Yes");
  a().search("qqq");
  EXPECT_EQ(a().desk().pendingAnswers(), 0u);
  EXPECT_EQ(a().boxes(), (std::vector<std::string>{std::string("Sorry|") + kOffer,
                                                   "Error|No five-digit customer number is left: the customer counter "
                                                   "stands at 100000. No customer was created."}));
  EXPECT_EQ(a().listed(), ids);
  EXPECT_EQ(shop_->customerIds(), ids);
  EXPECT_EQ(a().at("lastName").value().asString(), "QQQ");
  EXPECT_EQ(f().currentPage(), 1);
}

// The search range is three characters, not three bytes, and holds every identifier that begins
// with them and a digit, on either store's ordering of multi-byte text.
TEST_P(CustomerRulesTest, SearchRangeOfANameInAnyAlphabet) {
  const std::vector<std::string> added = {
      "\u00c9MI00001",
      "\u00c9MI99999",  // ÉMI
      "EMI00001",
      "\u00c8MI00001",
      "\u00caMI00001",  // E, È, Ê: neighbours by byte
      "\u00c9MH99999",
      "\u00c9MJ00000",
      "\u00c9MIX0001",
      "\u00e9MI00001",  // around ÉMI, and é lower case
      "\u039f\u0394\u03a500001",
      "\u039f\u0394\u03a400001",
      "\u039f\u0394\u03a600001",  // ΟΔΥ, ΟΔΤ, ΟΔΦ
      "\u674e\u5c0f\u9f8d00001",
      "\u674e\u5c0f\u9f8c00001",
      "\u674e\u5c0f\u9f8e00001",
      "\u674e\u5c0f00001",
      "\U00020000\U00020001\U0002000200001",
      "\U00020000\U00020001\U0002000300001",
      "\U00020000\U00020001\uFFFD00001",
      "O'B00001",
      "O'C00001",
      "OB000001",
  };
  for (const std::string& cust : added) shop_->addCustomer(cust, "X");
  struct Case {
    const char* why;
    std::string typed;
    std::string field;
    std::vector<std::string> listed;
  };
  const std::vector<Case> cases = {
      {"accented Latin", "\u00e9mile", "\u00c9MI", {"\u00c9MI00001", "\u00c9MI99999"}},
      {"the same name with a decomposed accent", "e\u0301mile", "\u00c9MI", {"\u00c9MI00001", "\u00c9MI99999"}},
      {"Greek", "\u03bf\u03b4\u03c5\u03c3\u03c3\u03ad\u03b1\u03c2", "\u039f\u0394\u03a5", {"\u039f\u0394\u03a500001"}},
      {"CJK", "\u674e\u5c0f\u9f8d\u5e73", "\u674e\u5c0f\u9f8d", {"\u674e\u5c0f\u9f8d00001"}},
      {"four bytes a character",
       "\U00020000\U00020001\U00020002",
       "\U00020000\U00020001\U00020002",
       {"\U00020000\U00020001\U0002000200001"}},
      {"an apostrophe", "o'brien", "O'B", {"O'B00001"}},
  };
  for (const Case& k : cases) {
    a().search(k.typed);
    EXPECT_EQ(a().at("lastName").value().asString(), k.field) << k.why;
    EXPECT_EQ(a().listed(), k.listed) << k.why;
    EXPECT_TRUE(a().boxes().empty()) << k.why << ": " << a().boxes().back();
  }
}

// A customer made from a name outside ASCII is found again by the same name, typed either way.
TEST_P(CustomerRulesTest, NewCustomerFromANameOutsideAsciiIsFoundAgain) {
  struct Case {
    const char* why;
    std::string typed;
    std::string letters;
    std::string lastName;
    std::string again;
  };
  const std::vector<Case> cases = {
      {"accented Latin", "\u00e9mile", "\u00c9MI", "\u00c9mi", "\u00c9MILE"},
      {"German sharp s", "stra\u00dfer", "STR", "Str", "strasser"},
      {"Greek", "\u03c3\u03bf\u03c6\u03af\u03b1", "\u03a3\u039f\u03a6", "\u03a3\u03bf\u03c6",
       "\u03a3\u039f\u03a6\u038a\u0391"},
      {"an apostrophe", "o'brien", "O'B", "O'B", "O'BRIEN"},
  };
  for (const Case& k : cases) {
    const long next = shop_->counter(Counter::Customer);
    a().desk().answer("Sorry", kOffer, "Yes");
    a().search(k.typed);
    const std::string made = id(k.letters, next);
    ASSERT_EQ(a().selected(), made) << k.why;
    EXPECT_EQ(shop_->customerField(made, "LName"), k.lastName) << k.why;
    a().click("btnDone");
    a().search(k.again);
    EXPECT_EQ(a().listed(), std::vector<std::string>{made}) << "no second offer: " << k.why;
    EXPECT_EQ(a().desk().pendingAnswers(), 0u) << k.why;
  }
}

// Letters and digits are counted as characters, not bytes: two letters of three bytes each are
// still too few for a search (and make no customer), a zip code of four characters is short
// whatever bytes they take. A refused zip code keeps the focus and the text in Zip, so retyping it
// overwrites nothing else.
TEST_P(CustomerRulesTest, LettersAndDigitsCountAsCharactersAndARefusedZipKeepsTheFocus) {
  const long next = shop_->counter(Counter::Customer);
  const std::vector<std::string> ids = shop_->customerIds();
  for (const auto& [typed, field] :
       std::vector<std::pair<std::string, std::string>>{{"\u674e\u5c0f", "\u674e\u5c0f"},
                                                        {"\u00f4n", "\u00d4N"},
                                                        {"\U00020000\U00020001", "\U00020000\U00020001"}}) {
    a().desk().clearBoxes();
    a().search(typed);
    EXPECT_EQ(a().boxes(), std::vector<std::string>{"Sorry|I need the first three letters of the last name"}) << typed;
    EXPECT_EQ(a().at("lastName").value().asString(), field);
  }
  EXPECT_EQ(shop_->counter(Counter::Customer), next) << "no customer offered nor made";
  EXPECT_EQ(shop_->customerIds(), ids);

  a().search("ada");
  a().select("ADA00083");
  a().click("btnCustInfo");
  a().rt().key("F9");
  ASSERT_TRUE(f().editing());
  runtime::Object& Zip = a().at("custBox.Zip");
  const std::string phone = a().at("custBox.Phone1").value().asString();
  const std::string emp = a().at("repBox.EmpID").value().asString();
  struct Case {
    const char* why;
    std::string zip, box;
  };
  const std::vector<Case> refused = {
      {"four characters, one of two bytes", "\u00e9050", "Sorry|Not enough digits in your zipcode "},
      {"four characters of three bytes each", "\uff10\uff10\uff15\uff10", "Sorry|Not enough digits in your zipcode "},
      {"five characters, not a zip code", "\u00e90501", "Error|You have entered an invalid zipcode"},
      {"well-formed, not in the table", "00000", "Error|You have entered an invalid zipcode"},
  };
  for (const Case& k : refused) {
    a().desk().clearBoxes();
    a().rt().focus(Zip);
    a().rt().editText(Zip, k.zip);  // as the field editor reports what was typed over its text
    a().rt().key("Tab");
    EXPECT_EQ(a().boxes(), std::vector<std::string>{k.box}) << k.why;
    EXPECT_EQ(f().focus(), &Zip) << k.why << ": the focus stays in Zip";
    EXPECT_EQ(Zip.value().asString(), k.zip) << k.why;
  }
  // The clerk retypes where the focus is; a known zip code then lets the focus move on.
  a().desk().clearBoxes();
  a().rt().editText(*f().focus(), "48071");
  a().rt().key("Tab");
  EXPECT_TRUE(a().boxes().empty()) << a().boxes().back();
  EXPECT_EQ(f().focus(), &a().at("custBox.Phone1"));
  EXPECT_EQ(Zip.value().asString(), "48071");
  EXPECT_EQ(a().at("custBox.Phone1").value().asString(), phone);
  EXPECT_EQ(a().at("repBox.EmpID").value().asString(), emp);
}

// An empty customer table (a store made with init --empty): typing on the details page says to
// press New and leaves nothing pending, so every button works at once.
TEST(CustomerRulesEmpty, AnEmptyTableSaysToPressNewAndEveryButtonWorks) {
  for (const Kind kind : engine::testing::storeKinds()) {
    Shop shop(kind, {0, 30});
    if (!shop.ok()) continue;
    ASSERT_TRUE(shop.customerIds().empty());
    StandInLog log;
    ClerkAt a(shop, log);
    runtime::FormObject& f = a.openBrowser();
    a.click("btnCustInfo");
    ASSERT_EQ(f.currentPage(), 2);
    a.rt().key("F9");
    ASSERT_TRUE(f.editing());
    for (const char* field : {"custBox.FName", "custBox.Zip"}) {
      a.rt().focus(a.at(field));
      a.rt().type("Ann");
      a.rt().editText(a.at(field), "Ann");  // as a field editor of a window would report it
      EXPECT_FALSE(a.at(field).editText().has_value()) << field << ": nothing pending";
      EXPECT_EQ(a.desk().statusLine(), "There is no customer yet: press New to add one.") << field;
    }
    EXPECT_TRUE(a.boxes().empty()) << a.boxes().back();
    a.click("btnDone");
    EXPECT_EQ(f.currentPage(), 1) << "Done works";
    EXPECT_FALSE(f.editing());
    a.click("btnOrder");
    EXPECT_EQ(a.boxes(), std::vector<std::string>{"Hey!|You need to select a Customer first!"}) << "Take Order works";
    a.click("btnAddCust");
    EXPECT_EQ(shop.customerIds(), std::vector<std::string>{"00001"}) << "New works";
    EXPECT_EQ(f.currentPage(), 2);
    a.enter(a.at("custBox.FName"), "Ann");
    a.click("btnDone");
    EXPECT_EQ(shop.customerField("00001", "FName"), "Ann");
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, CustomerRulesTest, ::testing::ValuesIn(engine::testing::storeKinds()),
                         engine::testing::kindName);

}  // namespace
}  // namespace oe::customers::testing
