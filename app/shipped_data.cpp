/*
 * Resolves the running executable's own path to choose between an installed data folder and the
 * path compiled in.
 */
#include "shipped_data.h"

#include <unistd.h>

#include <climits>

namespace oe::admin {

std::filesystem::path shippedDataDir() {
  namespace fs = std::filesystem;
  char buf[PATH_MAX];
  // readlink writes no terminator, so one byte of the buffer stays free for it.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = '\0';
    const fs::path installed = fs::path(buf).parent_path().parent_path() / "share" / "orderentry";
    if (fs::exists(installed / "Zipcodes.dbf")) return installed;
  }
  return OE_SHIPPED_DATA_DIR;
}

}  // namespace oe::admin
