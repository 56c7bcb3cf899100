#pragma once
// The shop the form suites work on: a real store of the given kind (store_fixture.h) with the real
// tables, the sample data of the size a suite asks for, and the shipped zip-code files
// (Zipcodes.dbf / .mdx) in its data folder, with reads and writes of the tests' own.
//
// Every read and write below runs in a session of its own, committed before it returns: it sees
// what the clerks committed, and takes no lock a clerk would meet afterwards.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/store.h"
#include "engine/value.h"
#include "schema/sample.h"
#include "store_fixture.h"

namespace oe::testing {

using engine::testing::Kind;

// A part's stock and price as stored.
struct PartRow {
  double onHand = 0, backOrd = 0, minOrd = 0, price = 0;
  bool operator==(const PartRow&) const = default;
};

// A stored order line: OrderNo, LineItem, PartNo, Ordered, Shipped, Price, Total, Applied.
struct LineRow {
  int lineItem = 0;
  std::string partNo;
  double ordered = 0, shipped = 0, price = 0, total = 0, applied = 0;
};

// The two counters, each the one record of its table.
enum class Counter {
  Customer,  // CustNo: the next customer number
  Order,     // OrdNO: the next order number
};

// The shop's tables without the rules a record keeps on its own (schema/rules.h): a store opened
// with them writes what a hand edit or an old store holds, for the tests that plant a violation.
const engine::Catalog& unguardedCatalog();

class Shop {
 public:
  // `sample`: how many customers and parts the sample data holds (the default is the shipped
  // sample). When `kind` cannot be started here, ok() is false and whyNot() says why.
  explicit Shop(Kind kind, const schema::SampleSize& sample = {});
  bool ok() const { return ts_.ok(); }
  const std::string& whyNot() const { return ts_.whyNot(); }
  engine::Store& store() { return ts_.store(); }
  const engine::StoreConfig& config() const { return ts_.config(); }
  // The data folder, where the zip-code files lie.
  const std::filesystem::path& dataDir() const { return ts_.config().dataDir; }

  long counter(Counter which);
  void setCounter(Counter which, long next);

  // Customers. The identifiers of all customers, in key order.
  std::vector<std::string> customerIds();
  // A field of one customer; blank when there is no such customer.
  std::string customerField(const std::string& custId, const std::string& field);
  void addCustomer(const std::string& custId, const std::string& lastName);
  // True when some clerk holds the customer's record lock (a session of the tests' own cannot
  // take it).
  bool lockedByAClerk(const std::string& custId);
  // A customer whose representative exists, with the representative's EmpID.
  std::string customerWithRep(std::string* empId = nullptr);
  // A customer other than `custId`.
  std::string anotherCustomer(const std::string& custId);
  void setCustomerRep(const std::string& custId, const std::string& empId);

  // Sales representatives: the commission earned (-1 when there is no such one), and setting it.
  double commission(const std::string& empId);
  void setRep(const std::string& empId, double commission, double rate);

  // Parts. A part as stored (all zero when there is no such part).
  PartRow part(const std::string& partNo);
  void setPart(const std::string& partNo, const PartRow& row);
  // The first `n` part numbers in key order.
  std::vector<std::string> partNos(int n);

  // Orders.
  bool orderExists(double orderNo);
  engine::Value orderField(double orderNo, const std::string& field);
  // An order record with only its number (a number taken, as by a clerk who is still at it).
  void addOrder(double orderNo);
  // A processed order of the customer, processed today.
  void addProcessedOrder(double orderNo, const std::string& custId);
  // The orders that name the customer.
  long ordersOf(const std::string& custId);
  // The stored lines of an order, in line order.
  std::vector<LineRow> lines(double orderNo);

 private:
  engine::testing::TestStore ts_;
};

}  // namespace oe::testing
