/*
 * Runs clerk processes and reads back what they print. startClerk records a pid and log file in a
 * ClerkRun; waitFor reaps that pid, while output and summaryFigure reread the file on each call,
 * so figures are final only after waitFor.
 */
#include "clerk_runs.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "spawn_logged.h"

namespace oe::testing {

namespace {
std::atomic<int> runs{0};
}

std::string ClerkRun::output() const {
  std::ifstream in(outFile);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ClerkRun startClerk(const engine::StoreConfig& config, int orders, int seed, const std::vector<std::string>& env) {
  ClerkRun run;
  // The pid and the counter keep clerks sharing one data directory from writing to the same file.
  run.outFile =
      config.dataDir.string() + "/clerk-" + std::to_string(::getpid()) + "-" + std::to_string(runs++) + ".out";
  std::vector<std::string> args{
      OE_CLERK, "--data", config.dataDir.string(), "--orders", std::to_string(orders), "--seed", std::to_string(seed)};
  if (!config.server.empty()) {
    args.push_back("--server");
    args.push_back(config.server);
  }
  run.pid = spawnLogged(args, run.outFile, run.outFile, env);
  return run;
}

int waitFor(ClerkRun& clerk) {
  int status = -1;
  // Clearing the pid once reaped makes a second call return -1 without waiting.
  if (clerk.pid > 0 && ::waitpid(clerk.pid, &status, 0) == clerk.pid) clerk.pid = -1;
  return status;
}

long summaryFigure(const ClerkRun& clerk, const std::string& before) {
  const std::string out = clerk.output();
  const std::size_t at = out.find("orderentry-clerk: ");
  if (at == std::string::npos) return -1;
  const std::string line = out.substr(at, out.find('\n', at) - at);
  const std::size_t w = line.find(before + " ");
  if (w == std::string::npos) return -1;
  // With "lost 2 times" and "lost", skipping 4 + 1 characters reaches "2"; strtol stops at the
  // space.
  return std::strtol(line.c_str() + w + before.size() + 1, nullptr, 10);
}

}  // namespace oe::testing
