// Money to the cent, and the lock attempts' least number of tries.

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

#include "engine/lock_attempts.h"
#include "engine/money.h"
#include "engine/value.h"

namespace oe::engine {
namespace {

TEST(Money, ProductsAndSumsRoundToTheCentHalvesAwayFromZero) {
  struct Case {
    const char* what;
    double amount, cents;
  };
  const std::vector<Case> cases = {
      {"9 x 1.63, stored raw as 14.669999...", 9 * 1.63, 1467},
      {"0.05 x 62.50 = 3.125: the half goes up", 0.05 * 62.50, 313},
      {"0.07 x 1234.45 = 86.4115", 0.07 * 1234.45, 8641},
      {"0.05 x 23.67 + ... a commission sum", 23.670049999999996, 2367},
      {"1.005 lies below its half in binary", 1.005, 101},
      {"2.675 likewise", 2.675, 268},
      {"0.1 + 0.2", 0.1 + 0.2, 30},
      {"negative half goes down", -0.05 * 62.50, -313},
      {"negative product", -9 * 1.63, -1467},
      {"large amount", 99999.0 * 12345.67, 123455465433},
      {"large half", 0.005 * 123456789.0, 61728395},
      {"zero", 0.0, 0},
      {"a whole amount stays", 110.0, 11000},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(roundMoney(k.amount), k.cents / 100.0) << k.what;
    EXPECT_TRUE(isWholeCents(roundMoney(k.amount))) << k.what;
  }
  EXPECT_FALSE(isWholeCents(9 * 1.63));
  EXPECT_FALSE(isWholeCents(3.125));
  EXPECT_TRUE(isWholeCents(14.67));
}

// A number's text: a whole number as its digits (minus zero keeps its sign), else 15 significant
// digits; keys, lock ids and messages are written with it.
TEST(Value, NumbersAreWrittenAsDigitsOrFifteenSignificantOnes) {
  const std::vector<std::pair<double, const char*>> cases = {{0.0, "0"},
                                                             {-0.0, "-0"},
                                                             {42.0, "42"},
                                                             {-7.0, "-7"},
                                                             {999999999999999.0, "999999999999999"},
                                                             {-999999999999999.0, "-999999999999999"},
                                                             {1e15, "1e+15"},
                                                             {2.5, "2.5"},
                                                             {-0.125, "-0.125"},
                                                             {1e-7, "1e-07"}};
  for (const auto& [number, text] : cases) EXPECT_EQ(Value(number).asString(), text) << number;
}

TEST(LockAttempts, TheLeastNumberOfAttemptsIsMadeEvenWhenThePatienceIsOver) {
  int tries = 0, told = 0;
  const LockAttempts r =
      attemptLock([&tries] { return ++tries < 0; }, 40, [&told] { ++told; }, std::chrono::milliseconds(0));
  EXPECT_FALSE(r.locked);
  EXPECT_EQ(r.attempts, 40);
  EXPECT_EQ(tries, 40);
  EXPECT_EQ(told, 1) << "the caller is told once that it waits";

  tries = told = 0;
  const LockAttempts later = attemptLock([&tries] { return ++tries == 3; }, 1, [&told] { ++told; });
  EXPECT_TRUE(later.locked);
  EXPECT_EQ(later.attempts, 3);
  EXPECT_EQ(told, 1);

  tries = told = 0;
  EXPECT_TRUE(attemptLock([] { return true; }, 40, [&told] { ++told; }).locked);
  EXPECT_EQ(told, 0) << "no wait pointer when the record is free";
}

}  // namespace
}  // namespace oe::engine
