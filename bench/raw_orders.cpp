// raw_orders: the headless clerk's orders written by hand against the raw libraries (libpq with
// prepared statements; the SQLite C API), the yardstick of orderentry-clerk's orders per second.
// One process is one clerk; several at once on one store made by `orderentry-admin init --sample`
// are the load, as with orderentry-clerk.
//
//   raw_orders [--data DIR | --server CONNINFO] [--orders N] [--seed N] [--one-transaction]
//
// The same mix as orderentry-clerk (its generator, drawn in its order): a customer picked by a
// last-name prefix (the first customer of the key range PREFIX0..PREFIX9, where the Customer
// browser's search lands), 1-3 lines of random parts among the first 200 by number, quantities 1-9,
// and the order processed. A line ships what its part has on hand (never less than nothing) and
// backorders the rest (the clerk answers Yes to the backorder); its total is shipped x price to the
// cent. Processing takes each line's shipped units off its part's OnHand and, for a line not
// shipped in full, adds max(MinOrd, ordered - shipped) to BackOrd; it credits the customer's
// representative with rate x order total to the cent, and writes the Processed date. Money is
// rounded by engine::roundMoney. The one sum the server makes (the representative's Commission plus
// this sale's, two amounts in whole cents) is rounded there by round(numeric, 2): the server reads a
// double into numeric by its 15 significant digits, so the sum's binary error never reaches the
// cent, and the cent is the one roundMoney gives.
//
// The same guarantees as the application's clerks: the counter, each part and the representative
// are written under their record locks, the very locks the application takes (engine::lockIdOf;
// advisory locks on PostgreSQL, byte locks on the store's lock file with SQLite), so no stock or
// commission change is lost, whichever program made it. A lock is tried as the application tries
// one (at least 40 attempts, 50 for the counter, with growing pauses, for up to 5 s); the lines'
// parts in part-number order, then the representative, so two of these programs never wait on each
// other in a circle.
//
// By default it commits where the forms commit: the counter's step on its own, the header when the
// order is taken, each line when it is entered (not yet applied), and the processing as one
// transaction, all or nothing (every lock tried; one refused rolls it all back and the whole is
// tried again, with the same attempts and pauses). --one-transaction writes the whole order in one
// transaction instead (the header with its Processed date, each line applied): what no clerk at the
// forms can do, kept as a second yardstick. A lock given up is met after a clerk's pause, as a clerk
// presses Take Order or OK again.
//
// What it sends for an order of N lines, at the forms' commit points:
//   PostgreSQL, 6 + N round trips (8 for two lines), 3 + N commits; every statement but BEGIN,
//   COMMIT and ROLLBACK is prepared at the start:
//     1  SELECT the customer, its EmpID and its representative's CommRate (a join, LIMIT 1)
//     1  the counter: one statement tries the counter's lock (a transaction lock, let go at the
//        statement's own commit) and with it adds 1 and returns the number, as the engine's step
//     1  INSERT the header (autocommit)
//     1  SELECT Price and OnHand of the order's parts (PartNo = ANY of an array)
//     N  INSERT a line, Applied 0 (autocommit each)
//     1  one pipeline: BEGIN; a statement a line that tries its part's lock (a transaction lock,
//        held to the commit) and with it updates OnHand and BackOrd; the same for the
//        representative's lock and Commission; the lines marked applied and the header's
//        Processed date
//     1  COMMIT (or ROLLBACK when a lock was refused)
//   SQLite, 11 + 3N statements (17 for two lines) and 3 + N commits; the record locks are byte
//   locks of the lock file (no statements):
//     1  SELECT the customer, EmpID and CommRate
//     the counter's lock; 1 BEGIN IMMEDIATE; 1 UPDATE the counter RETURNING the number; 1 COMMIT
//     1  INSERT the header;  N  SELECT Price and OnHand of a line's part;  N  INSERT a line
//     the parts' and the representative's locks; 1 BEGIN IMMEDIATE; N UPDATE a part; 1 SELECT
//     and 1 UPDATE the representative's Commission; 1 UPDATE the lines; 1 UPDATE the header; 1 COMMIT
//   With --one-transaction: PostgreSQL 7 + 2N round trips and two commits (the counter's step,
//   then the header, the lines and the locked writes between BEGIN and COMMIT); SQLite 7 + 3N
//   statements and one commit (the counter inside the order's transaction).
// SQLite's waits for the write lock are short and spread at random (50-300 us, for up to 5 s),
// not the library's default busy handler, whose sleeps grow to 100 ms.
// A refused lock adds one round trip an attempt on PostgreSQL. The round trips printed are all of
// the process's (start-up included: the prepares, the customers' prefixes and the part numbers)
// over the orders processed, as orderentry-clerk counts its own; statements count as trips with
// SQLite, as the engine counts them there.
//
// Prints one line: "raw_orders: N orders processed (L lines), retried R times, S s, T round trips
// an order, C commits an order". Exit 0 when every order was processed.

#include <fcntl.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clerk_shop.h"
#include "engine/money.h"
#include "app/settings.h"
#include "engine/store.h"
#include "engine/value.h"

namespace {

using Clock = std::chrono::steady_clock;
using oe::engine::roundMoney;

using Rng = oe::clerk::Rng;

struct Line {
  std::string partNo;
  double ordered = 0, shipped = 0, price = 0, total = 0;
  double backordered() const { return ordered > shipped ? ordered - shipped : 0; }
};

struct Order {
  std::string custId, empId;  // empId empty: no representative to credit
  double commRate = 0;
  std::vector<Line> lines;
  double number = -1;  // allocated: >= 0

  double commission() const {
    double total = 0;
    for (const Line& l : lines) total += l.total;
    return roundMoney(commRate * roundMoney(total));
  }
  // The lines' indexes in part-number order: the order their parts are locked in.
  std::vector<std::size_t> byPart() const {
    std::vector<std::size_t> ix(lines.size());
    for (std::size_t i = 0; i < ix.size(); ++i) ix[i] = i;
    std::stable_sort(ix.begin(), ix.end(),
                     [this](std::size_t a, std::size_t b) { return lines[a].partNo < lines[b].partNo; });
    return ix;
  }
  // Shipped from what the part has on hand, the total to the cent.
  void price(Line& l, double price, double onHand) {
    l.price = price;
    l.shipped = std::min(l.ordered, std::max(0.0, onHand));
    l.total = roundMoney(l.shipped * l.price);
  }
};

std::string text(double d) {
  if (d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);  // the shortest text that reads back exactly
  return std::string(buf, r.ptr);
}

uint64_t partLock(const std::string& partNo) { return oe::engine::lockIdOf("PARTS", {oe::engine::Value(partNo)}); }
uint64_t repLock(const std::string& empId) { return oe::engine::lockIdOf("SALESREP", {oe::engine::Value(empId)}); }
uint64_t counterLock(double row) { return oe::engine::lockIdOf("OrdNO", {oe::engine::Value(row)}); }

// The application's lock attempts: at least `least`, and on until 5 s have passed, the pauses
// growing by half from about 1 ms to 50 ms, spread at random.
template <class Attempt>
bool attemptLock(Attempt attempt, int least) {
  static std::minstd_rand random(static_cast<unsigned>(::getpid()));
  const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(5);
  long pause = 1000;
  for (int n = 1;; ++n) {
    if (attempt()) return true;
    if (n >= least && Clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(pause / 2 + static_cast<long>(random() % (pause / 2 + 1))));
    pause = std::min(50000L, pause * 3 / 2);
  }
}

constexpr int kRecordLockAttempts = 40;
constexpr int kCounterAttempts = 50;

struct Refused {};  // a lock not had within the patience, or a store busy: the order is done again

class Clerk {
 public:
  virtual ~Clerk() = default;
  // The customers' three-letter prefixes and the first 200 part numbers, as orderentry-clerk learns them.
  virtual void shop(std::vector<std::string>& prefixes, std::vector<std::string>& parts) = 0;
  // The first customer of the prefix, with its representative; false when there is none.
  virtual bool customer(const std::string& prefix, Order& o) = 0;
  // The lines' prices and quantities shipped, from the parts as they are now (no lock, as the
  // Order form reads them while the clerk types).
  virtual void priceLines(Order& o) = 0;
  // One transaction an order (--one-transaction): numbers the order when it has no number yet,
  // writes and processes it in one go; throws Refused.
  virtual void process(Order& o, const std::string& today) = 0;
  // The forms' commit points, one call each: the counter's step and the header stored (throws
  // Refused, the order then has no number); each line stored as it is entered; the processing as
  // one transaction, all or nothing (throws Refused, nothing written).
  virtual void start(Order& o, const std::string& today) = 0;
  virtual void storeLines(const Order& o) = 0;
  virtual void processStored(const Order& o, const std::string& today) = 0;
  virtual long trips() const = 0;
  long commits() const { return commits_; }

 protected:
  long commits_ = 0;
};

// ---- PostgreSQL

struct PgResult {
  PGresult* r;
  explicit PgResult(PGresult* res) : r(res) {}
  ~PgResult() { PQclear(r); }
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
  int rows() const { return PQntuples(r); }
  bool null(int row, int col) const { return PQgetisnull(r, row, col) != 0; }
  std::string str(int row, int col) const { return PQgetvalue(r, row, col); }
  double num(int row, int col) const { return null(row, col) ? 0 : std::strtod(PQgetvalue(r, row, col), nullptr); }
};

std::string pgArray(const std::vector<Line>& lines) {
  std::string a = "{";
  for (const Line& l : lines) {
    if (a.size() > 1) a += ',';
    a += '"';
    for (char c : l.partNo) {
      if (c == '"' || c == '\\') a += '\\';
      a += c;
    }
    a += '"';
  }
  return a + "}";
}

// A lock tried in the statement that writes under it: a transaction-level advisory lock, which
// conflicts with the application's record locks (session-level, same ids) and goes with the
// commit. The lock is taken before any row is touched (the materialised lk), the row written only
// with it; the answer says whether it was had and how many rows were written.
std::string lockedUpdate(const std::string& update) {
  return "WITH lk AS MATERIALIZED (SELECT pg_try_advisory_xact_lock($1::bigint) AS got), up AS (" + update +
         " RETURNING 1) SELECT lk.got::text, (SELECT count(*) FROM up) FROM lk";
}

class PgClerk final : public Clerk {
 public:
  explicit PgClerk(const std::string& conninfo) : c_(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(c_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c_));
    prepare("prefixes", "SELECT DISTINCT substr(\"CustID\", 1, 3) FROM \"CUSTOMER\" ORDER BY 1");
    prepare("partNos", "SELECT \"PartNo\" FROM \"PARTS\" ORDER BY \"PartNo\" LIMIT 200");
    prepare("counterRow", "SELECT \"oe_row\" FROM \"OrdNO\" ORDER BY \"oe_row\" LIMIT 1");
    prepare("customer",
            "SELECT c.\"CustID\", c.\"EmpID\", r.\"CommRate\" FROM \"CUSTOMER\" c "
            "LEFT JOIN \"SALESREP\" r ON r.\"EmpID\" = c.\"EmpID\" "
            "WHERE c.\"CustID\" >= $1 AND c.\"CustID\" <= $2 ORDER BY c.\"CustID\" LIMIT 1");
    prepare("counter",
            "WITH lk AS MATERIALIZED (SELECT pg_try_advisory_xact_lock($1::bigint) AS got), "
            "up AS (UPDATE \"OrdNO\" SET \"OrdNO\" = coalesce(\"OrdNO\", 0) + 1 FROM lk "
            "WHERE lk.got AND \"oe_row\" = $2::bigint RETURNING \"OrdNO\" - 1 AS was) "
            "SELECT lk.got::text, (SELECT was FROM up) FROM lk");
    prepare("parts", "SELECT \"PartNo\", \"Price\", \"OnHand\" FROM \"PARTS\" WHERE \"PartNo\" = ANY($1::text[])");
    prepare("header",
            "INSERT INTO \"ORDERS\" (\"OrderNo\", \"CustID\", \"Processed\", \"OrdDate\", \"BillDate\") "
            "VALUES ($1::float8, $2, $3::date, $3::date, $3::date)");
    prepare("line",
            "INSERT INTO \"PARTSORD\" (\"OrderNo\", \"LineItem\", \"PartNo\", \"Ordered\", \"Shipped\", \"Price\", "
            "\"Applied\", \"Total\") VALUES ($1::float8, $2::smallint, $3, $4::float8, $5::float8, $6::float8, 1, "
            "$7::float8)");
    // The forms' commit points: the header stored at Take Order, a line when entered (not yet
    // applied), and at OK the lines marked applied with the header's Processed date.
    prepare("header0",
            "INSERT INTO \"ORDERS\" (\"OrderNo\", \"CustID\", \"OrdDate\", \"BillDate\") "
            "VALUES ($1::float8, $2, $3::date, $3::date)");
    prepare("line0",
            "INSERT INTO \"PARTSORD\" (\"OrderNo\", \"LineItem\", \"PartNo\", \"Ordered\", \"Shipped\", \"Price\", "
            "\"Applied\", \"Total\") VALUES ($1::float8, $2::smallint, $3, $4::float8, $5::float8, $6::float8, 0, "
            "$7::float8)");
    prepare("mark",
            "WITH l AS (UPDATE \"PARTSORD\" SET \"Applied\" = 1 WHERE \"OrderNo\" = $1::float8 RETURNING 1) "
            "UPDATE \"ORDERS\" SET \"Processed\" = $2::date WHERE \"OrderNo\" = $1::float8 AND \"Processed\" IS NULL");
    // $3 the units shipped, $4 the units backordered (0: none).
    prepare("stock", lockedUpdate("UPDATE \"PARTS\" SET \"OnHand\" = coalesce(\"OnHand\", 0) - $3::float8, "
                                  "\"BackOrd\" = CASE WHEN $4::float8 > 0 THEN coalesce(\"BackOrd\", 0) + "
                                  "greatest(coalesce(\"MinOrd\", 0), $4::float8) ELSE \"BackOrd\" END "
                                  "FROM lk WHERE lk.got AND \"PartNo\" = $2"));
    prepare("commission", lockedUpdate("UPDATE \"SALESREP\" SET \"Commission\" = "
                                       "round((coalesce(\"Commission\", 0) + $3::float8)::numeric, 2)::float8 "
                                       "FROM lk WHERE lk.got AND \"EmpID\" = $2"));
  }
  ~PgClerk() override { PQfinish(c_); }

  void shop(std::vector<std::string>& prefixes, std::vector<std::string>& parts) override {
    const PgResult c(run("prefixes", {}));
    for (int i = 0; i < c.rows(); ++i) prefixes.push_back(c.str(i, 0));
    const PgResult p(run("partNos", {}));
    for (int i = 0; i < p.rows(); ++i) parts.push_back(p.str(i, 0));
    const PgResult k(run("counterRow", {}));
    if (k.rows() == 0) throw std::runtime_error("the counter table OrdNO holds no record");
    counterRow_ = k.str(0, 0);
    counterLock_ = std::to_string(static_cast<int64_t>(counterLock(k.num(0, 0))));
  }

  bool customer(const std::string& prefix, Order& o) override {
    const PgResult r(run("customer", {prefix + "0", prefix + "9"}));
    if (r.rows() == 0) return false;
    o.custId = r.str(0, 0);
    o.empId = r.null(0, 1) || r.null(0, 2) ? "" : r.str(0, 1);
    o.commRate = r.num(0, 2);
    return true;
  }

  void priceLines(Order& o) override {
    const PgResult r(run("parts", {pgArray(o.lines)}));
    std::map<std::string, std::pair<double, double>> seen;  // price, on hand
    for (int i = 0; i < r.rows(); ++i) seen[r.str(i, 0)] = {r.num(i, 1), r.num(i, 2)};
    for (Line& l : o.lines) {
      const auto it = seen.find(l.partNo);
      if (it == seen.end()) throw std::runtime_error("part " + l.partNo + " is not in the parts list");
      o.price(l, it->second.first, it->second.second);
    }
  }

  void process(Order& o, const std::string& today) override {
    if (o.number < 0) number(o);
    const std::string no = text(o.number);
    exec("BEGIN");
    try {
      PQclear(run("header", {no, o.custId, today}));
      for (std::size_t i = 0; i < o.lines.size(); ++i) {
        const Line& l = o.lines[i];
        PQclear(run("line", {no, std::to_string(i + 1), l.partNo, text(l.ordered), text(l.shipped), text(l.price),
                             text(l.total)}));
      }
      for (std::size_t i : o.byPart()) {
        const Line& l = o.lines[i];
        lockedWrite("stock", {lockText(partLock(l.partNo)), l.partNo, text(l.shipped), text(l.backordered())});
      }
      if (!o.empId.empty()) lockedWrite("commission", {lockText(repLock(o.empId)), o.empId, text(o.commission())});
      exec("COMMIT");
      ++commits_;
    } catch (...) {
      exec("ROLLBACK");
      throw;
    }
  }

  void start(Order& o, const std::string& today) override {
    number(o);
    PQclear(run("header0", {text(o.number), o.custId, today}));
    ++commits_;
  }

  void storeLines(const Order& o) override {
    for (std::size_t i = 0; i < o.lines.size(); ++i) {
      const Line& l = o.lines[i];
      PQclear(run("line0", {text(o.number), std::to_string(i + 1), l.partNo, text(l.ordered), text(l.shipped),
                            text(l.price), text(l.total)}));
      ++commits_;
    }
  }

  // Every lock tried with its write, in one transaction sent as one pipeline; a refused lock rolls
  // all of it back and the whole is tried again, with the application's attempts and pauses.
  void processStored(const Order& o, const std::string& today) override {
    std::vector<std::pair<const char*, std::vector<std::string>>> writes;
    for (std::size_t i : o.byPart()) {
      const Line& l = o.lines[i];
      writes.push_back({"stock", {lockText(partLock(l.partNo)), l.partNo, text(l.shipped), text(l.backordered())}});
    }
    if (!o.empId.empty()) writes.push_back({"commission", {lockText(repLock(o.empId)), o.empId, text(o.commission())}});
    writes.push_back({"mark", {text(o.number), today}});
    if (!attemptLock([&] { return tryProcessing(writes); }, kRecordLockAttempts)) throw Refused{};
  }

  long trips() const override { return trips_; }

 private:
  static std::string lockText(uint64_t id) { return std::to_string(static_cast<int64_t>(id)); }

  void number(Order& o) {
    const bool had = attemptLock(
        [&] {
          const PgResult r(run("counter", {counterLock_, counterRow_}));
          if (r.str(0, 0) != "true") return false;
          if (r.null(0, 1)) throw std::runtime_error("the counter's record was deleted");
          o.number = r.num(0, 1);
          return true;
        },
        kCounterAttempts);
    if (!had) throw Refused{};
    ++commits_;
  }

  // BEGIN and the writes in one round trip (the last write, the marks, has no lock); then COMMIT
  // when every lock was had, else ROLLBACK. False: a lock was refused and nothing was written.
  bool tryProcessing(const std::vector<std::pair<const char*, std::vector<std::string>>>& writes) {
    if (PQenterPipelineMode(c_) != 1) throw std::runtime_error(PQerrorMessage(c_));
    ++trips_;
    bool sent = PQsendQueryParams(c_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    for (const auto& [name, params] : writes) {
      std::vector<const char*> values;
      for (const std::string& p : params) values.push_back(p.c_str());
      sent = sent &&
             PQsendQueryPrepared(c_, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0) == 1;
    }
    if (!sent || PQpipelineSync(c_) != 1) throw std::runtime_error(PQerrorMessage(c_));
    bool all = true;
    std::string failure;
    for (std::size_t i = 0; i <= writes.size(); ++i) {  // BEGIN's answer, then each write's
      PGresult* r = PQgetResult(c_);
      const ExecStatusType st = PQresultStatus(r);
      if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        if (failure.empty())
          failure = st == PGRES_PIPELINE_ABORTED ? "a statement was not run" : PQresultErrorMessage(r);
      } else if (i > 0 && i < writes.size()) {
        const bool got = std::string(PQgetvalue(r, 0, 0)) == "true";
        if (got && std::strtol(PQgetvalue(r, 0, 1), nullptr, 10) != 1)
          failure = std::string("the record of the ") + writes[i - 1].first + " write is missing";
        all = all && got;
      } else if (i == writes.size() && std::strtol(PQcmdTuples(r), nullptr, 10) != 1) {
        failure = "the order's header is missing or processed already";
      }
      PQclear(r);
      while ((r = PQgetResult(c_)) != nullptr) PQclear(r);  // the end of this statement's answer
    }
    PGresult* sync = PQgetResult(c_);
    const bool synced = PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
    if (!synced || PQexitPipelineMode(c_) != 1) throw std::runtime_error("the pipeline did not end: " + failure);
    if (!failure.empty() || !all) {
      exec("ROLLBACK");
      if (!failure.empty()) throw std::runtime_error(failure);
      return false;
    }
    exec("COMMIT");
    ++commits_;
    return true;
  }

  // A lock-and-write statement (lockedUpdate), tried as the application tries a record lock.
  void lockedWrite(const char* statement, const std::vector<std::string>& params) {
    long written = 0;
    const bool had = attemptLock(
        [&] {
          const PgResult r(run(statement, params));
          written = std::strtol(PQgetvalue(r.r, 0, 1), nullptr, 10);
          return r.str(0, 0) == "true";
        },
        kRecordLockAttempts);
    if (!had) throw Refused{};
    if (written != 1) throw std::runtime_error(std::string("the record of the ") + statement + " write is missing");
  }

  void prepare(const char* name, const char* sql) { prepare(name, std::string(sql)); }
  void prepare(const char* name, const std::string& sql) {
    ++trips_;
    const PgResult r(PQprepare(c_, name, sql.c_str(), 0, nullptr));
    check(r.r);
  }
  // Runs a prepared statement; the caller owns the result.
  PGresult* run(const char* name, const std::vector<std::string>& params) {
    std::vector<const char*> values;
    for (const std::string& p : params) values.push_back(p.c_str());
    ++trips_;
    PGresult* r = PQexecPrepared(c_, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
    check(r);
    return r;
  }
  void exec(const char* sql) {
    ++trips_;
    const PgResult r(PQexec(c_, sql));
    check(r.r);
  }
  void check(PGresult* r) {
    const ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return;
    const std::string why = PQerrorMessage(c_);
    PQclear(r);
    throw std::runtime_error(why);
  }

  PGconn* c_;
  long trips_ = 0;
  std::string counterRow_, counterLock_;
};

// ---- SQLite

class SqliteClerk final : public Clerk {
 public:
  explicit SqliteClerk(const oe::engine::StoreConfig& config) {
    const std::string file = config.databaseFile().string();
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      throw std::runtime_error("the store " + file + " cannot be opened: " + sqlite3_errmsg(db_));
    sqlite3_busy_handler(db_, &SqliteClerk::busyWait, this);
    // The store's own settings: write-ahead log, and every commit on the disk.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    lockFd_ = ::open((file + ".locks").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (lockFd_ < 0)
      throw std::runtime_error("the lock file of " + file + " cannot be opened: " + std::strerror(errno));
    prefixes_ = prepare("SELECT DISTINCT substr(\"CustID\", 1, 3) FROM \"CUSTOMER\" ORDER BY 1");
    partNos_ = prepare("SELECT \"PartNo\" FROM \"PARTS\" ORDER BY \"PartNo\" LIMIT 200");
    counterRow_ = prepare("SELECT \"oe_row\" FROM \"OrdNO\" ORDER BY \"oe_row\" LIMIT 1");
    customer_ = prepare(
        "SELECT c.\"CustID\", c.\"EmpID\", r.\"CommRate\" FROM \"CUSTOMER\" c "
        "LEFT JOIN \"SALESREP\" r ON r.\"EmpID\" = c.\"EmpID\" "
        "WHERE c.\"CustID\" >= ?1 AND c.\"CustID\" <= ?2 ORDER BY c.\"CustID\" LIMIT 1");
    part_ = prepare("SELECT \"Price\", \"OnHand\" FROM \"PARTS\" WHERE \"PartNo\" = ?1");
    counter_ = prepare(
        "UPDATE \"OrdNO\" SET \"OrdNO\" = coalesce(\"OrdNO\", 0) + 1 WHERE \"oe_row\" = ?1 "
        "RETURNING \"OrdNO\" - 1");
    header_ = prepare(
        "INSERT INTO \"ORDERS\" (\"OrderNo\", \"CustID\", \"Processed\", \"OrdDate\", \"BillDate\") "
        "VALUES (?1, ?2, ?3, ?3, ?3)");
    line_ = prepare(
        "INSERT INTO \"PARTSORD\" (\"OrderNo\", \"LineItem\", \"PartNo\", \"Ordered\", \"Shipped\", "
        "\"Price\", \"Applied\", \"Total\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, ?7)");
    stock_ = prepare(
        "UPDATE \"PARTS\" SET \"OnHand\" = coalesce(\"OnHand\", 0) - ?2, "
        "\"BackOrd\" = CASE WHEN ?3 > 0 THEN coalesce(\"BackOrd\", 0) + max(coalesce(\"MinOrd\", 0), ?3) "
        "ELSE \"BackOrd\" END WHERE \"PartNo\" = ?1");
    repRead_ = prepare("SELECT \"Commission\" FROM \"SALESREP\" WHERE \"EmpID\" = ?1");
    repWrite_ = prepare("UPDATE \"SALESREP\" SET \"Commission\" = ?2 WHERE \"EmpID\" = ?1");
    header0_ =
        prepare("INSERT INTO \"ORDERS\" (\"OrderNo\", \"CustID\", \"OrdDate\", \"BillDate\") VALUES (?1, ?2, ?3, ?3)");
    line0_ = prepare(
        "INSERT INTO \"PARTSORD\" (\"OrderNo\", \"LineItem\", \"PartNo\", \"Ordered\", \"Shipped\", "
        "\"Price\", \"Applied\", \"Total\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7)");
    markLines_ = prepare("UPDATE \"PARTSORD\" SET \"Applied\" = 1 WHERE \"OrderNo\" = ?1");
    markHeader_ = prepare("UPDATE \"ORDERS\" SET \"Processed\" = ?2 WHERE \"OrderNo\" = ?1 AND \"Processed\" IS NULL");
  }
  ~SqliteClerk() override {
    for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
    sqlite3_close(db_);
    if (lockFd_ >= 0) ::close(lockFd_);
  }

  void shop(std::vector<std::string>& prefixes, std::vector<std::string>& parts) override {
    for (step(prefixes_); row_; next()) prefixes.push_back(str(0));
    for (step(partNos_); row_; next()) parts.push_back(str(0));
    step(counterRow_);
    if (!row_) throw std::runtime_error("the counter table OrdNO holds no record");
    counterRowId_ = sqlite3_column_int64(current_, 0);
    counterLock_ = counterLock(static_cast<double>(counterRowId_));
    done();
  }

  bool customer(const std::string& prefix, Order& o) override {
    bindText(customer_, 1, prefix + "0");
    bindText(customer_, 2, prefix + "9");
    step(customer_);
    if (!row_) return false;
    o.custId = str(0);
    o.empId = isNull(1) || isNull(2) ? "" : str(1);
    o.commRate = sqlite3_column_double(current_, 2);
    done();
    return true;
  }

  void priceLines(Order& o) override {
    for (Line& l : o.lines) {
      bindText(part_, 1, l.partNo);
      step(part_);
      if (!row_) throw std::runtime_error("part " + l.partNo + " is not in the parts list");
      o.price(l, sqlite3_column_double(current_, 0), sqlite3_column_double(current_, 1));
      done();
    }
  }

  void process(Order& o, const std::string& today) override {
    Held held(*this);
    lockAll(o, true, held);
    if (!begin()) throw Refused{};
    try {
      stepCounter(o);
      writeHeader(header_, o, today);
      for (std::size_t i = 0; i < o.lines.size(); ++i) writeLine(line_, o, i);
      applyStockAndCommission(o);
      commit();
    } catch (...) {
      o.number = -1;
      rollback();
      throw;
    }
  }

  void start(Order& o, const std::string& today) override {
    {
      Held held(*this);
      if (!attemptLock([&] { return setLock(counterLock_, F_WRLCK); }, kCounterAttempts)) throw Refused{};
      held.ids.push_back(counterLock_);
      if (!begin()) throw Refused{};
      try {
        stepCounter(o);
        commit();
      } catch (...) {
        o.number = -1;
        rollback();
        throw;
      }
    }
    writeHeader(header0_, o, today);
    ++commits_;
  }

  void storeLines(const Order& o) override {
    for (std::size_t i = 0; i < o.lines.size(); ++i) {
      writeLine(line0_, o, i);
      ++commits_;
    }
  }

  void processStored(const Order& o, const std::string& today) override {
    Held held(*this);
    lockAll(o, false, held);
    if (!begin()) throw Refused{};
    try {
      applyStockAndCommission(o);
      sqlite3_bind_double(markLines_, 1, o.number);
      step(markLines_);
      if (static_cast<std::size_t>(sqlite3_changes(db_)) != o.lines.size())
        throw std::runtime_error("a line is missing");
      sqlite3_bind_double(markHeader_, 1, o.number);
      bindText(markHeader_, 2, today);
      write(markHeader_);
      commit();
    } catch (...) {
      rollback();
      throw;
    }
  }

  long trips() const override { return trips_; }

 private:
  // The record locks held, let go when this goes (after the commit or the rollback).
  struct Held {
    SqliteClerk& c;
    std::vector<uint64_t> ids;
    explicit Held(SqliteClerk& clerk) : c(clerk) {}
    ~Held() {
      for (uint64_t id : ids) c.setLock(id, F_UNLCK);
    }
  };
  // The counter's lock (withCounter), the lines' parts' in part-number order, the representative's.
  void lockAll(const Order& o, bool withCounter, Held& held) {
    std::vector<std::pair<uint64_t, int>> wanted;
    if (withCounter) wanted.emplace_back(counterLock_, kCounterAttempts);
    for (std::size_t i : o.byPart()) wanted.emplace_back(partLock(o.lines[i].partNo), kRecordLockAttempts);
    if (!o.empId.empty()) wanted.emplace_back(repLock(o.empId), kRecordLockAttempts);
    for (const auto& [id, least] : wanted) {
      if (std::find(held.ids.begin(), held.ids.end(), id) != held.ids.end()) continue;
      if (!attemptLock([&] { return setLock(id, F_WRLCK); }, least)) throw Refused{};
      held.ids.push_back(id);
    }
  }
  void stepCounter(Order& o) {
    sqlite3_bind_int64(counter_, 1, counterRowId_);
    step(counter_);
    if (!row_) throw std::runtime_error("the counter's record was deleted");
    o.number = sqlite3_column_double(current_, 0);
    done();
  }
  void writeHeader(sqlite3_stmt* s, const Order& o, const std::string& today) {
    sqlite3_bind_double(s, 1, o.number);
    bindText(s, 2, o.custId);
    bindText(s, 3, today);
    write(s);
  }
  void writeLine(sqlite3_stmt* s, const Order& o, std::size_t i) {
    const Line& l = o.lines[i];
    sqlite3_bind_double(s, 1, o.number);
    sqlite3_bind_int(s, 2, static_cast<int>(i + 1));
    bindText(s, 3, l.partNo);
    sqlite3_bind_double(s, 4, l.ordered);
    sqlite3_bind_double(s, 5, l.shipped);
    sqlite3_bind_double(s, 6, l.price);
    sqlite3_bind_double(s, 7, l.total);
    write(s);
  }
  void applyStockAndCommission(const Order& o) {
    for (std::size_t i : o.byPart()) {
      const Line& l = o.lines[i];
      bindText(stock_, 1, l.partNo);
      sqlite3_bind_double(stock_, 2, l.shipped);
      sqlite3_bind_double(stock_, 3, l.backordered());
      write(stock_);
    }
    if (o.empId.empty()) return;
    bindText(repRead_, 1, o.empId);
    step(repRead_);
    if (!row_) throw std::runtime_error("the representative " + o.empId + " is missing");
    const double was = sqlite3_column_double(current_, 0);
    done();
    bindText(repWrite_, 1, o.empId);
    sqlite3_bind_double(repWrite_, 2, roundMoney(was + o.commission()));
    write(repWrite_);
  }
  void commit() {
    exec("COMMIT");
    ++commits_;
  }
  void rollback() {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // Short waits spread at random while another connection writes, for up to 5 s in all.
  static int busyWait(void* self, int count) {
    auto* c = static_cast<SqliteClerk*>(self);
    const auto now = Clock::now();
    if (count == 0) c->busySince_ = now;
    if (now - c->busySince_ > std::chrono::seconds(5)) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(50 + c->jitter_() % 250));
    return 1;
  }

  // One byte of the lock file a record, its lock id's byte, as the engine locks it.
  bool setLock(uint64_t id, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(id & 0x3FFFFFFFFFFFFFFFULL);
    fl.l_len = 1;
    if (::fcntl(lockFd_, F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EAGAIN || errno == EACCES) return false;
    throw std::runtime_error(std::string("a record lock could not be taken: ") + std::strerror(errno));
  }

  // BEGIN IMMEDIATE; false when the store stayed busy past its timeout.
  bool begin() {
    ++trips_;
    const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return true;
    if ((rc & 0xFF) == SQLITE_BUSY) return false;
    throw std::runtime_error(sqlite3_errmsg(db_));
  }
  void exec(const char* sql) {
    ++trips_;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + ": " + sql);
    statements_.push_back(s);
    return s;
  }
  static void bindText(sqlite3_stmt* s, int i, const std::string& t) {
    sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  }
  // Runs a statement to its first row (row_) or its end.
  void step(sqlite3_stmt* s) {
    ++trips_;
    current_ = s;
    next();
  }
  void next() {
    const int rc = sqlite3_step(current_);
    row_ = rc == SQLITE_ROW;
    if (!row_ && rc != SQLITE_DONE) {
      const std::string why = sqlite3_errmsg(db_);
      done();
      throw std::runtime_error(why);
    }
    if (!row_) done();
  }
  void done() {
    sqlite3_reset(current_);
    sqlite3_clear_bindings(current_);
    row_ = false;
  }
  void write(sqlite3_stmt* s) {
    step(s);
    if (row_) done();
    if (sqlite3_changes(db_) != 1) throw std::runtime_error("a write met no record");
  }
  bool isNull(int col) const { return sqlite3_column_type(current_, col) == SQLITE_NULL; }
  std::string str(int col) const {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(current_, col));
    return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(current_, col))) : std::string();
  }

  sqlite3* db_ = nullptr;
  int lockFd_ = -1;
  long trips_ = 0;
  std::vector<sqlite3_stmt*> statements_;
  sqlite3_stmt *prefixes_, *partNos_, *counterRow_, *customer_, *part_, *counter_, *header_, *line_, *stock_, *repRead_,
      *repWrite_, *header0_, *line0_, *markLines_, *markHeader_;
  sqlite3_stmt* current_ = nullptr;
  Clock::time_point busySince_;
  std::minstd_rand jitter_{static_cast<unsigned>(::getpid())};
  bool row_ = false;
  sqlite3_int64 counterRowId_ = 0;  // the counter's record
  uint64_t counterLock_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int wanted = 10;
  unsigned long long seed = 1;
  bool oneTransaction = false;
  try {
    const oe::engine::StoreConfig config = oe::app::takeStoreSettings(args);
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--orders" && i + 1 < args.size())
        wanted = std::atoi(args[++i].c_str());
      else if (args[i] == "--seed" && i + 1 < args.size())
        seed = std::strtoull(args[++i].c_str(), nullptr, 10);
      else if (args[i] == "--one-transaction")
        oneTransaction = true;
      else {
        std::fprintf(
            stderr, "usage: raw_orders [--data DIR | --server CONNINFO] [--orders N] [--seed N] [--one-transaction]\n");
        return 2;
      }
    }
    const auto t0 = Clock::now();
    std::unique_ptr<Clerk> clerk;
    if (config.embedded())
      clerk = std::make_unique<SqliteClerk>(config);
    else
      clerk = std::make_unique<PgClerk>(config.server);
    std::vector<std::string> prefixes, parts;
    clerk->shop(prefixes, parts);
    if (prefixes.empty() || parts.empty()) {
      std::fprintf(stderr, "raw_orders: the store has no customers or no parts\n");
      return 1;
    }
    Rng rng{seed * 7919 + 17};
    Rng pauses{seed * 104729 + 3};
    const std::string today = oe::engine::Date::today().iso();
    int processed = 0, lines = 0, retried = 0;
    for (int n = 0; n < wanted; ++n) {
      Order o;
      if (!clerk->customer(prefixes[rng.next() % prefixes.size()], o))
        throw std::runtime_error("a prefix of the customers found no customer");
      const int count = 1 + static_cast<int>(rng.next() % 3);
      for (int l = 0; l < count; ++l) {
        Line line;
        line.partNo = parts[rng.next() % parts.size()];
        line.ordered = 1 + rng.next() % 9;
        o.lines.push_back(line);
      }
      // A refusal is met after a clerk's pause, as a clerk presses Take Order or OK again.
      const auto again = [&](auto&& step) {
        for (int attempt = 0;; ++attempt) {
          try {
            step();
            return;
          } catch (const Refused&) {
            if (attempt == 400) throw std::runtime_error("an order was refused 400 times");
            ++retried;
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + pauses.next() % 30));
          }
        }
      };
      if (oneTransaction) {
        clerk->priceLines(o);
        again([&] { clerk->process(o, today); });
      } else {
        again([&] { clerk->start(o, today); });
        clerk->priceLines(o);
        clerk->storeLines(o);
        again([&] { clerk->processStored(o, today); });
      }
      ++processed;
      lines += count;
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf(
        "raw_orders: %d orders processed (%d lines), retried %d times, %.1f s, %.1f round trips an order, "
        "%.1f commits an order%s\n",
        processed, lines, retried, secs, processed ? static_cast<double>(clerk->trips()) / processed : 0.0,
        processed ? static_cast<double>(clerk->commits()) / processed : 0.0,
        oneTransaction ? " (one transaction an order)" : "");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "raw_orders: %s\n", e.what());
    return 1;
  }
}
