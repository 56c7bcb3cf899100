#pragma once
// Bounded lock attempts: how every read-modify-write of a shared record (a counter, a part, a
// representative) waits for a record another clerk holds.
//
// A record is held by another clerk for about one write, so attempts straight after each other
// give up long before it is free again. attemptLock makes at least `leastAttempts` attempts and
// goes on, with short randomised pauses growing from about 1 ms (so clerks who collided do not
// collide again in step), until `within` has passed since the first attempt; only then does it
// report the record as locked. `waiting` is called once, when the first attempt fails, so the
// caller can show the wait pointer.

#include <chrono>
#include <functional>

namespace oe::engine {

// How long a lock attempt waits before the clerk is told the record is locked.
inline constexpr std::chrono::milliseconds kLockPatience{5000};

struct LockAttempts {
  bool locked = false;
  int attempts = 0;  // attempts made
};

// `attempt` tries once and says whether it holds the lock now.
LockAttempts attemptLock(const std::function<bool()>& attempt, int leastAttempts,
                         const std::function<void()>& waiting = {}, std::chrono::milliseconds within = kLockPatience);

}  // namespace oe::engine
