#include "orders/processing.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/fault_point.h"
#include "engine/lock_attempts.h"
#include "engine/money.h"
#include "engine/tcursor.h"
#include "runtime/value.h"

namespace oe::orders {

using engine::TCursor;
using engine::Transaction;
using engine::Value;

namespace {

// The least number of lock attempts on a part and on a representative.
constexpr int kRecordLockAttempts = 40;

const char* const kNetworkProblem = "Network problem";
const char* const kPartsLocked = "Couldn't lock Parts record for backorder.  Backorder not placed";
const char* const kStockLocked = "Couldn't lock Parts record for stock.  Stock not reduced";
const char* const kRepLocked = "Couldn't lock Sales Rep record for commission.  Commission not updated";

// Moves the cursor to the record of `key` and locks it, waiting for another clerk's lock as
// attemptLock does: Locked, Missing (no such record: the cursor stands where it stood), or Refused
// (another clerk held it through every attempt). Each attempt reads the record with the lock.
TCursor::KeyLock lockKeyOf(TCursor& tc, const Value& key, runtime::Desk& desk) {
  TCursor::KeyLock last = TCursor::KeyLock::Refused;
  engine::attemptLock(
      [&] {
        last = tc.lockKey({key});
        return last != TCursor::KeyLock::Refused;
      },
      kRecordLockAttempts, [&desk] { desk.setMouseShape(runtime::MouseWait); });
  return last;
}

// The order's stored lines, in line order.
void lineCursor(TCursor& lines, const Value& orderNo) {
  lines.open("PartsOrd");
  lines.setFilter(orderNo, orderNo);
}

// Writes today into the order's Processed (`o` stands on the order); false when another clerk
// processed it first, or removed it. The lock reads the order again (or read it when it was taken
// for this, with the representative's), so a processing that came first is seen; while another
// clerk holds the order, the write is refused as every write to a record another clerk holds.
bool markProcessed(TCursor& o) {
  o.edit();
  try {
    if ((o.recordStatus("Locked") || o.lockRecord()) && !o.field("Processed").isBlank()) {
      o.endEdit();
      return false;
    }
  } catch (const engine::Error& e) {
    if (e.code() != engine::ErrorCode::NoRecord) throw;
    return false;  // removed meanwhile
  }
  o.setField("Processed", Value(runtime::today()));
  o.endEdit();
  return true;
}

// The sales representative of the order's customer `custId` (its EmpID), blank when it has none.
std::string representativeOf(engine::Session& session, const Value& custId) {
  TCursor c(session, "Customer");
  if (!c.qlocate(custId)) return {};
  return c.field("EmpID").asString();
}

// A line as the scan saw it; its total is the one read again under its lock when this processing
// applies it (an applied line never changes again), and a line gone meanwhile counts nothing.
struct Line {
  Value orderNo;
  Value lineItem;
  std::string partNo;
  bool applied = false;
  double total = 0;
};

// The order's total: the sum of its lines' totals.
double orderTotalOf(const std::vector<Line>& lines) {
  double total = 0;
  for (const Line& l : lines) total += l.total;
  return total;
}

std::string lineBusyText(const Value& lineItem) {
  return "Another clerk is changing line " + runtime::string(lineItem) +
         " of this order.  Processing stopped there; press OK again when they are done.";
}

std::string noPartText(const Value& lineItem, const std::string& partNo, bool backorders) {
  return "Line " + runtime::string(lineItem) + " names no part of the parts list" +
         (partNo.empty() ? std::string() : " (" + partNo + ")") + ".  " +
         (backorders ? "Backorder not placed" : "Stock not reduced") + ".  Correct the line and press OK again.";
}

// A mark other than blank, 0 or 1 says neither that the line's stock was taken nor that it was not:
// such a line is neither applied (again) nor taken as applied.
bool damagedMark(const Value& applied) {
  return !applied.isBlank() && applied.asNumber() != 0 && applied.asNumber() != 1;
}

std::string damagedMarkText(const Value& lineItem, const Value& applied) {
  return "Line " + runtime::string(lineItem) + " of this order is marked Applied " + applied.asString() +
         ", which says neither that its stock was taken nor that it was not.  Processing stopped there; "
         "orderentry-admin check says how to mend it.";
}

bool isBlankLine(const std::string& partNo, double ordered, double shipped) {
  return partNo.empty() && ordered == 0 && shipped == 0;
}

// The line's mark, and its part's stock and backorder (`parts` stands on the line's part, locked).
void applyLine(TCursor& line, TCursor& parts, double ordered, double shipped) {
  line.setField("Applied", Value(1));
  if (ordered > shipped)
    parts.setField("BackOrd", Value(parts.field("BackOrd").asNumber() +
                                    std::max(parts.field("MinOrd").asNumber(), ordered - shipped)));
  parts.setField("OnHand", Value(parts.field("OnHand").asNumber() - shipped));
}

}  // namespace

double saleCommission(double commRate, double orderTotal) {
  return engine::roundMoney(commRate * engine::roundMoney(orderTotal));
}

bool isProcessed(engine::Session& session, const Value& orderNo) {
  TCursor o(session, "Orders");
  return o.qlocate(orderNo) && !o.field("Processed").isBlank();
}

ProcessOutcome processOrder(engine::Session& session, const Value& orderNo, runtime::Desk& desk) {
  // The order, read once: its customer is the one it was started for, and its mark is written
  // through this cursor at the end.
  TCursor o(session, "Orders");
  if (!o.qlocate(orderNo)) return ProcessOutcome::NoSuchOrder;
  if (!o.field("Processed").isBlank()) return ProcessOutcome::AlreadyProcessed;
  return processOrder(session, o, desk);
}

ProcessOutcome processOrder(engine::Session& session, TCursor& o, runtime::Desk& desk,
                            const std::optional<std::string>& representative) {
  const Value orderNo = o.field("OrderNo");
  const Value custId = o.field("CustID");

  // The order's lines, in line order; those not applied yet are applied here. Each is locked and
  // read again before it is applied: a line another clerk is still changing is not applied
  // half-typed, and a line another clerk's processing applied meanwhile is not applied twice. The
  // same one read gives the sale's total: an applied line never changes again.
  std::vector<Line> all;
  {
    TCursor lines(session);
    lineCursor(lines, orderNo);
    lines.scan([&all](TCursor& l) {
      all.push_back({l.field("OrderNo"), l.field("LineItem"), l.field("PartNo").asString(),
                     l.field("Applied").asNumber() == 1, l.field("Total").asNumber()});
      return true;
    });
  }
  engine::faultPoint("process-scanned");

  // The representative of the order's customer, read before the lines, so that the attempt at his
  // lock can go with the last line's commit.
  const std::string empId = representative ? *representative : representativeOf(session, custId);
  TCursor reps(session, "SalesRep");
  reps.edit();
  o.edit();
  // The representative and the order are tried together.
  const auto repAndOrder = [&]() -> std::vector<TCursor::KeyToLock> {
    return {{reps, {Value(empId)}}, {o, {orderNo}}};
  };
  std::optional<std::vector<TCursor::KeyLock>> repTried;  // made with the last line's commit

  TCursor parts(session, "Parts");
  parts.edit();
  TCursor stored(session, "PartsOrd");
  stored.edit();
  // The line and the part it named when scanned are tried together. The part is let go again
  // when the line, read under its lock, turns out to need no part or another one.
  const auto lineAndPart = [&](const Line& line) {
    std::vector<TCursor::KeyToLock> keys{{stored, {line.orderNo, line.lineItem}}};
    if (!line.partNo.empty()) keys.push_back({parts, {Value(line.partNo)}});
    return keys;
  };
  // The attempts for the line visited next, when they went with the commit of the line before.
  std::optional<std::vector<TCursor::KeyLock>> nextTried;
  for (std::size_t n = 0; n < all.size(); ++n) {
    Line& line = all[n];
    if (line.applied) continue;
    const bool partTried = !line.partNo.empty();
    const std::vector<TCursor::KeyLock> tried = nextTried ? *nextTried : TCursor::lockKeys(lineAndPart(line));
    nextTried.reset();
    const TCursor::KeyLock held = tried[0];
    bool partHeld = partTried && tried[1] == TCursor::KeyLock::Locked;
    const auto letPartGo = [&parts, &partHeld] {
      if (partHeld) parts.unlockRecord();
      partHeld = false;
    };
    if (held == TCursor::KeyLock::Missing) {  // deleted meanwhile
      letPartGo();
      line.total = 0;
      continue;
    }
    if (held == TCursor::KeyLock::Refused) {
      letPartGo();
      desk.msgStop(kProcessTitle, lineBusyText(line.lineItem));
      return ProcessOutcome::Stopped;
    }
    const std::string partNo = stored.field("PartNo").asString();
    const double ordered = stored.field("Ordered").asNumber();
    const double shipped = stored.field("Shipped").asNumber();
    line.total = stored.field("Total").asNumber();
    if (stored.field("Applied").asNumber() == 1) {  // applied meanwhile
      letPartGo();
      continue;
    }
    if (damagedMark(stored.field("Applied"))) {
      letPartGo();
      desk.msgStop(kProcessTitle, damagedMarkText(line.lineItem, stored.field("Applied")));
      return ProcessOutcome::Stopped;
    }
    // A line with no part and no quantity holds nothing: it is removed, never applied.
    if (isBlankLine(partNo, ordered, shipped)) {
      letPartGo();
      stored.deleteRecord();
      line.total = 0;
      continue;
    }
    // A line of a part that ships nothing and backorders nothing changes no part; it is only
    // marked. A line with a quantity but no part goes on to be told.
    const bool backorders = ordered > shipped;
    if (!backorders && !partNo.empty() && shipped == 0) {
      letPartGo();
      stored.setField("Applied", Value(1));
      stored.unlockRecord();
      engine::faultPoint("process-line-applied");
      continue;
    }
    // A missing part leaves the cursor where it stood: that part must not change. The part tried
    // with the line counts when it is still the line's and the attempt was not refused.
    TCursor::KeyLock part = TCursor::KeyLock::Missing;
    if (partTried && partNo == line.partNo && tried[1] != TCursor::KeyLock::Refused) {
      part = tried[1];
    } else {
      letPartGo();
      if (!partNo.empty()) part = lockKeyOf(parts, Value(partNo), desk);
    }
    if (part == TCursor::KeyLock::Missing) {
      desk.msgStop(kProcessTitle, noPartText(line.lineItem, partNo, backorders));
      return ProcessOutcome::Stopped;
    }
    if (part == TCursor::KeyLock::Refused) {
      desk.msgStop(kNetworkProblem, backorders ? kPartsLocked : kStockLocked);
      return ProcessOutcome::Stopped;
    }
    // The part's new stock (and backorder) and the line's mark in one commit; the locks go after it.
    Transaction tx(session);
    applyLine(stored, parts, ordered, shipped);
    stored.unlockRecord();
    parts.unlockRecord();
    // The commit goes with the attempts for the next line to apply, or after the last one with
    // those for the representative and the order.
    const auto next = std::find_if(all.begin() + static_cast<std::ptrdiff_t>(n) + 1, all.end(),
                                   [](const Line& l) { return !l.applied; });
    if (next != all.end())
      nextTried = TCursor::commitThenLockKeys(tx, lineAndPart(*next));
    else if (!empId.empty())
      repTried = TCursor::commitThenLockKeys(tx, repAndOrder());
    else
      tx.commit();
    engine::faultPoint("process-line-applied");
  }
  parts.endEdit();
  parts.close();
  engine::faultPoint("process-lines-applied");

  // The representative's lock is held for its re-read, the two writes and the commit alone.
  const double total = orderTotalOf(all);
  // When the representative is refused, the order is let go while the representative is waited
  // for, as other clerks may want the order meanwhile.
  TCursor::KeyLock rep = TCursor::KeyLock::Missing;
  if (!empId.empty()) {
    const std::vector<TCursor::KeyLock> both = repTried ? *repTried : TCursor::lockKeys(repAndOrder());
    rep = both[0];
    if (rep == TCursor::KeyLock::Refused) {
      if (both[1] == TCursor::KeyLock::Locked) o.unlockRecord();
      rep = lockKeyOf(reps, Value(empId), desk);
    }
  }
  if (rep == TCursor::KeyLock::Missing) {
    // Nobody to credit: the order is still processed, so that its lines are never applied again.
    Transaction tx(session);
    markProcessed(o);
    tx.commit();
    desk.msgInfo(kProcessTitle, "The customer of this order has no sales representative, so no commission was credited.");
    return ProcessOutcome::Processed;
  }
  if (rep == TCursor::KeyLock::Refused) {
    desk.msgStop(kNetworkProblem, kRepLocked);
    return ProcessOutcome::Stopped;
  }
  Transaction tx(session);
  if (markProcessed(o))
    reps.setField("Commission", Value(engine::roundMoney(reps.field("Commission").asNumber() +
                                                         saleCommission(reps.field("CommRate").asNumber(), total))));
  reps.unlockRecord();
  tx.commit();
  return ProcessOutcome::Processed;
}

ProcessOutcome applyLateLines(engine::Session& session, const Value& orderNo, runtime::Desk& desk) {
  TCursor o(session, "Orders");
  if (!o.qlocate(orderNo)) return ProcessOutcome::NoSuchOrder;
  if (o.field("Processed").isBlank()) return processOrder(session, o, desk);
  std::vector<Value> late;
  {
    TCursor lines(session);
    lineCursor(lines, orderNo);
    lines.scan([&late](TCursor& l) {
      const Value applied = l.field("Applied");
      if (applied.asNumber() != 1 && !damagedMark(applied)) late.push_back(l.field("LineItem"));
      return true;
    });
  }
  if (late.empty()) return ProcessOutcome::AlreadyProcessed;
  const std::string empId = representativeOf(session, o.field("CustID"));
  TCursor stored(session, "PartsOrd"), parts(session, "Parts"), reps(session, "SalesRep");
  stored.edit();
  parts.edit();
  reps.edit();
  for (const Value& lineItem : late) {
    // The line, its part and the representative are held together: the line's stock, its mark and
    // its share of the commission go in one commit, so each is applied once however often this runs.
    const TCursor::KeyLock line = stored.lockKey({orderNo, lineItem});
    if (line == TCursor::KeyLock::Missing) continue;
    if (line == TCursor::KeyLock::Refused) {
      desk.msgStop(kProcessTitle, lineBusyText(lineItem));
      return ProcessOutcome::Stopped;
    }
    const std::string partNo = stored.field("PartNo").asString();
    const double ordered = stored.field("Ordered").asNumber(), shipped = stored.field("Shipped").asNumber();
    if (stored.field("Applied").asNumber() == 1 || damagedMark(stored.field("Applied"))) {
      stored.unlockRecord();
      continue;
    }
    if (isBlankLine(partNo, ordered, shipped)) {
      stored.deleteRecord();
      continue;
    }
    const TCursor::KeyLock part = partNo.empty() ? TCursor::KeyLock::Missing : lockKeyOf(parts, Value(partNo), desk);
    const TCursor::KeyLock rep =
        part != TCursor::KeyLock::Locked || empId.empty() ? TCursor::KeyLock::Missing : lockKeyOf(reps, Value(empId), desk);
    if (part != TCursor::KeyLock::Locked || rep == TCursor::KeyLock::Refused) {
      stored.unlockRecord();
      if (part == TCursor::KeyLock::Locked) parts.unlockRecord();
      if (part == TCursor::KeyLock::Missing)
        desk.msgStop(kProcessTitle, noPartText(lineItem, partNo, ordered > shipped));
      else
        desk.msgStop(kNetworkProblem, part == TCursor::KeyLock::Refused ? (ordered > shipped ? kPartsLocked : kStockLocked)
                                                                        : kRepLocked);
      return ProcessOutcome::Stopped;
    }
    Transaction tx(session);
    applyLine(stored, parts, ordered, shipped);
    if (rep == TCursor::KeyLock::Locked) {
      reps.setField("Commission",
                    Value(engine::roundMoney(reps.field("Commission").asNumber() +
                                             saleCommission(reps.field("CommRate").asNumber(),
                                                            stored.field("Total").asNumber()))));
      reps.unlockRecord();
    }
    stored.unlockRecord();
    parts.unlockRecord();
    tx.commit();
  }
  return ProcessOutcome::Processed;
}

}  // namespace oe::orders
