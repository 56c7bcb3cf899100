#pragma once
// Named points where a test can interrupt a clerk process at one exact step, without timing.
//
// A process started with ORDERENTRY_FAULT_AT=NAME ends at once (_exit with kFaultExitCode, no
// clean-up, as a kill would) when it passes faultPoint("NAME"); with ORDERENTRY_FAULT_AT=NAME:stop
// it stops itself (SIGSTOP) there instead, until a SIGCONT. Without the variable, or at any other
// point, nothing happens. Only test and bench builds have them (the build option OE_FAULT_POINTS).

#include <string_view>

namespace oe::engine {

inline constexpr int kFaultExitCode = 86;

#if OE_FAULT_POINTS
void faultPoint(std::string_view name);
#else
inline void faultPoint(std::string_view) {}  // a build without fault points (OE_FAULT_POINTS off)
#endif

}  // namespace oe::engine
