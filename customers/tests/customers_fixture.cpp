#include "customers_fixture.h"

#include <algorithm>
#include <stdexcept>

#include "customers/patronview.h"
#include "data/data_model.h"
#include "desktop/frontdesk.h"
#include "library/switchboard.h"

namespace oe::customers::testing {

using runtime::FormObject;
using runtime::Object;

ClerkAt::ClerkAt(Shop& shop, StandInLog& log)
    : TestClerk(shop.store(), {library::registerSwitchboard, desktop::registerFrontdesk, registerPatronview}) {
  oe::testing::registerStandIns(rt(), log, {"Stockview", "Orders"});
  // Holds the shop by reference, so the shop must outlive its use. A later clerk on the same log
  // replaces this check.
  log.recordFree = [&shop](const std::string& custId) {
    return !shop.customerField(custId, "CustID").empty() && !shop.lockedByAClerk(custId);
  };
}

FormObject& ClerkAt::openBrowser() {
  browser_ = &open("Patronview");
  return *browser_;
}

void ClerkAt::enter(Object& field, const std::string& text) { TestClerk::enter(field, text, at("Customer")); }

void ClerkAt::search(const std::string& text) { enter(at("lastName"), text); }

std::vector<std::string> ClerkAt::listed() {
  data::FrameView* view = data::DataModel::of(*browser_)->frameView(at("Customer"));
  std::vector<std::string> ids;
  for (const auto& row : view->rows(0, 100000)) ids.push_back(row.at(0));
  return ids;
}

std::string ClerkAt::selected() { return at("Customer.CustID").value().asString(); }

void ClerkAt::select(const std::string& custId) {
  const std::vector<std::string> ids = listed();
  const auto it = std::find(ids.begin(), ids.end(), custId);
  if (it == ids.end()) throw std::logic_error(custId + " is not listed");
  // Rows count from 0, as positions in the list do.
  data::DataModel::of(*browser_)->frameView(at("Customer"))->moveToRow(it - ids.begin());
}

void ClerkAt::click(const std::string& object) { TestClerk::click(*browser_, object); }

}  // namespace oe::customers::testing
