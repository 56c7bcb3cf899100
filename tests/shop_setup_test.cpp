// The shop's server set-up script (db/shop-setup.sql) on the test server: the owner role creates
// the tables, a clerk role reads and writes rows and takes record locks, and is refused changes to
// the tables themselves.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/error.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "schema/counter.h"
#include "schema/sample.h"
#include "schema/tables.h"
#include "store_fixture.h"

namespace oe::engine::testing {
namespace {

// Runs the set-up script through psql, then opens the new database as the owner and as a clerk
// role made for this run, to show what either may do. psql() yields zero only when psql itself
// ends well, and ON_ERROR_STOP makes it fail at the first statement refused. The order is fixed:
// the script comes before the clerk role, which joins a group role, and the owner's tables come
// before the clerk's store is opened.
int psql(const std::string& conninfo, const std::string& what) {
  return std::system(("psql -X -q -v ON_ERROR_STOP=1 '" + conninfo + "' " + what + " >/dev/null 2>&1").c_str());
}

TEST(ShopSetup, OwnerCreatesTheTablesAndClerksOnlyReadAndWriteRows) {
  TestStore ts(Kind::Postgres, schema::catalog());
  if (!ts.ok()) GTEST_SKIP() << ts.whyNot();
  if (std::system("psql --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no psql here";
  const std::string& s = ts.config().server;
  // The database name is cut off the end so that another database and user can be appended; a
  // string without one is kept whole, since rfind then gives npos.
  const std::string server = s.substr(0, s.rfind(" dbname="));
  // Roles and databases are shared by the whole server, so the process id keeps test processes
  // running at once apart.
  const std::string id = std::to_string(::getpid()), db = "oe_shop_" + id, clerk = "oe_clerk_" + id;
  ASSERT_EQ(psql(server, "-v db=" + db + " -f " OE_SOURCE_DIR "/db/shop-setup.sql"), 0);
  ASSERT_EQ(psql(server, "-c 'CREATE ROLE " + clerk + " LOGIN IN ROLE orderentry_clerk'"), 0);
  {
    Store owner(StoreConfig{ts.config().dataDir, server + " dbname=" + db + " user=orderentry_owner"},
                schema::catalog());
    owner.createTables(true);
    schema::fillEmpty(owner);

    Store asClerk(StoreConfig{ts.config().dataDir, server + " dbname=" + db + " user=" + clerk}, schema::catalog());
    EXPECT_TRUE(asClerk.hasTables());
    Session anna(asClerk);
    const auto a = schema::allocateNumber(anna, "OrdNO", schema::kOrderNumberPolicy);
    EXPECT_TRUE(a.ok()) << "reads, locks and writes the counter";
    {
      TCursor c(anna, "Customer");
      c.edit();
      c.insertRecord();
      c.setField("CustID", Value("SMI00001"));
      c.setField("LName", Value("Smith"));
      EXPECT_TRUE(c.postRecord());
    }
    try {
      asClerk.createTables(true);
      ADD_FAILURE() << "a clerk replaced the tables";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::ReadOnly) << e.what();
      EXPECT_NE(std::string(e.what()).find(clerk), std::string::npos) << e.what();
    }
    TCursor c(anna, "Customer");
    EXPECT_EQ(c.nRecords(), 1) << "the refused init dropped nothing";
  }
  // Two -c options, because DROP DATABASE cannot run inside a transaction block and psql sends the
  // text of one -c as a unit.
  EXPECT_EQ(psql(server, "-c 'DROP DATABASE " + db + " WITH (FORCE)' -c 'DROP ROLE " + clerk + "'"), 0);
}

}  // namespace
}  // namespace oe::engine::testing
