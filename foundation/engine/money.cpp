#include "engine/money.h"

#include <cmath>

namespace oe::engine {

double roundMoney(double amount) {
  if (!std::isfinite(amount)) return amount;
  const double cents = amount * 100.0;
  // Binary products and sums are off by a few units in the last place; lift them by far more than
  // that, and far less than any decimal digit an amount can carry, before rounding.
  const double lifted = cents + std::copysign(std::fabs(cents) * 1e-12, cents);
  return std::round(lifted) / 100.0;
}

bool isWholeCents(double amount) { return roundMoney(amount) == amount; }

}  // namespace oe::engine
