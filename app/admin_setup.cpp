#include "admin_setup.h"

#include <signal.h>
#include <unistd.h>

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "admin_xbase.h"
#include "engine/error.h"
#include "engine/fault_point.h"
#include "shipped_data.h"

namespace oe::admin {

namespace fs = std::filesystem;
using engine::Error;
using engine::ErrorCode;

namespace {

const char* const kZipFiles[] = {"Zipcodes.dbf", "Zipcodes.mdx"};

// The hidden name under which init writes `name` before renaming it into place: ".NAME.init-PID".
std::string workName(const std::string& name, long pid) { return "." + name + ".init-" + std::to_string(pid); }

// The files SQLite and our record locks keep beside a store file.
void removeWithCompanions(const fs::path& file) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal", ".locks"}) ::unlink((file.string() + suffix).c_str());
}

// Whether the process `pid` may still be an init at work: alive, and one of our executables (a pid
// reused by another program since does not keep a leftover).
bool mayBeWorking(long pid) {
  if (pid == ::getpid()) return true;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!std::getline(comm, name)) return true;  // cannot tell: keep it
  return name.rfind("orderentry", 0) == 0;
}

// Copies `from` to `to` and syncs it; throws Error(Io) saying what failed.
void copySynced(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw Error(ErrorCode::Io, from.string() + " cannot be read: " + std::strerror(errno) + ".");
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    throw Error(ErrorCode::Io, to.string() + " cannot be written: " + std::strerror(e) + ".");
  }
  std::array<char, 1 << 16> buf{};
  int failed = 0;
  for (ssize_t n; failed == 0 && (n = ::read(in, buf.data(), buf.size())) != 0;) {
    if (n < 0) {
      if (errno != EINTR) failed = errno;
      continue;
    }
    for (ssize_t at = 0; at < n && failed == 0;) {
      const ssize_t w = ::write(out, buf.data() + at, static_cast<size_t>(n - at));
      if (w < 0 && errno != EINTR) failed = errno;
      if (w > 0) at += w;
    }
  }
  if (failed == 0 && ::fsync(out) != 0) failed = errno;
  if (::close(out) != 0 && failed == 0) failed = errno;
  ::close(in);
  if (failed != 0) throw Error(ErrorCode::Io, to.string() + " cannot be written: " + std::strerror(failed) + ".");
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

void removeInitLeftovers(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    for (const std::string base : {"orderentry.sqlite", "Zipcodes.dbf", "Zipcodes.mdx"}) {
      const std::string prefix = "." + base + ".init-";
      if (name.rfind(prefix, 0) != 0) continue;
      const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
      if (pid > 0 && !mayBeWorking(pid)) ::unlink(e.path().c_str());
    }
  }
}

void provideZipcodes(const fs::path& dataDir, std::ostream& out) {
  const fs::path from = shippedDataDir();
  const bool none = !fs::exists(dataDir / kZipFiles[0]) && !fs::exists(dataDir / kZipFiles[1]);
  if (!none) {
    const std::vector<std::string> problems = checkZipcodes(dataDir);
    if (problems.empty()) return;  // a sound table, shipped or the shop's own, is kept
    out << "note: the zip-code files in " << dataDir.string()
        << " do not pass the check, so init puts the shipped ones in their place.\n      The check found: "
        << problems.front() << "\n";
  }
  for (const char* name : kZipFiles)
    if (!fs::exists(from / name)) {
      out << "note: " << (from / name).string() << " is missing; the zip-code lookups will fail until a zip table is\n"
          << "      imported with: orderentry-admin import-zipcodes FILE.dbf\n";
      return;
    }
  fs::create_directories(dataDir);
  // Both files whole under hidden names first, then renamed: a kill leaves either the old pair, a
  // pair the next init's check refuses (one renamed), or the hidden copies it removes.
  std::vector<fs::path> made;
  try {
    for (const char* name : kZipFiles) {
      made.push_back(dataDir / workName(name, ::getpid()));
      copySynced(from / name, made.back());
    }
    engine::faultPoint("init-zipcodes-before-rename");
    for (std::size_t i = 0; i < made.size(); ++i)
      if (::rename(made[i].c_str(), (dataDir / kZipFiles[i]).c_str()) != 0)
        throw Error(ErrorCode::Io, "The zip-code file " + (dataDir / kZipFiles[i]).string() +
                                       " cannot be put in place: " + std::strerror(errno) + ".");
  } catch (...) {
    for (const auto& p : made) ::unlink(p.c_str());
    throw;
  }
}

void buildStore(const engine::StoreConfig& config, const engine::Catalog& catalog,
                const std::function<void(engine::Session&)>& fill) {
  if (!config.embedded()) {
    engine::Store store(config, catalog);
    buildIn(store, fill);
    return;
  }
  removeInitLeftovers(config.dataDir);
  engine::StoreConfig temp = config;
  temp.databaseName = workName("orderentry.sqlite", ::getpid());
  const fs::path built = temp.databaseFile(), target = config.databaseFile();
  removeWithCompanions(built);
  try {
    {
      engine::Store store(temp, catalog);
      buildIn(store, fill);
    }  // the last connection is closed: the write-ahead log is in the file and gone
    if (fs::exists(built.string() + "-wal"))
      throw Error(ErrorCode::Io,
                  "The new store " + built.string() + " could not be finished (its log is still there).");
    engine::faultPoint("init-before-rename");
    // A log left by the old store must never be read as the new one's.
    for (const char* suffix : {"-wal", "-shm"}) ::unlink((target.string() + suffix).c_str());
    if (::rename(built.c_str(), target.c_str()) != 0)
      throw Error(ErrorCode::Io,
                  "The new store could not be put in place as " + target.string() + ": " + std::strerror(errno) + ".");
  } catch (...) {
    removeWithCompanions(built);
    throw;
  }
  removeWithCompanions(built);
}

}  // namespace oe::admin
