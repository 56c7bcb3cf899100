#pragma once
// Failures: what ends an event method.
//
// `fail(code, text)` throws a Failure. It unwinds every method in the call chain, across forms
// and libraries, up to the outermost event, where the dispatcher catches it and shows its text
// once, in a stop box through the desk (title kFailureTitle). Any other std::runtime_error that
// ends a method (an engine error) is shown the same way. Outcomes a method branches on are return
// values, never failures.
//
// A guarded block catches a failure for the method itself:
//
//   guarded([&] { qty = Number(ev.newValue()); },
//           [&](const Failure&) { errorPop(); beep(); ... });
//
// The handler sees the failure; calling `errorPop()` in it discards the failure. A handler that
// does not call errorPop leaves the failure standing: it is raised again when the handler returns,
// so no failure is ever swallowed by accident.

#include <functional>
#include <stdexcept>
#include <string>

namespace oe::runtime {

inline constexpr const char* kFailureTitle = "Error";

class Failure : public std::runtime_error {
 public:
  Failure(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
  int code() const { return code_; }
  std::string text() const { return what(); }

 private:
  int code_;
};

[[noreturn]] void fail(int code, const std::string& text);

// Runs `body`; a Failure thrown in it goes to `handler` (see above). Other exceptions pass.
void guarded(const std::function<void()>& body, const std::function<void(const Failure&)>& handler);

// Discards the failure that the innermost running guarded handler holds.
// REQUIRES: called inside a guarded handler.
void errorPop();

}  // namespace oe::runtime
