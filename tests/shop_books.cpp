/*
 * Checks a shop's stock and commissions by replaying order lines over a snapshot. booksOf takes
 * the snapshot before work starts; expectBooksAddUp later walks the orders from the snapshot's
 * nextOrder on, works out what their applied lines should have done to it, and compares that with
 * the tables. A caller that changes stock by other means must put the change into the snapshot
 * first. The tables are read in several passes, so writers have to be finished by then.
 */
#include "shop_books.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/tcursor.h"
#include "orders/processing.h"

namespace oe::testing {

using engine::TCursor;
using engine::Value;

namespace {

std::map<std::string, Books::Part> partsOf(engine::Session& s) {
  std::map<std::string, Books::Part> out;
  TCursor c(s, "Parts");
  c.scan([&](TCursor& r) {
    out[r.field("PartNo").asString()] = {r.field("OnHand").asNumber(), r.field("BackOrd").asNumber(),
                                         r.field("MinOrd").asNumber()};
    return true;
  });
  return out;
}

double commissionsOf(engine::Session& s) {
  double sum = 0;
  TCursor c(s, "Salesrep");
  c.scan([&](TCursor& r) {
    sum += r.field("Commission").asNumber();
    return true;
  });
  return sum;
}

}  // namespace

Books booksOf(engine::Store& store) {
  engine::Session s(store);
  return {partsOf(s), commissionsOf(s), TCursor(s, "OrdNO").field(1).asNumber()};
}

long processedSince(engine::Session& session, double from) {
  TCursor o(session, "Orders");
  // Adding 1e9 to the start makes the range open-ended in practice: from 1001 it runs to
  // 1000001001.
  o.setFilter(Value(from), Value(from + 1e9));
  long n = 0;
  o.scan([&n](TCursor& r) {
    n += r.field("Processed").isBlank() ? 0 : 1;
    return true;
  });
  return n;
}

OrdersSeen expectBooksAddUp(engine::Store& store, const Books& before, bool partlyAllowed) {
  engine::Session s(store);
  std::map<std::string, double> rateOf;  // customer -> the representative's rate
  {
    TCursor c(s, "Customer"), r(s, "Salesrep");
    c.scan([&](TCursor& x) {
      // A customer whose EmpID finds no representative is given rate 0, not the rate of whatever
      // record r stands on.
      rateOf[x.field("CustID").asString()] = r.qlocate(x.field("EmpID")) ? r.field("CommRate").asNumber() : 0;
      return true;
    });
  }
  OrdersSeen seen;
  std::map<std::string, Books::Part> expected = before.parts;
  double commission = 0;
  TCursor orders(s, "Orders"), lines(s, "PartsOrd");
  orders.setFilter(Value(before.nextOrder), Value(before.nextOrder + 1e9));
  orders.scan([&](TCursor& o) {
    const std::string no = o.field("OrderNo").asString();
    const bool processed = !o.field("Processed").isBlank();
    double total = 0;
    int applied = 0, count = 0;
    lines.setFilter(o.field("OrderNo"), o.field("OrderNo"));
    lines.scan([&](TCursor& l) {
      ++count;
      total += l.field("Total").asNumber();
      // An unapplied line still counts in count and total, but leaves the expected stock alone.
      if (l.field("Applied").asNumber() != 1) return true;
      ++applied;
      const double ordered = l.field("Ordered").asNumber(), shipped = l.field("Shipped").asNumber();
      auto part = expected.find(l.field("PartNo").asString());
      if (part == expected.end()) return true;  // a line that names no part changes none
      // With minOrd 10, a line of 12 ordered and 5 shipped adds max(10, 7) = 10 to backOrd and
      // takes 5 off onHand.
      Books::Part& p = part->second;
      // Every line takes its shipped units off the stock; one not shipped in full also backorders.
      if (ordered > shipped) p.backOrd += std::max(p.minOrd, ordered - shipped);
      p.onHand -= shipped;
      return true;
    });
    if (processed) {
      ++seen.processed;
      // A processed order without lines passes here, as 0 equals 0.
      EXPECT_EQ(applied, count) << "order " << no << " is processed with a line not applied";
      commission += orders::saleCommission(rateOf[o.field("CustID").asString()], total);
    } else if (applied == 0) {
      ++seen.pending;
    } else {
      ++seen.partly;
      EXPECT_TRUE(partlyAllowed) << "order " << no << " is partly processed: " << applied << " of " << count
                                 << " lines applied";
    }
    return true;
  });
  const auto after = partsOf(s);
  // Runs over the parts of the snapshot: a part added since is not compared, and one that is gone
  // makes at() throw.
  for (const auto& [no, p] : expected) {
    EXPECT_EQ(after.at(no).onHand, p.onHand) << no;
    EXPECT_EQ(after.at(no).backOrd, p.backOrd) << no;
  }
  // To the cent: each order's commission is credited as it was shown.
  EXPECT_EQ(std::lround((commissionsOf(s) - before.commissions) * 100), std::lround(commission * 100));
  return seen;
}

}  // namespace oe::testing
