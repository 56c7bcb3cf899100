#pragma once
// The Customer browser's test bench, on the shared test support: the shop (tests/support/shop.h)
// with 150 customers at real zip codes, and clerks (TestClerk) that each have the real form
// Patronview, the real menu library and desktop form, and the shared stand-ins for the Order form
// and the Parts browser; with the browser's own moves: search, list, select, click.

#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "schema/sample.h"
#include "shop.h"
#include "stand_in_forms.h"
#include "test_clerk.h"

namespace oe::customers::testing {

using oe::testing::Counter;
using oe::testing::Kind;
using oe::testing::Shop;
using oe::testing::StandInLog;

// The shop the browser's suites work on: the sample's 150 customers, a short parts list.
inline constexpr schema::SampleSize kShopSize{150, 30};

// One clerk at one application, with the Customer browser. The stand-in Order form notes in `log`
// each newOrder and whether the customer's record was free for another clerk at that moment.
class ClerkAt : public oe::testing::TestClerk {
 public:
  ClerkAt(Shop& shop, StandInLog& log);

  // Opens the Customer browser (as the menu library would, by its form name).
  runtime::FormObject& openBrowser();
  // Types `text` into a field and leaves it for the frame, as the clerk does.
  void enter(runtime::Object& field, const std::string& text);
  // Types a last name into the search field and leaves it.
  void search(const std::string& text);
  // The identifiers the table frame `Customer` lists, in order.
  std::vector<std::string> listed();
  // The CustID of the frame's current record.
  std::string selected();
  // Makes the listed customer with this identifier the current record, as a click on its row does.
  void select(const std::string& custId);
  // A click on an object of the browser, as the pointer makes it.
  void click(const std::string& object);
  runtime::FormObject& browser() { return *browser_; }
  runtime::Object& at(const std::string& path) { return (*browser_)[path]; }

 private:
  runtime::FormObject* browser_ = nullptr;
};

}  // namespace oe::customers::testing
