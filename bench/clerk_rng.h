#pragma once
// orderentry-clerk's generator, so that the benchmarks draw the same customers, parts and
// quantities in the same order as the headless clerk.

namespace oe::bench {

struct ClerkRng {
  unsigned long long s;
  unsigned next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(s >> 33);
  }
};

}  // namespace oe::bench
