// The table engine on PostgreSQL against raw libpq, at 1 and 16 clerk processes: a counter
// allocation (raw: one statement that tries the counter's lock, adds 1 and returns the number, up to
// the order form's 50 back-to-back attempts) and a locate of a part by its number in a store of
// 50,000 parts (raw: the same statement the engine sends). Prints allocations / locates per second, the give-up rate of
// the counter, and the ratio of the engine's time per operation to raw libpq's.
//
//   build/bin/pg_bench [--server CONNINFO] [--seconds S]
// Without --server (or ORDERENTRY_SERVER) it starts a throwaway cluster with tools/pg/cluster.sh
// and stops it at the end. The benchmark's database is created and dropped on that server.

#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "schema/counter.h"
#include "schema/sample.h"
#include "schema/tables.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sample size and modulus of partNo at once: fillSample must create at least the numbers partNo
// can produce, because a locate that misses ends its worker.
constexpr int kParts = 50000;

// Maps any non-negative i to a part number by wrapping at kParts. i = 0 and i = 50000 both give
// "10010", and i = 49999 gives "510000", so the width grows from five to six digits.
std::string partNo(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "%05d", 10010 + (i % kParts) * 10);
  return b;
}

// Opens a connection of its own per call and sends the statement outside a transaction block,
// which CREATE DATABASE, DROP DATABASE and VACUUM require. Only a statement that returns no rows
// counts as success.
bool adminExec(const std::string& conninfo, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  bool ok = PQstatus(c) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(c, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) std::fprintf(stderr, "pg_bench: %s", PQerrorMessage(c));
    PQclear(r);
  } else {
    std::fprintf(stderr, "pg_bench: %s", PQerrorMessage(c));
  }
  PQfinish(c);
  return ok;
}

struct Counts {
  long done = 0;
  long gaveUp = 0;
};

// Runs `work` in n processes for `seconds` each, started together; sums what they count.
Counts inProcesses(int n, double seconds, const std::function<Counts(double)>& work) {
  // `go` holds the workers back until all are forked; `back` carries one Counts from each worker
  // to the parent.
  int go[2], back[2];
  if (::pipe(go) != 0 || ::pipe(back) != 0) std::exit(1);
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      char c;
      // Blocks until the parent has forked every worker and written the start bytes. End of file
      // instead of a byte means the parent is gone, so the worker quits.
      if (::read(go[0], &c, 1) != 1) ::_exit(1);
      Counts k{};
      try {
        // The work opens its store or connection here, after the fork, so no two processes share a
        // server socket.
        k = work(seconds);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "pg_bench worker: %s\n", e.what());
        ::_exit(1);
      }
      // The record is far smaller than PIPE_BUF, so the write is atomic and records of several
      // workers cannot mix. Leaving by _exit also drops the copy of the parent's unflushed output.
      if (::write(back[1], &k, sizeof k) != static_cast<ssize_t>(sizeof k)) ::_exit(1);
      ::_exit(0);
    }
    pids.push_back(pid);
  }
  ::close(go[0]);
  // One byte per worker, since each reads exactly one.
  const std::string start(n, 'g');
  if (::write(go[1], start.data(), start.size()) != static_cast<ssize_t>(start.size())) std::exit(1);
  ::close(go[1]);
  ::close(back[1]);
  Counts total;
  Counts k;
  // Ends at end of file, which comes once every worker has exited and the parent has closed its
  // own write end above. Without that close this read would wait forever.
  while (::read(back[0], &k, sizeof k) == static_cast<ssize_t>(sizeof k)) {
    total.done += k.done;
    total.gaveUp += k.gaveUp;
  }
  ::close(back[0]);
  for (pid_t p : pids) ::waitpid(p, nullptr, 0);
  return total;
}

// Set in main before the first fork; each worker reads its inherited copy.
std::string g_server;  // the benchmark database's connection string

Counts counterEngine(double seconds) {
  oe::engine::Store store(oe::engine::StoreConfig{"/tmp", g_server}, oe::schema::catalog());
  oe::engine::Session s(store);
  Counts k;
  // The clock starts after the store and session are built, so their construction stays out of the
  // measured time.
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    const auto a = oe::schema::allocateNumber(s, "OrdNO", oe::schema::kOrderNumberPolicy);
    // Give-ups are counted apart from allocations, but the time they take still lowers the
    // allocation rate.
    a.ok() ? ++k.done : ++k.gaveUp;
  }
  return k;
}

Counts locateEngine(double seconds) {
  oe::engine::Store store(oe::engine::StoreConfig{"/tmp", g_server}, oe::schema::catalog());
  oe::engine::Session s(store);
  oe::engine::TCursor c(s, "Parts");
  Counts k;
  // Starting from the process id gives workers different sequences. The step 7919 shares no factor
  // with 50000, so a worker visits every part before repeating one. From 1000, the first i is
  // 8919, part "99200"; the seventh is 56433, which wraps to 6433, part "74340".
  int i = static_cast<int>(::getpid());
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    if (!c.locate("PartNo", oe::engine::Value(partNo(i += 7919)))) std::exit(3);
    if (c.field("OnHand").asNumber() < 0) std::exit(3);
    ++k.done;
  }
  return k;
}

// Raw libpq: the statements the engine sends, prepared once, text parameters, server-inferred types.
struct Raw {
  // Owned by this object. Prepared statements belong to their connection, so each worker prepares
  // its own set.
  PGconn* c;
  Raw() : c(PQconnectdb(g_server.c_str())) {
    if (PQstatus(c) != CONNECTION_OK) {
      std::fprintf(stderr, "pg_bench: %s", PQerrorMessage(c));
      std::exit(1);
    }
  }
  ~Raw() { PQfinish(c); }
  std::size_t sink_ = 0;
  void prepare(const char* name, const char* sql) {
    PGresult* r = PQprepare(c, name, sql, 0, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) {
      std::fprintf(stderr, "pg_bench: %s", PQerrorMessage(c));
      std::exit(1);
    }
    PQclear(r);
  }
  // Runs a prepared statement; returns the first column of the first row ("" when none).
  std::string run(const char* name, const char* param) {
    // A null `param` means a statement without parameters; otherwise the address of the local
    // pointer serves as a one-element array.
    PGresult* r = PQexecPrepared(c, name, param ? 1 : 0, param ? &param : nullptr, nullptr, nullptr, 0);
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
      std::fprintf(stderr, "pg_bench: %s", PQerrorMessage(c));
      std::exit(1);
    }
    // Copied before PQclear frees the result. An UPDATE has no rows and gives "".
    std::string v = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    // Read every column, as the cursor keeps the whole record.
    for (int f = 1; PQntuples(r) > 0 && f < PQnfields(r); ++f) sink_ += std::strlen(PQgetvalue(r, 0, f));
    PQclear(r);
    return v;
  }
};

// The counter as one statement: it tries the counter's lock (a transaction lock, let go at the
// statement's own commit), adds 1 and returns the number, tried up to the same attempts.
Counts counterRaw(double seconds) {
  Raw raw;
  raw.prepare("first", "SELECT \"oe_row\" FROM \"OrdNO\" ORDER BY \"oe_row\" LIMIT 1");
  raw.prepare("step",
              "WITH lk AS MATERIALIZED (SELECT pg_try_advisory_xact_lock($1::bigint) AS got), "
              "up AS (UPDATE \"OrdNO\" SET \"OrdNO\" = coalesce(\"OrdNO\", 0) + 1 FROM lk "
              "WHERE lk.got AND \"oe_row\" = $2::bigint RETURNING \"OrdNO\" - 1 AS was) "
              "SELECT lk.got::text, (SELECT was FROM up) FROM lk");
  const std::string row = raw.run("first", nullptr);
  const std::string lockId = std::to_string(
      static_cast<int64_t>(oe::engine::lockIdOf("OrdNO", {oe::engine::Value(std::strtod(row.c_str(), nullptr))})));
  const char* params[] = {lockId.c_str(), row.c_str()};
  Counts k;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    bool had = false;
    for (int attempt = 0; attempt < oe::schema::kOrderNumberPolicy.attempts && !had; ++attempt) {
      PGresult* r = PQexecPrepared(raw.c, "step", 2, params, nullptr, nullptr, 0);
      if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "pg_bench: %s", PQerrorMessage(raw.c));
        std::exit(1);
      }
      had = std::strcmp(PQgetvalue(r, 0, 0), "true") == 0 && !PQgetisnull(r, 0, 1);
      PQclear(r);
    }
    had ? ++k.done : ++k.gaveUp;
  }
  return k;
}

Counts locateRaw(double seconds) {
  Raw raw;
  raw.prepare("locate",
              "SELECT \"PartNo\", \"VendNo\", \"PartDesc\", \"MinOrd\", \"OnHand\", \"BackOrd\", \"Bin\", \"Price\", "
              "\"Wholesale\" FROM \"PARTS\" WHERE \"PartNo\" = $1 ORDER BY \"PartNo\" LIMIT 1");
  Counts k;
  int i = static_cast<int>(::getpid());
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    // Same key walk as locateEngine, so both sides search the same kind of sequence.
    const std::string key = partNo(i += 7919);
    if (raw.run("locate", key.c_str()).empty()) std::exit(3);
    ++k.done;
  }
  return k;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3;
  std::string server;
  if (const char* env = std::getenv("ORDERENTRY_SERVER")) server = env;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--server" && i + 1 < argc)
      server = argv[++i];
    else if (a == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else {
      std::fprintf(stderr, "usage: pg_bench [--server CONNINFO] [--seconds S]\n");
      return 2;
    }
  }
  const fs::path cluster = fs::temp_directory_path() / ("oe-pg-bench-" + std::to_string(::getpid()));
  const std::string script = std::string(OE_SOURCE_DIR) + "/tools/pg/cluster.sh";
  const bool own = server.empty();
  if (own) {
    if (std::system((script + " start " + cluster.string() + " >/dev/null").c_str()) != 0) return 1;
    std::ifstream info(cluster / "conninfo");
    if (!info || !std::getline(info, server)) {
      std::fprintf(stderr, "pg_bench: no PostgreSQL server binaries here; give one with --server\n");
      return 1;
    }
  }
  const std::string db = "oe_bench_" + std::to_string(::getpid());
  if (!adminExec(server, "CREATE DATABASE " + db)) return 1;
  g_server = server + " dbname=" + db;
  int rc = 0;
  try {
    {
      oe::engine::Store store(oe::engine::StoreConfig{"/tmp", g_server}, oe::schema::catalog());
      store.createTables(true);
      oe::schema::fillSample(store, {1000, kParts});
    }
    if (!adminExec(g_server, "VACUUM ANALYZE")) return 1;
    std::printf("PostgreSQL, %.1f s per run, %d parts; time per operation, ours / raw libpq:\n", seconds, kParts);
    struct Pair {
      const char* what;
      Counts (*ours)(double);
      Counts (*raw)(double);
    } pairs[] = {{"counter allocation", counterEngine, counterRaw}, {"locate by part number", locateEngine, locateRaw}};
    for (const Pair& p : pairs)
      for (int n : {1, 16}) {
        const Counts a = inProcesses(n, seconds, p.ours);
        const Counts b = inProcesses(n, seconds, p.raw);
        const double oursRate = a.done / seconds, rawRate = b.done / seconds;
        std::printf("  %-22s %2d process%s: engine %8.0f/s, raw %8.0f/s, ratio %.2f", p.what, n, n == 1 ? "  " : "es",
                    oursRate, rawRate, oursRate > 0 ? rawRate / oursRate : 0.0);
        if (a.gaveUp + b.gaveUp > 0)
          std::printf("   gave up after %d attempts: engine %.1f %%, raw %.1f %%",
                      oe::schema::kOrderNumberPolicy.attempts, 100.0 * a.gaveUp / std::max(1L, a.done + a.gaveUp),
                      100.0 * b.gaveUp / std::max(1L, b.done + b.gaveUp));
        std::printf("\n");
        std::fflush(stdout);
      }
  } catch (const oe::engine::Error& e) {
    std::fprintf(stderr, "pg_bench: %s\n", e.what());
    rc = 1;
  }
  adminExec(server, "DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
  if (own) {
    if (std::system((script + " stop " + cluster.string() + " >/dev/null").c_str()) != 0) rc = 1;
    fs::remove_all(cluster);
  }
  return rc;
}
