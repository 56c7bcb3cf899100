// The server store: a PostgreSQL database over libpq, shared by clerks on several machines.
//
// Same semantics as the embedded store, record for record: every text column uses the "C" collation
// (byte-order keys, as SQLite's BINARY), patterns fold only ASCII letters, blank fields are NULL.
// Every statement is prepared once per connection by its text ('?' rewritten to $n) and parameter
// types are left to the server, which takes them from the columns they meet, so an index is never
// lost to a type mismatch. Record locks are session-level advisory locks on the clerk's own
// connection: the server drops them when the connection or the process dies, and the session's
// keepalive settings make that happen within about a minute for a machine that vanished. So a
// connection is refused at connect when its server session is not its own (a pooler that shares one
// among clients) or its server takes no writes (a standby); one whose server turns read only later
// is lost, as a broken one is.
//
// A connection that broke is reported once (Error ConnectionLost, and to the session through
// SqlConnection::reportLost) and then refuses all work: the session makes a new one. Nothing is
// retried here, so no change is ever applied twice. Messages name host, port, database and user,
// never a password.

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "engine/error.h"
#include "engine/fault_point.h"
#include "engine/field_check.h"
#include "engine/pattern.h"
#include "engine/sql_connection.h"
#include "engine/store.h"

namespace oe::engine::detail {
namespace {

// Seconds. The client side and the server side both probe an idle connection after kKeepIdle, then
// every kKeepInterval, and give up after kKeepCount silent probes: about 40 s. A running statement
// checks its client every kCheckInterval.
constexpr int kKeepIdle = 20;
constexpr int kKeepInterval = 5;
constexpr int kKeepCount = 4;
constexpr int kCheckInterval = 10;
constexpr int kConnectTimeout = 10;
constexpr int kProbeSeconds = 3;  // the pooler check's second client, at most

constexpr const char* kSettingHint = "--server / ORDERENTRY_SERVER";

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

struct ConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using ConnPtr = std::unique_ptr<PGconn, ConnDeleter>;

struct OptionsDeleter {
  void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};

std::string firstLine(const char* text) {
  std::string s = text ? text : "";
  if (auto nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool isSecretKeyword(std::string_view k) { return k == "password" || k == "sslpassword"; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Whether any password or sslpassword keyword of a connection string carries a value. libpq keeps only
// the last value of a keyword, so its parsed options cannot tell: "password=SECRET password=" parses to
// an empty password with the secret still on the command line. Every occurrence is looked at here, in
// both forms libpq reads: keyword=value pairs, and a postgresql:// URI (user:password@ and ?key=value,
// both percent-decoded as libpq decodes them). Call it only on a string libpq parsed.
bool holdsSecret(std::string_view s) {
  const bool uri = startsWith(s, "postgresql://") || startsWith(s, "postgres://");
  if (uri) {
    std::string_view rest = s.substr(s.find("://") + 3);
    const std::size_t end = rest.find_first_of("@/");
    if (end != std::string_view::npos && rest[end] == '@') {
      const std::string_view userinfo = rest.substr(0, end);
      if (const std::size_t colon = userinfo.find(':'); colon != std::string_view::npos && colon + 1 < userinfo.size())
        return true;
    }
    const std::size_t q = s.find('?');
    if (q == std::string_view::npos) return false;
    std::string_view params = s.substr(q + 1);
    while (!params.empty()) {
      const std::size_t amp = params.find('&');
      const std::string_view pair = params.substr(0, amp);
      const std::size_t eq = pair.find('=');
      if (eq != std::string_view::npos && isSecretKeyword(percentDecoded(pair.substr(0, eq))) &&
          !percentDecoded(pair.substr(eq + 1)).empty())
        return true;
      if (amp == std::string_view::npos) break;
      params.remove_prefix(amp + 1);
    }
    return false;
  }
  // keyword = value, the value bare (up to a blank) or in single quotes; a backslash escapes the next
  // character in both.
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && blank(s[i])) ++i;
    const std::size_t k0 = i;
    while (i < s.size() && !blank(s[i]) && s[i] != '=') ++i;
    const std::string_view keyword = s.substr(k0, i - k0);
    while (i < s.size() && blank(s[i])) ++i;
    if (i < s.size() && s[i] == '=') ++i;
    while (i < s.size() && blank(s[i])) ++i;
    std::string value;
    if (i < s.size() && s[i] == '\'') {
      for (++i; i < s.size() && s[i] != '\''; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        value += s[i];
      }
      ++i;
    } else {
      for (; i < s.size() && !blank(s[i]); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        value += s[i];
      }
    }
    if (isSecretKeyword(keyword) && !value.empty()) return true;
  }
  return false;
}

// Where the server is, from the connection string (and libpq's defaults): never the password.
struct Where {
  std::string host, port, dbname, user;
  std::string hostPort() const {
    std::string t = host.empty() ? std::string("on the local socket") : "on " + host;
    if (!port.empty()) t += ":" + port;
    return t;
  }
  std::string text() const {
    std::string t = "PostgreSQL database " + (dbname.empty() ? std::string("(default)") : dbname) + " " + hostPort();
    if (!user.empty()) t += " as " + user;
    return t;
  }
};

class PgDialect final : public Dialect {
 public:
  // Client backends only: autovacuum and the like are not clerks, and run as no role. Another
  // role's session shows its role but hides its details (backend_type is null): a clerk too.
  std::string countOtherSessions() const override {
    return "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid() "
           "AND usesysid IS NOT NULL AND coalesce(backend_type, 'client backend') = 'client backend'";
  }
  std::string columnType(const FieldDef& f) const override {
    switch (f.type) {
      case FieldType::Alpha:
        return "text COLLATE \"C\" CHECK (char_length(" + quoteIdent(f.name) + ") <= " + std::to_string(f.size) + ")";
      case FieldType::Number:
      case FieldType::Money: return "double precision";
      case FieldType::Short: return "smallint";
      case FieldType::Date: return "date";
    }
    return "text COLLATE \"C\"";
  }
  std::string rowIdColumn() const override { return "\"oe_row\" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"; }
  std::string patternCondition(const std::string& col, bool ignoreCase) const override {
    // A blank field is NULL and matches as the empty text does in the embedded store. Folding is
    // ASCII only: ILIKE under the "C" collation folds A-Z alone, whatever the database's ctype,
    // as the embedded store's matcher does (and costs what LIKE does, unlike a translate).
    const std::string v = "coalesce(" + col + ", '') COLLATE \"C\"";
    return v + (ignoreCase ? " ILIKE" : " LIKE") + " ? ESCAPE '\\'";
  }
  Value patternParameter(const std::string& pattern, bool ignoreCase) const override {
    return Value(toLikePattern(pattern, ignoreCase));
  }
  std::string tableOptions(bool) const override { return ""; }
  std::string beginSnapshot() const override { return "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"; }
  std::string continueRowIds(const std::string& table) const override {
    // The identity's sequence goes on after the highest row number stored. The table's name is a
    // quoted identifier in a literal (both from the catalog, never from input).
    std::string literal = "'";
    for (char c : quoteIdent(table)) literal += c == '\'' ? std::string("''") : std::string(1, c);
    literal += "'";
    return "SELECT setval(pg_get_serial_sequence(" + literal +
           ", 'oe_row'), coalesce(max(\"oe_row\"), 0) + 1, false) FROM " + quoteIdent(table);
  }
};

const PgDialect kDialect;

// '?' placeholders to $1, $2...; quoted identifiers and literals are left alone.
std::string numbered(const std::string& sql) {
  std::string out;
  out.reserve(sql.size() + 8);
  int n = 0;
  char quote = 0;
  for (char c : sql) {
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?') {
      out += '$' + std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

// A parameter in the server's text form. The fields refuse NUL already; a text that got past them
// would be cut at its NUL by libpq, so it ends the statement instead.
std::string textOf(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Text:
      if (holdsNul(v.text()))
        throw Error(ErrorCode::BadValue,
                    "A text holds a NUL character, which the server cannot store; nothing was written.");
      return v.text();
    case Value::Kind::Date: return v.date().iso();
    case Value::Kind::Number: {
      const double d = v.number();
      if (std::isnan(d)) return "NaN";
      if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
      if (d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, d);  // shortest text that reads back exactly
      return std::string(buf, r.ptr);
    }
    case Value::Kind::Blank: break;
  }
  return {};
}

Value decode(const PGresult* r, int row, int col, FieldType type) {
  if (PQgetisnull(r, row, col)) return Value();
  const char* t = PQgetvalue(r, row, col);
  const int len = PQgetlength(r, row, col);
  switch (type) {
    case FieldType::Alpha: return Value(std::string(t, len));
    case FieldType::Number:
    case FieldType::Money:
    case FieldType::Short: return Value(std::strtod(t, nullptr));
    case FieldType::Date: {
      auto d = Date::parseIso(std::string_view(t, len));
      return d ? Value(*d) : Value();
    }
  }
  return Value();
}

class PgConnection final : public SqlConnection {
  // One statement of a pipeline: a statement with parameters, prepared and cached by its text as
  // run() does, or a transaction statement (BEGIN, SAVEPOINT, COMMIT) sent as it is.
  struct Call {
    std::string sql;
    std::vector<Value> params;
    bool isControl = false;
    Result result;  // its result, after pipelined()
    static Call control(std::string sql) { return Call{std::move(sql), {}, true, nullptr}; }
    static Call statement(std::string sql, std::vector<Value> params) {
      return Call{std::move(sql), std::move(params), false, nullptr};
    }
  };

  struct Deferred {
    Call call;
    std::string gone;  // the failure when its record is gone
  };

 public:
  PgConnection(ConnPtr conn, Where where) : conn_(std::move(conn)), where_(std::move(where)) {}

  ~PgConnection() override = default;  // PQfinish ends the session: the server drops its locks

  const Dialect& dialect() const override { return kDialect; }

  void exec(const std::string& sql) override {
    usable();
    if (!deferred_.empty()) {
      std::vector<Call> none;
      pipelined(none);  // the writes held back go first
    }
    sendBegin();
    countTrip();
    Result r(PQexec(conn_.get(), sql.c_str()));
    check(r.get(), PGRES_COMMAND_OK);
  }

  RunResult run(const std::string& sql, const std::vector<Value>& params, const ColumnTypes* types,
                std::vector<Row>* rows) override {
    usable();
    // Inside a transaction a failed statement would end the whole transaction; a duplicate key is
    // an outcome the caller branches on, so a write there gets a savepoint to fall back to. The
    // savepoint stands until the next write's, which releases it in the same round trip: one
    // stands at a time, however many writes a transaction holds (each one left standing would keep
    // a subtransaction and its lock until the commit). A write that keeps its record's key (a
    // Step with keyKept) cannot meet a duplicate and needs none.
    const bool guard = inTransaction() && isWrite(sql);
    if (pendingBegin_ || guard || !deferred_.empty() || !cache_.count(sql)) {
      // What must go before the statement (BEGIN, the savepoint, its preparation) travels with it.
      std::vector<Call> calls;
      if (guard && savepoint_) calls.push_back(Call::control("RELEASE SAVEPOINT oe_write"));
      if (guard) {
        calls.push_back(Call::control("SAVEPOINT oe_write"));
        savepoint_ = true;
      }
      calls.push_back(Call::statement(sql, params));
      pipelined(calls);
      Call& c = calls.back();
      return outcomeOf(c.result.get(), guard, types, rows);
    }
    const std::string& name = cache_.find(sql)->second;
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (params[i].kind() == Value::Kind::Blank) {
        values[i] = nullptr;
      } else {
        texts[i] = textOf(params[i]);
        values[i] = texts[i].c_str();
      }
    }
    countTrip();
    Result r(
        PQexecPrepared(conn_.get(), name.c_str(), static_cast<int>(params.size()), values.data(), nullptr, nullptr, 0));
    return outcomeOf(r.get(), false, types, rows);
  }

  // The outcome of one statement's result: rows decoded, a duplicate key returned (after going
  // back to the savepoint `guarded` set), every other failure thrown.
  RunResult outcomeOf(const PGresult* r, bool guarded, const ColumnTypes* types, std::vector<Row>* rows) {
    const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    RunResult result;
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
      if (sqlState(r) == "23505") {
        if (guarded) exec("ROLLBACK TO SAVEPOINT oe_write");
        result.outcome = WriteOutcome::Duplicate;
        return result;
      }
      fail(r);
    }
    if (rows && types) {
      const int n = PQntuples(r);
      const int cols = std::min<int>(PQnfields(r), static_cast<int>(types->size()));
      for (int i = 0; i < n; ++i) {
        Row row;
        row.reserve(types->size());
        for (int c = 0; c < cols; ++c) row.push_back(decode(r, i, c, (*types)[c]));
        rows->push_back(std::move(row));
      }
    }
    const char* changed = PQcmdTuples(const_cast<PGresult*>(r));
    result.changes = changed && *changed ? std::strtoll(changed, nullptr, 10) : 0;
    return result;
  }

  // BEGIN travels with the transaction's first statement (run() sends it in the same round trip);
  // a transaction that sends nothing costs nothing.
  void begin() override {
    usable();
    if (inTransaction()) return;
    pendingBegin_ = true;
    savepoint_ = false;
  }

  void commit() override {
    std::vector<Step> steps{Step::commit()};
    send(steps);
  }

  void rollback() override {
    savepoint_ = false;
    deferred_.clear();  // never sent
    if (lost_) return;  // the server rolled it back when the connection went
    if (pendingBegin_) {
      pendingBegin_ = false;
      return;
    }
    if (PQtransactionStatus(conn_.get()) == PQTRANS_IDLE) return;
    boundOpen_ = false;
    exec("ROLLBACK");
  }

  bool indexExists(const std::string& index) override { return relationExists(index, "'i'"); }
  bool tableExists(const std::string& table) override { return relationExists(table, "'r', 'p'"); }

  // A relation of the current schema by name, of the kinds (pg_class.relkind) given.
  bool relationExists(const std::string& name, const char* kinds) {
    std::vector<Row> rows;
    const ColumnTypes t{FieldType::Number};
    run(std::string(
            "SELECT count(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = current_schema() AND c.relname = ? AND c.relkind IN (") +
            kinds + ")",
        {Value(name)}, &t, &rows);
    return !rows.empty() && rows[0][0].number() > 0;
  }

  std::vector<std::string> tableNames() override {
    std::vector<Row> rows;
    const ColumnTypes t{FieldType::Alpha};
    run("SELECT c.relname::text FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p', 'v', 'm', 'f') ORDER BY 1",
        {}, &t, &rows);
    std::vector<std::string> names;
    for (const Row& r : rows) names.push_back(r[0].text());
    return names;
  }

  // What db/shop-setup.sql leaves: the clerk role, the schema owned by the owner role, and the
  // owner's default grant of rows on new tables to the clerks.
  std::string shopSetupProblem() override {
    std::vector<Row> rows;
    const ColumnTypes t{FieldType::Alpha, FieldType::Alpha, FieldType::Alpha, FieldType::Alpha};
    run("SELECT current_user::text, "
        "coalesce((SELECT pg_get_userbyid(nspowner)::text FROM pg_catalog.pg_namespace WHERE nspname = current_schema()), ''), "
        "EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'orderentry_clerk')::text, "
        "EXISTS (SELECT FROM pg_catalog.pg_default_acl d JOIN pg_catalog.pg_namespace n ON n.oid = d.defaclnamespace "
        "  WHERE n.nspname = current_schema() AND d.defaclrole = n.nspowner "
        "  AND d.defaclobjtype = 'r' AND array_to_string(d.defaclacl, ',') LIKE '%orderentry\\_clerk=%')::text",
        {}, &t, &rows);
    const Row& r = rows.at(0);
    if (r[2].text() != "true") return "the clerk role orderentry_clerk does not exist";
    if (r[3].text() != "true")
      return "the owner of its schema, " + r[1].text() + ", does not grant the clerks the rows of new tables";
    if (r[1].text() != r[0].text())
      return "its tables are made by the owner role " + r[1].text() + ", and the connection is made as " + r[0].text() +
             "; connect as " + r[1].text() + " (user=" + r[1].text() + ")";
    return "";
  }

  // Session-level advisory locks (a bigint key: classid its high half, objid its low one) of this
  // database held by other sessions that are idle, or whose state this role may not see.
  std::vector<IdleLockHolder> idleLockHolders(long idleSeconds) override {
    std::vector<Row> rows;
    const ColumnTypes t{FieldType::Alpha, FieldType::Alpha, FieldType::Alpha,
                        FieldType::Alpha, FieldType::Alpha, FieldType::Alpha};
    run("SELECT a.pid::text, coalesce(a.usename::text, ''), coalesce(host(a.client_addr), ''), "
        "coalesce(a.application_name, ''), "
        "coalesce(floor(extract(epoch FROM now() - a.state_change))::bigint::text, ''), "
        "((l.classid::bigint << 32) | l.objid::bigint)::text "
        "FROM pg_catalog.pg_locks l JOIN pg_catalog.pg_stat_activity a ON a.pid = l.pid "
        "WHERE l.locktype = 'advisory' AND l.objsubid = 1 AND l.granted AND a.pid <> pg_backend_pid() "
        "AND l.database = (SELECT oid FROM pg_catalog.pg_database WHERE datname = current_database()) "
        "AND (a.state IS NULL OR (a.state LIKE 'idle%' AND a.state_change < now() - make_interval(secs => ?::int))) "
        "ORDER BY a.state_change NULLS LAST, a.pid",
        {Value(static_cast<double>(idleSeconds))}, &t, &rows);
    std::vector<IdleLockHolder> out;
    for (const Row& r : rows) {
      const long pid = std::strtol(r[0].asString().c_str(), nullptr, 10);
      if (out.empty() || out.back().pid != pid) {
        IdleLockHolder h;
        h.pid = pid;
        h.user = r[1].asString();
        h.client = r[2].asString();
        h.application = r[3].asString();
        h.idleSeconds = r[4].asString().empty() ? -1 : std::strtol(r[4].asString().c_str(), nullptr, 10);
        out.push_back(std::move(h));
      }
      out.back().lockIds.push_back(static_cast<uint64_t>(std::strtoll(r[5].asString().c_str(), nullptr, 10)));
    }
    return out;
  }

  bool tryLock(uint64_t id) override {
    std::vector<Row> rows;
    const ColumnTypes t{FieldType::Alpha};
    run(tryLockSql(), {Value(lockText(id))}, &t, &rows);
    return !rows.empty() && rows[0][0].text() == "true";
  }

  void unlock(uint64_t id) override {
    std::vector<Step> steps{Step::unlock({id})};
    send(steps);
  }

  // Every step in one round trip (libpq's pipeline), whatever their number:
  // - a read is a statement of its own after the attempt it goes with, so it sees what the lock's
  //   previous holder committed before letting go; when the attempt fails its rows are dropped;
  // - COMMIT and the unlock after it travel together: no clerk sees a record unlocked before its
  //   change; when the commit fails the server skips the unlock, which is sent after;
  // - the statements of a round trip up to its sync run in one implicit transaction that commits
  //   only at the sync, so outside a transaction a write with an unlock after it gets a transaction
  //   of its own whose COMMIT goes before the unlock (a failed write: the lock stays held);
  // - a write that may meet a duplicate key inside a transaction stands on a savepoint, as in run();
  //   after a duplicate the server skipped the rest of the round trip, which is sent again;
  // - alone inside a transaction, a write that keeps its key waits for the transaction's next
  //   statement (its commit, at the latest) and goes in that round trip, before it. It is sent so
  //   that a record that is gone makes it fail (a division by its count of rows), so the server
  //   skips what follows, the commit included, and the transaction stores nothing.
  // Lock attempts are session-level locks: they stay when a round trip's implicit transaction is
  // rolled back, and are let go after a failure as SqlConnection::send says.
  void send(std::vector<Step>& steps) override {
    const bool unlocksOnly =
        std::all_of(steps.begin(), steps.end(), [](const Step& x) { return x.kind == Step::Kind::Unlock; });
    if (lost_ && unlocksOnly) return;  // the server dropped every lock of the broken session
    usable();
    if (steps.size() == 1 && steps[0].kind == Step::Kind::Write && steps[0].keyKept && !steps[0].gone.empty() &&
        inTransaction()) {
      deferred_.push_back({Call::statement(goneChecked(steps[0].sql), steps[0].params), steps[0].gone});
      steps[0].ran = true;
      steps[0].result.changes = 1;
      return;
    }
    sendFrom(steps, 0);
  }

 private:
  static std::string goneChecked(const std::string& sql) {
    return "WITH w AS (" + sql + " RETURNING 1) SELECT 1 / count(*) FROM w";
  }

  // Whether a step before `first` (answered by an earlier round trip) keeps step i from being made.
  static bool ruledOut(const std::vector<Step>& steps, std::size_t i, std::size_t first) {
    const Step& s = steps[i];
    if (s.after == Step::kNone || s.after >= first) return false;
    const Step& a = steps[s.after];
    if (s.kind == Step::Kind::Read) return !a.taken;
    if (s.kind == Step::Kind::Unlock) return !(a.ran && a.result.outcome == WriteOutcome::Ok);
    return false;
  }

  void sendFrom(std::vector<Step>& steps, std::size_t first) {
    usable();
    const bool inTx = inTransaction();
    std::vector<Call> calls;
    std::vector<std::size_t> at(steps.size(), Step::kNone);  // each step's call
    std::vector<std::size_t> own;                            // the calls this batch adds (BEGIN, SAVEPOINT...)
    std::vector<bool> guarded(steps.size(), false);
    bool ownTx = false;  // a transaction of this round trip's own is open
    bool ends = false;   // the round trip ends a transaction (a Commit, or its own)
    const auto add = [&](Call c) {
      calls.push_back(std::move(c));
      return calls.size() - 1;
    };
    for (std::size_t i = first; i < steps.size(); ++i) {
      Step& s = steps[i];
      if (ruledOut(steps, i, first)) continue;
      switch (s.kind) {
        case Step::Kind::Lock: at[i] = add(Call::statement(tryLockSql(), {Value(lockText(s.lockId))})); break;
        case Step::Kind::Read: at[i] = add(Call::statement(s.sql, s.params)); break;
        case Step::Kind::Write: {
          const bool unlockFollows = std::any_of(steps.begin() + static_cast<long>(i) + 1, steps.end(),
                                                 [](const Step& x) { return x.kind == Step::Kind::Unlock; });
          if (!inTx && !ownTx && unlockFollows) {
            own.push_back(add(Call::control("BEGIN")));
            ownTx = ends = true;
          }
          if (inTx && !s.keyKept) {
            if (savepoint_) own.push_back(add(Call::control("RELEASE SAVEPOINT oe_write")));
            own.push_back(add(Call::control("SAVEPOINT oe_write")));
            savepoint_ = guarded[i] = true;
          }
          at[i] = add(Call::statement(s.gone.empty() ? s.sql : goneChecked(s.sql), s.params));
          break;
        }
        case Step::Kind::Unlock:
          if (ownTx) {
            own.push_back(add(Call::control("COMMIT")));
            ownTx = false;
          }
          if (s.lockIds.empty())
            s.ran = true;
          else
            at[i] = add(unlockCall(s.lockIds));
          break;
        case Step::Kind::Commit:
          savepoint_ = false;
          if (pendingBegin_ && deferred_.empty() && calls.empty()) {
            pendingBegin_ = false;  // nothing was sent in the transaction, nor is waiting
            break;
          }
          at[i] = add(Call::control("COMMIT"));
          ends = true;
          break;
        case Step::Kind::Counter: at[i] = add(counterCall(s)); break;
      }
    }
    if (ownTx) own.push_back(add(Call::control("COMMIT")));
    if (calls.empty()) return;
    try {
      pipelined(calls);
    } catch (...) {
      letGoAfterFailure(steps, ends);
      throw;
    }
    // The answers in order; a call of the batch's own that failed fails what comes after it.
    std::size_t nextOwn = 0;
    const auto ownFailed = [&](std::size_t before) {
      for (; nextOwn < own.size() && own[nextOwn] < before; ++nextOwn)
        if (!succeeded(calls[own[nextOwn]].result.get())) failed(steps, calls[own[nextOwn]].result.get(), ends);
    };
    bool rolledBack = false;
    for (std::size_t i = first; i < steps.size(); ++i) {
      Step& s = steps[i];
      if (at[i] == Step::kNone) continue;
      ownFailed(at[i]);
      const PGresult* r = calls[at[i]].result.get();
      if (!succeeded(r)) {
        if (s.kind == Step::Kind::Write && sqlState(r) == "23505") {
          s.ran = true;
          s.result.outcome = WriteOutcome::Duplicate;
          if (guarded[i])
            exec("ROLLBACK TO SAVEPOINT oe_write");
          else if (!inTx && PQtransactionStatus(conn_.get()) != PQTRANS_IDLE)
            exec("ROLLBACK");
          if (s.after != Step::kNone && steps[s.after].taken) {
            steps[s.after].taken = false;
            unlock(steps[s.after].lockId);
          }
          sendFrom(steps, i + 1);
          return;
        }
        if (s.kind == Step::Kind::Write && !s.gone.empty() && sqlState(r) == "22012")
          failedWith(steps, Error(ErrorCode::NoRecord, s.gone), ends);
        failed(steps, r, ends);
      }
      switch (s.kind) {
        case Step::Kind::Lock: s.taken = PQntuples(r) == 1 && std::string_view(PQgetvalue(r, 0, 0)) == "true"; break;
        case Step::Kind::Read:
          if (s.after != Step::kNone && !steps[s.after].taken) break;
          outcomeOf(r, false, s.types, &s.rows);
          s.ran = true;
          break;
        case Step::Kind::Write:
          s.result = outcomeOf(r, false, nullptr, nullptr);
          s.ran = true;
          break;
        case Step::Kind::Unlock: s.ran = true; break;
        case Step::Kind::Commit:
          // A transaction that failed earlier answers COMMIT with ROLLBACK: that is no success.
          rolledBack = std::strcmp(PQcmdStatus(const_cast<PGresult*>(r)), "ROLLBACK") == 0;
          break;
        case Step::Kind::Counter: counted(steps, s, r, ends); break;
      }
    }
    ownFailed(calls.size());
    if (rolledBack)
      throw Error(ErrorCode::Internal, "The changes could not be stored in the " + where_.text() +
                                           " because a statement of the transaction failed; nothing of it was stored.");
  }

  static bool succeeded(const PGresult* r) {
    const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    return st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK;
  }

  // After a failure (the connection still up): a transaction the batch was to end is rolled back,
  // and the locks the batch took, and those its unconditional unlocks had still to let go, go.
  void letGoAfterFailure(std::vector<Step>& steps, bool rollback) {
    if (lost_) return;
    std::vector<uint64_t> ids;
    for (Step& s : steps) {
      if (s.kind == Step::Kind::Lock && s.taken) {
        ids.push_back(s.lockId);
        s.taken = false;
      } else if (s.kind == Step::Kind::Unlock && s.after == Step::kNone && !s.ran) {
        ids.insert(ids.end(), s.lockIds.begin(), s.lockIds.end());
        s.ran = true;
      }
    }
    try {
      if (rollback && PQtransactionStatus(conn_.get()) != PQTRANS_IDLE) exec("ROLLBACK");
      if (!ids.empty()) {
        const Call c = unlockCall(ids);
        run(c.sql, c.params, nullptr, nullptr);
      }
    } catch (...) {}
  }

  [[noreturn]] void failed(std::vector<Step>& steps, const PGresult* r, bool rollback) {
    try {
      fail(r);
    } catch (...) {
      letGoAfterFailure(steps, rollback);
      throw;
    }
  }

  [[noreturn]] void failedWith(std::vector<Step>& steps, const Error& e, bool rollback) {
    letGoAfterFailure(steps, rollback);
    throw e;
  }

  // The counter's step as one statement. The try-lock is a transaction-level advisory lock: it
  // conflicts with the record locks (session level) of every other connection, and the server lets
  // it go when the statement's own transaction commits, with the change. The lock is tried once,
  // before any row is touched (the materialised lk), and the update happens only with it. The last
  // column reads the value the statement started from, for a refused one.
  static Call counterCall(const Step& s) {
    const CounterAsk& a = s.counter;
    const std::string v = "coalesce(" + a.column + ", 0)";
    const std::string sql =
        "WITH lk AS MATERIALIZED (SELECT pg_try_advisory_xact_lock(?::bigint) AS got), "
        "up AS (UPDATE " +
        a.table + " SET " + a.column + " = " + v + " + 1 FROM lk WHERE lk.got AND " + a.rowCondition + " AND " + v +
        " BETWEEN ? AND ? RETURNING " + a.column +
        " - 1 AS was) "
        "SELECT lk.got::text, (SELECT was FROM up), (SELECT " +
        v + " FROM " + a.table + " WHERE " + a.rowCondition + ") FROM lk";
    std::vector<Value> params{Value(lockText(s.lockId))};
    params.insert(params.end(), s.params.begin(), s.params.end());
    params.push_back(Value(a.lowest));
    params.push_back(Value(a.highest));
    params.insert(params.end(), s.params.begin(), s.params.end());
    return Call::statement(sql, std::move(params));
  }

  void counted(std::vector<Step>& steps, Step& s, const PGresult* r, bool ends) {
    const ColumnTypes t{FieldType::Alpha, FieldType::Number, FieldType::Number};
    std::vector<Row> rows;
    outcomeOf(r, false, &t, &rows);
    s.ran = true;
    s.counted = CounterStep{};
    if (rows.at(0)[0].asString() != "true") return;
    if (!rows[0][1].isBlank()) {
      s.counted.outcome = CounterStep::Outcome::Advanced;
      s.counted.value = rows[0][1].asNumber();
    } else if (!rows[0][2].isBlank()) {
      s.counted.outcome = CounterStep::Outcome::Refused;
      s.counted.value = rows[0][2].asNumber();
    } else {
      failedWith(steps, Error(ErrorCode::NoRecord, "The counter's record was deleted by another clerk."), ends);
    }
  }

  static bool isWrite(const std::string& sql) {
    return startsWith(sql, "INSERT") || startsWith(sql, "UPDATE") || startsWith(sql, "DELETE");
  }

  // Advisory locks take a signed 64-bit key; the lock id's bits as they are.
  static std::string lockText(uint64_t id) { return std::to_string(static_cast<int64_t>(id)); }

  static constexpr const char* kTryLock = "SELECT pg_try_advisory_lock(?::bigint)::text";
  static constexpr const char* kTryTransactionLock = "SELECT pg_try_advisory_xact_lock(?::bigint)::text";
  // How long the server lets a transaction whose locks end with it stand idle before it ends the
  // session, and with it the transaction and every lock: a clerk frozen or cut off between its
  // round trips holds the shared records no longer than this.
  static constexpr const char* kBoundIdle = "SET LOCAL idle_in_transaction_session_timeout = '2s'";

  const char* tryLockSql() const { return transactionLocks_ ? kTryTransactionLock : kTryLock; }

 public:
  void lockForTransaction(bool on) override {
    transactionLocks_ = on;
    boundPending_ = on;
  }
  bool transactionLocksEnd() const override { return true; }

 private:
  // Every lock of ids let go with one statement.
  static Call unlockCall(const std::vector<uint64_t>& ids) {
    std::string array = "{";
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i) array += ',';
      array += lockText(ids[i]);
    }
    array += "}";
    return Call::statement("SELECT pg_advisory_unlock(id) FROM unnest(?::bigint[]) AS id", {Value(array)});
  }

  bool inTransaction() const {
    return pendingBegin_ || PQtransactionStatus(conn_.get()) == PQTRANS_INTRANS ||
           PQtransactionStatus(conn_.get()) == PQTRANS_INERROR;
  }

  // A BEGIN still waiting for the transaction's first statement goes now, on its own.
  void sendBegin() {
    if (!pendingBegin_) return;
    pendingBegin_ = false;
    countTrip();
    Result r(PQexec(conn_.get(), boundPending_ ? (std::string("BEGIN; ") + kBoundIdle).c_str() : "BEGIN"));
    boundOpen_ = boundOpen_ || boundPending_;
    boundPending_ = false;
    check(r.get(), PGRES_COMMAND_OK);
  }

  // A statement prepared before, run from a simple query with its parameters as literals.
  std::string executeText(const std::string& name, const std::vector<Value>& params) {
    std::string text = "EXECUTE " + name;
    for (std::size_t p = 0; p < params.size(); ++p) {
      text += p ? ", " : "(";
      if (params[p].kind() == Value::Kind::Blank) {
        text += "NULL";
        continue;
      }
      const std::string v = textOf(params[p]);
      std::unique_ptr<char, decltype(&PQfreemem)> quoted(PQescapeLiteral(conn_.get(), v.data(), v.size()), PQfreemem);
      if (!quoted)
        throw Error(ErrorCode::BadValue, "A text is not valid in the server's encoding; nothing was written.");
      text += quoted.get();
    }
    return params.empty() ? text : text + ")";
  }

  // Sends the calls, with a pending BEGIN first and the preparation of each statement not yet
  // prepared, in one round trip, and reads each call's result into it. After a failed call the
  // server skips the rest (their result says PGRES_PIPELINE_ABORTED). A connection that breaks on
  // the way fails as every statement does (ConnectionLost).
  // Inside a transaction bounded by its idle timeout, the round trip is one simple query message
  // (each statement an EXECUTE of its prepared form): the server reads a whole message before it
  // runs any of it, and waits for the next one under the bound. In a pipeline it would run what
  // arrived of a round trip cut on the way and wait, untimed, for the rest, holding its locks. A
  // sync after each statement does not mend that: the server times only the first message it reads
  // after saying it is ready, and a bound statement is several (Bind, Describe, Execute, Sync), run
  // at its Execute; a link cut before that statement's Sync arrives holds the locks untimed again.
  // Elsewhere libpq's pipeline mode.
  void pipelined(std::vector<Call>& calls) {
    usable();
    PGconn* c = conn_.get();
    // The writes held back go first, after a pending BEGIN.
    std::vector<Deferred> held;
    held.swap(deferred_);
    for (std::size_t i = 0; i < held.size(); ++i)
      calls.insert(calls.begin() + static_cast<long>(i), std::move(held[i].call));
    // A transaction whose locks end with it is bounded with its first statement.
    const bool bound = boundPending_;
    boundPending_ = false;
    if (bound) calls.insert(calls.begin(), Call::control(kBoundIdle));
    if (pendingBegin_) calls.insert(calls.begin(), Call::control("BEGIN"));
    const bool begun = pendingBegin_;
    pendingBegin_ = false;
    const bool whole = bound || boundOpen_;
    boundOpen_ = whole;
    std::string message;  // whole: the round trip's statements
    if (!whole && PQenterPipelineMode(c) != 1) fail(nullptr);
    struct Expect {
      std::size_t call;
      std::string prepared;  // the name of a statement prepared in this pipeline, for its result
    };
    std::vector<Expect> expect;
    std::unordered_map<std::string, std::string> fresh;  // prepared in this pipeline: text -> name
    bool sent = true;
    for (std::size_t i = 0; i < calls.size() && sent; ++i) {
      Call& k = calls[i];
      if (k.isControl) {
        if (whole)
          message += k.sql + ";\n";
        else
          sent = PQsendQueryParams(c, k.sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
        expect.push_back({i, {}});
        continue;
      }
      std::vector<std::string> texts(k.params.size());
      std::vector<const char*> values(k.params.size());
      for (std::size_t p = 0; p < k.params.size(); ++p) {
        if (k.params[p].kind() == Value::Kind::Blank) continue;
        texts[p] = textOf(k.params[p]);
        values[p] = texts[p].c_str();
      }
      std::string name;
      if (auto it = cache_.find(k.sql); it != cache_.end()) {
        name = it->second;
      } else if (auto f = fresh.find(k.sql); f != fresh.end()) {
        name = f->second;
      } else {
        name = "oe_" + std::to_string(cache_.size() + fresh.size() + 1);
        if (whole)
          message += "PREPARE " + name + " AS " + numbered(k.sql) + ";\n";
        else
          sent = PQsendPrepare(c, name.c_str(), numbered(k.sql).c_str(), 0, nullptr) == 1;
        fresh.emplace(k.sql, name);
        expect.push_back({i, name});
      }
      if (whole)
        message += executeText(name, k.params) + ";\n";
      else if (sent)
        sent = PQsendQueryPrepared(c, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr,
                                   0) == 1;
      expect.push_back({i, {}});
    }
    if (whole)
      sent = PQsendQuery(c, message.c_str()) == 1;
    else if (sent)
      sent = PQpipelineSync(c) == 1;
    countTrip();
    if (!sent) broken();
    // Each call's result is followed by a null; the pipeline ends with its sync result, the simple
    // query with a null alone (after a failure, the statements skipped give none).
    std::size_t at = 0;
    for (;;) {
      Result r(PQgetResult(c));
      if (!r && whole) {
        if (PQstatus(c) == CONNECTION_BAD) broken();
        if (at >= expect.size()) break;
        r.reset(PQmakeEmptyPGresult(c, PGRES_PIPELINE_ABORTED));
      }
      if (!r) {
        r.reset(PQgetResult(c));
        if (!r) broken();  // two nulls in a row: nothing more comes
      }
      const ExecStatusType st = PQresultStatus(r.get());
      if (st == PGRES_PIPELINE_SYNC) break;
      if (at >= expect.size()) continue;
      const Expect& e = expect[at++];
      if (!e.prepared.empty()) {
        if (st == PGRES_COMMAND_OK) {
          for (const auto& [text, n] : fresh)
            if (n == e.prepared) cache_.emplace(text, n);
        } else if (!calls[e.call].result) {
          calls[e.call].result = std::move(r);  // the statement could not be prepared: that is its failure
        }
        continue;
      }
      if (!calls[e.call].result) calls[e.call].result = std::move(r);
    }
    if (!whole && PQexitPipelineMode(c) != 1) broken();
    if (whole && PQstatus(c) == CONNECTION_BAD) broken();
    if (PQtransactionStatus(c) == PQTRANS_IDLE) boundOpen_ = false;
    if (begun) {
      // The BEGIN has its own result; a failed one is the failure of the whole round trip.
      const PGresult* b = calls.front().result.get();
      if (!b || PQresultStatus(b) != PGRES_COMMAND_OK) fail(b);
      calls.erase(calls.begin());
    }
    if (bound) {
      const PGresult* b = calls.front().result.get();
      if (!b || PQresultStatus(b) != PGRES_COMMAND_OK) fail(b);
      calls.erase(calls.begin());
    }
    // A write held back that failed is the failure of the round trip it went in.
    for (const Deferred& d : held) {
      const PGresult* w = calls.front().result.get();
      if (!w || PQresultStatus(w) != PGRES_TUPLES_OK) {
        if (sqlState(w) == "22012") throw Error(ErrorCode::NoRecord, d.gone);
        fail(w);
      }
      calls.erase(calls.begin());
    }
  }

  // The connection cannot carry on (a send that failed, results that stopped): reported as lost.
  [[noreturn]] void broken() {
    lost_ = true;
    deferred_.clear();
    reportLost();
    throw Error(ErrorCode::ConnectionLost,
                "The connection to the " + where_.text() + " was lost (" + firstLine(PQerrorMessage(conn_.get())) +
                    "). Record locks you held are gone and the operation was not completed; look at the record "
                    "again before you repeat it. The next operation connects again.");
  }

  void usable() const {
    if (lost_)
      throw Error(ErrorCode::ConnectionLost,
                  "The connection to the " + where_.text() + " was lost; the next operation connects again.");
  }

  const std::string& prepared(const std::string& sql) {
    if (auto it = cache_.find(sql); it != cache_.end()) return it->second;
    std::string name = "oe_" + std::to_string(cache_.size() + 1);
    countTrip();
    Result r(PQprepare(conn_.get(), name.c_str(), numbered(sql).c_str(), 0, nullptr));
    check(r.get(), PGRES_COMMAND_OK);
    return cache_.emplace(sql, std::move(name)).first->second;
  }

  static std::string sqlState(const PGresult* r) {
    const char* s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return s ? s : "";
  }

  void check(const PGresult* r, ExecStatusType want) {
    const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st == want || st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) return;
    fail(r);
  }

  [[noreturn]] void fail(const PGresult* r) {
    const std::string state = sqlState(r);
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const std::string why = firstLine(primary ? primary : PQerrorMessage(conn_.get()));
    std::string detail = why.empty() ? firstLine(PQerrorMessage(conn_.get())) : why;
    const std::string where = "the " + where_.text();
    // A server that turned read only under the connection (a primary demoted at a failover) ends it:
    // the next connection lets libpq's list of hosts find the primary again.
    const bool readOnlyNow = state == "25006";
    if (readOnlyNow) detail = "the server takes no writes any more: " + detail;
    if (PQstatus(conn_.get()) == CONNECTION_BAD || startsWith(state, "08") || state == "57P01" || state == "57P02" ||
        state == "57P03" || readOnlyNow) {
      lost_ = true;
      deferred_.clear();
      reportLost();
      if (readOnlyNow) conn_.reset();  // the session still stands there: ending it lets go of its locks
      throw Error(ErrorCode::ConnectionLost,
                  "The connection to " + where + " was lost (" + detail +
                      "). Record locks you held are gone and the operation was not completed; look at the record "
                      "again before you repeat it. The next operation connects again.");
    }
    if (state == "42501")
      throw Error(ErrorCode::ReadOnly, "The server refused this to user " + where_.user + " (" + detail +
                                           "); nothing was written. Ask the administrator for the rights of the "
                                           "clerk role, or run this as the owner role.");
    if (state == "42P01")
      throw Error(ErrorCode::StoreUnavailable, "A table is missing in " + where + " (" + detail +
                                                   "). Create the tables with: orderentry-admin init --server ...");
    if (startsWith(state, "53"))
      throw Error(ErrorCode::Io, "The server of " + where + " is out of resources (" + detail +
                                     "); nothing was written. Tell the administrator.");
    if (startsWith(state, "22") || startsWith(state, "23"))
      throw Error(ErrorCode::BadValue, "The server refused a value (" + detail + "); nothing was written.");
    if (startsWith(state, "40") || state == "57014" || state == "55P03")
      throw Error(ErrorCode::StoreUnavailable, "The server of " + where + " could not finish the operation (" + detail +
                                                   "); nothing was written. Try again.");
    throw Error(ErrorCode::Internal, "Store error in " + where + ": " + detail + ".");
  }

  ConnPtr conn_;
  Where where_;
  bool lost_ = false;
  bool pendingBegin_ = false;  // begin() was called and no statement has been sent since
  bool savepoint_ = false;
  bool transactionLocks_ = false;   // attempts take locks that end with the open transaction
  bool boundPending_ = false;       // the open transaction's idle bound is still to be sent
  bool boundOpen_ = false;          // the open transaction is bounded: its round trips go whole
  std::vector<Deferred> deferred_;  // writes in the open transaction not sent yet     // a write's savepoint stands in
                                    // the open transaction
  std::unordered_map<std::string, std::string> cache_;
};

class PgBackend final : public Backend {
 public:
  explicit PgBackend(const StoreConfig& c) : conninfo_(c.server) {
    char* err = nullptr;
    std::unique_ptr<PQconninfoOption, OptionsDeleter> opts(PQconninfoParse(conninfo_.c_str(), &err));
    if (!opts) {
      // libpq's text may quote part of the string, and the string may hold a password: not shown.
      PQfreemem(err);
      throw Error(ErrorCode::StoreUnavailable, std::string("The server setting (") + kSettingHint +
                                                   ") is not a valid PostgreSQL connection string. Write it as "
                                                   "'host=HOST port=PORT dbname=NAME user=NAME'.");
    }
    if (holdsSecret(conninfo_))
      throw Error(ErrorCode::StoreUnavailable,
                  std::string("The server setting (") + kSettingHint +
                      ") holds a password. Remove it and put the password into the PostgreSQL password file "
                      "(~/.pgpass, or the file PGPASSFILE names) instead.");
    for (PQconninfoOption* o = opts.get(); o->keyword; ++o) {
      const std::string k = o->keyword;
      const std::string v = o->val ? o->val : "";
      if (k == "host" && !v.empty())
        where_.host = v;
      else if (k == "hostaddr" && !v.empty() && where_.host.empty())
        where_.host = v;
      else if (k == "port")
        where_.port = v;
      else if (k == "dbname")
        where_.dbname = v;
      else if (k == "user")
        where_.user = v;
    }
    // The defaults libpq fills in from the environment, for the messages.
    std::unique_ptr<PQconninfoOption, OptionsDeleter> defaults(PQconndefaults());
    for (PQconninfoOption* o = defaults ? defaults.get() : nullptr; o && o->keyword; ++o) {
      const std::string k = o->keyword;
      const std::string v = o->val ? o->val : "";
      if (k == "host" && where_.host.empty())
        where_.host = v;
      else if (k == "port" && where_.port.empty())
        where_.port = v;
      else if (k == "user" && where_.user.empty())
        where_.user = v;
      else if (k == "dbname" && where_.dbname.empty())
        where_.dbname = v;
    }
    if (where_.dbname.empty()) where_.dbname = where_.user;
  }

  // A connection with our keepalive defaults first; the connection string given may override them.
  // `limit` (seconds), when given, bounds the time to connect whatever the string says.
  ConnPtr dial(int limit = 0) const {
    const std::string idle = std::to_string(kKeepIdle), interval = std::to_string(kKeepInterval),
                      count = std::to_string(kKeepCount), timeout = std::to_string(kConnectTimeout),
                      bound = std::to_string(limit);
    const char* keys[] = {"keepalives",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "connect_timeout",
                          "application_name",
                          "dbname",
                          limit ? "connect_timeout" : nullptr,
                          nullptr};
    const char* vals[] = {"1",          idle.c_str(),      interval.c_str(), count.c_str(), timeout.c_str(),
                          "orderentry", conninfo_.c_str(), bound.c_str(),    nullptr};
    return ConnPtr(PQconnectdbParams(keys, vals, 1));
  }

  ConnPtr open() const {
    ConnPtr conn = dial();
    if (!conn) throw Error(ErrorCode::StoreUnavailable, "Out of memory while connecting to the " + where_.text() + ".");
    if (PQstatus(conn.get()) != CONNECTION_OK) refused(PQerrorMessage(conn.get()));
    return conn;
  }

  std::unique_ptr<SqlConnection> connect(bool) override {
    ConnPtr conn = open();
    faultPoint("pg-connected");
    // Field sizes count characters, and keys compare as UTF-8 bytes: only a UTF8 database does both.
    if (const char* enc = PQparameterStatus(conn.get(), "server_encoding"); enc && std::string(enc) != "UTF8")
      throw Error(ErrorCode::StoreUnavailable, "The " + where_.text() + " uses the encoding " + enc +
                                                   "; the shared tables need a UTF8 database (db/shop-setup.sql "
                                                   "creates one).");
    // Notices (a table dropped that did not exist...) are the server's chatter, not the clerk's.
    PQsetNoticeProcessor(
        conn.get(), [](void*, const char*) {}, nullptr);
    const std::string idle = std::to_string(kKeepIdle), interval = std::to_string(kKeepInterval),
                      count = std::to_string(kKeepCount);
    std::string setup =
        "SET client_encoding = 'UTF8'; SET DateStyle = 'ISO, YMD'; SET extra_float_digits = 1; "
        "SET standard_conforming_strings = on; "
        "SET tcp_keepalives_idle = " +
        idle + "; SET tcp_keepalives_interval = " + interval + "; SET tcp_keepalives_count = " + count + ";";
    if (PQserverVersion(conn.get()) >= 140000)
      setup += " SET client_connection_check_interval = '" + std::to_string(kCheckInterval) + "s';";
    // What kind of session this is, in the same round trip as the settings (its last result).
    setup += " SELECT pg_backend_pid()::text, pg_is_in_recovery()::text, current_setting('transaction_read_only')";
    Result r(PQexec(conn.get(), setup.c_str()));
    // A server that closes the new connection before it answers (it is restarting, or failing over)
    // is away, as one that cannot be reached: not a server that refused these settings.
    if (PQstatus(conn.get()) == CONNECTION_BAD) refused(PQerrorMessage(conn.get()));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1 || PQnfields(r.get()) != 3)
      throw Error(ErrorCode::StoreUnavailable, "The " + where_.text() + " refused the session settings (" +
                                                   firstLine(PQerrorMessage(conn.get())) + ").");
    const std::string pid = PQgetvalue(r.get(), 0, 0);
    if (std::string(PQgetvalue(r.get(), 0, 1)) == "true")
      throw Error(ErrorCode::StoreUnavailable, "The server " + connectedTo(conn.get()) +
                                                   " is a standby (read only); connect to the primary, or list both "
                                                   "hosts with target_session_attrs=read-write.");
    if (std::string(PQgetvalue(r.get(), 0, 2)) == "on")
      throw Error(ErrorCode::StoreUnavailable, "The server " + connectedTo(conn.get()) +
                                                   " takes no writes (default_transaction_read_only is on for the "
                                                   "database or the user); the clerks' tables need a server that "
                                                   "accepts writes. Connect to the primary, or list every host with "
                                                   "target_session_attrs=read-write.");
    if (!ownSession(conn.get(), pid))
      throw Error(ErrorCode::StoreUnavailable,
                  "The " + where_.text() +
                      " is reached through a connection pooler that shares one server session among several clerks "
                      "(transaction or statement pooling). Record locks and prepared statements need a session of "
                      "each clerk's own: set pool_mode = session for this database in the pooler (pgbouncer.ini), "
                      "or connect to the server directly.");
    return std::make_unique<PgConnection>(std::move(conn), where_);
  }

  std::string describe() const override { return where_.text(); }

 private:
  // The host and port libpq reached (of the hosts a multi-host string lists).
  static std::string connectedTo(PGconn* c) {
    Where w;
    w.host = PQhost(c) ? PQhost(c) : "";
    w.port = PQport(c) ? PQport(c) : "";
    return w.hostPort();
  }

  // Whether the server session behind `conn` (whose backend is `pid`) is the clerk's own for as
  // long as the connection lasts. Straight to the server the backend is the process libpq was told
  // of at login. A pooler that hands a session to several clients must give each client a cancel
  // key of its own, so a different pid there means a pooler stands between; then a second client
  // must never reach our backend, and our next statement must still reach it. A transaction or
  // statement pooler hands the backend it just freed to the next client (pgbouncer reuses the most
  // recent one), so it shows at once.
  bool ownSession(PGconn* conn, const std::string& pid) const {
    if (pid == std::to_string(PQbackendPID(conn))) return true;
    if (probedBackend() == pid) return false;
    Result r(PQexec(conn, "SELECT pg_backend_pid()::text"));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1)
      throw Error(ErrorCode::StoreUnavailable, "The " + where_.text() +
                                                   " did not answer a question about its session (" +
                                                   firstLine(PQerrorMessage(conn)) + ").");
    return PQgetvalue(r.get(), 0, 0) == pid;
  }

  // The backend a second client of the pooler reaches; "" when it gets none within kProbeSeconds
  // (connecting included) or is refused. A session pooler whose every server session is taken
  // makes a new client wait for one: that is no sharing, and no clerk is held up by the probe.
  std::string probedBackend() const {
    const ConnPtr other = dial(kProbeSeconds);
    if (!other || PQstatus(other.get()) != CONNECTION_OK) return "";
    PGconn* c = other.get();
    if (PQsendQuery(c, "SELECT pg_backend_pid()::text") != 1) return "";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kProbeSeconds);
    while (PQisBusy(c)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return "";
      pollfd p{PQsocket(c), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return "";
      if (PQconsumeInput(c) != 1) return "";
    }
    Result r(PQgetResult(c));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) return "";
    return PQgetvalue(r.get(), 0, 0);
  }

  [[noreturn]] void refused(const char* message) const {
    const std::string m = message ? message : "";
    // libpq writes 'connection to server on socket "..." failed: FATAL:  reason' and maybe a hint
    // on the next line; the reason alone is what the clerk needs.
    std::string why = m;
    if (auto f = why.find("failed: "); f != std::string::npos) why = why.substr(f + 8);
    if (startsWith(why, "FATAL:  ")) why = why.substr(8);
    why = firstLine(why.c_str());
    auto has = [&](const char* s) { return m.find(s) != std::string::npos; };
    const std::string user = where_.user.empty() ? std::string("(default)") : where_.user;
    if (has("does not exist") && has("database \""))
      throw Error(ErrorCode::StoreUnavailable,
                  "The database " + where_.dbname + " does not exist on the server " + where_.hostPort() +
                      ". Create it (the shop's set-up script in db/ shows how) or correct " + kSettingHint + ".");
    if (has("password authentication failed") || has("no password supplied") || has("authentication failed") ||
        has("role \"") || has("no pg_hba.conf entry"))
      throw Error(ErrorCode::StoreUnavailable, "The server " + where_.hostPort() + " refused the login of user " +
                                                   user + " (" + why + "). Check the user name in " + kSettingHint +
                                                   " and the password in the PostgreSQL password file (~/.pgpass).");
    if (has("session is read-only") || has("server is in hot standby mode"))
      throw Error(ErrorCode::StoreUnavailable,
                  "No server that takes writes answers " + where_.hostPort() + " (" + why +
                      "): each one the setting lists is a standby or read only, or cannot be reached. During a "
                      "failover, try again once the standby is promoted; else connect to the primary.");
    if (has("permission denied"))
      throw Error(ErrorCode::StoreUnavailable, "The server " + where_.hostPort() + " refused user " + user +
                                                   " the database " + where_.dbname + " (" + why +
                                                   "). Ask the administrator to grant the role CONNECT.");
    throw Error(ErrorCode::StoreUnavailable, "The PostgreSQL server " + where_.hostPort() + " cannot be reached (" +
                                                 why + "). Check that it is running and that " + kSettingHint +
                                                 " names it.");
  }

  std::string conninfo_;
  Where where_;
};

}  // namespace

std::unique_ptr<Backend> makePgBackend(const StoreConfig& config) { return std::make_unique<PgBackend>(config); }

}  // namespace oe::engine::detail
