/*
 * Refuses both commands with a line on `err`; the store settings, arguments and `out` go unused.
 */
#include <ostream>

#include "admin_commands.h"

namespace oe::admin {

int runImportZipcodes(const engine::StoreConfig&, const std::vector<std::string>&, std::ostream&, std::ostream& err) {
  err << "import-zipcodes is not available in this build.\n";
  // Nonzero, so the refusal does not pass for success.
  return 2;
}
int runInspect(const std::vector<std::string>&, std::ostream&, std::ostream& err) {
  err << "inspect is not available in this build.\n";
  return 2;
}

}  // namespace oe::admin
