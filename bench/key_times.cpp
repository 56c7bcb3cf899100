// What a distant clerk waits for each key: the real forms driven as the headless clerk drives them
// (the form runtime, no window), on the server store reached through a delaying proxy on loopback
// (delay_proxy.h) at round trips of 0, 5 and 20 ms added. Per key, the median and the largest time
// and the round trips the session sent:
//   Down / Up        on the Customer browser's frame, within the rows it has read (a first move
//                    reads them, as a window's frame reads them when shown: not timed)
//   Ctrl+End         on that frame (the sample's customers)
//   last name typed  three letters into the browser's search field, then the frame
//   Take Order       the button, to the Order form shown with its number
//   part no. line 1  a part number into the first line's PartNo, then to Ordered (the line is
//                    stored with it)
//   part no. later   the same on a later line
//   Ordered typed    the quantity, then back to PartNo
//   Insert           a new line
//   OK               the order processed
// Each order has two lines, its part numbers and customers drawn as orderentry-clerk draws them.
//
//   key_times [--server CONNINFO] [--orders N] [--delays 0,5,20]
// Without --server (or ORDERENTRY_SERVER) a throwaway cluster runs for the time (tools/pg/cluster.sh).
// The server must listen on a Unix socket (host=/path), which the proxy forwards to.

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "clerk_shop.h"
#include "data/clerk.h"
#include "delay_proxy.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "order_entry.h"
#include "pg_server.h"
#include "runtime/menu.h"
#include "runtime/runtime.h"
#include "runtime/scripted_desk.h"
#include "schema/sample.h"
#include "schema/tables.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using oe::runtime::FormObject;
using oe::runtime::Object;

const char* const kKeys[] = {"Down / Up",      "Ctrl+End",      "last name typed", "Take Order", "part no. line 1",
                             "part no. later", "Ordered typed", "Insert",          "OK"};

// The clerk's answers: yes to a backorder and to processing; a form that waits gets no input.
class BenchDesk final : public oe::runtime::ScriptedDesk {
 public:
  BenchDesk() {
    answerAlways("Parts", "Yes");
    answerAlways("Process Order", "Yes");
  }
  void runUntil(const std::function<bool()>&) override {}
};

using Rng = oe::clerk::Rng;

struct Sample {
  std::vector<double> ms;
  std::vector<double> trips;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double largest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// The value of `key=` in a connection string ("" when absent).
std::string conninfoValue(const std::string& conninfo, const std::string& key) {
  std::istringstream in(conninfo);
  for (std::string word; in >> word;)
    if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
  return {};
}

// The median time of `SELECT 1` over the link, in ms.
double roundTrip(const std::string& conninfo) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
  std::vector<double> ms;
  for (int i = 0; i < 21; ++i) {
    const auto t = Clock::now();
    PQclear(PQexec(c, "SELECT 1"));
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  PQfinish(c);
  return median(ms);
}

class Clerk {
 public:
  Clerk(const fs::path& dir, const std::string& conninfo)
      : store_(oe::engine::StoreConfig{dir, conninfo}, oe::schema::catalog()), clerk_(store_) {
    clerk_.workAt(rt_);
    oe::registerOrderEntry(rt_);
    shop_ = oe::clerk::readShop(clerk_.session());
    if (!rt_.openForm("Frontdesk")) throw std::runtime_error("the Frontdesk did not open");
    rt_.menuChoice(oe::runtime::UserMenu);  // &Customer Browser
    browser_ = rt_.findByTitle("Customer Browser");
    if (!browser_) throw std::runtime_error("the Customer Browser did not open");
  }

  // Up and Down within the first rows of the frame, and Ctrl+End from its first record.
  void frameKeys(std::map<std::string, Sample>& out) {
    rt_.activate(*browser_);
    rt_.focus((*browser_)["Customer.CustID"]);
    rt_.key("Down");
    rt_.key("Up");
    for (int k = 0; k < 10; ++k) timed(out["Down / Up"], [&] { rt_.key(k % 2 ? "Up" : "Down"); });
    for (int k = 0; k < 3; ++k) {
      timed(out["Ctrl+End"], [&] { rt_.key("Ctrl+End"); });
      rt_.key("Ctrl+Home");
    }
    checkNoBox("the frame's keys");
  }

  // One order of two lines through the forms, each key timed.
  void order(std::map<std::string, Sample>& out) {
    rt_.activate(*browser_);
    timed(out["last name typed"], [&] {
      typeInto((*browser_)["lastName"], shop_.prefixes[rng_.next() % shop_.prefixes.size()],
               (*browser_)["Customer.CustID"]);
    });
    FormObject* order = nullptr;
    timed(out["Take Order"], [&] {
      (*browser_)["btnOrder"].pushButton();
      order = rt_.findByTitle("Order Form");
    });
    if (!order) throw std::runtime_error("Take Order showed no Order form: " + lastBox());
    checkNoBox("Take Order");
    for (int l = 0; l < 2; ++l) {
      if (l > 0) {
        rt_.focus((*order)["PartsOrd.PartNo"]);
        timed(out["Insert"], [&] { rt_.key("Insert"); });
      }
      Object& partNo = (*order)["PartsOrd.PartNo"];
      const std::string part = shop_.parts[rng_.next() % shop_.parts.size()];
      timed(out[l == 0 ? "part no. line 1" : "part no. later"],
            [&] { typeInto(partNo, part, (*order)["PartsOrd.Ordered"]); });
      const std::string ordered = std::to_string(1 + rng_.next() % 9);
      timed(out["Ordered typed"], [&] { typeInto((*order)["PartsOrd.Ordered"], ordered, partNo); });
    }
    checkNoBox("the lines");
    timed(out["OK"], [&] { (*order)["visbox.btnDone"].pushButton(); });
    checkNoBox("OK");
    const std::string said = desk_.statusLine();
    if (said.find(" processed.") == std::string::npos)
      throw std::runtime_error("OK did not process the order: " + said);
  }

 private:
  void timed(Sample& s, const std::function<void()>& f) {
    const uint64_t trips = clerk_.session().roundTrips();
    const auto t = Clock::now();
    f();
    s.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    s.trips.push_back(static_cast<double>(clerk_.session().roundTrips() - trips));
  }
  void typeInto(Object& field, const std::string& text, Object& next) {
    rt_.focus(field);
    rt_.editText(field, text);
    rt_.focus(next);
  }
  // The last message shown (the questions answered aside).
  std::string lastBox() const {
    for (auto b = desk_.boxes().rbegin(); b != desk_.boxes().rend(); ++b)
      if (b->kind != oe::runtime::ScriptedDesk::Box::Kind::Question) return b->text;
    return {};
  }
  // A message shown means the keys did not do what a clerk meant: the figures would not be of them.
  void checkNoBox(const std::string& where) {
    if (!lastBox().empty()) throw std::runtime_error(where + " showed \"" + lastBox() + "\"");
  }

  oe::engine::Store store_;
  oe::data::Clerk clerk_;
  BenchDesk desk_;
  oe::runtime::Runtime rt_{desk_};
  FormObject* browser_ = nullptr;
  oe::clerk::Shop shop_;
  Rng rng_{7919 + 17};
};

}  // namespace

int main(int argc, char** argv) {
  int orders = 15;
  std::vector<int> delays{0, 5, 20};
  std::string server;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--orders")
      orders = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--server")
      server = argv[i + 1];
    else if (a == "--delays") {
      delays.clear();
      std::istringstream in(argv[i + 1]);
      for (std::string d; std::getline(in, d, ',');) delays.push_back(std::atoi(d.c_str()));
    } else {
      std::fprintf(stderr, "usage: key_times [--server CONNINFO] [--orders N] [--delays 0,5,20]\n");
      return 2;
    }
  }
  oe::bench::PgServer pg(server);
  const std::string socketDir = conninfoValue(pg.conninfo(), "host");
  if (pg.conninfo().empty() || socketDir.empty() || socketDir[0] != '/') {
    std::fprintf(stderr, "key_times: needs a PostgreSQL server on a Unix socket (host=/folder)\n");
    return 1;
  }
  const std::string port = conninfoValue(pg.conninfo(), "port").empty() ? "5432" : conninfoValue(pg.conninfo(), "port");
  const std::string socket = socketDir + "/.s.PGSQL." + port;
  std::string tcpBase = "host=127.0.0.1";
  for (const char* key : {"user", "password"})
    if (const std::string v = conninfoValue(pg.conninfo(), key); !v.empty())
      tcpBase += std::string(" ") + key + "=" + v;
  const std::string db = "oe_key_times_" + std::to_string(::getpid());
  const fs::path dir = fs::temp_directory_path() / db;
  std::string admin = pg.conninfo();
  if (const std::string named = conninfoValue(admin, "dbname"); !named.empty())
    admin.replace(admin.find("dbname=" + named), 7 + named.size(), "dbname=postgres");
  else
    admin += " dbname=postgres";
  if (!oe::bench::pgExec(admin, "CREATE DATABASE " + db + " ENCODING 'UTF8' TEMPLATE template0")) return 1;
  int rc = 0;
  try {
    fs::create_directories(dir);
    {
      std::string direct = admin;
      direct.replace(direct.find("dbname=postgres"), 15, "dbname=" + db);
      oe::engine::Store store(oe::engine::StoreConfig{dir, direct}, oe::schema::catalog());
      store.createTables(true);
      oe::schema::fillSample(store, {});
    }
    struct Run {
      int delay;
      double rtt;
      std::map<std::string, Sample> keys;
    };
    std::vector<Run> runs;
    for (int d : delays) {
      // Each direction holds the bytes half the round trip; the proxy ends with this run.
      oe::bench::DelayProxy proxy(socket, std::chrono::microseconds(d * 500), std::chrono::seconds(600));
      const std::string conninfo = tcpBase + " port=" + std::to_string(proxy.port()) + " dbname=" + db;
      Run r{d, roundTrip(conninfo), {}};
      Clerk clerk(dir, conninfo);
      clerk.frameKeys(r.keys);  // warms up the forms and the statements; not counted
      r.keys.clear();
      clerk.frameKeys(r.keys);
      std::map<std::string, Sample> first;
      clerk.order(first);
      for (int n = 0; n < orders; ++n) clerk.order(r.keys);
      std::printf("round trip %d ms added (measured %.2f ms):\n", d, r.rtt);
      for (const char* k : kKeys) {
        const Sample& s = r.keys[k];
        std::printf("  %-16s median %8.2f ms  max %8.2f ms  round trips %4.1f\n", k, median(s.ms), largest(s.ms),
                    median(s.trips));
        // One line a figure, for bench/report.
        std::printf("KEYTIME %d %.2f \"%s\" %.2f %.2f %.1f\n", d, r.rtt, k, median(s.ms), largest(s.ms),
                    median(s.trips));
      }
      std::fflush(stdout);
      runs.push_back(std::move(r));
    }
    if (runs.size() > 1) {
      const Run& near = runs.front();
      const Run& far = runs.back();
      std::printf(
          "at %d ms added against %d ms, medians: OK %+.1f ms (goal at most +45), part no. on the first line "
          "%+.1f ms and on a later one %+.1f ms (at most +25), Down / Up %+.1f ms (no more)\n",
          far.delay, near.delay, median(far.keys.at("OK").ms) - median(near.keys.at("OK").ms),
          median(far.keys.at("part no. line 1").ms) - median(near.keys.at("part no. line 1").ms),
          median(far.keys.at("part no. later").ms) - median(near.keys.at("part no. later").ms),
          median(far.keys.at("Down / Up").ms) - median(near.keys.at("Down / Up").ms));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "key_times: %s\n", e.what());
    rc = 1;
  }
  oe::bench::pgExec(admin, "DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
  fs::remove_all(dir);
  return rc;
}
