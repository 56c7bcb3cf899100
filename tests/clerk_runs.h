#pragma once
// orderentry-clerk processes for the multi-process tests: started with a store's settings, their
// output (the summary line and what the forms showed) kept in a file.

#include <sys/types.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "engine/store.h"

namespace oe::testing {

struct ClerkRun {
  pid_t pid = -1;
  std::string outFile;
  std::string output() const;  // stdout and stderr so far
};

// `env`: NAME=VALUE entries added to the clerk's environment.
ClerkRun startClerk(const engine::StoreConfig& config, int orders, int seed, const std::vector<std::string>& env = {});
// Waits for the clerk to end; its wait status.
int waitFor(ClerkRun& clerk);
// The number after `word` in the clerk's summary line ("connection lost 2 times": word "lost"), -1
// when there is none.
long summaryFigure(const ClerkRun& clerk, const std::string& before);

}  // namespace oe::testing
