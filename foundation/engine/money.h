#pragma once
// Money amounts. A money field holds an 8-byte float; every amount the application computes (a
// line's total, a commission, a commission after adding to it) goes through roundMoney before it is
// shown or stored, so what is stored is what was shown, to the cent.

namespace oe::engine {

// `amount` to the nearest cent, halves away from zero (3.125 -> 3.13, -3.125 -> -3.13). A product
// or sum that lies a hair off a half cent only because of binary fractions (9 x 1.63, 0.05 x 62.50)
// is taken as the decimal amount it stands for. The result is the double nearest to its cent value.
double roundMoney(double amount);

// True when `amount` is such a value already (what roundMoney gives back unchanged).
bool isWholeCents(double amount);

}  // namespace oe::engine
