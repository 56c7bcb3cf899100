#pragma once
// Number allocation from a counter table (OrdNO, CustNo): one record whose field 1 holds the next
// number to hand out.
//
// The counter's record is locked with the caller's number of attempts and pause, read, written with
// value + 1 and unlocked at once; the write is committed before the lock goes. When the lock is never
// had, nothing changes and the caller shows its own message. `accept` may refuse the value read
// (a customer number past 99999) before anything is written: the counter then keeps its value.

#include <chrono>
#include <functional>
#include <string_view>

namespace oe::engine {
class Session;
}

namespace oe::schema {

struct CounterPolicy {
  int attempts = 1;
  std::chrono::milliseconds pause{0};  // between two attempts
};

struct Allocation {
  enum class Outcome { Allocated, Locked, Refused };
  Outcome outcome = Outcome::Locked;
  long number = 0;  // the number handed out (Allocated) or read and refused (Refused)
  int attempts = 0;  // lock attempts made
  bool ok() const { return outcome == Outcome::Allocated; }
};

Allocation allocateNumber(engine::Session& session, std::string_view counterTable, const CounterPolicy& policy,
                          const std::function<bool(long)>& accept = {});

// The policies of the two counters.
inline constexpr CounterPolicy kOrderNumberPolicy{50, std::chrono::milliseconds(0)};
inline constexpr CounterPolicy kCustomerNumberPolicy{50, std::chrono::milliseconds(100)};

}  // namespace oe::schema
