#pragma once
// The books of a shop that clerks worked on: taken before they start, checked from the tables after
// they stop. Every order entered since then is processed (every line applied, the commission
// credited) or pending (no line applied); each part's stock and backorder and the commissions are
// exactly what the applied lines and the processed orders add up to.

#include <map>
#include <string>

#include "engine/store.h"

namespace oe::testing {

struct Books {
  struct Part {
    double onHand = 0, backOrd = 0, minOrd = 0;
  };
  std::map<std::string, Part> parts;
  double commissions = 0;
  double nextOrder = 0;  // the counter: orders from here on are the clerks'
};

Books booksOf(engine::Store& store);

// The orders processed since the counter stood at `from` (Books::nextOrder), in `session`.
long processedSince(engine::Session& session, double from);

struct OrdersSeen {
  long processed = 0, pending = 0, partly = 0;  // partly: lines applied, the order not processed
};

// Checks the tables against `before` (gtest expectations). A partly processed order is a failure
// unless `partlyAllowed`; its applied lines count for the stock either way.
OrdersSeen expectBooksAddUp(engine::Store& store, const Books& before, bool partlyAllowed = false);

}  // namespace oe::testing
