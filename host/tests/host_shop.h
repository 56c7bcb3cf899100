#pragma once
// A shop for the host's window tests: the shared test shop on the embedded store
// (tests/support/shop.h: the sample data, the zip-code files), the clerk of this process bound to
// the host's runtime, and the host with the named form modules registered, its window shown. One
// per test function (made in init, dropped in cleanup). A Host owns its runtime and desk, so the
// clerk here is a data::Clerk of its own, not a TestClerk.

#include <QString>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "data/clerk.h"
#include "engine/store.h"
#include "host/host.h"
#include "schema/sample.h"
#include "shop.h"

namespace oe::host::testing {

class HostShop {
 public:
  // False (with the reason in QTest's log) when the shop could not be made.
  bool open(schema::SampleSize size, const std::vector<std::function<void(runtime::Runtime&)>>& modules) {
    shop_ = std::make_unique<oe::testing::Shop>(oe::testing::Kind::Sqlite, size);
    if (!shop_->ok()) {
      qWarning("%s", shop_->whyNot().c_str());
      return false;
    }
    clerk_ = std::make_unique<data::Clerk>(shop_->store());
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
    shop_.reset();
  }
  // The data folder.
  QString path() const { return QString::fromStdString(shop_->dataDir().string()); }
  engine::Store& store() { return shop_->store(); }
  Host& host() { return *host_; }

 private:
  std::unique_ptr<oe::testing::Shop> shop_;
  std::unique_ptr<data::Clerk> clerk_;
  std::unique_ptr<Host> host_;
};

}  // namespace oe::host::testing
