// Record locks: one clerk's cursors share a lock, other clerks are refused, a lock dies with its
// process, and nobody sees a record unlocked before the write made under the lock.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/error.h"
#include "engine/sql_connection.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "store_fixture.h"

namespace oe::engine::testing {
namespace {

using LockTest = StoreTest;

TEST_P(LockTest, AnotherClerkIsRefusedWhileTheSameClerksCursorsShareTheLock) {
  Session ann(store()), bob(store());
  addItem(ann, "P1", 10);
  TCursor a1(ann, "Items"), a2(ann, "Items"), b(bob, "Items");
  a1.edit();
  a2.edit();
  b.edit();
  ASSERT_TRUE(a1.lockRecord());
  EXPECT_TRUE(a1.recordStatus("Locked"));
  EXPECT_TRUE(a2.recordStatus("LOCKED")) << "a cursor of the same clerk on the record sees the lock";
  EXPECT_TRUE(a2.lockRecord()) << "taking it again through another cursor succeeds";
  EXPECT_FALSE(b.lockRecord());
  EXPECT_FALSE(b.recordStatus("Locked"));
  try {
    b.setField("Qty", Value(99));
    FAIL() << "wrote a record another clerk holds";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::RecordLocked);
    EXPECT_NE(std::string(e.what()).find("ITEMS P1"), std::string::npos) << e.what();
  }
  EXPECT_EQ(b.field("Qty").asNumber(), 10) << "the refused write changed nothing";

  a2.setField("Qty", Value(11));
  ASSERT_TRUE(a2.unlockRecord()) << "released through the other cursor: stores, then releases";
  EXPECT_FALSE(a1.recordStatus("Locked"));
  ASSERT_TRUE(b.lockRecord()) << "released for everyone of the clerk";
  EXPECT_EQ(b.field("Qty").asNumber(), 11) << "locking reads the record again";
  EXPECT_FALSE(a1.lockRecord());
  b.unlockRecord();
}

TEST_P(LockTest, ALockGoesWhenTheLastCursorOfTheClerkLetsGo) {
  Session ann(store()), bob(store());
  addItem(ann, "P1", 1);
  TCursor probe(bob, "Items");
  {
    TCursor a1(ann, "Items");
    {
      TCursor a2(ann, "Items");
      ASSERT_TRUE(a2.lockRecord());
      ASSERT_TRUE(a1.lockRecord());
    }
    EXPECT_FALSE(probe.lockRecord()) << "a1 still holds it";
  }
  EXPECT_TRUE(probe.lockRecord());
}

TEST_P(LockTest, AChangeTakesTheLockAndStoringReleasesIt) {
  Session ann(store()), bob(store());
  addItem(ann, "P1", 1);
  TCursor a(ann, "Items"), b(bob, "Items");
  a.edit();
  a.setField("Qty", Value(2));
  EXPECT_TRUE(a.recordStatus("Modified"));
  EXPECT_FALSE(b.lockRecord()) << "the pending change holds the lock";
  ASSERT_TRUE(a.postRecord());
  EXPECT_TRUE(b.lockRecord());
  b.unlockRecord();
}

TEST_P(LockTest, LocksReleasedInsideATransactionWaitForItsCommit) {
  Session ann(store()), bob(store());
  addItem(ann, "P1", 1);
  TCursor b(bob, "Items");
  {
    Transaction tx(ann);
    TCursor a(ann, "Items");
    a.edit();
    ASSERT_TRUE(a.lockRecord());
    a.setField("Qty", Value(5));
    ASSERT_TRUE(a.unlockRecord());
    EXPECT_FALSE(b.lockRecord()) << "released before its write is committed";
    tx.commit();
  }
  ASSERT_TRUE(b.lockRecord());
  EXPECT_EQ(b.field("Qty").asNumber(), 5);
}

// A change typed into a record another clerk changed after this cursor read it: taking the lock
// reads the record again, so the other clerk's change to another field stays.
TEST_P(LockTest, TypingIntoARecordAnotherClerkChangedKeepsTheirChange) {
  Session ann(store()), bob(store());
  addItem(ann, "P1", 1);
  TCursor a(ann, "Items");
  a.edit();
  ASSERT_TRUE(a.field("Descr").isBlank()) << "read before Bob's change";
  {
    TCursor b(bob, "Items");
    b.edit();
    b.setField("Descr", Value("Bob's text"));
    ASSERT_TRUE(b.postRecord());
  }
  a.setField("Qty", Value(2));
  ASSERT_TRUE(a.postRecord());
  TCursor check(bob, "Items");
  EXPECT_EQ(check.field("Descr").asString(), "Bob's text");
  EXPECT_EQ(check.field("Qty").asNumber(), 2);
}

// The same key in two tables is two records, so two locks (the counters' single records, customer
// and item numbers that look alike).
TEST_P(LockTest, TheSameKeyInTwoTablesIsTwoLocks) {
  Session ann(store()), bob(store());
  addItem(ann, "X1", 1);
  {
    TCursor p(ann, "People");
    p.edit();
    p.insertRecord();
    p.setField("ID", Value("X1"));
    ASSERT_TRUE(p.postRecord());
  }
  TCursor person(ann, "People"), item(bob, "Items"), annItem(ann, "Items");
  ASSERT_TRUE(person.lockRecord());
  EXPECT_TRUE(item.lockRecord()) << "ITEMS X1 is not PEOPLE X1";
  EXPECT_FALSE(annItem.lockRecord()) << "and Bob holds ITEMS X1 against Ann";
  EXPECT_NE(lockIdOf("PEOPLE", {Value("X1")}), lockIdOf("ITEMS", {Value("X1")}));
}

// Clerks of two builds on one store must take the same lock for the same record: the ids are the
// ones earlier builds computed, for texts, numbers (minus zero and fractions among them), blanks
// and dates.
TEST(LockIds, StayTheOnesEarlierBuildsTook) {
  EXPECT_EQ(lockIdOf("PARTS", {Value("10240")}), 4998099719814754652ULL);
  EXPECT_EQ(lockIdOf("PARTSORD", {Value(1006.0), Value(2.0)}), 7079894608111252749ULL);
  EXPECT_EQ(lockIdOf("OrdNO", {Value(1.0)}), 6599992746044927787ULL);
  EXPECT_EQ(lockIdOf("X", {Value(-0.0), Value(2.5), Value(), Value(Date::fromYmd(2027, 1, 3))}),
            9623727069137845301ULL);
}

// A clerk stopped between the write and the commit of a group (a stop at a named point, not
// timing) still holds the lock it released inside the group: nobody takes the record before its
// change is committed.
TEST_P(LockTest, ALockReleasedInAGroupIsHeldUntilTheGroupIsCommitted) {
  Session bob(store());
  addItem(bob, "P1", 1);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int code = 1;
    try {
      ::setenv("ORDERENTRY_FAULT_AT", "commit:stop", 1);
      Store st(ts_->config(), testCatalog());
      Session ann(st);
      Transaction tx(ann);
      TCursor a(ann, "Items");
      a.edit();
      if (a.lockRecord()) {
        a.setField("Qty", Value(5));
        a.unlockRecord();
        tx.commit();
        code = 0;
      }
    } catch (...) {}
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
  TCursor b(bob, "Items");
  EXPECT_FALSE(b.lockRecord()) << "released before its write was committed";
  EXPECT_EQ(b.field("Qty").asNumber(), 1);
  ::kill(pid, SIGCONT);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  ASSERT_TRUE(b.lockRecord());
  EXPECT_EQ(b.field("Qty").asNumber(), 5);
}

// A transaction whose locks end with it: what it locks is refused to other clerks until it ends,
// also after it let go of a record inside, and is free again once it commits or rolls back; a lock
// the clerk held before it began stays held after it.
TEST_P(LockTest, LocksOfATransactionThatEndsWithThemGoWithItsCommitOrRollback) {
  Session ann(store()), bob(store());
  addItem(ann, "P1", 1);
  addItem(ann, "P2", 2);
  addItem(ann, "P3", 3);
  TCursor before(ann, "Items"), probe(bob, "Items");
  ASSERT_EQ(lockKey(before, {Value("P3")}), TCursor::KeyLock::Locked);
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    {
      Transaction tx(ann, Transaction::Locks::EndWithIt);
      TCursor a(ann, "Items"), b(ann, "Items"), c(ann, "Items");
      a.edit();
      Batch batch;
      for (const auto& [cursor, key] :
           std::vector<std::pair<TCursor*, const char*>>{{&a, "P1"}, {&b, "P2"}, {&c, "P3"}})
        batch.lock(*cursor, {Value(key)});
      batch.send();
      for (std::size_t step = 0; step < 3; ++step) ASSERT_EQ(batch.locked(step), TCursor::KeyLock::Locked) << step;
      a.setField("Qty", Value(commit ? 10 : 99));
      ASSERT_TRUE(a.unlockRecord());
      b.unlockRecord();
      EXPECT_FALSE(a.recordStatus("Locked"));
      EXPECT_EQ(lockKey(probe, {Value("P1")}), TCursor::KeyLock::Refused) << "let go inside: held until the end";
      EXPECT_EQ(lockKey(probe, {Value("P2")}), TCursor::KeyLock::Refused);
      EXPECT_EQ(lockKey(a, {Value("P1")}), TCursor::KeyLock::Locked) << "taken back by the same clerk";
      if (commit) tx.commit();
    }
    EXPECT_EQ(lockKey(probe, {Value("P1")}), TCursor::KeyLock::Locked);
    EXPECT_EQ(probe.field("Qty").asNumber(), 10) << "the commit's write, or none";
    probe.unlockRecord();
    EXPECT_EQ(lockKey(probe, {Value("P2")}), TCursor::KeyLock::Locked);
    probe.unlockRecord();
    EXPECT_EQ(lockKey(probe, {Value("P3")}), TCursor::KeyLock::Refused) << "held before the transaction: still held";
    EXPECT_TRUE(before.recordStatus("Locked"));
  }
}

// Runs `child` in a forked process that reports readiness through a pipe, and returns its pid.
// The parent holds no lock when it forks.
pid_t forkHolder(const StoreConfig& config, const Catalog& catalog, int readyFd) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  {
    Store st(config, catalog);
    Session s(st);
    TCursor c(s, "Items");
    const char ok = c.lockRecord() ? 'y' : 'n';
    (void)!::write(readyFd, &ok, 1);
    ::pause();
  }
  ::_exit(0);
}

TEST_P(LockTest, AnotherProcessIsRefusedAndTheLockGoesWhenItIsKilled) {
  Session me(store());
  addItem(me, "P1", 1);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = forkHolder(ts_->config(), testCatalog(), fds[1]);
  ASSERT_GT(pid, 0);
  char ok = 0;
  ASSERT_EQ(::read(fds[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  TCursor c(me, "Items");
  EXPECT_FALSE(c.lockRecord()) << "held by the other process";
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  bool got = false;
  for (int i = 0; i < 200 && !got; ++i) {
    got = c.lockRecord();
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(got) << "the killed holder's lock is gone";
  ::close(fds[0]);
  ::close(fds[1]);
}

// A lock step: the move to a record by key and the attempt at its lock, one round trip on the server.
TEST_P(LockTest, LockingByKeyMovesLocksAndReadsOrLeavesTheCursorWhereItStood) {
  Session ann(store()), bob(store());
  addItem(ann, "P1", 10);
  addItem(ann, "P2", 20);
  addItem(ann, "P3", 30);
  TCursor a(ann, "Items"), b(bob, "Items");
  a.edit();
  b.edit();
  ASSERT_TRUE(lockKey(b, {Value("P2")}) == TCursor::KeyLock::Locked);
  b.setField("Qty", Value(21));  // not stored yet: Bob holds it
  ASSERT_TRUE(a.qlocate(Value("P1")));
  struct Row {
    const char* key;
    TCursor::KeyLock want;
    const char* standsOn;
  };
  const Row rows[] = {
      {"P3", TCursor::KeyLock::Locked, "P3"},   // moved, locked, read
      {"P2", TCursor::KeyLock::Refused, "P3"},  // Bob's: stays where it stood
      {"P9", TCursor::KeyLock::Missing, "P3"},  // no such record
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    EXPECT_TRUE(lockKey(a, {Value(r.key)}) == r.want);
    EXPECT_EQ(a.field("ItemNo").asString(), r.standsOn);
  }
  EXPECT_FALSE(a.recordStatus("Locked")) << "as any move, the attempt let go of the record it left";
  b.unlockRecord();  // stores 21 and lets go
  const uint64_t before = ann.roundTrips();
  ASSERT_TRUE(lockKey(a, {Value("P2")}) == TCursor::KeyLock::Locked);
  EXPECT_EQ(a.field("Qty").asNumber(), 21) << "read once the lock was held";
  if (GetParam() == Kind::Postgres) {
    EXPECT_EQ(ann.roundTrips() - before, 1u) << "the attempt with the read";
    TCursor fresh(ann, "Items");
    const uint64_t opened = ann.roundTrips();
    EXPECT_TRUE(lockKey(fresh, {Value("P1")}) == TCursor::KeyLock::Locked);
    EXPECT_EQ(ann.roundTrips() - opened, 1u) << "a new cursor reads no first record for it";
  }
  a.setFilter(Value("P1"), Value("P1"));
  EXPECT_TRUE(lockKey(a, {Value("P3")}) == TCursor::KeyLock::Missing) << "outside the restriction";
  EXPECT_TRUE(lockKey(b, {Value("P3")}) == TCursor::KeyLock::Locked) << "a record found missing is not kept locked";
}

// A batch of lock steps of several cursors, each answering as it would sent alone, the
// attempts and their reads in one round trip on the server.
TEST_P(LockTest, LockingSeveralKeysAtOnceAnswersAsEachLockKeyWould) {
  Session ann(store()), bob(store());
  addItem(ann, "P1", 10);
  addItem(ann, "P2", 20);
  addItem(ann, "P3", 30);
  TCursor x(ann, "Items"), y(ann, "Items"), z(ann, "Items"), b(bob, "Items");
  for (TCursor* c : {&x, &y, &z, &b}) c->edit();
  ASSERT_TRUE(lockKey(b, {Value("P1")}) == TCursor::KeyLock::Locked);
  b.setField("Qty", Value(11));
  ASSERT_TRUE(b.unlockRecord());  // stored: Ann's read must see 11
  ASSERT_TRUE(lockKey(b, {Value("P2")}) == TCursor::KeyLock::Locked);
  ASSERT_TRUE(y.qlocate(Value("P3")));

  const uint64_t before = ann.roundTrips();
  Batch batch;
  batch.lock(x, {Value("P1")});
  batch.lock(y, {Value("P2")});
  batch.lock(z, {Value("P9")});
  batch.send();
  if (GetParam() == Kind::Postgres) {
    EXPECT_EQ(ann.roundTrips() - before, 2u)
        << "three attempts in one round trip, and the unlock of the key found missing";
  }
  const std::vector<TCursor::KeyLock> got{batch.locked(0), batch.locked(1), batch.locked(2)};
  EXPECT_TRUE(got[0] == TCursor::KeyLock::Locked);
  EXPECT_EQ(x.field("Qty").asNumber(), 11) << "read once the lock was held";
  EXPECT_TRUE(x.recordStatus("Locked"));
  EXPECT_TRUE(got[1] == TCursor::KeyLock::Refused) << "Bob's";
  EXPECT_EQ(y.field("ItemNo").asString(), "P3") << "a refused attempt leaves the cursor where it stood";
  EXPECT_FALSE(y.recordStatus("Locked"));
  EXPECT_TRUE(got[2] == TCursor::KeyLock::Missing);
  EXPECT_TRUE(lockKey(b, {Value("P9")}) == TCursor::KeyLock::Missing);

  // What Ann took is hers until she lets go; a batch works in one session.
  TCursor b2(bob, "Items");
  b2.edit();
  Batch mixed;
  mixed.lock(z, {Value("P3")});
  mixed.lock(b2, {Value("P1")});
  EXPECT_THROW(mixed.send(), Error);
  EXPECT_TRUE(lockKey(b2, {Value("P1")}) == TCursor::KeyLock::Refused) << "Ann holds P1";
  x.unlockRecord();
  EXPECT_TRUE(lockKey(b2, {Value("P1")}) == TCursor::KeyLock::Locked);
}

// A post step: a new record stored with its lock, tried in the same round trip on the server;
// the record's first change needs no attempt and lets the lock go with its write. A duplicate keeps
// no lock; a lock another clerk holds leaves the record stored unlocked.
TEST_P(LockTest, ANewRecordStoredWithItsLockIsHeldUntilItsFirstChangeIsStored) {
  const bool server = GetParam() == Kind::Postgres;
  Session ann(store()), bob(store());
  addItem(ann, "P0", 0);  // Ann's connection is made
  TCursor a(ann, "Items"), b(bob, "Items");
  a.edit();
  b.edit();
  a.insertRecord();
  a.setField("ItemNo", Value("P1"));
  a.setField("Qty", Value(1));
  uint64_t before = ann.roundTrips();
  ASSERT_TRUE(postLocked(a));
  if (server) {
    EXPECT_EQ(ann.roundTrips() - before, 1u) << "the attempt and the insert in one round trip";
  }
  EXPECT_TRUE(a.recordStatus("Locked"));
  EXPECT_FALSE(a.recordStatus("New"));
  ASSERT_TRUE(b.qlocate(Value("P1")));
  EXPECT_FALSE(b.lockRecord()) << "Ann holds the record she stored";

  before = ann.roundTrips();
  a.setField("Qty", Value(2));
  EXPECT_EQ(ann.roundTrips() - before, 0u) << "no attempt of its own, no read";
  ASSERT_TRUE(a.postRecord());
  if (server) {
    EXPECT_EQ(ann.roundTrips() - before, 1u) << "the write with its unlock";
  }
  EXPECT_FALSE(a.recordStatus("Locked"));
  ASSERT_TRUE(b.lockRecord()) << "let go with the write";
  EXPECT_EQ(b.field("Qty").asNumber(), 2);

  // A duplicate: nothing stored, the record kept as typed, no lock kept (Bob's stays his; once he
  // lets go, Ann's attempt takes it and gives it back).
  for (int round = 0; round < 2; ++round) {
    a.insertRecord();
    a.setField("ItemNo", Value("P1"));
    a.setField("Qty", Value(9));
    EXPECT_FALSE(postLocked(a)) << round;
    EXPECT_TRUE(a.recordStatus("New")) << round;
    a.cancelRecord();
    if (round == 0) {
      EXPECT_TRUE(b.recordStatus("Locked")) << "still Bob's";
      ASSERT_TRUE(b.unlockRecord());
    }
  }
  ASSERT_TRUE(b.lockRecord()) << "the duplicate's lock was let go";
  EXPECT_EQ(b.field("Qty").asNumber(), 2);
  ASSERT_TRUE(b.unlockRecord());

  // Bob holds the lock of a key not stored yet: Ann's record is stored, unlocked, and her change
  // of it is refused as Bob's lock says.
  const int bobs = 0;
  ASSERT_TRUE(bob.acquire(lockIdOf("ITEMS", {Value("P5")}), &bobs));
  a.insertRecord();
  a.setField("ItemNo", Value("P5"));
  ASSERT_TRUE(postLocked(a));
  EXPECT_FALSE(a.recordStatus("Locked"));
  TCursor seen(bob, "Items");
  EXPECT_TRUE(seen.qlocate(Value("P5"))) << "stored all the same";
  EXPECT_THROW(a.setField("Qty", Value(5)), Error);
  bob.letGo(lockIdOf("ITEMS", {Value("P5")}), &bobs);
  a.setField("Qty", Value(5));
  ASSERT_TRUE(a.postRecord());
}

// A batch of reads with a lock step: each cursor finds as its own qlocate would, each window holds
// what its readWindow would and the lock is taken as a lock step alone takes it, all in one round trip on
// the server.
TEST_P(LockTest, ABatchOfReadsAnswersAsEachReadAloneWould) {
  Session ann(store());
  addItem(ann, "P1", 10);
  addItem(ann, "P2", 20);
  addItem(ann, "P3", 30);
  TCursor x(ann, "Items"), y(ann, "Items"), w(ann, "Items"), l(ann, "Items"), q(ann, "Items"), n(ann, "Items");
  ASSERT_TRUE(y.qlocate(Value("P2")));
  ASSERT_TRUE(n.qlocate(Value("P2")));
  const std::vector<WindowRecord> alone = w.readWindow({Value("P1")}, true, false, 5);
  const uint64_t before = ann.roundTrips();
  Batch read;
  const std::size_t p1 = read.locate(x, {Value("P1")}), p9 = read.locate(y, {Value("P9")});
  const std::size_t after1 = read.window(w, {Value("P1")}, true, false, 5);
  const std::size_t locked = read.lock(l, {Value("P3")});
  const std::size_t by30 = read.locate(q, TCursor::FieldValues{{"Qty", Value(30)}});
  const std::size_t by40 = read.locate(n, TCursor::FieldValues{{"Qty", Value(40)}});
  read.send();
  EXPECT_TRUE(read.found(by30));
  EXPECT_EQ(q.field("ItemNo").asString(), "P3") << "a locate by field values moves as locate does";
  EXPECT_FALSE(read.found(by40));
  EXPECT_EQ(n.field("ItemNo").asString(), "P2");
  EXPECT_EQ(read.locked(locked), TCursor::KeyLock::Locked);
  EXPECT_EQ(l.field("Qty").asNumber(), 30);
  if (GetParam() == Kind::Postgres) {
    EXPECT_EQ(ann.roundTrips() - before, 1u);
  }
  EXPECT_TRUE(read.found(p1));
  EXPECT_FALSE(read.found(p9));
  EXPECT_EQ(x.field("Qty").asNumber(), 10);
  EXPECT_EQ(y.field("ItemNo").asString(), "P2") << "a key not found leaves the cursor where it stood";
  ASSERT_EQ(read.records(after1).size(), 2u);
  for (std::size_t i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(read.records(after1)[i].key, alone[i].key);
    EXPECT_EQ(read.records(after1)[i].fields, alone[i].fields);
  }
}

// Steps sent to the store together: a failure lets go of the locks the batch took; a duplicate key
// is an answer, after which the rest is made but not the unlock that waited for the write; an insert
// guarded by its lock gives the lock back when it stores nothing.
TEST_P(LockTest, ABatchLetsGoOfWhatItTookWhenItFailsAndAnswersADuplicateKey) {
  using detail::Step;
  using detail::WriteOutcome;
  Session ann(store()), bob(store());
  addItem(ann, "P1", 1);
  detail::SqlConnection& a = detail::connectionOf(ann);
  detail::SqlConnection& b = detail::connectionOf(bob);
  const detail::ColumnTypes qty{FieldType::Number};
  const std::string insert = "INSERT INTO \"ITEMS\" (\"ItemNo\", \"Descr\", \"Qty\") VALUES (?, ?, ?)";
  const std::string read = "SELECT \"Qty\" FROM \"ITEMS\" WHERE \"ItemNo\" = ?";
  const auto freeForBob = [&](uint64_t id) {
    const bool got = b.tryLock(id);
    if (got) b.unlock(id);
    return got;
  };

  std::vector<Step> failing{Step::lock(1), Step::read("SELECT \"Qty\" FROM \"NO_SUCH\"", {}, &qty, 0)};
  EXPECT_THROW(a.send(failing), Error);
  EXPECT_TRUE(freeForBob(1)) << "the lock taken went with the failed read";

  ASSERT_TRUE(a.tryLock(2));
  std::vector<Step> duplicate{Step::write(insert, {Value("P1"), Value("x"), Value(5)}), Step::unlock({2}, 0),
                              Step::read(read, {Value("P1")}, &qty)};
  a.send(duplicate);
  EXPECT_EQ(duplicate[0].result.outcome, WriteOutcome::Duplicate);
  EXPECT_FALSE(duplicate[1].ran);
  EXPECT_FALSE(freeForBob(2)) << "the unlock waited for a write that stored nothing";
  ASSERT_TRUE(duplicate[2].ran) << "the read after the duplicate is made";
  EXPECT_EQ(duplicate[2].rows.at(0).at(0).asNumber(), 1);
  a.unlock(2);

  for (const char* key : {"P1", "P2"}) {
    std::vector<Step> guarded{Step::lock(3), Step::write(insert, {Value(key), Value("x"), Value(5)})};
    guarded[1].after = 0;
    a.send(guarded);
    const bool stored = guarded[1].result.outcome == WriteOutcome::Ok;
    EXPECT_EQ(stored, std::string(key) == "P2") << key;
    EXPECT_EQ(guarded[0].taken, stored) << key;
    EXPECT_EQ(freeForBob(3), !stored) << key;
  }
  a.unlock(3);
}

// A change stored by a batch (unlockRecord as a step) goes before the batch's reads, which see it,
// and is committed before its lock goes: the next clerk to take the lock reads it. A lock taken by
// lockRecord is stored and let go on its own, with the same outcome.
TEST_P(LockTest, AChangeStoredInABatchIsSeenByItsReadsAndCommittedBeforeItsLockGoes) {
  struct Case {
    const char* why;
    bool lockedFirst;
  };
  const Case cases[] = {
      {"the lock the change took", false},
      {"a lock taken by lockRecord", true},
  };
  Session ann(store()), bob(store());
  addItem(ann, "P1", 10);
  addItem(ann, "P2", 20);
  double qty = 10;
  for (const Case& k : cases) {
    TCursor c(ann, "Items"), r(ann, "Items"), w(ann, "Items");
    c.edit();
    ASSERT_TRUE(c.qlocate(Value("P1")));
    if (k.lockedFirst) ASSERT_TRUE(c.lockRecord()) << k.why;
    c.setField("Qty", Value(++qty));
    const uint64_t before = ann.roundTrips();
    Batch batch;
    const std::size_t stored = batch.unlock(c);
    const std::size_t found = batch.locate(r, {Value("P1")});
    const std::size_t rows = batch.window(w, {}, true, false, 5);
    batch.send();
    EXPECT_TRUE(batch.stored(stored)) << k.why;
    if (GetParam() == Kind::Postgres && !k.lockedFirst) {
      EXPECT_EQ(ann.roundTrips() - before, 1u) << k.why;
    }
    ASSERT_TRUE(batch.found(found)) << k.why;
    EXPECT_EQ(r.field("Qty").asNumber(), qty) << k.why << ": the batch's reads see the change";
    ASSERT_EQ(batch.records(rows).size(), 2u) << k.why;
    EXPECT_FALSE(c.recordStatus("Locked")) << k.why;
    TCursor b(bob, "Items");
    b.edit();
    Batch lock;
    const std::size_t taken = lock.lock(b, {Value("P1")});
    lock.send();
    ASSERT_EQ(lock.locked(taken), TCursor::KeyLock::Locked) << k.why << ": the lock is free";
    EXPECT_EQ(b.field("Qty").asNumber(), qty) << k.why << ": committed before the lock went";
    b.unlockRecord();
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, LockTest, ::testing::ValuesIn(storeKinds()), kindName);

}  // namespace
}  // namespace oe::engine::testing
