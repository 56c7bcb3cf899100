#include "admin_setup.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/error.h"
#include "engine/fault_point.h"

namespace oe::admin {

namespace fs = std::filesystem;
using engine::Error;
using engine::ErrorCode;

namespace {

constexpr const char* kBuildPrefix = ".orderentry.sqlite.init-";

// The files SQLite and our record locks keep beside a store file.
void removeWithCompanions(const fs::path& file) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal", ".locks"}) ::unlink((file.string() + suffix).c_str());
}

// Builds left behind by a set-up that was cut off: their process is gone.
void removeStaleBuilds(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(kBuildPrefix, 0) != 0) continue;
    const long pid = std::strtol(name.c_str() + std::strlen(kBuildPrefix), nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlink(e.path().c_str());
  }
}

void buildIn(engine::Store& store, const std::function<void(engine::Session&)>& fill) {
  engine::Session setUp(store, true);
  engine::Transaction tx(setUp);
  store.createTables(setUp, true);
  fill(setUp);
  engine::faultPoint("init-before-commit");  // everything written, nothing committed
  tx.commit();
}

}  // namespace

void buildStore(const engine::StoreConfig& config, const engine::Catalog& catalog,
                const std::function<void(engine::Session&)>& fill) {
  if (!config.embedded()) {
    engine::Store store(config, catalog);
    buildIn(store, fill);
    return;
  }
  removeStaleBuilds(config.dataDir);
  engine::StoreConfig temp = config;
  temp.databaseName = kBuildPrefix + std::to_string(::getpid());
  const fs::path built = temp.databaseFile(), target = config.databaseFile();
  removeWithCompanions(built);
  try {
    {
      engine::Store store(temp, catalog);
      buildIn(store, fill);
    }  // the last connection is closed: the write-ahead log is in the file and gone
    if (fs::exists(built.string() + "-wal"))
      throw Error(ErrorCode::Io, "The new store " + built.string() + " could not be finished (its log is still there).");
    engine::faultPoint("init-before-rename");
    // A log left by the old store must never be read as the new one's.
    for (const char* suffix : {"-wal", "-shm"}) ::unlink((target.string() + suffix).c_str());
    if (::rename(built.c_str(), target.c_str()) != 0)
      throw Error(ErrorCode::Io, "The new store could not be put in place as " + target.string() + ": " +
                                     std::strerror(errno) + ".");
  } catch (...) {
    removeWithCompanions(built);
    throw;
  }
  removeWithCompanions(built);
}

}  // namespace oe::admin
