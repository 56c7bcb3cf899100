// A table frame costs the same on a million rows as on a thousand: through the Qt host, a form
// whose table frame shows CUSTOMER, on a store of 1,000 customers and on one of 1,000,000, on the
// embedded store and on the server store. Measured per store and size (medians):
//   open   openForm to the first window of rows shown
//   last   Ctrl+End from the first record: the last window read and shown
//   key    each of the Up keys after it (the rows held read again, the current row shown)
// with the process's resident memory after each size, and the ratios a million / a thousand of the
// same run (1.00: no slower on the big store).
//
//   host_frame_bench [--runs R] [--big N] [--stores sqlite,pg] [--server CONNINFO]
// (under QT_QPA_PLATFORM=offscreen when there is no display). Without --server (or
// ORDERENTRY_SERVER) the server store runs on a throwaway cluster (tools/pg/cluster.sh).

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/store.h"
#include "host/form_view.h"
#include "host/host.h"
#include "data/clerk.h"
#include "data/data_model.h"
#include "schema/sample.h"
#include "schema/tables.h"
#include "pg_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr long kSmall = 1000;
constexpr int kKeys = 20;

// Keys AAA00000 upward: three letters, then five digits.
const char* const kSqliteFill =
    "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < %ld) "
    "INSERT OR IGNORE INTO \"CUSTOMER\" (\"CustID\", \"EmpID\", \"FName\", \"LName\", \"Phone1\", \"Zip\") "
    "SELECT printf('%%c%%c%%c%%05d', 65 + i / 676 %% 26, 65 + i / 26 %% 26, 65 + i %% 26, i / 17576), 'E1001', 'Pat', "
    "'Bench', '(555) 555-0100', '00501' FROM k";
const char* const kPgFill =
    "INSERT INTO \"CUSTOMER\" (\"CustID\", \"EmpID\", \"FName\", \"LName\", \"Phone1\", \"Zip\") "
    "SELECT chr(65 + i / 676 %% 26) || chr(65 + i / 26 %% 26) || chr(65 + i %% 26) || lpad((i / 17576)::text, 5, '0'), "
    "'E1001', 'Pat', 'Bench', '(555) 555-0100', '00501' FROM generate_series(0, %ld - 1) i ON CONFLICT DO NOTHING; "
    "ANALYZE \"CUSTOMER\"";

std::string format(const char* f, long n) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, f, n);
  return buf;
}

void pgExec(const std::string& conninfo, const std::string& sql) {
  if (!oe::bench::pgExec(conninfo, sql)) throw std::runtime_error("a set-up statement failed");
}

long rssKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

struct Shop {
  fs::path dir;
  std::string server, db, admin;
  std::unique_ptr<oe::engine::Store> store;
  Shop(const std::string& name, long customers, const std::string& adminConninfo) : admin(adminConninfo) {
    dir = fs::temp_directory_path() / ("oe-frame-bench-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    oe::engine::StoreConfig c;
    c.dataDir = dir;
    if (!admin.empty()) {
      db = "oe_frame_bench_" + name + "_" + std::to_string(::getpid());
      pgExec(admin, "CREATE DATABASE " + db + " ENCODING 'UTF8' TEMPLATE template0");
      c.server = admin + " dbname=" + db;
    }
    store = std::make_unique<oe::engine::Store>(c, oe::schema::catalog());
    store->createTables(true);
    oe::schema::fillSample(*store, {static_cast<int>(std::min(customers, 10L)), 20});
    if (customers <= 10) return;
    if (c.embedded()) {
      sqlite3* h = nullptr;
      sqlite3_open(c.databaseFile().c_str(), &h);
      char* err = nullptr;
      const int rc = sqlite3_exec(h, format(kSqliteFill, customers).c_str(), nullptr, nullptr, &err);
      const std::string text = err ? err : "";
      sqlite3_free(err);
      sqlite3_close(h);
      if (rc != SQLITE_OK) throw std::runtime_error(text);
    } else {
      pgExec(c.server, format(kPgFill, customers));
    }
  }
  ~Shop() {
    store.reset();
    fs::remove_all(dir);
    if (!db.empty()) {
      try {
        pgExec(admin, "DROP DATABASE IF EXISTS " + db);
      } catch (const std::exception&) {}
    }
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures {
  double open = 0, last = 0, key = 0;
  long rss = 0;
  double lastTrips = 0, keyTrips = 0;  // statements sent, per Last and per key
};

double timed(const std::function<void()>& f) {
  const auto start = Clock::now();
  f();
  QApplication::processEvents();  // laid out and painted
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Figures measure(Shop& shop, int runs) {
  oe::data::Clerk clerk(*shop.store);
  oe::host::Host host;
  clerk.workAt(host.runtime());
  host.runtime().registerFormBuilder("Frame", [](oe::runtime::FormObject& f) {
    f.setTitle("Frame");
    f.setSize(9000, 4500);
    auto& dm = oe::data::DataModel::create(f);
    oe::data::DmTable& customer = dm.master("CUSTOMER");
    oe::runtime::Object& frame = f.page(1).box("Customer", oe::runtime::Rect{240, 240, 8000, 3600});
    dm.frame(frame, customer);
    dm.bind(frame.field("CustID", oe::runtime::Rect{0, 0, 1500, 300}, "CustID"), customer, "CustID");
    dm.bind(frame.field("LName", oe::runtime::Rect{1500, 0, 3000, 300}, "Last Name"), customer, "LName");
  });
  host.window().show();
  QApplication::processEvents();
  std::vector<double> open, last, keys;
  double lastTrips = 0, keyTrips = 0;
  for (int i = -1; i < runs; ++i) {  // the first run warms up (caches, fonts) and is not counted
    if (i == 0) open.clear(), last.clear(), keys.clear();
    oe::runtime::FormObject* form = nullptr;
    open.push_back(timed([&] { form = host.runtime().openForm("Frame"); }));
    if (!form) throw std::runtime_error("the frame form did not open");
    host.window().feed([&] { host.runtime().focus((*form)["Customer.CustID"]); });
    QApplication::processEvents();
    const uint64_t t0 = clerk.session().roundTrips();
    last.push_back(timed([&] { host.window().pressKey("Ctrl+End", ""); }));
    const uint64_t t1 = clerk.session().roundTrips();
    for (int k = 0; k < kKeys; ++k) keys.push_back(timed([&] { host.window().pressKey("Up", ""); }));
    lastTrips = static_cast<double>(t1 - t0);
    keyTrips = static_cast<double>(clerk.session().roundTrips() - t1) / kKeys;
    host.window().feed([&] { host.runtime().closeForm(*form); });
    QApplication::processEvents();
  }
  Figures f;
  f.open = median(open);
  f.last = median(last);
  f.key = median(keys);
  f.rss = rssKb();
  f.lastTrips = lastTrips;
  f.keyTrips = keyTrips;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  int runs = 5;
  long big = 1000000;
  std::string stores = "sqlite,pg";
  std::string server = std::getenv("ORDERENTRY_SERVER") ? std::getenv("ORDERENTRY_SERVER") : "";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--big") big = std::atol(argv[i + 1]);
    if (a == "--stores") stores = argv[i + 1];
    if (a == "--server") server = argv[i + 1];
  }
  std::unique_ptr<oe::bench::PgServer> pg;
  if (stores.find("pg") != std::string::npos) {
    pg = std::make_unique<oe::bench::PgServer>(server);
    server = pg->conninfo();
    if (server.empty()) {
      std::fprintf(stderr, "host_frame_bench: no PostgreSQL server\n");
      return 1;
    }
  }
  int rc = 0;
  try {
    std::printf("table frame over CUSTOMER through the host: medians of %d runs (%d Up keys each)\n", runs, kKeys);
    std::printf("%-8s %10s %10s %10s %10s %10s %12s %12s\n", "store", "customers", "open ms", "last ms", "key ms",
                "RSS MB", "trips/last", "trips/key");
    struct Row {
      std::string store;
      Figures small, large;
    };
    std::vector<Row> rows;
    for (const std::string kind : {"sqlite", "pg"}) {
      if (stores.find(kind) == std::string::npos) continue;
      const std::string admin = kind == "pg" ? server : "";
      Row r{kind, {}, {}};
      {
        Shop shop(kind + "small", kSmall, admin);
        r.small = measure(shop, runs);
      }
      std::printf("%-8s %10ld %10.2f %10.2f %10.2f %10.1f %12.1f %12.1f\n", kind.c_str(), kSmall, r.small.open,
                  r.small.last, r.small.key, r.small.rss / 1024.0, r.small.lastTrips, r.small.keyTrips);
      {
        Shop shop(kind + "big", big, admin);
        r.large = measure(shop, runs);
      }
      std::printf("%-8s %10ld %10.2f %10.2f %10.2f %10.1f %12.1f %12.1f\n", kind.c_str(), big, r.large.open,
                  r.large.last, r.large.key, r.large.rss / 1024.0, r.large.lastTrips, r.large.keyTrips);
      rows.push_back(r);
    }
    std::printf("ratios (%ld customers / %ld, same run):\n", big, kSmall);
    for (const Row& r : rows) {
      std::printf("  %-6s frame open %6.2f   last %6.2f   key after last %6.2f   RSS %6.2f\n", r.store.c_str(),
                  r.large.open / r.small.open, r.large.last / r.small.last, r.large.key / r.small.key,
                  static_cast<double>(r.large.rss) / r.small.rss);
      // One line a figure, for bench/report.
      std::printf("RATIO frame_last_%s %.4f %.4f\n", r.store.c_str(), r.large.last, r.small.last);
      std::printf("RATIO frame_key_%s %.4f %.4f\n", r.store.c_str(), r.large.key, r.small.key);
      std::printf("RATIO frame_rss_%s %.1f %.1f\n", r.store.c_str(), r.large.rss / 1024.0, r.small.rss / 1024.0);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "host_frame_bench: %s\n", e.what());
    rc = 1;
  }
  return rc;
}
