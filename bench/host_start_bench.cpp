// Cold start of the clerk's application to its first shown form, against a minimal Qt MDI window
// built in the same tree: the median wall time of 10 runs of each, and their ratio.
//
//   host_start_bench [RUNS]
// Runs under the display the environment names; with none, under QT_QPA_PLATFORM=offscreen. The
// application runs on a store of its own in a temporary folder, created before the timed runs.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

double runMs(const std::vector<std::string>& argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::freopen("/dev/null", "w", stderr);
    std::freopen("/dev/null", "w", stdout);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "host_start_bench: %s failed (status %d)\n", argv[0].c_str(), status);
    std::exit(1);
  }
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::filesystem::path data =
      std::filesystem::temp_directory_path() / ("oe-start-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(data);
  const std::filesystem::path xdg = data / "xdg";
  std::filesystem::create_directories(xdg);
  std::filesystem::permissions(xdg, std::filesystem::perms::owner_all);
  if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (data / "config").c_str(), 1);  // the window place of these runs only

  const std::vector<std::string> app = {OE_ORDERENTRY, "--data", (data / "store").string(), "--startup-probe"};
  const std::vector<std::string> floor = {OE_MINIMAL_MDI};
  runMs(app);  // creates the sample store; not timed
  runMs(floor);
  std::vector<double> ours, minimal;
  for (int i = 0; i < runs; ++i) {  // interleaved, so both see the same machine load
    ours.push_back(runMs(app));
    minimal.push_back(runMs(floor));
  }
  std::filesystem::remove_all(data);
  const double a = median(ours), b = median(minimal);
  std::printf("cold start to the first shown form, median of %d runs (%s)\n", runs,
              std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "display");
  std::printf("  orderentry          %8.1f ms\n", a);
  std::printf("  minimal Qt MDI app  %8.1f ms\n", b);
  std::printf("ratios (time through our layer / time of the raw library, same run):\n");
  std::printf("  start to first form                %6.2f\n", a / b);
  return 0;
}
