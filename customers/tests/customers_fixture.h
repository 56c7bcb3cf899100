#pragma once
// The Customer browser's test bench: a real store with the sample data and the shipped zip-code
// files, and clerks that each have a desk, a runtime and a session on it, with the real form
// Patronview and the real menu library registered, and stand-ins of the tests' own for the Order
// form and the Parts browser under their real names and titles.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/store.h"
#include "data/clerk.h"
#include "runtime/runtime.h"
#include "runtime/scripted_desk.h"
#include "store_fixture.h"

namespace oe::customers::testing {

using engine::testing::Kind;

// What the stand-in Order form saw: one entry per newOrder call, with whether the customer's
// record was free for another clerk at that moment (the browser released its lock first).
struct OrderLog {
  struct Call {
    std::string custId;
    bool recordFree;
  };
  std::vector<Call> calls;
};

// A store of the given kind with the real tables, the sample data and Zipcodes.dbf / .mdx.
class Shop {
 public:
  explicit Shop(Kind kind);
  bool ok() const { return ts_.ok(); }
  const std::string& whyNot() const { return ts_.whyNot(); }
  engine::Store& store() { return ts_.store(); }
  // The data folder, where the zip-code files lie.
  const std::filesystem::path& dataDir() const { return ts_.config().dataDir; }

  // Reads and writes of the tests' own, in a session of their own.
  long counter();
  void setCounter(long next);
  // The identifiers of all customers, in key order.
  std::vector<std::string> customerIds();
  // A field of one customer; blank when there is no such customer.
  std::string customerField(const std::string& custId, const std::string& field);
  void addCustomer(const std::string& custId, const std::string& lastName);
  // True when some clerk holds the customer's record lock (a clerk of the tests' own cannot take it).
  bool lockedByAClerk(const std::string& custId);
  // The orders that name the customer; and a processed order of the tests' own for it.
  long ordersOf(const std::string& custId);
  void addOrder(long orderNo, const std::string& custId);

 private:
  engine::testing::TestStore ts_;
};

// One clerk at one application.
class ClerkAt {
 public:
  ClerkAt(Shop& shop, OrderLog& log);
  runtime::Runtime& rt() { return rt_; }
  runtime::ScriptedDesk& desk() { return desk_; }
  data::Clerk& clerk() { return clerk_; }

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
  // A click on an object of the form, as the pointer makes it.
  void click(const std::string& object);
  runtime::FormObject& browser() { return *browser_; }
  runtime::Object& at(const std::string& path) { return (*browser_)[path]; }
  // Boxes shown so far, as "title|text".
  std::vector<std::string> boxes() const;

 private:
  data::Clerk clerk_;
  runtime::ScriptedDesk desk_;
  runtime::Runtime rt_;
  runtime::FormObject* browser_ = nullptr;
};

}  // namespace oe::customers::testing
