#include "runtime/failure.h"

#include <cassert>
#include <vector>

namespace oe::runtime {

namespace {
// One entry per running guarded handler, innermost last: whether its failure was popped.
// Single-threaded by design: the runtime serves one clerk's events one at a time.
std::vector<bool>& handlerStack() {
  static std::vector<bool> stack;
  return stack;
}
}  // namespace

void fail(int code, const std::string& text) { throw Failure(code, text); }

void guarded(const std::function<void()>& body, const std::function<void(const Failure&)>& handler) {
  try {
    body();
  } catch (const Failure& failure) {
    auto& stack = handlerStack();
    stack.push_back(false);
    struct Pop {
      std::vector<bool>& s;
      ~Pop() { s.pop_back(); }
    };
    bool popped = false;
    {
      Pop guard{stack};
      handler(failure);
      popped = stack.back();
    }
    if (!popped) throw;
  }
}

void errorPop() {
  auto& stack = handlerStack();
  assert(!stack.empty() && "errorPop outside a guarded handler");
  if (!stack.empty()) stack.back() = true;
}

}  // namespace oe::runtime
