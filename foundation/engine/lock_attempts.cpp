/*
 * Calls the given lock attempt repeatedly, sleeping a random while in between, until it succeeds
 * or both the least count and the time allowed are used up. The random generator is kept per
 * thread, so concurrent callers share no state here.
 */
#include "engine/lock_attempts.h"

#include <algorithm>
#include <random>
#include <thread>

namespace oe::engine {

namespace {

std::minstd_rand& pauseRandom() {
  thread_local std::minstd_rand rng(std::random_device{}());
  return rng;
}

}  // namespace

LockAttempts attemptLock(const std::function<bool()>& attempt, int leastAttempts, const std::function<void()>& waiting,
                         std::chrono::milliseconds within) {
  using Clock = std::chrono::steady_clock;
  constexpr std::chrono::microseconds kFirstPause{1000}, kLongestPause{50000};
  const Clock::time_point giveUp = Clock::now() + within;
  LockAttempts r;
  std::chrono::microseconds pause = kFirstPause;
  for (;;) {
    ++r.attempts;
    if (attempt()) {
      r.locked = true;
      return r;
    }
    const Clock::time_point now = Clock::now();
    // Both limits must be met: with no time allowed and leastAttempts 3, three attempts are still
    // made.
    if (r.attempts >= leastAttempts && now >= giveUp) return r;
    if (r.attempts == 1 && waiting) waiting();
    // Between half and all of the current pause, the pause growing by half each time.
    std::uniform_int_distribution<long> spread(pause.count() / 2, pause.count());
    std::chrono::microseconds sleep{spread(pauseRandom())};
    // Cuts the sleep at giveUp, so one last attempt falls there.
    if (r.attempts >= leastAttempts)
      sleep = std::min(sleep, std::chrono::duration_cast<std::chrono::microseconds>(giveUp - now));
    std::this_thread::sleep_for(sleep);
    pause = std::min(kLongestPause, pause * 3 / 2);
  }
}

}  // namespace oe::engine
