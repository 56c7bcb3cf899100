#pragma once
// Number allocation from a counter table (OrdNO, CustNo): one record whose field 1 holds the next
// number to hand out.
//
// The counter's record is locked by engine::attemptLock (at least the policy's attempts, and on
// until its patience is over), read, written with value + 1 and unlocked at once; the write is committed before the
// lock goes. When the lock is never had, nothing changes and the caller shows its own message. A value read outside
// `accepted` (a customer number past 99999) is refused before anything is written: the counter then keeps its value. On
// the server each attempt is one statement that does all of it (engine::Batch::count), so a clerk that stalls never
// holds the counter for the others; the embedded store does it through the record lock, in one short write. `waiting`
// is called when the first attempt fails (the wait pointer).

#include <chrono>
#include <limits>
#include <functional>
#include <string_view>

#include "engine/lock_attempts.h"

namespace oe::engine {
class Batch;
class Session;
class TCursor;
}  // namespace oe::engine

namespace oe::schema {

struct CounterPolicy {
  int attempts = 1;                                          // the least number of lock attempts
  std::chrono::milliseconds within = engine::kLockPatience;  // how long they go on
};

struct Allocation {
  enum class Outcome { Allocated, Locked, Refused };
  Outcome outcome = Outcome::Locked;
  long number = 0;   // the number handed out (Allocated) or read and refused (Refused)
  int attempts = 0;  // lock attempts made
  bool ok() const { return outcome == Outcome::Allocated; }
};

// The values a counter may hand out, both ends inclusive.
struct Accepted {
  double lowest = -std::numeric_limits<double>::infinity();
  double highest = std::numeric_limits<double>::infinity();
};

Allocation allocateNumber(engine::Session& session, std::string_view counterTable, const CounterPolicy& policy,
                          const Accepted& accepted = {}, const std::function<void()>& waiting = {});
// The same through `counter`, a cursor open on the counter table, which the caller may keep from
// one number to the next: standing on the counter's record, it needs no read to find it again.
// `first`: steps of the caller's, sent with the first attempt (in its round trip on the server);
// the caller asks them afterwards.
Allocation allocateNumber(engine::TCursor& counter, const CounterPolicy& policy, const Accepted& accepted = {},
                          const std::function<void()>& waiting = {}, engine::Batch* first = nullptr);

// The policies of the two counters.
inline constexpr CounterPolicy kOrderNumberPolicy{50};
inline constexpr CounterPolicy kCustomerNumberPolicy{50};

}  // namespace oe::schema
