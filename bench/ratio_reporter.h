#pragma once
// Google Benchmark console output, followed by the ratios of named pairs of benchmarks measured in
// the same run ("ours / raw": 1.00 means as fast as the raw library doing the same work).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace oe::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
        times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Prints "what: ours / raw = R" for each pair.
  void printRatios(const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& pairs) const {
    std::printf("\nratios (time through our layer / time of the raw library, same run):\n");
    for (const auto& [what, names] : pairs) {
      auto a = times_.find(names.first), b = times_.find(names.second);
      if (a == times_.end() || b == times_.end() || b->second <= 0) continue;
      std::printf("  %-34s %6.2f   (%s %.2f us, %s %.2f us)\n", what.c_str(), a->second / b->second,
                  names.first.c_str(), a->second / 1000.0, names.second.c_str(), b->second / 1000.0);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace oe::bench
