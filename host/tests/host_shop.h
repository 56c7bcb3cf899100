#pragma once
// A shop for the host's window tests: a real SQLite store with the sample data and the zip-code
// files in a temporary folder, the clerk of this process, and the host with the named form modules
// registered, its window shown. One per test function (made in init, dropped in cleanup).

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "engine/store.h"
#include "host/host.h"
#include "data/clerk.h"
#include "schema/sample.h"
#include "schema/tables.h"

namespace oe::host::testing {

class HostShop {
 public:
  // False (with the reason in QTest's log) when the shop could not be made.
  bool open(schema::SampleSize size, const std::vector<std::function<void(runtime::Runtime&)>>& modules) {
    if (!dir_.isValid()) return false;
    engine::StoreConfig config;
    config.dataDir = dir_.path().toStdString();
    store_ = std::make_unique<engine::Store>(config, schema::catalog());
    store_->createTables(true);
    schema::fillSample(*store_, size);
    for (const char* f : {"Zipcodes.dbf", "Zipcodes.mdx"})
      if (!QFile::copy(QDir(OE_DATA_DIR).filePath(f), QDir(dir_.path()).filePath(f))) return false;
    clerk_ = std::make_unique<data::Clerk>(*store_);
    host_ = std::make_unique<Host>();
    clerk_->workAt(host_->runtime());
    for (const auto& m : modules) m(host_->runtime());
    host_->window().resize(1100, 800);
    host_->window().show();
    return QTest::qWaitForWindowExposed(&host_->window());
  }
  void close() {
    host_.reset();
    clerk_.reset();
    store_.reset();
  }
  QString path() const { return dir_.path(); }
  engine::Store& store() { return *store_; }
  Host& host() { return *host_; }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<engine::Store> store_;
  std::unique_ptr<data::Clerk> clerk_;
  std::unique_ptr<Host> host_;
};

}  // namespace oe::host::testing
