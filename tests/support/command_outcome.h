#pragma once
// What an admin command said and returned, for the tests that run one in process.

#include <sstream>
#include <string>

namespace oe::testing {

struct Outcome {
  int code;
  std::string out, err;
};

// Runs f(out, err), an admin command taking its two streams, and keeps what it wrote.
template <class F>
Outcome capture(F&& f) {
  std::ostringstream out, err;
  const int code = f(out, err);
  return {code, out.str(), err.str()};
}

}  // namespace oe::testing
