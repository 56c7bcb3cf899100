// A table frame opens as fast on a million rows as on ten: the time from opening a form whose
// table frame shows CUSTOMER to its first window of rows on the screen, median of 10 opens, on a
// store of 10 customers and on one of a million, and their ratio (1.00: no slower on the big one).
//
//   host_frame_bench [RUNS]      (under QT_QPA_PLATFORM=offscreen when there is no display)

#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/store.h"
#include "host/form_view.h"
#include "host/host.h"
#include "runtime/data/clerk.h"
#include "runtime/data/data_model.h"
#include "schema/sample.h"
#include "schema/tables.h"

namespace {

namespace fs = std::filesystem;

// Tops CUSTOMER up to `n` records with one statement of SQLite's own (keys AAA00000 upward).
void fillTo(const fs::path& file, long n) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
  const std::string sql =
      "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < " + std::to_string(n) +
      ") INSERT OR IGNORE INTO \"CUSTOMER\" (\"CustID\", \"EmpID\", \"FName\", \"LName\", \"Phone1\", \"Zip\") "
      "SELECT printf('%c%c%c%05d', 65 + i / 676 % 26, 65 + i / 26 % 26, 65 + i % 26, i / 17576), 'E1001', 'Pat', "
      "'Bench', '(555) 555-0100', '00501' FROM k";
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string text = err ? err : "fill failed";
    sqlite3_free(err);
    sqlite3_close(db);
    throw std::runtime_error(text);
  }
  sqlite3_close(db);
}

struct Shop {
  fs::path dir;
  std::unique_ptr<oe::engine::Store> store;
  Shop(const std::string& name, long customers) {
    dir = fs::temp_directory_path() / ("oe-frame-bench-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    oe::engine::StoreConfig c;
    c.dataDir = dir;
    store = std::make_unique<oe::engine::Store>(c, oe::schema::catalog());
    store->createTables(true);
    oe::schema::fillSample(*store, {std::min(customers, 10L), 20});
    if (customers > 10) fillTo(c.databaseFile(), customers);
  }
  ~Shop() {
    store.reset();
    fs::remove_all(dir);
  }
};

// Median milliseconds from openForm to the first window of rows shown, over `runs` opens.
double openFrame(Shop& shop, int runs) {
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
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    oe::runtime::FormObject* form = host.runtime().openForm("Frame");
    QApplication::processEvents();  // laid out and painted
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!form) throw std::runtime_error("the frame form did not open");
    host.window().feed([&] { host.runtime().closeForm(*form); });
    QApplication::processEvents();
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  Shop small("small", 10), big("big", 1000000);
  const double a = openFrame(small, runs), b = openFrame(big, runs);
  std::printf("table frame over CUSTOMER: open to first window shown, median of %d opens\n", runs);
  std::printf("  10 customers          %8.2f ms\n", a);
  std::printf("  1,000,000 customers   %8.2f ms\n", b);
  std::printf("ratios (a million rows / ten rows, same run):\n");
  std::printf("  frame open                         %6.2f\n", b / a);
  return 0;
}
