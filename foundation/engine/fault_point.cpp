/*
 * Reads the environment variable again on each pass through a point and acts only on an exact
 * match of the name.
 */
#include "engine/fault_point.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace oe::engine {

void faultPoint(std::string_view name) {
  const char* armed = std::getenv("ORDERENTRY_FAULT_AT");
  if (!armed) return;
  const std::string_view a(armed);
  if (a == name) ::_exit(kFaultExitCode);
  // 5 is the length of ":stop".
  if (a.size() == name.size() + 5 && a.substr(0, name.size()) == name && a.substr(name.size()) == ":stop")
    ::raise(SIGSTOP);
}

}  // namespace oe::engine
