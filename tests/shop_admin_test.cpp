// The administrator's commands around a working shop, with headless clerks (orderentry-clerk
// processes) entering and processing orders on the same store: the backorder report, backup and
// restore, the move of the embedded store to a server.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "admin_commands.h"
#include "admin_report.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "schema/sample.h"
#include "schema/tables.h"
#include "store_fixture.h"

namespace oe {
namespace {

using engine::Session;
using engine::TCursor;
using engine::Value;
using engine::testing::Kind;

struct Outcome {
  int code;
  std::string out, err;
};

template <class F>
Outcome capture(F&& f) {
  std::ostringstream out, err;
  const int code = f(out, err);
  return {code, out.str(), err.str()};
}

// Starts a headless clerk on the store; waitClerk says whether it processed all its orders.
pid_t startClerk(const engine::StoreConfig& config, int orders, int seed) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string data = config.dataDir.string(), n = std::to_string(orders), s = std::to_string(seed);
    std::vector<const char*> argv = {OE_CLERK, "--data", data.c_str(), "--orders", n.c_str(), "--seed", s.c_str()};
    if (!config.server.empty()) {
      argv.push_back("--server");
      argv.push_back(config.server.c_str());
    }
    argv.push_back(nullptr);
    ::execv(OE_CLERK, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  return pid;
}

bool waitClerk(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// RFC 4180 records: fields split on commas outside quotes, "" inside quotes is one quote, records
// end with CRLF. A bare LF outside quotes is a fault of the writer.
std::vector<std::vector<std::string>> parseCsv(const std::string& text, std::string& fault) {
  std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') records.back().back() += '"', ++i;
      else if (c == '"') quoted = false;
      else records.back().back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      records.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      if (i + 1 < text.size()) records.emplace_back(1);
    } else if (c == '\n' || c == '\r') {
      fault = "a line end that is not CRLF at byte " + std::to_string(i);
    } else {
      records.back().back() += c;
    }
  }
  return records;
}

class ShopAdmin : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    ts_ = std::make_unique<engine::testing::TestStore>(GetParam(), schema::catalog());
    if (!ts_->ok()) GTEST_SKIP() << ts_->whyNot();
    schema::fillSample(ts_->store(), {});
  }
  const engine::StoreConfig& config() const { return ts_->config(); }
  std::unique_ptr<engine::testing::TestStore> ts_;
};

TEST_P(ShopAdmin, BackorderReportAddsUpToTheBackordersClerksPlaced) {
  {
    // Little stock on the parts the clerks order, so that processing places backorders.
    Session s(ts_->store());
    TCursor p(s, "Parts");
    p.edit();
    int n = 0;
    p.scan([&](TCursor& r) {
      r.setField("OnHand", Value(n % 4));
      return ++n < 200;
    });
    p.endEdit();
  }
  ASSERT_TRUE(waitClerk(startClerk(config(), 6, 3)));
  std::string quotedVendor;
  {
    // A backordered part's description and its vendor's name need quoting in CSV.
    Session s(ts_->store());
    TCursor p(s, "Parts"), v(s, "Vendors");
    p.scan([](const TCursor& r) { return r.field("BackOrd").asNumber() > 0; }, [](TCursor&) { return false; });
    ASSERT_GT(p.field("BackOrd").asNumber(), 0) << "the clerks placed no backorder";
    p.edit();
    p.setField("PartDesc", Value("Bolt, \"hex\" 10mm"));
    p.endEdit();
    quotedVendor = p.field("VendNo").asString();
    ASSERT_TRUE(v.qlocate(Value(quotedVendor)));
    v.edit();
    v.setField("Company", Value("Smith, Jones & \"Sons\""));
    v.endEdit();
  }

  // What the report must say, from the tables.
  struct Sum {
    double units = 0, value = 0;
    int parts = 0;
  };
  std::map<std::string, Sum> expected;
  std::map<std::string, std::string> vendorName;
  {
    Session s(ts_->store());
    TCursor p(s, "Parts"), v(s, "Vendors");
    p.scan([&](TCursor& r) {
      const double b = r.field("BackOrd").asNumber();
      if (b <= 0) return true;
      Sum& sum = expected[r.field("VendNo").asString()];
      sum.units += b;
      sum.value += std::round(b * r.field("Wholesale").asNumber() * 100) / 100;
      ++sum.parts;
      return true;
    });
    v.scan([&](TCursor& r) {
      vendorName[r.field("VendNo").asString()] = r.field("Company").asString();
      return true;
    });
  }

  Outcome r = capture([&](std::ostream& o, std::ostream& e) { return admin::report(config(), {"backorders", "--csv"}, o, e); });
  ASSERT_EQ(r.code, 0) << r.err;
  std::string fault;
  const auto rows = parseCsv(r.out, fault);
  EXPECT_EQ(fault, "") << r.out;
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Row", "VendNo", "Vendor", "Phone", "PartNo", "PartDesc", "BackOrd",
                                               "OnHand", "MinOrd", "Wholesale", "Value"}));
  std::map<std::string, Sum> fromParts, fromTotals;
  bool sawQuotedDesc = false;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& row = rows[i];
    ASSERT_EQ(row.size(), 11u) << "record " << i;
    EXPECT_EQ(row[2], vendorName[row[1]]) << "record " << i;
    if (row[0] == "part") {
      Sum& s = fromParts[row[1]];
      s.units += std::stod(row[6]);
      s.value += std::stod(row[10]);
      ++s.parts;
      sawQuotedDesc |= row[5] == "Bolt, \"hex\" 10mm";
    } else {
      ASSERT_EQ(row[0], "vendor total");
      fromTotals[row[1]] = {std::stod(row[6]), std::stod(row[10]), 0};
    }
  }
  ASSERT_EQ(fromParts.size(), expected.size());
  ASSERT_EQ(fromTotals.size(), expected.size());
  double grand = 0;
  for (const auto& [vendor, sum] : expected) {
    EXPECT_EQ(fromParts[vendor].parts, sum.parts) << vendor;
    EXPECT_EQ(fromParts[vendor].units, sum.units) << vendor;
    EXPECT_NEAR(fromParts[vendor].value, sum.value, 0.005) << vendor;
    EXPECT_EQ(fromTotals[vendor].units, sum.units) << vendor;
    EXPECT_NEAR(fromTotals[vendor].value, sum.value, 0.005) << vendor;
    grand += sum.value;
  }
  EXPECT_TRUE(sawQuotedDesc) << r.out;

  r = capture([&](std::ostream& o, std::ostream& e) { return admin::report(config(), {"backorders"}, o, e); });
  ASSERT_EQ(r.code, 0) << r.err;
  char total[64];
  std::snprintf(total, sizeof total, "wholesale value %.2f\n", grand);
  EXPECT_NE(r.out.find(total), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Vendor " + quotedVendor + "  Smith, Jones & \"Sons\""), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Stores, ShopAdmin, ::testing::ValuesIn(engine::testing::storeKinds()), engine::testing::kindName);

}  // namespace
}  // namespace oe
