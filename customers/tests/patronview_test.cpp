// The Customer browser driven through events by one clerk on a real SQLite store: the last-name
// search, New, the details page with the zip-code rule and Done, Take Order, Locate Part, the
// accelerator letters and the menu's order command.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>

#include "button/button.h"
#include "customers_fixture.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "engine/xbase/dbf.h"
#include "data/data_model.h"
#include "runtime/failure.h"
#include "runtime/menu.h"

namespace oe::customers::testing {
namespace {

using engine::TCursor;
using runtime::FormObject;
using runtime::Value;

// Each test starts with a fresh SQLite shop of 150 sample customers plus the neighbours added in
// SetUp, and one clerk whose browser is already open.
class PatronviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so the tests need not check the shop
    // again.
    ASSERT_TRUE(shop_.ok()) << shop_.whyNot();
    // Neighbours of the SMI range that a faulty range would take in or leave out.
    shop_.addCustomer("SMI95000", "Smithfield");
    // SMIX0001 shares the letters but has no digit in fourth place; SMH99999 and SMJ00000 have the
    // letters just before and just after SMI.
    shop_.addCustomer("SMIX0001", "Smix");
    shop_.addCustomer("SMH99999", "Smhoe");
    shop_.addCustomer("SMJ00000", "Smjoe");
    a_.openBrowser();
  }
  // The identifiers a search on `three` must list: those three characters and a digit.
  std::vector<std::string> range(const std::string& three) {
    // Works out the expected list from the store instead of the browser, keeping the order of
    // customerIds. The length is tested before the fourth character is read, and the cast keeps
    // isdigit defined for bytes above 127. The comparison is by bytes, so `three` has to be ASCII.
    std::vector<std::string> ids;
    for (const std::string& id : shop_.customerIds())
      if (id.compare(0, 3, three) == 0 && id.size() > 3 && std::isdigit(static_cast<unsigned char>(id[3])))
        ids.push_back(id);
    return ids;
  }
  // Deletes through a session of its own, as another clerk would. A failed assertion returns from
  // this helper alone: the calling test is marked as failed but goes on.
  void deleteCustomer(const std::string& custId) {
    engine::Session s(shop_.store());
    TCursor c(s, "Customer");
    c.edit();
    ASSERT_TRUE(c.qlocate(Value(custId))) << custId;
    c.deleteRecord();
  }
  bool lockedFromElsewhere(const std::string& custId) { return shop_.lockedByAClerk(custId); }
  FormObject& f() { return a_.browser(); }
  // Counts instead of finding, so that a test can tell a window used again from a second one
  // opened beside it.
  long windowsTitled(const std::string& title) {
    const std::vector<FormObject*> open = a_.rt().forms();
    return std::count_if(open.begin(), open.end(), [&](FormObject* w) { return w->title() == title; });
  }

  // The order of these members matters: the clerk is built from the shop and the log, and being
  // last it is destroyed first, while both still exist.
  Shop shop_{Kind::Sqlite, kShopSize};
  StandInLog log_;
  ClerkAt a_{shop_, log_};
};

TEST_F(PatronviewTest, OpensOnTheBrowsePageListingAllCustomers) {
  EXPECT_EQ(f().title(), "Customer Browser");
  EXPECT_EQ(f().currentPage(), 1);
  EXPECT_EQ(a_.listed(), shop_.customerIds());
  EXPECT_TRUE(a_.boxes().empty()) << a_.boxes().front();
}

TEST_F(PatronviewTest, SearchNarrowsToThreeCharactersAndADigit) {
  const std::string kNeedThree = "Sorry|I need the first three letters of the last name";
  struct Case {
    const char* why;
    std::string typed;
    std::string field;   // what lastName holds afterwards
    // The two markers stand for lists known only while the test runs; anything else is passed to
    // range().
    std::string listed;  // "*all", "*before" (the JOH list), or the three characters of the range
    std::string box;
  };
  const std::vector<Case> cases = {
      {"a long name keeps its first three letters", "smithson", "SMI", "SMI", ""},
      {"any mix of cases", "SmItHsOn", "SMI", "SMI", ""},
      {"exactly three", "bro", "BRO", "BRO", ""},
      {"two letters: the box, the list as before", "sm", "SM", "*before", kNeedThree},
      {"one letter", "s", "S", "*before", kNeedThree},
      {"spaces count as characters", "  ", "  ", "*before", kNeedThree},
      {"erased: everyone", "", "", "*all", ""},
  };
  for (const Case& k : cases) {
    // Each case starts from the JOH list, which differs from the SMI and BRO ranges and from the
    // full list, so a search that changed nothing cannot pass for one that worked.
    a_.search("joh");
    const std::vector<std::string> before = a_.listed();
    ASSERT_EQ(before, range("JOH"));
    // Boxes pile up until they are cleared; this leaves the ones of the search under test.
    a_.desk().clearBoxes();
    a_.search(k.typed);
    EXPECT_EQ(a_.at("lastName").value().asString(), k.field) << k.why;
    const std::vector<std::string> expected = k.listed == "*all"      ? shop_.customerIds()
                                              : k.listed == "*before" ? before
                                                                      : range(k.listed);
    EXPECT_EQ(a_.listed(), expected) << k.why;
    EXPECT_EQ(a_.boxes(), k.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.box}) << k.why;
    // search() leaves the field for the frame, so finding the focus in lastName again shows that
    // the browser put it back.
    EXPECT_EQ(f().focus(), &a_.at("lastName")) << "the focus goes back to the search field: " << k.why;
  }
  // The range holds the five-digit numbers beginning with 9 and nothing past the letters.
  a_.search("smi");
  const std::vector<std::string> smi = a_.listed();
  EXPECT_NE(std::find(smi.begin(), smi.end(), "SMI95000"), smi.end());
  // SMIX0001 is the case a search on the letters alone would let in.
  for (const char* outside : {"SMIX0001", "SMH99999", "SMJ00000"})
    EXPECT_EQ(std::find(smi.begin(), smi.end(), outside), smi.end()) << outside;
}

// The range of a search runs from the three characters and "0" to the three characters and "9",
// both ends whole: every identifier of those letters and a digit, up to the last number, and
// nothing of a character just past '9' (':') or just before '0' ('/').
TEST_F(PatronviewTest, SearchRangeHoldsBothEndsOfTheDigitsAndNothingPast) {
  // SMI9 is the bare upper end. In plain text order SMI95000 and SMI99999 come after it, so a
  // range that simply stopped at SMI9 would lose them.
  for (const char* id : {"SMI00000", "SMI99999", "SMI9", "SMI:0000", "SMI/9999"}) shop_.addCustomer(id, "Edge");
  a_.search("smi");
  const std::vector<std::string> listed = a_.listed();
  for (const char* in : {"SMI00000", "SMI95000", "SMI99999", "SMI9"})
    EXPECT_NE(std::find(listed.begin(), listed.end(), in), listed.end()) << in << " is in the range";
  for (const char* out : {"SMI:0000", "SMI/9999", "SMIX0001", "SMJ00000", "SMH99999"})
    EXPECT_EQ(std::find(listed.begin(), listed.end(), out), listed.end()) << out << " is not";
  // The named identifiers cover the edges; this comparison also catches a stray or missing
  // customer elsewhere, and a wrong order.
  EXPECT_EQ(listed, range("SMI"));
}

TEST_F(PatronviewTest, SearchWithoutMatchOffersANewCustomer) {
  const std::string kOffer = "There are no customers which match your criteria. Create a new Customer?";
  struct Case {
    const char* why;
    std::string typed;
    std::string answer;
  };
  const std::vector<Case> cases = {{"three characters with a space, declined", "x y", "No"},
                                   {"accepted: New runs with the letters", "qqq", "Yes"}};
  for (const Case& k : cases) {
    // Read before the search, because an accepted offer takes this number during the search
    // itself.
    const long next = shop_.counter(Counter::Customer);
    a_.desk().answer("Sorry", kOffer, k.answer);
    a_.search(k.typed);
    // An answer left over would mean that the question was not asked, or was asked in other words.
    EXPECT_EQ(a_.desk().pendingAnswers(), 0u) << k.why;
    if (k.answer == "No") {
      // statusTexts keeps the messages shown so far, while statusLine is the present one. Both are
      // needed to see that the announcement came and went.
      const auto& shown = a_.desk().statusTexts();
      EXPECT_NE(std::find(shown.begin(), shown.end(), "Resetting to full scope..."), shown.end()) << k.why;
      EXPECT_EQ(a_.desk().statusLine(), "") << k.why << ": the announcement goes once the list is whole again";
      EXPECT_EQ(a_.listed(), shop_.customerIds()) << k.why;
      EXPECT_EQ(a_.at("lastName").value().asString(), "X Y") << "used unchanged, upper-cased";
      EXPECT_EQ(f().currentPage(), 1);
      EXPECT_EQ(shop_.counter(Counter::Customer), next) << "no number taken";
    } else {
      // Letters plus the number padded to five digits: a counter at 151 gives QQQ00151.
      const std::string id = "QQQ" + runtime::format(Value(static_cast<double>(next)), "w5,ez");
      EXPECT_EQ(a_.listed(), std::vector<std::string>{id}) << k.why;
      EXPECT_EQ(f().currentPage(), 2);
      EXPECT_TRUE(f().editing()) << "the new customer is on the details page in edit mode";
      EXPECT_EQ(f().focus(), &a_.at("custBox.FName")) << "typing goes into the details page";
      // The last name is made from the three letters kept in the search field, with just the first
      // one left as a capital.
      EXPECT_EQ(shop_.customerField(id, "LName"), "Qqq");
    }
  }
}

TEST_F(PatronviewTest, ResetDefaultsListsEveryoneAndKeepsTheLetters) {
  a_.search("bro");
  ASSERT_EQ(a_.listed(), range("BRO"));
  a_.click("btnResetDefaults");
  EXPECT_EQ(a_.listed(), shop_.customerIds());
  // The reset widens the list but leaves the letters, so afterwards the field does not describe
  // what is listed.
  EXPECT_EQ(a_.at("lastName").value().asString(), "BRO");
}

TEST_F(PatronviewTest, NewMakesTheIdentifierFromTheLettersAndTheCounter) {
  // New refuses an identifier that exists already, so SMI00042 has to go before the counter is set
  // to 42.
  deleteCustomer("SMI00042");  // a sample customer holds the number of the example
  struct Case {
    long counter;
    std::string id;
  };
  // Both numbers are padded to five digits: 42 becomes 00042 and 7 becomes 00007. The second case
  // also sets the counter back, which is fine as long as the identifier is free.
  for (const Case& k : std::vector<Case>{{42, "SMI00042"}, {7, "SMI00007"}}) {
    shop_.setCounter(Counter::Customer, k.counter);
    a_.search("smi");
    // The first round ends on the details page, so the second has to return to the browse page
    // before New is pressed.
    f().moveToPage(1);
    a_.click("btnAddCust");
    EXPECT_TRUE(a_.boxes().empty()) << a_.boxes().back();
    EXPECT_EQ(shop_.customerField(k.id, "CustID"), k.id);
    EXPECT_EQ(shop_.customerField(k.id, "LName"), "Smi");
    EXPECT_EQ(shop_.customerField(k.id, "EmpID"), "") << "every other field blank";
    // One number is used for one customer: 42 leaves 43, and 7 leaves 8.
    EXPECT_EQ(shop_.counter(Counter::Customer), k.counter + 1);
    EXPECT_EQ(a_.listed(), std::vector<std::string>{k.id}) << "the list holds only the new customer";
    EXPECT_EQ(a_.selected(), k.id);
    EXPECT_EQ(a_.at("custBox.CustID").value().asString(), k.id);
    EXPECT_EQ(f().currentPage(), 2);
    EXPECT_TRUE(f().editing());
    EXPECT_EQ(a_.at("lastName").value().asString(), "SMI") << "New leaves the search field alone";
  }

  // Done writes what was typed, releases the record and shows the list with the new customer.
  a_.enter(a_.at("custBox.FName"), "Ada");
  a_.enter(a_.at("custBox.Phone1"), "(555) 555-0100");
  EXPECT_TRUE(lockedFromElsewhere("SMI00007")) << "editing holds the customer's record";
  a_.click("btnDone");
  EXPECT_TRUE(a_.boxes().empty()) << a_.boxes().back();
  EXPECT_EQ(shop_.customerField("SMI00007", "FName"), "Ada");
  EXPECT_EQ(shop_.customerField("SMI00007", "Phone1"), "(555) 555-0100");
  // Done has to give up the lock as well as store the fields; otherwise other clerks could not
  // edit this customer.
  EXPECT_FALSE(lockedFromElsewhere("SMI00007"));
  EXPECT_FALSE(f().editing());
  EXPECT_EQ(f().currentPage(), 1);
  EXPECT_EQ(a_.listed(), std::vector<std::string>{"SMI00007"});
}

TEST_F(PatronviewTest, NewThatCannotMakeTheCustomerChangesNothingButTheCounter) {
  struct Case {
    const char* why;
    long counter;
    long counterAfter;
    std::string box;
  };
  // 99999 is the last number that fits five digits, so 100000 is refused with the counter
  // untouched. With 1 the number is taken before the clash with SMI00001 shows, so the counter
  // moves on to 2 and a second press of New can succeed.
  const std::vector<Case> cases = {
      {"past five digits: refused before anything is written", 100000, 100000,
       "Error|No five-digit customer number is left: the customer counter stands at 100000. No customer was "
       "created."},
      {"the identifier exists (a counter set back): the number stays used", 1, 2,
       "Error|The customer SMI00001 could not be created: a customer with this identifier exists already. Press "
       "New again for the next number."},
  };
  for (const Case& k : cases) {
    a_.search("smi");
    // Both lists are noted after the search and before New, so the comparisons below show what the
    // failed New did and nothing else.
    const std::vector<std::string> ids = shop_.customerIds(), listed = a_.listed();
    shop_.setCounter(Counter::Customer, k.counter);
    a_.desk().clearBoxes();
    a_.click("btnAddCust");
    EXPECT_EQ(a_.boxes(), std::vector<std::string>{k.box}) << k.why;
    EXPECT_EQ(shop_.counter(Counter::Customer), k.counterAfter) << k.why;
    EXPECT_EQ(shop_.customerIds(), ids) << k.why;
    // The existing customer must keep its own name: Smi here would mean that New had written over
    // it.
    EXPECT_EQ(shop_.customerField("SMI00001", "LName"), "Smith") << k.why;
    EXPECT_EQ(a_.listed(), listed) << k.why;
    EXPECT_EQ(f().currentPage(), 1) << k.why;
    EXPECT_FALSE(f().editing()) << k.why;
    EXPECT_EQ(a_.at("lastName").value().asString(), "SMI") << k.why;
  }
}

// The clerk leaves a customer that cannot be stored (the embedded store is busy past its timeout:
// another clerk's long write holds it): the browser stays open with the typing and says why, by
// File > Exit as by Close All; a later close asks whether to drop the change; once the store is
// free again the change is stored as the window closes.
TEST_F(PatronviewTest, BrowserWhoseCustomerCannotBeStoredStaysOpenWithTheTyping) {
  const std::string kBusy = "The store is busy: another clerk's write did not finish within 5 seconds. Try again.";
  // Read while the store is still free; the stored name must be unchanged for as long as the write
  // is refused.
  const std::string before = shop_.customerField("SMI00001", "FName");
  a_.search("smi");
  a_.select("SMI00001");
  a_.click("btnCustInfo");
  f().setEditing(true);
  a_.enter(a_.at("custBox.FName"), "Zed");
  ASSERT_TRUE(a_.boxes().empty()) << a_.boxes().back();
  engine::Session other(shop_.store());
  // The open transaction of another session keeps the store busy. It is held by pointer so that
  // the test can end it halfway through, before the window is closed for the last time.
  auto longWrite = std::make_unique<engine::Transaction>(other);

  // The first question is the application's own. Yes lets the exit go on to closing the browser,
  // and that is where storing the customer fails.
  a_.desk().answer("Exit", "Exit this application?", "Yes");
  a_.rt().menuChoice(runtime::UserMenu + 3);
  ASSERT_EQ(a_.rt().findByTitle("Customer Browser"), &f());
  EXPECT_EQ(a_.at("custBox.FName").value().asString(), "Zed");
  // The order counts: the exit is confirmed first, then the failed store is reported. The second
  // text tells the clerk that closing again can drop the changes.
  EXPECT_EQ(a_.boxes(), (std::vector<std::string>{"Exit|Exit this application?",
                                                  "Error|" + kBusy +
                                                      " The window stays open with your changes: correct them, or "
                                                      "close it again to drop them."}));
  // This is the second attempt to close, so the browser now asks whether to drop the changes. No
  // must keep both the window and the typed name.
  a_.desk().answer("Close", kBusy + " Close the window and drop your changes?", "No");
  a_.rt().menuChoice(runtime::MenuWindowCloseAll);
  ASSERT_EQ(a_.rt().findByTitle("Customer Browser"), &f());
  EXPECT_EQ(a_.at("custBox.FName").value().asString(), "Zed");
  EXPECT_EQ(a_.desk().pendingAnswers(), 0u);
  EXPECT_EQ(shop_.customerField("SMI00001", "FName"), before);

  // Ending the transaction frees the store, so the close that follows can write Zed without asking
  // and then release the record.
  longWrite.reset();
  a_.rt().closeForm(f());
  EXPECT_EQ(a_.rt().findByTitle("Customer Browser"), nullptr);
  EXPECT_EQ(shop_.customerField("SMI00001", "FName"), "Zed");
  EXPECT_FALSE(lockedFromElsewhere("SMI00001"));
}

// Regions and representatives of the test's own, around zip codes the shipped table holds.
class ZipRuleTest : public PatronviewTest {
 protected:
  // On the details page with Addr2 blank, types `zip` into Zip; returns the representative before.
  std::string typeZipOnDetails(const std::string& zip) {
    a_.click("btnCustInfo");
    f().setEditing(true);
    // Read before the zip code is typed, because a rule that runs to its end replaces the
    // representative.
    const std::string emp = a_.at("repBox.EmpID").value().asString();
    // The blank address makes a wrongly filled city visible, since the rule leaves an Addr2 that
    // already has text alone.
    a_.enter(a_.at("custBox.Addr2"), "");
    a_.desk().clearBoxes();
    a_.enter(a_.at("custBox.Zip"), zip);
    return emp;
  }
  // The rule ended early: the zip code stays as typed, no city, the representative as before.
  void expectRuleEnded(const std::string& zip, const std::string& emp) {
    EXPECT_EQ(a_.at("custBox.Zip").value().asString(), zip);
    EXPECT_EQ(a_.at("custBox.Addr2").value().asString(), "");
    EXPECT_EQ(a_.at("repBox.EmpID").value().asString(), emp);
    // The pointer has to be back to the arrow also when the rule stops halfway.
    EXPECT_EQ(a_.desk().mouseShape(), runtime::MouseArrow);
  }
  void SetUp() override {
    // The base class comes first: it checks the shop and opens the browser. The regions are
    // replaced after that, through a separate session.
    PatronviewTest::SetUp();
    engine::Session s(shop_.store());
    TCursor region(s, "region");
    region.edit();
    while (region.hasRecord() && region.nRecords() > 0) region.deleteRecord();
    // 00601 lies in both ONE and TWO, so it shows which region wins. 12345 is a region of a single
    // zip code, whose lower and upper ends are the same.
    const std::vector<std::array<const char*, 3>> ranges = {{"00501", "00544", "LOW"},
                                                            {"00600", "10001", "ONE"},
                                                            {"00601", "00601", "TWO"},  // inside ONE
                                                            {"12345", "12345", "NONE"}};
    for (const auto& [lo, hi, code] : ranges) {
      region.insertRecord();
      region.setField("MinZip", Value(lo));
      region.setField("MaxZip", Value(hi));
      region.setField("Region", Value(code));
      ASSERT_TRUE(region.postRecord());
    }
    TCursor reps(s, "Salesrep");
    reps.edit();
    // ONE has two representatives, to show that the first is taken. TWO has one of its own, so
    // choosing the wrong region would show as E2003. NONE gets nobody, which leads to the message
    // about a region without a representative.
    for (const auto& [emp, code] : std::vector<std::pair<const char*, const char*>>{
             {"E2001", "LOW"}, {"E2002", "ONE"}, {"E2004", "ONE"}, {"E2003", "TWO"}}) {
      reps.insertRecord();
      reps.setField("EmpID", Value(emp));
      reps.setField("Region", Value(code));
      ASSERT_TRUE(reps.postRecord());
    }
  }
};

TEST_F(ZipRuleTest, ZipCodeFillsCityAndStateAndAssignsTheRegionsRepresentative) {
  struct Case {
    const char* why;
    std::string zip;
    std::string addr2Before;
    std::string addr2;
    std::string empId;
    std::string rep;  // "FName1 LName1 Region" as the box shows them
    std::string box;
  };
  // E1001 belongs to none of the regions set up here, so finding it after a case means that the
  // rule assigned nobody.
  const std::string kStart = "E1001", kStartRep = "Margaret Olsen NE";
  const std::vector<Case> cases = {
      {"four characters", "0050", "", "", kStart, kStartRep, "Sorry|Not enough digits in your zipcode "},
      {"well-formed but unknown", "00000", "", "", kStart, kStartRep, "Error|You have entered an invalid zipcode"},
      {"longer codes are looked up as typed", "005011234", "", "", kStart, kStartRep,
       "Error|You have entered an invalid zipcode"},
      {"lower end of a range; Addr2 blank", "00501", "", "Holtsville, NY", "E2001", "Laura Kessler LOW", ""},
      {"upper end of a range; Addr2 kept", "00544", "Suite 5", "Suite 5", "E2001", "Laura Kessler LOW", ""},
      {"overlapping ranges: the first wins; the first representative of it", "00601", "", "Adjuntas, PR", "E2002",
       "Frank Delgado ONE", ""},
      {"a region without a representative", "12345", "", "Schenectady, NY", kStart, kStartRep,
       "Error|The sales region NONE has no sales representative, so none was assigned."},
      {"a zip code in no region", "30301", "", "Atlanta, GA", kStart, kStartRep,
       "Error|The zipcode 30301 lies in no sales region, so no sales representative was assigned."},
  };
  a_.click("btnCustInfo");
  f().setEditing(true);
  const std::string cust = a_.selected();
  for (const Case& k : cases) {
    // Starts each case from the same representative; otherwise the E2001 of one case could pass
    // for the result of the next.
    a_.at("repBox.EmpID").setValue(Value(kStart));  // the form itself may set it; the clerk may not
    a_.enter(a_.at("custBox.Addr2"), k.addr2Before);
    a_.desk().clearBoxes();
    a_.enter(a_.at("custBox.Zip"), k.zip);
    EXPECT_EQ(a_.at("custBox.Zip").value().asString(), k.zip) << "the zip code stays as typed: " << k.why;
    EXPECT_EQ(a_.at("custBox.Addr2").value().asString(), k.addr2) << k.why;
    EXPECT_EQ(a_.at("repBox.EmpID").value().asString(), k.empId) << k.why;
    // Joins three fields into one text, for example Laura, Kessler and LOW into "Laura Kessler
    // LOW". They come from the representative's records, so they show whether the display follows
    // the new EmpID before anything is stored.
    EXPECT_EQ(a_.at("FName1").value().asString() + " " + a_.at("LName1").value().asString() + " " +
                  a_.at("repBox.Region").value().asString(),
              k.rep)
        << "the representative shows at once: " << k.why;
    EXPECT_EQ(a_.boxes(), k.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.box}) << k.why;
    EXPECT_EQ(a_.desk().mouseShape(), runtime::MouseArrow) << k.why;
  }
  // Another region replaces the representative; Done stores it.
  a_.enter(a_.at("custBox.Zip"), "00501");
  ASSERT_EQ(a_.at("repBox.EmpID").value().asString(), "E2001");
  a_.enter(a_.at("custBox.Zip"), "10001");
  EXPECT_EQ(a_.at("repBox.EmpID").value().asString(), "E2002");
  a_.click("btnDone");
  EXPECT_EQ(shop_.customerField(cust, "EmpID"), "E2002");
  EXPECT_EQ(shop_.customerField(cust, "Zip"), "10001");
}

// Both ends of a region's range are in it, the zip codes just past them are not: two adjoining
// regions around zip codes the shipped table holds (00501 00544 | 00601 00602 | 10001 10002).
TEST_F(ZipRuleTest, ARegionHoldsBothEndsOfItsRangeAndNothingPast) {
  {
    // The inner block ends this session and its cursor before the clerk starts typing. The regions
    // of SetUp are dropped, but its representatives stay, so LOW still means E2001 and ONE means
    // E2002.
    engine::Session s(shop_.store());
    TCursor region(s, "region");
    region.edit();
    while (region.nRecords() > 0) region.deleteRecord();
    for (const auto& [lo, hi, code] :
         std::vector<std::array<const char*, 3>>{{"00544", "00601", "LOW"}, {"00602", "10001", "ONE"}}) {
      region.insertRecord();
      region.setField("MinZip", Value(lo));
      region.setField("MaxZip", Value(hi));
      region.setField("Region", Value(code));
      ASSERT_TRUE(region.postRecord());
    }
  }
  const std::string none = "none";
  // LOW holds 00544 to 00601 and ONE holds 00602 to 10001. So 00501 falls below the first range
  // and 10002 above the last, while 00601 and 00602 lie on either side of the border between them.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"00501", none}, {"00544", "E2001"}, {"00601", "E2001"}, {"00602", "E2002"}, {"10001", "E2002"}, {"10002", none}};
  a_.click("btnCustInfo");
  f().setEditing(true);
  for (const auto& [zip, empId] : cases) {
    // Back to a representative of neither region, so that an unchanged EmpID can be told from an
    // assigned one.
    a_.at("repBox.EmpID").setValue(Value("E1001"));
    a_.desk().clearBoxes();
    a_.enter(a_.at("custBox.Zip"), zip);
    if (empId == none) {
      EXPECT_EQ(a_.boxes(),
                std::vector<std::string>{"Error|The zipcode " + zip +
                                         " lies in no sales region, so no sales representative was assigned."})
          << zip;
      EXPECT_EQ(a_.at("repBox.EmpID").value().asString(), "E1001") << zip;
    } else {
      EXPECT_TRUE(a_.boxes().empty()) << zip << ": " << a_.boxes().front();
      EXPECT_EQ(a_.at("repBox.EmpID").value().asString(), empId) << zip;
    }
  }
}

TEST_F(ZipRuleTest, ZipCodeIndexThatCannotBeSwitchedToEndsTheRuleAndKeepsTheZipCode) {
  // Takes the index away and leaves the table itself, so the rule fails when it switches to the
  // index, before it can look up a city.
  std::filesystem::remove(shop_.dataDir() / "Zipcodes.mdx");
  const std::string emp = typeZipOnDetails("00501");
  EXPECT_EQ(a_.boxes(), std::vector<std::string>{std::string(runtime::kFailureTitle) + "|Error Switching Index"});
  expectRuleEnded("00501", emp);
}

// A Zipcodes.dbf put in place under the old Zipcodes.mdx (here: its records in reverse order): the
// index leads to records that hold other zip codes, and no city is filled from them.
TEST_F(ZipRuleTest, ZipCodeTableOutOfStepWithItsIndexFillsNoCity) {
  const std::filesystem::path dbf = shop_.dataDir() / "Zipcodes.dbf";
  std::vector<char> bytes;
  {
    // The block closes the input before the same file is written again.
    std::ifstream in(dbf, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The lengths and the record count come from the table's own header, read before the file is
  // changed, so the test depends on no fixed layout.
  const xbase::Table sound = xbase::Table::open(dbf);
  const size_t header = sound.headerLength(), length = sound.recordLength(), n = sound.recordCount();
  // Starts as a full copy, so the header and whatever follows the records stay as they were; just
  // the records are rearranged.
  std::vector<char> reversed(bytes);
  // Record r moves to place n - 1 - r: of three records, 0 and 2 change places and 1 stays. The
  // size and the record count remain the same, so these cannot give the mismatch away.
  for (size_t r = 0; r < n; ++r)
    std::copy_n(bytes.begin() + long(header + r * length), length,
                reversed.begin() + long(header + (n - 1 - r) * length));
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the zip code is typed.
  std::ofstream(dbf, std::ios::binary | std::ios::trunc).write(reversed.data(), std::streamsize(reversed.size()));

  const std::string emp = typeZipOnDetails("00501");
  ASSERT_EQ(a_.boxes().size(), 1u);
  // rfind from position 0 tests whether the text begins with the failure title.
  EXPECT_EQ(a_.boxes()[0].rfind(std::string(runtime::kFailureTitle) + "|", 0), 0u) << a_.boxes()[0];
  EXPECT_NE(a_.boxes()[0].find("Zipcodes.mdx: does not match"), std::string::npos) << a_.boxes()[0];
  // The message must also name the command that rebuilds the index, so that the clerk can pass it
  // on.
  EXPECT_NE(a_.boxes()[0].find("orderentry-admin reindex-zipcodes"), std::string::npos) << a_.boxes()[0];
  expectRuleEnded("00501", emp);  // no city from the wrong record
}

TEST_F(ZipRuleTest, RepresentativesNameAndRegionCannotBeTypedOver) {
  a_.click("btnCustInfo");
  f().setEditing(true);
  // 00501 brings in E2001, so the three fields hold known values before the typing is tried.
  a_.enter(a_.at("custBox.Zip"), "00501");
  for (const char* shown : {"FName1", "LName1", "repBox.Region"}) {
    const std::string before = a_.at(shown).value().asString();
    a_.enter(a_.at(shown), "Mallory");
    EXPECT_EQ(a_.at(shown).value().asString(), before) << shown;
  }
  a_.click("btnDone");
  // The stored employee is read through another session: a field that looks unchanged on the form
  // would not prove that the Employee table was left alone.
  engine::Session s(shop_.store());
  TCursor emp(s, "Employee");
  ASSERT_TRUE(emp.qlocate(Value("E2001")));
  EXPECT_EQ(emp.field("FName").asString(), "Laura");
  EXPECT_EQ(emp.field("LName").asString(), "Kessler");
}

TEST_F(PatronviewTest, TakeOrderReleasesTheCustomerAndStartsTheOrderOnTop) {
  struct Case {
    const char* why;
    bool byLetter;
  };
  a_.search("smi");
  auto* view = data::DataModel::of(f())->frameView(a_.at("Customer"));
  for (const Case& k :
       std::vector<Case>{{"the button, Order form closed", false}, {"the letter O, Order form open behind", true}}) {
    // Row 1 is the second customer listed, not the one a search lands on, so an order for the
    // first row would be noticed.
    view->moveToRow(1);
    const std::string cust = a_.selected();
    // Editing the customer on the details page holds its record.
    a_.click("btnCustInfo");
    f().setEditing(true);
    // The two rounds type different numbers, 555-011 and 555-012, so the value stored by the first
    // round cannot pass for that of the second.
    a_.enter(a_.at("custBox.Phone2"), std::string("555-01") + (k.byLetter ? "2" : "1"));
    ASSERT_TRUE(lockedFromElsewhere(cust)) << k.why;
    if (k.byLetter) {
      // The Order form of the first round is on top, so the browser is brought forward before the
      // letter is aimed at it.
      a_.rt().activate(f());
      a_.rt().key("O", "o", true);
    } else {
      f().moveToPage(1);
      a_.click("btnOrder");
    }
    EXPECT_TRUE(a_.boxes().empty()) << a_.boxes().back();
    ASSERT_FALSE(log_.newOrders.empty()) << k.why;
    EXPECT_EQ(log_.newOrders.back().custId, cust) << k.why;
    EXPECT_TRUE(log_.newOrders.back().recordFree) << "the lock is released before newOrder: " << k.why;
    EXPECT_EQ(shop_.customerField(cust, "Phone2"), std::string("555-01") + (k.byLetter ? "2" : "1")) << k.why;
    EXPECT_EQ(a_.rt().activeForm()->title(), "Order Form") << k.why;
    EXPECT_EQ(a_.rt().forms().front()->title(), "Order Form") << k.why;
    // The second round finds the Order form open already and must use it again.
    EXPECT_EQ(windowsTitled("Order Form"), 1) << k.why;
    // Gets the browser ready for the next round: in front again and out of edit mode.
    a_.rt().activate(f());
    f().setEditing(false);
  }
  EXPECT_EQ(log_.newOrders.size(), 2u);
}

TEST_F(PatronviewTest, TakeOrderAfterTheOfferIsForTheNewCustomer) {
  const long next = shop_.counter(Counter::Customer);
  a_.desk().answer("Sorry", "There are no customers which match your criteria. Create a new Customer?", "Yes");
  a_.search("qqq");
  // The new customer is still in edit mode on the details page, so the order has to release that
  // record first, as recordFree confirms below.
  a_.rt().key("O", "o", true);
  ASSERT_EQ(log_.newOrders.size(), 1u);
  EXPECT_EQ(log_.newOrders[0].custId, "QQQ" + runtime::format(Value(static_cast<double>(next)), "w5,ez"));
  EXPECT_TRUE(log_.newOrders[0].recordFree);
}

TEST_F(PatronviewTest, TakeOrderOnAnEmptyListSaysSoAndListsEveryone) {
  a_.search("bro");
  // The deletions go past the browser, which learns of them when the order is asked for.
  for (const std::string& id : range("BRO")) deleteCustomer(id);  // another clerk took them all away
  a_.click("btnOrder");
  EXPECT_EQ(a_.boxes(), std::vector<std::string>{"Hey!|You need to select a Customer first!"});
  EXPECT_EQ(a_.listed(), shop_.customerIds());
  EXPECT_TRUE(log_.newOrders.empty());
  EXPECT_EQ(a_.rt().findByTitle("Order Form"), nullptr) << "the Order form is not touched";
}

TEST_F(PatronviewTest, LocatePartBringsUpOneHiddenOrShownPartsBrowser) {
  // The rounds build on each other: the first opens the Parts browser, the second finds it behind
  // the customer window, the third finds it hidden. Changing their order would leave nothing to
  // hide.
  for (const char* why : {"opened", "found behind", "found hidden"}) {
    if (std::string(why) == "found hidden") a_.rt().findByTitle("Parts Browser")->hide();
    a_.rt().activate(f());
    a_.click("btnLocatePart");
    FormObject* parts = a_.rt().findByTitle("Parts Browser");
    ASSERT_NE(parts, nullptr) << why;
    EXPECT_TRUE(parts->shown()) << why;
    EXPECT_EQ(a_.rt().forms().front(), parts) << why;
    EXPECT_EQ(windowsTitled("Parts Browser"), 1) << why;
  }
  EXPECT_EQ(f().currentPage(), 1) << "Locate Part changes nothing in the browser";
}

TEST_F(PatronviewTest, AcceleratorLettersPushTheirButtonsOnlyWhenAimedAtTheForm) {
  const long next = shop_.counter(Counter::Customer);
  a_.search("smi");
  // Typed into the search field, the letter is text.
  a_.rt().focus(a_.at("lastName"));
  a_.rt().key("C", "c");
  // The letter is added to the text being edited, which has not been taken over as the field's
  // value yet.
  EXPECT_EQ(a_.at("lastName").editText().value_or(""), "SMIc");
  EXPECT_EQ(f().currentPage(), 1);
  // Puts the text back to SMI, so that leaving the field does not search on the added letter.
  a_.rt().editText(a_.at("lastName"), "SMI");
  // Aimed at the form: C shows the details, without a press in the pictures.
  a_.rt().key("X", "x", true);
  EXPECT_EQ(f().currentPage(), 1) << "another letter does nothing";
  a_.rt().key("C", "c", true);
  EXPECT_EQ(f().currentPage(), 2);
  // The cast gives access to the button's pictures, to show that the letter runs its action
  // without leaving it pressed.
  auto& more = static_cast<button::Button&>(a_.at("btnCustInfo"));
  EXPECT_TRUE(more.btnUp().visible());
  EXPECT_FALSE(more.btnIsDown());
  EXPECT_FALSE(f().editing()) << "More Info leaves the edit mode as it was";
  // A makes a customer.
  a_.rt().key("A", "a", true);
  EXPECT_EQ(shop_.counter(Counter::Customer), next + 1);
  EXPECT_EQ(a_.selected(), "SMI" + runtime::format(Value(static_cast<double>(next)), "w5,ez"));
}

// The typical path through the menu: the desktop form, the Customer browser from the menu, a
// search, a selected customer, and the menu's order command for it.
TEST_F(PatronviewTest, MenuOpensTheBrowserAndStartsAnOrderForTheSelectedCustomer) {
  // A second clerk with a log of its own, so the orders counted below are this clerk's. The
  // browser is opened by the menu and not by openBrowser, so browser_ stays null and the test uses
  // the found form instead of the clerk's search, at and click.
  StandInLog log;
  ClerkAt b(shop_, log);
  ASSERT_NE(b.rt().openForm("Frontdesk"), nullptr);
  b.rt().menuChoice(runtime::UserMenu);
  FormObject* browser = b.rt().findByTitle("Customer Browser");
  ASSERT_NE(browser, nullptr);
  // Looks the item up afresh at each call, since its enabled state depends on the active form. An
  // empty item comes back if the text is not in the menu.
  auto orderItem = [&b] {
    for (const auto& e : b.rt().menuBar().entries())
      for (const auto& i : e.popUp.items())
        if (i.text == "Enter an &Order") return i;
    return runtime::MenuItem{};
  };
  b.rt().focus((*browser)["lastName"]);
  EXPECT_TRUE(orderItem().enabled()) << "the browser with the focus enables the order command";
  b.rt().editText((*browser)["lastName"], "joh");
  // Moving the focus to the frame leaves the search field, and that is what starts the search for
  // JOH.
  b.rt().focus((*browser)["Customer"]);
  const std::string cust = (*browser)["Customer.CustID"].value().asString();
  ASSERT_EQ(cust.substr(0, 3), "JOH");
  b.rt().menuChoice(runtime::UserMenu + 2);
  ASSERT_EQ(log.newOrders.size(), 1u) << (b.boxes().empty() ? "" : b.boxes().back());
  EXPECT_EQ(log.newOrders[0].custId, cust);
}

}  // namespace
}  // namespace oe::customers::testing
