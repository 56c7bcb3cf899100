#pragma once
// What a headless clerk draws from and knows of the shop: its generator and the last-name
// prefixes and part numbers it picks among. The benchmarks use the same, so that they draw the
// same customers, parts and quantities in the same order as orderentry-clerk.

#include <string>
#include <vector>

#include "engine/store.h"
#include "engine/tcursor.h"

namespace oe::clerk {

struct Rng {
  unsigned long long s;
  unsigned next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(s >> 33);
  }
};

struct Shop {
  std::vector<std::string> prefixes;  // the first three letters of each run of customer numbers
  std::vector<std::string> parts;     // the first 200 part numbers
};

inline Shop readShop(engine::Session& session) {
  Shop shop;
  engine::TCursor c(session, "Customer");
  c.scan([&](engine::TCursor& r) {
    const std::string p = r.field("CustID").asString().substr(0, 3);
    if (shop.prefixes.empty() || shop.prefixes.back() != p) shop.prefixes.push_back(p);
    return true;
  });
  engine::TCursor p(session, "Parts");
  p.scan([&](engine::TCursor& r) {
    shop.parts.push_back(r.field("PartNo").asString());
    return shop.parts.size() < 200;
  });
  return shop;
}

}  // namespace oe::clerk
