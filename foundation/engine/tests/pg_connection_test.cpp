// The server store's own faults: bad settings, logins and rights, and a connection that breaks in
// the middle of a clerk's work. Runs on the throwaway test server; skips without one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/error.h"
#include "engine/sql_connection.h"
#include "engine/store.h"
#include "engine/store_transfer.h"
#include "engine/tcursor.h"
#include "store_fixture.h"

namespace oe::engine::testing {
namespace {

class PgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ts_ = std::make_unique<TestStore>(Kind::Postgres);
    if (!ts_->ok()) GTEST_SKIP() << ts_->whyNot();
  }
  Store& store() { return ts_->store(); }
  const std::string& server() const { return ts_->config().server; }

  // Runs statements as the test server's superuser on the test database.
  void superuser(const std::string& sql) {
    Session admin(store());
    detail::connectionOf(admin).exec(sql);
  }
  // Ends the server side of a clerk's connection, as a server restart or a dropped network does.
  void cutOff(Session& clerk) {
    std::vector<detail::Row> rows;
    const detail::ColumnTypes t{FieldType::Number};
    detail::connectionOf(clerk).run("SELECT pg_backend_pid()", {}, &t, &rows);
    const std::string pid = rows.at(0).at(0).asString();
    Session other(store());
    std::vector<detail::Row> done;
    const detail::ColumnTypes b{FieldType::Alpha};
    detail::connectionOf(other).run("SELECT pg_terminate_backend(?::int, 5000)::text", {Value(pid)}, &b, &done);
    ASSERT_EQ(done.at(0).at(0).text(), "true");
  }

  // Another clerk's write of the record's Qty, under its lock.
  void setQty(Session& s, const char* no, double qty) {
    TCursor c(s, "Items");
    c.edit();
    ASSERT_TRUE(c.locate("ItemNo", Value(no)));
    c.setField("Qty", Value(qty));
    ASSERT_TRUE(c.unlockRecord());
  }

  double qtyOf(const char* no) {
    Session s(store());
    TCursor c(s, "Items");
    EXPECT_TRUE(c.locate("ItemNo", Value(no)));
    return c.field("Qty").asNumber();
  }

  std::unique_ptr<TestStore> ts_;
};

TEST_F(PgTest, BadSettingsSayWhatIsWrongAndNeverShowThePassword) {
  const std::string base = server().substr(0, server().rfind(" dbname="));
  const std::string latin1 = "oe_latin1_" + std::to_string(::getpid());
  struct Case {
    std::string conninfo, says;
  } cases[] = {
      {base + " dbname=oe_no_such_db", "does not exist on the server"},
      {base + " dbname=postgres user=oe_no_such_role", "refused the login"},
      {"host=/nonexistent/socket port=5432 dbname=x", "cannot be reached"},
      {base + " password=Sesame123", "holds a password"},
      {"postgresql://clerk:Sesame123@localhost/shop", "holds a password"},
      // libpq keeps the last value of a keyword: the empty one must not hide the secret before it
      {base + " password=Sesame123 password=", "holds a password"},
      {base + " password = 'Sesame123' password=''", "holds a password"},
      {base + " sslpassword=Sesame123", "holds a password"},
      {"postgresql://clerk@localhost/shop?sslpassword=Sesame123&password=", "holds a password"},
      {"postgresql://localhost/shop?%70assword=Sesame123", "holds a password"},
      // an empty password is no secret: the string goes on to the server
      {base + " dbname=oe_no_such_db password=", "does not exist on the server"},
      {"host=x password='Sesame123 dbname", "not a valid PostgreSQL connection string"},
      {base + " dbname=" + latin1, "need a UTF8 database"},
  };
  superuser("CREATE DATABASE " + latin1 + " ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
  for (const Case& c : cases) {
    const Error e = connectError(c.conninfo);
    EXPECT_EQ(e.code(), ErrorCode::StoreUnavailable) << c.conninfo << ": " << e.what();
    EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.conninfo << ": " << e.what();
    EXPECT_EQ(std::string(e.what()).find("Sesame"), std::string::npos) << e.what();
  }
  superuser("DROP DATABASE " + latin1);
  EXPECT_NE(store().describe().find("on " + base.substr(5, base.find(' ') - 5)), std::string::npos)
      << store().describe();
}

TEST_F(PgTest, ARoleWithoutRightsIsRefusedWithNothingWritten) {
  superuser("DROP ROLE IF EXISTS oe_nobody; CREATE ROLE oe_nobody LOGIN");
  Session ann(store());
  addItem(ann, "P1", 5);
  {
    Store as(StoreConfig{"/nonexistent", server() + " user=oe_nobody"}, testCatalog());
    Session nobody(as);
    try {
      TCursor c(nobody, "Items");
      c.hasRecord();  // the first record is read when first asked for
      FAIL() << "read a table without rights";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::ReadOnly) << e.what();
      EXPECT_NE(std::string(e.what()).find("oe_nobody"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(qtyOf("P1"), 5);
  superuser("DROP ROLE oe_nobody");
}

TEST_F(PgTest, SessionsCheckTheirClientWhileAStatementRuns) {
  Session ann(store());
  std::vector<detail::Row> rows;
  const detail::ColumnTypes t{FieldType::Alpha};
  detail::connectionOf(ann).run("SELECT current_setting('client_connection_check_interval')", {}, &t, &rows);
  EXPECT_EQ(rows.at(0).at(0).text(), "10s");
}

TEST_F(PgTest, ParametersKeepTheKeyIndexesInUse) {
  // The server takes each parameter's type from the column it meets; a mismatch (a text parameter
  // against a number key, a double against a short) would leave only a full scan.
  Session ann(store());
  detail::connectionOf(ann).exec("SET enable_seqscan = off");
  struct Case {
    const char* sql;
    std::vector<Value> params;
    const char* index = "Index";  // what the plan must show
  } cases[] = {
      {"SELECT \"ItemNo\" FROM \"ITEMS\" WHERE \"ItemNo\" = ? ORDER BY \"ItemNo\" LIMIT 1", {Value("P1")}},
      {"SELECT \"ItemNo\" FROM \"ITEMS\" WHERE \"ItemNo\" >= ? AND \"ItemNo\" < ? ORDER BY \"ItemNo\" LIMIT 1",
       {Value("SMI0"), Value("SMJ")}},
      {"SELECT \"Line\" FROM \"LINES\" WHERE \"OrderNo\" = ? AND \"Line\" = ?", {Value(5), Value(2)}},
      {"SELECT \"Line\" FROM \"LINES\" WHERE (\"OrderNo\", \"Line\") > (?, ?) ORDER BY \"OrderNo\", \"Line\" LIMIT 1",
       {Value(5), Value(2)}},
      {"SELECT \"ID\" FROM \"PEOPLE\" WHERE \"ID\" < ? ORDER BY \"ID\" DESC LIMIT 1", {Value("SMI")}},
      // A field with an index of its own.
      {"SELECT \"ItemNo\" FROM \"ITEMS\" WHERE \"ItemNo\" > ? AND \"Descr\" = ? AND \"Qty\" IS NULL ORDER BY \"ItemNo\" LIMIT 1",
       {Value("P1"), Value("bolt")},
       "ITEMS_Descr"},
  };
  const detail::ColumnTypes t{FieldType::Alpha};
  for (const Case& c : cases) {
    std::vector<detail::Row> rows;
    detail::connectionOf(ann).run(std::string("EXPLAIN ") + c.sql, c.params, &t, &rows);
    std::string plan;
    for (const auto& r : rows) plan += r.at(0).text() + "\n";
    EXPECT_NE(plan.find(c.index), std::string::npos) << c.sql << "\n" << plan;
    EXPECT_EQ(plan.find("Seq Scan"), std::string::npos) << c.sql << "\n" << plan;
  }
}

TEST_F(PgTest, ALostConnectionDropsTheLocksFailsOnceAndThenReconnects) {
  Session ann(store()), bob(store());
  addItem(ann, "P1", 1);
  TCursor a(ann, "Items"), b(bob, "Items");
  a.edit();
  b.edit();
  ASSERT_TRUE(a.lockRecord());
  ASSERT_FALSE(b.lockRecord());
  cutOff(ann);
  EXPECT_TRUE(b.lockRecord()) << "the server freed the lock with the connection";
  try {
    a.nRecords();
    FAIL() << "the broken connection went unnoticed";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::ConnectionLost);
    EXPECT_NE(std::string(e.what()).find("connection to"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(a.recordStatus("Locked")) << "the clerk holds no lock it believes it has";
  EXPECT_EQ(a.nRecords(), 1) << "the next operation connects again";
  EXPECT_FALSE(a.lockRecord()) << "a fresh attempt after the lost lock: bob has it now";
  ASSERT_TRUE(a.home());
  EXPECT_FALSE(a.lockRecord());
  b.unlockRecord();
}

// A change whose store met a broken connection stays with the cursor, which counts on the lock no
// longer: closing the cursor (or leaving edit mode) again takes the lock on the new connection and
// writes the change; a cursor destroyed after a failed close lets go of its lock too, so a later
// cursor (at the same address, say) is not refused the record ("The record lock went with the lost
// connection").
TEST_F(PgTest, AChangeWhoseStoreMetALostConnectionIsKeptAndStoredByTheNextTry) {
  Session ann(store());
  addItem(ann, "P1", 1);
  double qty = 1;
  for (const bool close : {true, false}) {
    TCursor a(ann, "Items");
    a.edit();
    ASSERT_TRUE(a.lockRecord());
    a.setField("Qty", Value(++qty));
    cutOff(ann);
    const auto end = [&] { close ? a.close() : a.endEdit(); };
    try {
      end();
      FAIL() << "the change went through a broken connection";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::ConnectionLost) << e.what();
    }
    EXPECT_TRUE(a.recordStatus("Modified")) << (close ? "close" : "endEdit") << ": the change is kept";
    EXPECT_EQ(a.field("Qty").asNumber(), qty);
    EXPECT_NO_THROW(end()) << (close ? "close" : "endEdit") << ": told once";
    EXPECT_EQ(qtyOf("P1"), qty) << (close ? "close" : "endEdit");
    EXPECT_EQ(ann.lostLocks(), 0u) << (close ? "close" : "endEdit");
  }
  {
    TCursor a(ann, "Items");
    a.edit();
    ASSERT_TRUE(a.lockRecord());
    a.setField("Qty", Value(++qty));
    cutOff(ann);
    EXPECT_THROW(a.close(), Error);
    cutOff(ann);  // the destructor's store meets a broken connection too
  }
  EXPECT_TRUE(ann.takeDeferredFailure().has_value()) << "the destructor's failed store is told";
  EXPECT_EQ(ann.lostLocks(), 0u) << "a cursor that went counts on no lock";
  TCursor again(ann, "Items");
  again.edit();
  EXPECT_TRUE(again.lockRecord());
  again.setField("Qty", Value(9));
  EXPECT_TRUE(again.unlockRecord());
  EXPECT_EQ(qtyOf("P1"), 9);
}

// A lock that went with the connection is taken again on the new one, never refused again and again
// ("The record lock went with the lost connection"): with nothing waiting under it, the record is
// read again with it; a change that waited is told once and written by the next store, when the
// record is as it was (not yet stored), or holds the change already (stored, the answer lost).
TEST_F(PgTest, ALockLostWithTheConnectionIsTakenAgainOnTheNewOne) {
  Session ann(store());
  addItem(ann, "P1", 1);
  TCursor a(ann, "Items");
  a.edit();
  ASSERT_TRUE(a.lockRecord());
  cutOff(ann);
  EXPECT_THROW(a.nRecords(), Error) << "told once";
  a.setField("Qty", Value(2));  // nothing waited under the lost lock: taken again, the record read again
  EXPECT_TRUE(a.recordStatus("Locked"));
  EXPECT_TRUE(a.postRecord());
  EXPECT_EQ(qtyOf("P1"), 2);

  struct Moment {
    const char* why;
    bool answerLost;  // the write went through before the connection broke (played by bob)
  };
  Session bob(store());
  double qty = 2;
  for (const Moment m : {Moment{"typed, not yet stored", false}, Moment{"stored, the answer lost", true}}) {
    a.setField("Qty", Value(++qty));  // a change waiting under the lock when the connection goes
    cutOff(ann);
    if (m.answerLost) setQty(bob, "P1", qty);
    try {
      a.postRecord();
      FAIL() << m.why << ": the change went through a broken connection";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::ConnectionLost) << m.why << ": " << e.what();
    }
    EXPECT_EQ(a.field("Qty").asNumber(), qty) << m.why << ": the change is kept";
    EXPECT_TRUE(a.postRecord()) << m.why << ": told once, then stored";
    EXPECT_EQ(qtyOf("P1"), qty) << m.why;
    EXPECT_EQ(ann.lostLocks(), 0u) << m.why;
  }
}

// An insert whose answer went with the connection may have been committed: when the clerk stores
// the record again and finds its key taken, the record there is the clerk's own if it holds what
// the clerk wrote (stored, and locked when the insert asked for its lock); another record under
// that key is still a duplicate. (The committed insert is played here by a second session.)
TEST_F(PgTest, AnInsertWhoseAnswerWasLostIsRecognisedAsTheClerksOwn) {
  Session ann(store()), bob(store());
  struct Case {
    const char* why;
    bool locked;    // stored with its lock (Batch::post)
    double theirs;  // Qty of the record found under the key
    bool own;
    double typed;  // Qty typed after the lost insert (0: none): a change of the clerk's own record
  };
  const Case cases[] = {
      {"the same record: the clerk's own", false, 5, true, 0},
      {"the same record, stored with its lock", true, 5, true, 0},
      {"the same record, typed into since", false, 5, true, 8},
      {"the same record, stored with its lock, typed into since", true, 5, true, 8},
      {"another record under the key: a duplicate", false, 6, false, 0},
      {"another record under the key, with its lock: a duplicate", true, 6, false, 0},
  };
  int n = 0;
  for (const Case& k : cases) {
    const std::string no = "L" + std::to_string(++n);
    TCursor a(ann, "Items");
    a.edit();
    a.insertRecord();
    a.setField("ItemNo", Value(no));
    a.setField("Qty", Value(5));
    cutOff(ann);
    EXPECT_THROW(k.locked ? postLocked(a) : a.postRecord(), Error) << k.why;
    {
      TCursor b(bob, "Items");
      b.edit();
      b.insertRecord();
      b.setField("ItemNo", Value(no));
      b.setField("Qty", Value(k.theirs));
      ASSERT_TRUE(b.postRecord()) << k.why;
    }
    if (k.typed) a.setField("Qty", Value(k.typed));
    EXPECT_EQ(k.locked ? postLocked(a) : a.postRecord(), k.own) << k.why;
    if (k.own) {
      EXPECT_EQ(a.field("ItemNo").asString(), no) << k.why;
      EXPECT_EQ(a.recordStatus("Locked"), k.locked) << k.why;
      EXPECT_TRUE(a.unlockRecord()) << k.why;
      EXPECT_EQ(qtyOf(no.c_str()), k.typed ? k.typed : 5) << k.why;
    }
    a.cancelRecord();
  }
  // A duplicate with no lost answer before it is a duplicate, whatever it holds.
  addItem(bob, "L9", 1);
  TCursor a(ann, "Items");
  a.edit();
  a.insertRecord();
  a.setField("ItemNo", Value("L9"));
  a.setField("Qty", Value(1));
  EXPECT_FALSE(a.postRecord());
}

// A server that takes no writes is no store for clerks: refused at connect, and a connection whose
// server turns read only under it (a primary demoted at a failover) is lost, its locks let go, so
// that the next connection finds the primary through the hosts the setting lists.
TEST_F(PgTest, AServerThatTakesNoWritesIsRefusedAndOneThatTurnsSoIsALostConnection) {
  Session ann(store()), bob(store());
  addItem(ann, "P1", 1);
  {
    TCursor a(ann, "Items"), b(bob, "Items");
    a.edit();
    b.edit();
    ASSERT_TRUE(a.lockRecord());
    detail::connectionOf(ann).exec("SET default_transaction_read_only = on");
    a.setField("Qty", Value(2));
    try {
      a.postRecord();
      FAIL() << "a write to a read-only server went through";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::ConnectionLost) << e.what();
      EXPECT_NE(std::string(e.what()).find("takes no writes"), std::string::npos) << e.what();
    }
    // The clerk closed its connection; the server ends that session, and lets go of its lock, a moment
    // later.
    bool freed = b.lockRecord();
    for (int i = 0; !freed && i < 1000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      freed = b.lockRecord();
    }
    EXPECT_TRUE(freed) << "the read-only session was ended, and its lock with it";
    b.unlockRecord();
    EXPECT_EQ(a.nRecords(), 1) << "the next operation connects again";
  }
  EXPECT_EQ(qtyOf("P1"), 2) << "the change was kept, and written on the new connection as the cursor closed";

  Session admin(store());  // connected before the database turns read only
  const std::string db = server().substr(server().rfind("dbname=") + 7);
  detail::connectionOf(admin).exec("ALTER DATABASE " + db + " SET default_transaction_read_only = on");
  const Error e = connectError(server());
  detail::connectionOf(admin).exec("ALTER DATABASE " + db + " RESET default_transaction_read_only");
  EXPECT_EQ(e.code(), ErrorCode::StoreUnavailable) << e.what();
  EXPECT_NE(std::string(e.what()).find("takes no writes"), std::string::npos) << e.what();
  EXPECT_NE(std::string(e.what()).find("target_session_attrs=read-write"), std::string::npos) << e.what();
}

// The administrator's view of locks that may be stale: the sessions that hold some and sit idle, with
// the records they hold; a session without locks, and the asking session itself, are not listed.
TEST_F(PgTest, IdleSessionsThatHoldLocksAreListedWithTheirRecords) {
  Session ann(store()), bob(store());
  addItem(ann, "P1", 1);
  addItem(ann, "P2", 1);
  addItem(ann, "P3", 1);
  TCursor a1(ann, "Items"), a2(ann, "Items");
  a1.edit();
  a2.edit();
  ASSERT_TRUE(a1.locate("ItemNo", Value("P1")) && a1.lockRecord());
  ASSERT_TRUE(a2.locate("ItemNo", Value("P2")) && a2.lockRecord());
  TCursor b(bob, "Items");
  ASSERT_EQ(b.nRecords(), 3);  // connected, holding nothing
  std::vector<detail::Row> rows;
  const detail::ColumnTypes t{FieldType::Number};
  detail::connectionOf(ann).run("SELECT pg_backend_pid()", {}, &t, &rows);

  const std::vector<IdleLockHolder> idle = idleLockHolders(store(), 0);
  ASSERT_EQ(idle.size(), 1u);
  EXPECT_EQ(idle[0].pid, static_cast<long>(rows.at(0).at(0).number()));
  EXPECT_EQ(idle[0].application, "orderentry");
  EXPECT_GE(idle[0].idleSeconds, 0);
  EXPECT_EQ(idle[0].records, (std::vector<std::string>{"ITEMS P1", "ITEMS P2"}));
  EXPECT_TRUE(idleLockHolders(store(), 3600).empty()) << "none idle for an hour";
}

// A clerk that stops in the middle of a transaction whose locks end with it (frozen, or cut off)
// holds them only for the idle bound: the server ends its session, another clerk gets the record
// soon after, and nothing of the transaction is stored.
TEST_F(PgTest, ATransactionWhoseLocksEndWithItIsEndedWhenItsClerkStandsIdle) {
  Session ann(store()), bob(store());
  addItem(ann, "P1", 1);
  TCursor probe(bob, "Items");
  {
    Transaction tx(ann, Transaction::Locks::EndWithIt);
    TCursor a(ann, "Items");
    a.edit();
    ASSERT_EQ(lockKey(a, {Value("P1")}), TCursor::KeyLock::Locked);
    a.setField("Qty", Value(5));
    ASSERT_TRUE(a.unlockRecord());
    ASSERT_EQ(lockKey(probe, {Value("P1")}), TCursor::KeyLock::Refused);
    // Generous bounds: the server's bound is about two seconds, the machine may be slow.
    const auto start = std::chrono::steady_clock::now();
    bool got = false;
    while (!got && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      got = lockKey(probe, {Value("P1")}) == TCursor::KeyLock::Locked;
    }
    EXPECT_TRUE(got) << "the idle transaction still holds the record";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    probe.unlockRecord();
    try {
      tx.commit();
      FAIL() << "a transaction the server ended was committed";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::ConnectionLost) << e.what();
    }
  }
  EXPECT_EQ(qtyOf("P1"), 1) << "nothing of it stored";
  TCursor again(ann, "Items");
  EXPECT_EQ(lockKey(again, {Value("P1")}), TCursor::KeyLock::Locked) << "the clerk connects again";
}

// A change that waited under a lost lock is never written over another clerk's change unseen: the
// record is read again under the lock taken on the new connection, and when another clerk changed
// it meanwhile the clerk is told plainly and keeps what was typed, to store it over theirs or drop
// it. Another clerk still holding the record refuses the store and leaves the change waiting.
TEST_F(PgTest, AChangeWaitingUnderALostLockIsNotWrittenOverAnotherClerksChangeUnseen) {
  Session ann(store()), bob(store());
  addItem(ann, "P1", 1);
  struct Case {
    const char* why;
    bool bobHolds;  // bob still holds the record at ann's first store after the connection came back
    bool storeAgain;
  };
  for (const Case k : {Case{"stored again over bob's", false, true}, Case{"dropped: bob's stands", false, false},
                       Case{"bob holds it, then stored again", true, true}}) {
    TCursor a(ann, "Items");
    a.edit();
    a.setField("Qty", Value(2));  // takes the lock, change pending
    cutOff(ann);
    EXPECT_THROW(a.postRecord(), Error) << k.why;
    {
      TCursor b(bob, "Items");
      b.edit();
      ASSERT_TRUE(b.lockRecord());
      b.setField("Qty", Value(3));
      b.setField("Descr", Value("bob's"));
      ASSERT_TRUE(b.postRecord());
      if (k.bobHolds) {
        try {
          a.postRecord();
          FAIL() << k.why << ": written under bob's lock";
        } catch (const Error& e) {
          EXPECT_EQ(e.code(), ErrorCode::RecordLocked) << k.why << ": " << e.what();
        }
        EXPECT_EQ(a.field("Qty").asNumber(), 2) << k.why;
      }
      ASSERT_TRUE(b.unlockRecord());
    }
    try {
      a.postRecord();
      FAIL() << k.why << ": wrote over bob's change unseen";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::ChangedMeanwhile) << k.why << ": " << e.what();
      EXPECT_EQ(std::string(e.what()),
                "Another clerk changed ITEMS P1 while the connection to the server was lost; what you typed is kept. "
                "Store it again to write it over their change, or press Esc to drop it.");
    }
    EXPECT_EQ(qtyOf("P1"), 3) << k.why << ": bob's write stands";
    EXPECT_EQ(a.field("Qty").asNumber(), 2) << k.why;
    EXPECT_EQ(a.field("Descr").asString(), "bob's") << k.why << ": what ann did not change shows bob's";
    EXPECT_TRUE(a.recordStatus("Kept")) << k.why;
    if (k.storeAgain) {
      EXPECT_TRUE(a.postRecord()) << k.why;
    } else {
      a.cancelRecord();
      EXPECT_EQ(a.field("Qty").asNumber(), 3) << k.why;
    }
    EXPECT_FALSE(a.recordStatus("Kept")) << k.why;
    a.endEdit();
    EXPECT_EQ(qtyOf("P1"), k.storeAgain ? 2 : 3) << k.why;
    {
      Session s(store());
      TCursor c(s, "Items");
      ASSERT_TRUE(c.locate("ItemNo", Value("P1")));
      EXPECT_EQ(c.field("Descr").asString(), "bob's") << k.why;
    }
    EXPECT_FALSE(ann.takeDeferredFailure().has_value()) << k.why;
    setQty(bob, "P1", 1);
  }
}

TEST_F(PgTest, ATransactionCutOffMidwayStoresNothingAndSaysSo) {
  Session ann(store());
  addItem(ann, "P1", 1);
  try {
    Transaction tx(ann);
    TCursor a(ann, "Items");
    a.edit();
    a.insertRecord();
    a.setField("ItemNo", Value("P2"));
    ASSERT_TRUE(a.postRecord());
    cutOff(ann);
    a.home();
    a.setField("Qty", Value(9));
    a.postRecord();
    tx.commit();
    FAIL() << "a broken transaction was reported as stored";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::ConnectionLost) << e.what();
  }
  ann.takeDeferredFailure();
  Session s(store());
  TCursor c(s, "Items");
  EXPECT_EQ(c.nRecords(), 1) << "the insert of the broken transaction is gone";
  EXPECT_EQ(qtyOf("P1"), 1);
}

TEST_F(PgTest, ADuplicateInsideATransactionKeepsTheTransactionGoing) {
  Session ann(store());
  addItem(ann, "P1", 1);
  {
    Transaction tx(ann);
    TCursor a(ann, "Items");
    a.edit();
    a.insertRecord();
    a.setField("ItemNo", Value("P1"));
    EXPECT_FALSE(a.postRecord());
    a.setField("ItemNo", Value("P2"));
    EXPECT_TRUE(a.postRecord());
    a.close();
    tx.commit();
  }
  Session s(store());
  TCursor c(s, "Items");
  EXPECT_EQ(c.nRecords(), 2);
}

// What a clerk's change costs on a distant link: the statements that must follow each other travel
// together (a lock attempt and the record's re-read; a write and the unlock of the lock it took;
// BEGIN and the savepoint with the first write; COMMIT and the unlocks it held back), so each row's
// round trips are what the order of its steps allows. Every statement is prepared beforehand by a
// first run, so the counts hold no preparations.
TEST_F(PgTest, ALockedChangeTravelsInAsFewRoundTripsAsItsStepsAllow) {
  Session setup(store());
  addItem(setup, "P1", 1);
  addItem(setup, "P2", 2);
  Session s(store());
  TCursor a(s, "Items"), b(s, "Items");
  a.edit();
  b.edit();
  ASSERT_TRUE(a.qlocate(Value("P1")));
  ASSERT_TRUE(b.qlocate(Value("P2")));
  double qty = 10;
  struct Row {
    const char* what;
    uint64_t trips;
    std::function<void()> step;
  };
  const std::vector<Row> rows{
      {"a change to a stored record and its post: lock with re-read, write with unlock", 2,
       [&] {
         a.setField("Qty", Value(++qty));
         ASSERT_TRUE(a.postRecord());
       }},
      {"lockRecord: the attempt with the re-read", 1, [&] { ASSERT_TRUE(a.lockRecord()); }},
      {"a change under that lock and unlockRecord: the write, then the unlock", 2,
       [&] {
         a.setField("Qty", Value(++qty));
         ASSERT_TRUE(a.unlockRecord());
       }},
      {"two records changed in a transaction: two locks, then both writes with the commit and the unlocks", 3,
       [&] {
         Transaction tx(s);
         a.setField("Qty", Value(++qty));
         b.setField("Qty", Value(++qty));
         ASSERT_TRUE(a.postRecord());
         ASSERT_TRUE(b.postRecord());
         tx.commit();
       }},
      {"a transaction that sends nothing", 0,
       [&] {
         Transaction tx(s);
         tx.commit();
       }},
  };
  for (const Row& r : rows) r.step();  // prepares every statement
  for (const Row& r : rows) {
    const uint64_t before = s.roundTrips();
    r.step();
    EXPECT_EQ(s.roundTrips() - before, r.trips) << r.what;
  }
  a.close();
  b.close();
  EXPECT_EQ(qtyOf("P1"), qty - 1);
  EXPECT_EQ(qtyOf("P2"), qty);
  // Every lock went: another clerk takes both records at once.
  Session other(store());
  TCursor o(other, "Items");
  o.edit();
  ASSERT_TRUE(o.qlocate(Value("P1")));
  EXPECT_TRUE(o.lockRecord());
  ASSERT_TRUE(o.qlocate(Value("P2")));
  EXPECT_TRUE(o.lockRecord());
}

// A write and the unlock of its lock travel in one round trip (alone, or as the commit of a
// transaction with the unlocks it held back), and still no clerk gets the lock before the write is
// committed: here the commit is held up (a deferred trigger sleeps in it) while another clerk keeps
// trying the lock; once it has it, it reads the new value.
TEST_F(PgTest, TheLockOfAWriteGoesOnlyAfterItsCommit) {
  superuser(
      "CREATE FUNCTION oe_slow_commit() RETURNS trigger LANGUAGE plpgsql AS "
      "$$ BEGIN PERFORM pg_sleep(0.3); RETURN NULL; END $$");
  superuser(
      "CREATE CONSTRAINT TRIGGER oe_slow AFTER UPDATE ON \"ITEMS\" DEFERRABLE INITIALLY DEFERRED "
      "FOR EACH ROW EXECUTE FUNCTION oe_slow_commit()");
  Session ann(store()), bob(store());
  addItem(ann, "P1", 1);
  enum class Way { Alone, InATransaction, LockedBeforeTheTransaction };
  for (const Way way : {Way::Alone, Way::InATransaction, Way::LockedBeforeTheTransaction}) {
    SCOPED_TRACE(way == Way::Alone ? "alone" : way == Way::InATransaction ? "in a transaction" : "locked before it");
    const double qty = 5 + static_cast<double>(way);
    TCursor a(ann, "Items"), b(bob, "Items");
    a.edit();
    ASSERT_TRUE(a.qlocate(Value("P1")));
    ASSERT_TRUE(b.qlocate(Value("P1")));
    if (way == Way::LockedBeforeTheTransaction) {
      ASSERT_TRUE(a.lockRecord());
    }
    std::optional<Transaction> tx;
    if (way != Way::Alone) tx.emplace(ann);
    a.setField("Qty", Value(qty));  // Ann holds the lock now
    double seen = 0;
    std::thread bobTries([&] {
      while (!b.lockRecord()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      seen = b.field("Qty").asNumber();
      b.unlockRecord();
    });
    EXPECT_TRUE(way == Way::LockedBeforeTheTransaction ? a.unlockRecord() : a.postRecord());
    if (tx) tx->commit();
    bobTries.join();
    EXPECT_EQ(seen, qty) << "the lock went before the change was committed";
  }
}

// A write held back for the commit's round trip still stops the commit when its record is gone:
// nothing of the transaction is stored, and the clerk is told which record went.
TEST_F(PgTest, AWriteHeldForTheCommitWhoseRecordWentStoresNothingOfItsTransaction) {
  Session ann(store());
  addItem(ann, "P1", 1);
  addItem(ann, "P2", 2);
  TCursor a(ann, "Items"), b(ann, "Items");
  a.edit();
  b.edit();
  ASSERT_TRUE(a.qlocate(Value("P1")));
  ASSERT_TRUE(b.qlocate(Value("P2")));
  try {
    Transaction tx(ann);
    a.setField("Qty", Value(10.0));
    b.setField("Qty", Value(20.0));
    ASSERT_TRUE(a.postRecord());
    superuser("DELETE FROM \"ITEMS\" WHERE \"ItemNo\" = 'P2'");  // past the record locks, as a repair would
    ASSERT_TRUE(b.postRecord());
    tx.commit();
    FAIL() << "committed";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::NoRecord) << e.what();
    EXPECT_NE(std::string(e.what()).find("ITEMS P2"), std::string::npos) << e.what();
  }
  EXPECT_EQ(qtyOf("P1"), 1) << "the other write of the transaction was not stored";
  a.close();
  b.close();
  Session other(store());
  TCursor o(other, "Items");
  o.edit();
  ASSERT_TRUE(o.qlocate(Value("P1")));
  EXPECT_TRUE(o.lockRecord()) << "the locks went with the failed commit";
}

// A statement the server refuses in the middle of a round trip of several (here its preparation
// fails inside a transaction) fails as it would alone, and the connection goes on working.
TEST_F(PgTest, AStatementRefusedAmongSeveralInOneRoundTripLeavesTheConnectionWorking) {
  Session s(store());
  detail::SqlConnection& c = detail::connectionOf(s);
  c.begin();
  EXPECT_THROW(c.run("UPDATE \"NoSuchTable\" SET \"Qty\" = ?", {Value(1.0)}), Error);
  c.rollback();
  addItem(s, "P1", 3);
  EXPECT_EQ(qtyOf("P1"), 3);
  c.begin();
  EXPECT_THROW(c.run("UPDATE \"NoSuchTable\" SET \"Qty\" = ?", {Value(1.0)}), Error) << "not cached as prepared";
  c.rollback();
}

// A transaction of many writes (a store moved to the server, a large sample) holds one write's
// savepoint at a time: a savepoint left standing under the next would keep a subtransaction, and
// its lock, for every write until the commit, and the server runs out of lock space after some
// ten thousand. A duplicate key still falls back to its own write's savepoint only.
TEST_F(PgTest, ATransactionOfManyWritesHoldsOneSavepointAtATime) {
  Session s(store());
  {
    Transaction tx(s);
    for (const char* no : {"P1", "P2", "P3", "P4", "P5", "P6"}) addItem(s, no, 1);
    TCursor c(s, "Items");
    c.edit();
    c.insertRecord();
    c.setField("ItemNo", Value("P3"));
    c.setField("Qty", Value(9.0));
    EXPECT_FALSE(c.postRecord()) << "a duplicate key";
    c.cancelRecord();
    std::vector<detail::Row> rows;
    const detail::ColumnTypes t{FieldType::Number};
    detail::connectionOf(s).run(
        "SELECT count(*) FROM pg_locks WHERE pid = pg_backend_pid() AND locktype = 'transactionid'", {}, &t, &rows);
    EXPECT_LE(rows.at(0).at(0).number(), 2) << "the transaction's own id and the last write's savepoint at most";
    tx.commit();
  }
  for (const char* no : {"P1", "P2", "P3", "P4", "P5", "P6"}) EXPECT_EQ(qtyOf(no), 1) << no;
}

}  // namespace
}  // namespace oe::engine::testing
