// raw_orders: the headless clerk's orders written by hand against the raw libraries (libpq with
// prepared statements; the SQLite C API), the yardstick of orderentry-clerk's orders per second.
// One process is one clerk; several at once on one store made by `orderentry-admin init --sample`
// are the load, as with orderentry-clerk.
//
//   raw_orders [--data DIR | --server CONNINFO] [--orders N] [--seed N]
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
// other in a circle. An order's rows go in one transaction, so an order is never seen partly
// processed: the header is written with its Processed date and each line with its Applied mark,
// what the application's processing leaves after its several commits. A lock given up rolls the
// order back and it is done again after a clerk's pause, as a clerk presses OK again.
//
// What it sends for an order of N lines:
//   PostgreSQL, 7 + 2N round trips (11 for two lines) and two commits (the counter's step is a
//   transaction of its own, so that no clerk holds the counter for the time of an order); every
//   statement but BEGIN and COMMIT is prepared at the start:
//     1  SELECT the customer, its EmpID and its representative's CommRate (a join, LIMIT 1)
//     1  the counter: one statement tries the counter's lock (a transaction lock, let go at the
//        statement's own commit) and with it adds 1 and returns the number, as the engine's step
//     1  SELECT Price and OnHand of the order's parts (PartNo = ANY of an array)
//     1  BEGIN
//     1  INSERT the ORDERS header (OrderNo, CustID, Processed, OrdDate, BillDate)
//     N  INSERT a PARTSORD line (Applied 1)
//     N  one statement a line: try its part's lock (a transaction lock, held to the commit) and
//        with it UPDATE the part's OnHand and BackOrd
//     1  the same for the representative's lock and Commission
//     1  COMMIT
//   SQLite, 7 + 3N statements (13 for two lines) and one commit; the record locks first (no
//   statements), then the counter inside the order's transaction (an SQLite store takes its writes
//   one at a time anyway, so the counter costs no commit of its own):
//     1  SELECT the customer, EmpID and CommRate;  N  SELECT Price and OnHand of a line's part
//     the record locks: the counter's, the parts', the representative's
//     1  BEGIN IMMEDIATE;  1  UPDATE the counter RETURNING the number;  1  INSERT the header
//     N  INSERT a line;  N  UPDATE a part;  1  SELECT and 1 UPDATE the representative's Commission
//     1  COMMIT
// A refused lock adds one round trip an attempt on PostgreSQL. The round trips printed are all of
// the process's (start-up included: the prepares, the customers' prefixes and the part numbers)
// over the orders processed, as orderentry-clerk counts its own; statements count as trips with
// SQLite, as the engine counts them there.
//
// Prints one line: "raw_orders: N orders processed (L lines), retried R times, S s, T round trips
// an order". Exit 0 when every order was processed.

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

#include "engine/money.h"
#include "app/settings.h"
#include "engine/store.h"
#include "engine/value.h"

namespace {

using Clock = std::chrono::steady_clock;
using oe::engine::roundMoney;

struct Rng {  // orderentry-clerk's generator
  unsigned long long s;
  unsigned next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(s >> 33);
  }
};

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
    std::stable_sort(ix.begin(), ix.end(), [this](std::size_t a, std::size_t b) { return lines[a].partNo < lines[b].partNo; });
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
  // Numbers (when it has no number yet), writes and processes the order; throws Refused.
  virtual void process(Order& o, const std::string& today) = 0;
  virtual long trips() const = 0;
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
    } catch (...) {
      exec("ROLLBACK");
      throw;
    }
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
    sqlite3_busy_timeout(db_, 5000);
    // The store's own settings: write-ahead log, and every commit on the disk.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    lockFd_ = ::open((file + ".locks").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (lockFd_ < 0) throw std::runtime_error("the lock file of " + file + " cannot be opened: " + std::strerror(errno));
    prefixes_ = prepare("SELECT DISTINCT substr(\"CustID\", 1, 3) FROM \"CUSTOMER\" ORDER BY 1");
    partNos_ = prepare("SELECT \"PartNo\" FROM \"PARTS\" ORDER BY \"PartNo\" LIMIT 200");
    counterRow_ = prepare("SELECT \"oe_row\" FROM \"OrdNO\" ORDER BY \"oe_row\" LIMIT 1");
    customer_ = prepare("SELECT c.\"CustID\", c.\"EmpID\", r.\"CommRate\" FROM \"CUSTOMER\" c "
                        "LEFT JOIN \"SALESREP\" r ON r.\"EmpID\" = c.\"EmpID\" "
                        "WHERE c.\"CustID\" >= ?1 AND c.\"CustID\" <= ?2 ORDER BY c.\"CustID\" LIMIT 1");
    part_ = prepare("SELECT \"Price\", \"OnHand\" FROM \"PARTS\" WHERE \"PartNo\" = ?1");
    counter_ = prepare("UPDATE \"OrdNO\" SET \"OrdNO\" = coalesce(\"OrdNO\", 0) + 1 WHERE \"oe_row\" = ?1 "
                       "RETURNING \"OrdNO\" - 1");
    header_ = prepare("INSERT INTO \"ORDERS\" (\"OrderNo\", \"CustID\", \"Processed\", \"OrdDate\", \"BillDate\") "
                      "VALUES (?1, ?2, ?3, ?3, ?3)");
    line_ = prepare("INSERT INTO \"PARTSORD\" (\"OrderNo\", \"LineItem\", \"PartNo\", \"Ordered\", \"Shipped\", "
                    "\"Price\", \"Applied\", \"Total\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, ?7)");
    stock_ = prepare("UPDATE \"PARTS\" SET \"OnHand\" = coalesce(\"OnHand\", 0) - ?2, "
                     "\"BackOrd\" = CASE WHEN ?3 > 0 THEN coalesce(\"BackOrd\", 0) + max(coalesce(\"MinOrd\", 0), ?3) "
                     "ELSE \"BackOrd\" END WHERE \"PartNo\" = ?1");
    repRead_ = prepare("SELECT \"Commission\" FROM \"SALESREP\" WHERE \"EmpID\" = ?1");
    repWrite_ = prepare("UPDATE \"SALESREP\" SET \"Commission\" = ?2 WHERE \"EmpID\" = ?1");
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
    std::vector<uint64_t> held;
    struct Release {
      SqliteClerk& c;
      std::vector<uint64_t>& ids;
      ~Release() {
        for (uint64_t id : ids) c.setLock(id, F_UNLCK);
      }
    } release{*this, held};
    const std::vector<std::size_t> byPart = o.byPart();
    std::vector<std::pair<uint64_t, int>> wanted{{counterLock_, kCounterAttempts}};
    for (std::size_t i : byPart) wanted.emplace_back(partLock(o.lines[i].partNo), kRecordLockAttempts);
    if (!o.empId.empty()) wanted.emplace_back(repLock(o.empId), kRecordLockAttempts);
    for (const auto& [id, least] : wanted) {
      if (std::find(held.begin(), held.end(), id) != held.end()) continue;
      if (!attemptLock([&] { return setLock(id, F_WRLCK); }, least)) throw Refused{};
      held.push_back(id);
    }
    if (!begin()) throw Refused{};
    try {
      sqlite3_bind_int64(counter_, 1, counterRowId_);
      step(counter_);
      if (!row_) throw std::runtime_error("the counter's record was deleted");
      o.number = sqlite3_column_double(current_, 0);
      done();
      sqlite3_bind_double(header_, 1, o.number);
      bindText(header_, 2, o.custId);
      bindText(header_, 3, today);
      write(header_);
      for (std::size_t i = 0; i < o.lines.size(); ++i) {
        const Line& l = o.lines[i];
        sqlite3_bind_double(line_, 1, o.number);
        sqlite3_bind_int(line_, 2, static_cast<int>(i + 1));
        bindText(line_, 3, l.partNo);
        sqlite3_bind_double(line_, 4, l.ordered);
        sqlite3_bind_double(line_, 5, l.shipped);
        sqlite3_bind_double(line_, 6, l.price);
        sqlite3_bind_double(line_, 7, l.total);
        write(line_);
      }
      for (std::size_t i : byPart) {
        const Line& l = o.lines[i];
        bindText(stock_, 1, l.partNo);
        sqlite3_bind_double(stock_, 2, l.shipped);
        sqlite3_bind_double(stock_, 3, l.backordered());
        write(stock_);
      }
      if (!o.empId.empty()) {
        bindText(repRead_, 1, o.empId);
        step(repRead_);
        if (!row_) throw std::runtime_error("the representative " + o.empId + " is missing");
        const double was = sqlite3_column_double(current_, 0);
        done();
        bindText(repWrite_, 1, o.empId);
        sqlite3_bind_double(repWrite_, 2, roundMoney(was + o.commission()));
        write(repWrite_);
      }
      exec("COMMIT");
    } catch (...) {
      o.number = -1;
      if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  long trips() const override { return trips_; }

 private:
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
      *repWrite_;
  sqlite3_stmt* current_ = nullptr;
  bool row_ = false;
  sqlite3_int64 counterRowId_ = 0;  // the counter's record
  uint64_t counterLock_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int wanted = 10;
  unsigned long long seed = 1;
  try {
    const oe::engine::StoreConfig config = oe::app::takeStoreSettings(args);
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--orders" && i + 1 < args.size()) wanted = std::atoi(args[++i].c_str());
      else if (args[i] == "--seed" && i + 1 < args.size()) seed = std::strtoull(args[++i].c_str(), nullptr, 10);
      else {
        std::fprintf(stderr, "usage: raw_orders [--data DIR | --server CONNINFO] [--orders N] [--seed N]\n");
        return 2;
      }
    }
    const auto t0 = Clock::now();
    std::unique_ptr<Clerk> clerk;
    if (config.embedded()) clerk = std::make_unique<SqliteClerk>(config);
    else clerk = std::make_unique<PgClerk>(config.server);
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
      clerk->priceLines(o);
      for (int attempt = 0;; ++attempt) {
        try {
          clerk->process(o, today);
          break;
        } catch (const Refused&) {
          if (attempt == 400) throw std::runtime_error("an order was refused 400 times");
          ++retried;
          std::this_thread::sleep_for(std::chrono::milliseconds(5 + pauses.next() % 30));
        }
      }
      ++processed;
      lines += count;
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("raw_orders: %d orders processed (%d lines), retried %d times, %.1f s, %.1f round trips an order\n",
                processed, lines, retried, secs, processed ? static_cast<double>(clerk->trips()) / processed : 0.0);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "raw_orders: %s\n", e.what());
    return 1;
  }
}
