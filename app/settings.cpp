/*
 * Builds the store's configuration from environment variables, then lets command-line options
 * replace them, and hands every other argument back in its old order.
 */
#include "app/settings.h"

#include <cstdlib>

#include "engine/error.h"

namespace oe::app {

using engine::StoreConfig;

namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

StoreConfig takeStoreSettings(std::vector<std::string>& args) {
  StoreConfig c;
  std::string data = env("ORDERENTRY_DATA");
  c.server = env("ORDERENTRY_SERVER");
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Accepts both spellings: --data=x yields x and leaves i alone, while --data x moves i on so
    // that the loop skips the value. Throwing here leaves args unchanged.
    auto value = [&](const std::string& opt) -> std::string {
      if (a.size() > opt.size() && a.compare(0, opt.size() + 1, opt + "=") == 0) return a.substr(opt.size() + 1);
      if (i + 1 >= args.size()) throw engine::Error(engine::ErrorCode::BadValue, opt + " needs a value.");
      return args[++i];
    };
    if (a == "--data" || a.rfind("--data=", 0) == 0)
      data = value("--data");
    else if (a == "--server" || a.rfind("--server=", 0) == 0)
      c.server = value("--server");
    else
      rest.push_back(a);
  }
  args = std::move(rest);
  // An empty value counts as unset. With no XDG_DATA_HOME, HOME=/h gives
  // /h/.local/share/orderentry, and an empty HOME gives ./.local/share/orderentry.
  if (data.empty()) {
    const std::string xdg = env("XDG_DATA_HOME");
    const std::string home = env("HOME");
    data = !xdg.empty() ? xdg + "/orderentry" : (home.empty() ? std::string(".") : home) + "/.local/share/orderentry";
  }
  c.dataDir = data;
  return c;
}

}  // namespace oe::app
