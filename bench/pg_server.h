#pragma once
// The PostgreSQL server of a benchmark: ORDERENTRY_SERVER (or a --server argument) names one;
// otherwise a throwaway cluster runs for the benchmark's time (tools/pg/cluster.sh), stopped when
// this goes. Statements on its maintenance database for the benchmark's own set-up.

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace oe::bench {

// Runs one statement (or several, without parameters); false with the reason on stderr.
inline bool pgExec(const std::string& conninfo, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  bool ok = PQstatus(c) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(c, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
  }
  if (!ok) std::fprintf(stderr, "bench: %s", PQerrorMessage(c));
  PQfinish(c);
  return ok;
}

class PgServer {
 public:
  // `named`: a connection string given by the caller; empty: ORDERENTRY_SERVER, else a cluster.
  explicit PgServer(std::string named = {}) : conninfo_(std::move(named)) {
    if (conninfo_.empty())
      if (const char* s = std::getenv("ORDERENTRY_SERVER"); s && *s) conninfo_ = s;
    if (!conninfo_.empty()) return;
    cluster_ = std::filesystem::temp_directory_path() / ("oe-bench-pg-" + std::to_string(::getpid()));
    if (std::system((script() + " start " + cluster_.string() + " >/dev/null").c_str()) != 0) return;
    std::ifstream info(cluster_ / "conninfo");
    std::getline(info, conninfo_);
  }
  ~PgServer() {
    if (cluster_.empty()) return;
    if (std::system((script() + " stop " + cluster_.string() + " >/dev/null").c_str()) != 0)
      std::fprintf(stderr, "bench: the throwaway cluster did not stop\n");
    std::filesystem::remove_all(cluster_);
  }
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;
  // Empty when there is no server.
  const std::string& conninfo() const { return conninfo_; }

 private:
  static std::string script() { return std::string(OE_SOURCE_DIR) + "/tools/pg/cluster.sh"; }
  std::string conninfo_;
  std::filesystem::path cluster_;
};

}  // namespace oe::bench
