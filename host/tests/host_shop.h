#pragma once
// The host's test bench. HostClerk: one clerk at the Qt host, the clerk's session and the host
// together (a Host owns its runtime and desk, so this is the host's counterpart of the headless
// TestClerk of tests/support). HostShop: the shared test shop on the embedded store
// (tests/support/shop.h: the sample data, the zip-code files) with a HostClerk on it, the named form
// modules registered and the window shown; one per test function (made in init, dropped in
// cleanup).

#include <QString>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "data/clerk.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "host/host.h"
#include "schema/sample.h"
#include "shop.h"

namespace oe::host::testing {

// The host's runtime works for this clerk; the host, with its forms, ends before the clerk's
// session. REQUIRES: a QApplication; `store` outlives this.
class HostClerk {
 public:
  explicit HostClerk(engine::Store& store) : clerk_(store) { clerk_.workAt(host_.runtime()); }
  HostClerk(const HostClerk&) = delete;
  HostClerk& operator=(const HostClerk&) = delete;
  Host& host() { return host_; }
  runtime::Runtime& rt() { return host_.runtime(); }
  data::Clerk& clerk() { return clerk_; }

 private:
  data::Clerk clerk_;
  Host host_;
};

class HostShop {
 public:
  // False (with the reason in QTest's log) when the shop could not be made.
  bool open(schema::SampleSize size, const std::vector<std::function<void(runtime::Runtime&)>>& modules) {
    shop_ = std::make_unique<oe::testing::Shop>(oe::testing::Kind::Sqlite, size);
    if (!shop_->ok()) {
      qWarning("%s", shop_->whyNot().c_str());
      return false;
    }
    clerk_ = std::make_unique<HostClerk>(shop_->store());
    for (const auto& m : modules) m(clerk_->rt());
    host().window().resize(1100, 800);
    host().window().show();
    return QTest::qWaitForWindowExposed(&host().window());
  }
  void close() {
    clerk_.reset();
    shop_.reset();
  }
  // The first `n` part numbers with at least 20 on hand: lines that ship in full.
  std::vector<std::string> partsInStock(std::size_t n) {
    std::vector<std::string> found;
    engine::Session s(store());
    engine::TCursor parts(s, "Parts");
    parts.scan([&](engine::TCursor& p) {
      if (p.field("OnHand").asNumber() >= 20) found.push_back(p.field("PartNo").asString());
      return found.size() < n;
    });
    return found;
  }
  // The data folder.
  QString path() const { return QString::fromStdString(shop_->dataDir().string()); }
  engine::Store& store() { return shop_->store(); }
  Host& host() { return clerk_->host(); }
  data::Clerk& clerk() { return clerk_->clerk(); }

 private:
  std::unique_ptr<oe::testing::Shop> shop_;
  std::unique_ptr<HostClerk> clerk_;
};

}  // namespace oe::host::testing
