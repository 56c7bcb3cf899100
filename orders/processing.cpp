#include "orders/processing.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/fault_point.h"
#include "engine/lock_attempts.h"
#include "engine/money.h"
#include "engine/tcursor.h"
#include "runtime/value.h"
#include "schema/rules.h"

namespace oe::orders {

using engine::TCursor;
using engine::Transaction;
using engine::Value;

namespace {

// The least number of attempts at the locks of the parts and the representative.
constexpr int kRecordLockAttempts = 40;

const char* const kNetworkProblem = "Network problem";
const char* const kPartsLocked = "Couldn't lock Parts record for backorder.  Backorder not placed";
const char* const kStockLocked = "Couldn't lock Parts record for stock.  Stock not reduced";
const char* const kRepLocked = "Couldn't lock Sales Rep record for commission.  Commission not updated";

// A line of the order as the scan saw it.
struct ScannedLine {
  Value lineItem;
  std::string partNo;
  bool applied = false;  // by an earlier processing (a store from before processing was one commit)
  double total = 0;
};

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

std::string lineBusyText(const Value& lineItem) {
  return "Another clerk is changing line " + runtime::string(lineItem) +
         " of this order.  Processing stopped there; press OK again when they are done.";
}

std::string noPartText(const Value& lineItem, const std::string& partNo, bool backorders) {
  return "Line " + runtime::string(lineItem) + " names no part of the parts list" +
         (partNo.empty() ? std::string() : " (" + partNo + ")") + ".  " +
         (backorders ? "Backorder not placed" : "Stock not reduced") + ".  Correct the line and press OK again.";
}

// Moves the cursor to the record of `key` and locks it, waiting for another clerk's lock as
// attemptLock does: Locked, Missing (no such record: the cursor stands where it stood), or Refused
// (another clerk held it through every attempt).
TCursor::KeyLock lockKeyOf(TCursor& tc, const Value& key, runtime::Desk& desk) {
  TCursor::KeyLock last = TCursor::KeyLock::Refused;
  engine::attemptLock(
      [&] {
        engine::Batch batch;
        const std::size_t step = batch.lock(tc, {key});
        batch.send();
        last = batch.locked(step);
        return last != TCursor::KeyLock::Refused;
      },
      kRecordLockAttempts, [&desk] { desk.setMouseShape(runtime::MouseWait); });
  return last;
}

// The lines to scan a window at a time.
constexpr int kLineWindow = 64;

ScannedLine scannedOf(const engine::TableDef& def, const engine::WindowRecord& r) {
  const auto f = [&](const char* name) { return r.fields.at(static_cast<std::size_t>(def.fieldIndex(name))); };
  return {f("LineItem"), f("PartNo").asString(), f("Applied").asNumber() == 1, f("Total").asNumber()};
}

// The order's stored lines, in line order.
std::vector<ScannedLine> scanLines(engine::Session& session, const Value& orderNo) {
  std::vector<ScannedLine> lines;
  TCursor l(session, "PartsOrd");
  l.setFilter(orderNo, orderNo);
  l.scan([&lines](TCursor& r) {
    lines.push_back({r.field("LineItem"), r.field("PartNo").asString(), r.field("Applied").asNumber() == 1,
                     r.field("Total").asNumber()});
    return true;
  });
  return lines;
}

// The sales representative of the order's customer `custId` (its EmpID), blank when it has none.
std::string representativeOf(engine::Session& session, const Value& custId) {
  TCursor c(session, "Customer");
  if (!c.qlocate(custId)) return {};
  return c.field("EmpID").asString();
}

// A line to apply, locked and read again, with the cursor locked on the part it names.
struct LineToApply {
  std::unique_ptr<TCursor> line;
  TCursor* part = nullptr;  // none when the line names no part
  std::size_t scanned = 0;  // its place in the scan

  double ordered() const { return line->field("Ordered").asNumber(); }
  double shipped() const { return line->field("Shipped").asNumber(); }
  bool backorders() const { return ordered() > shipped(); }
  // A line of a part that ships nothing and backorders nothing changes no part; it is only marked.
  // A line with a quantity needs its part.
  bool changesPart() const { return backorders() || shipped() != 0; }
};

// What the lock step holds, inside the transaction: every line to apply, the parts they name, the
// representative and the order.
struct Held {
  std::vector<LineToApply> lines;
  std::vector<LineToApply> blank;  // lines left empty, to be removed
  std::map<std::string, std::unique_ptr<TCursor>> parts;
  std::unique_ptr<TCursor> rep;  // none when there is nobody to credit
  bool orderProcessed = false;   // processed by another clerk meanwhile (read under its lock)
};

// Why the lock step did not end with every record held.
struct Stop {
  enum class Why {
    LineHeld,     // another clerk is changing the line: stops at once
    PartHeld,     // a part another clerk holds: waited for
    RepHeld,      // the representative another clerk holds: waited for
    OrderHeld,    // another clerk has the order open: stops at once
    NoSuchPart,   // a line names a part the parts list does not have
    DamagedMark,  // a line's mark says neither whether its stock was taken: stops at once
    PartChanged,  // a line names another part than the scan saw: scanned again
    OrderGone,    // removed meanwhile
  } why;
  Value lineItem;
  std::string partNo;
  bool backorders = false;
  Value mark;  // DamagedMark: the line's mark
  bool waitedFor() const { return why == Why::PartHeld || why == Why::RepHeld || why == Why::PartChanged; }
};

// Locks, in one step, every line not applied yet, each part those lines name, the representative
// and the order, each read again under its lock. Returns why not all could be held (the caller
// then lets go of everything), or nothing with `held` filled in.
std::optional<Stop> lockWhatTheLinesName(engine::Session& session, TCursor& order, const std::vector<ScannedLine>& scan,
                                         const std::string& empId, Held& held) {
  engine::Batch batch;
  std::map<const TCursor*, std::size_t> stepOf;
  const auto lock = [&](TCursor& c, std::vector<Value> key) { stepOf[&c] = batch.lock(c, std::move(key)); };
  const Value orderNo = order.field("OrderNo");
  for (std::size_t n = 0; n < scan.size(); ++n) {
    const ScannedLine& s = scan[n];
    // A line blank in the store is locked all the same: it may be one a clerk is typing into.
    if (s.applied) continue;
    LineToApply line{std::make_unique<TCursor>(session, "PartsOrd"), nullptr, n};
    line.line->edit();
    lock(*line.line, {orderNo, s.lineItem});
    if (!s.partNo.empty()) {
      auto& part = held.parts[s.partNo];
      if (!part) {
        part = std::make_unique<TCursor>(session, "Parts");
        part->edit();
        lock(*part, {Value(s.partNo)});
      }
      line.part = part.get();
    }
    held.lines.push_back(std::move(line));
  }
  if (!empId.empty()) {
    held.rep = std::make_unique<TCursor>(session, "SalesRep");
    held.rep->edit();
    lock(*held.rep, {Value(empId)});
  }
  lock(order, {orderNo});
  batch.send();
  const auto lockOf = [&](const TCursor* c) { return batch.locked(stepOf.at(c)); };

  if (lockOf(&order) == TCursor::KeyLock::Missing) return Stop{Stop::Why::OrderGone, {}, {}, false};
  if (lockOf(&order) == TCursor::KeyLock::Refused) return Stop{Stop::Why::OrderHeld, {}, {}, false};
  if (!order.field("Processed").isBlank()) {
    held.orderProcessed = true;
    return std::nullopt;
  }
  std::vector<LineToApply> toApply;
  for (LineToApply& line : held.lines) {
    const ScannedLine& s = scan[line.scanned];
    const TCursor::KeyLock l = lockOf(line.line.get());
    if (l == TCursor::KeyLock::Missing) continue;  // deleted meanwhile
    if (l == TCursor::KeyLock::Refused) return Stop{Stop::Why::LineHeld, s.lineItem, s.partNo, false};
    const std::string partNo = line.line->field("PartNo").asString();
    if (line.line->field("Applied").asNumber() == 1) continue;  // applied meanwhile: never twice
    if (damagedMark(line.line->field("Applied")))
      return Stop{Stop::Why::DamagedMark, s.lineItem, {}, false, line.line->field("Applied")};
    if (schema::isBlankLine(partNo, line.ordered(), line.shipped())) {
      held.blank.push_back(std::move(line));
      continue;
    }
    if (partNo != s.partNo) return Stop{Stop::Why::PartChanged, s.lineItem, partNo, false};
    if (line.changesPart() || partNo.empty()) {
      const TCursor::KeyLock p = line.part ? lockOf(line.part) : TCursor::KeyLock::Missing;
      if (p == TCursor::KeyLock::Missing) return Stop{Stop::Why::NoSuchPart, s.lineItem, partNo, line.backorders()};
      if (p == TCursor::KeyLock::Refused) return Stop{Stop::Why::PartHeld, s.lineItem, partNo, line.backorders()};
    }
    toApply.push_back(std::move(line));
  }
  held.lines = std::move(toApply);
  if (held.rep) {
    const TCursor::KeyLock r = lockOf(held.rep.get());
    if (r == TCursor::KeyLock::Refused) return Stop{Stop::Why::RepHeld, {}, {}, false};
    if (r == TCursor::KeyLock::Missing) held.rep.reset();  // SALESREP has no such representative
  }
  return std::nullopt;
}

// The line's mark, and its part's stock and backorder (`parts` stands on the line's part, locked):
// its shipped units off the stock, and a backorder of max(MinOrd, Ordered - Shipped) when it is not
// shipped in full.
void applyLine(TCursor& line, TCursor& parts, double ordered, double shipped) {
  line.setField("Applied", Value(1));
  if (ordered > shipped)
    parts.setField("BackOrd", Value(parts.field("BackOrd").asNumber() +
                                    std::max(parts.field("MinOrd").asNumber(), ordered - shipped)));
  parts.setField("OnHand", Value(parts.field("OnHand").asNumber() - shipped));
}

void applyLine(LineToApply& line) {
  if (line.changesPart())
    applyLine(*line.line, *line.part, line.ordered(), line.shipped());
  else
    line.line->setField("Applied", Value(1));
}

// Credits the representative with this sale's commission on `orderTotal`.
void creditRepresentative(TCursor& rep, double orderTotal) {
  rep.setField("Commission", Value(engine::roundMoney(rep.field("Commission").asNumber() +
                                                      saleCommission(rep.field("CommRate").asNumber(), orderTotal))));
}

// Writes today into the order's Processed.
void markOrder(TCursor& order) {
  order.edit();
  order.setField("Processed", Value(runtime::today()));
}

// The order's total: the lines applied before at their scanned totals, the lines applied now at
// the totals read under their locks (a line gone meanwhile, or left blank, counts nothing).
double orderTotalOf(const std::vector<ScannedLine>& scan, const Held& held) {
  double total = 0;
  for (const ScannedLine& s : scan)
    if (s.applied) total += s.total;
  for (const LineToApply& l : held.lines) total += l.line->field("Total").asNumber();
  return total;
}

// Tells the clerk why the order was not processed; nothing of it was applied.
void tellStop(const Stop& stop, const TCursor& order, runtime::Desk& desk) {
  switch (stop.why) {
    case Stop::Why::LineHeld: desk.msgStop(kProcessTitle, lineBusyText(stop.lineItem)); return;
    case Stop::Why::DamagedMark: desk.msgStop(kProcessTitle, damagedMarkText(stop.lineItem, stop.mark)); return;
    case Stop::Why::NoSuchPart:
      desk.msgStop(kProcessTitle, noPartText(stop.lineItem, stop.partNo, stop.backorders));
      return;
    case Stop::Why::PartHeld:
    case Stop::Why::PartChanged: desk.msgStop(kNetworkProblem, stop.backorders ? kPartsLocked : kStockLocked); return;
    case Stop::Why::RepHeld: desk.msgStop(kNetworkProblem, kRepLocked); return;
    case Stop::Why::OrderHeld:
      throw engine::Error(engine::ErrorCode::RecordLocked,
                          "Another clerk has the record " + order.tableDef().name + " " +
                              order.field("OrderNo").asString() +
                              " locked; Processed was not changed. Try again in a moment.");
    case Stop::Why::OrderGone: return;
  }
}

}  // namespace

double saleCommission(double commRate, double orderTotal) {
  return engine::roundMoney(commRate * engine::roundMoney(orderTotal));
}

ProcessOutcome processOrder(engine::Session& session, const Value& orderNo, runtime::Desk& desk) {
  TCursor o(session, "Orders");
  if (!o.qlocate(orderNo)) return ProcessOutcome::NoSuchOrder;
  if (!o.field("Processed").isBlank()) return ProcessOutcome::AlreadyProcessed;
  return processOrder(session, o, desk);
}

namespace {

// Processes the order `o` stands on, whose lines `scan` holds as scanned.
ProcessOutcome processScanned(engine::Session& session, TCursor& o, runtime::Desk& desk, const std::string& empId,
                              std::vector<ScannedLine> scan) {
  const Value orderNo = o.field("OrderNo");
  engine::faultPoint("process-scanned");

  // Every lock in one transaction whose locks end with it: all held, or none, and the attempt made
  // again after a pause while a part or the representative is held elsewhere.
  std::optional<Transaction> tx;
  std::optional<Held> held;
  std::optional<Stop> stop;
  bool scanAgain = false;
  engine::attemptLock(
      [&] {
        if (scanAgain) scan = scanLines(session, orderNo);
        tx.emplace(session, Transaction::Locks::EndWithIt);
        held.emplace();
        stop = lockWhatTheLinesName(session, o, scan, empId, *held);
        if (!stop) return true;
        scanAgain = stop->why == Stop::Why::PartChanged;
        held.reset();
        tx.reset();  // rolled back: every lock it took is let go
        return !stop->waitedFor();
      },
      kRecordLockAttempts, [&desk] { desk.setMouseShape(runtime::MouseWait); });
  if (stop) {
    tellStop(*stop, o, desk);
    return stop->why == Stop::Why::OrderGone ? ProcessOutcome::NoSuchOrder : ProcessOutcome::Stopped;
  }
  if (held->orderProcessed) return ProcessOutcome::Processed;  // by another clerk, meanwhile

  for (LineToApply& line : held->lines) {
    applyLine(line);
    engine::faultPoint("process-line-applied");
  }
  engine::faultPoint("process-lines-applied");
  if (held->rep) creditRepresentative(*held->rep, orderTotalOf(scan, *held));
  markOrder(o);
  for (LineToApply& line : held->lines) line.line->endEdit();
  // A line left empty is no line of the order: removed, so that no part or quantity reaches it later.
  for (LineToApply& line : held->blank) line.line->deleteRecord();
  for (auto& [partNo, part] : held->parts) part->endEdit();
  if (held->rep) held->rep->endEdit();
  o.endEdit();
  tx->commit();
  if (!held->rep)
    desk.msgInfo(kProcessTitle,
                 "The customer of this order has no sales representative, so no commission was credited.");
  return ProcessOutcome::Processed;
}

}  // namespace

ProcessOutcome processOrder(engine::Session& session, TCursor& o, runtime::Desk& desk,
                            const std::optional<std::string>& representative) {
  const std::string empId = representative ? *representative : representativeOf(session, o.field("CustID"));
  return processScanned(session, o, desk, empId, scanLines(session, o.field("OrderNo")));
}

OrderRead::OrderRead(engine::Session& session, const Value& orderNo, const Value& custId)
    : session_(session), order_(session, "Orders"), customer_(session, "Customer"), lines_(session, "PartsOrd") {
  engine::Batch read;
  queue(orderNo, custId, read);
  read.send();
  answered(read);
}

OrderRead::OrderRead(engine::Session& session, const Value& orderNo, const Value& custId, engine::Batch& batch)
    : session_(session), order_(session, "Orders"), customer_(session, "Customer"), lines_(session, "PartsOrd") {
  queue(orderNo, custId, batch);
}

void OrderRead::queue(const Value& orderNo, const Value& custId, engine::Batch& batch) {
  lines_.setFilter(orderNo, orderNo);
  orderStep_ = batch.locate(order_, {orderNo});
  batch.locate(customer_, {custId});
  linesStep_ = batch.window(lines_, {}, true, false, kLineWindow);
}

void OrderRead::answered(const engine::Batch& batch) {
  found_ = batch.found(orderStep_);
  lineRecords_ = batch.records(linesStep_);
}

bool OrderRead::processed() const { return found_ && !order_.field("Processed").isBlank(); }

ProcessOutcome OrderRead::process(runtime::Desk& desk) {
  if (!found_) return ProcessOutcome::NoSuchOrder;
  const bool ours = customer_.hasRecord() && customer_.field("CustID") == order_.field("CustID");
  const std::string empId =
      ours ? customer_.field("EmpID").asString() : representativeOf(session_, order_.field("CustID"));
  // The lines past the first window, a window at a time.
  while (lineRecords_.size() % kLineWindow == 0 && !lineRecords_.empty()) {
    std::vector<engine::WindowRecord> more = lines_.readWindow(lineRecords_.back().key, true, false, kLineWindow);
    if (more.empty()) break;
    lineRecords_.insert(lineRecords_.end(), more.begin(), more.end());
  }
  std::vector<ScannedLine> scan;
  for (const engine::WindowRecord& r : lineRecords_) scan.push_back(scannedOf(lines_.tableDef(), r));
  return processScanned(session_, order_, desk, empId, std::move(scan));
}

ProcessOutcome applyLateLines(engine::Session& session, const Value& orderNo, runtime::Desk& desk) {
  TCursor o(session, "Orders");
  if (!o.qlocate(orderNo)) return ProcessOutcome::NoSuchOrder;
  if (o.field("Processed").isBlank()) return processOrder(session, o, desk);
  std::vector<Value> late;
  {
    TCursor lines(session, "PartsOrd");
    lines.setFilter(orderNo, orderNo);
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
    engine::Batch lineLock;
    const std::size_t lineStep = lineLock.lock(stored, {orderNo, lineItem});
    lineLock.send();
    const TCursor::KeyLock line = lineLock.locked(lineStep);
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
    if (schema::isBlankLine(partNo, ordered, shipped)) {
      stored.deleteRecord();
      continue;
    }
    const TCursor::KeyLock part = partNo.empty() ? TCursor::KeyLock::Missing : lockKeyOf(parts, Value(partNo), desk);
    const TCursor::KeyLock rep = part != TCursor::KeyLock::Locked || empId.empty()
                                     ? TCursor::KeyLock::Missing
                                     : lockKeyOf(reps, Value(empId), desk);
    if (part != TCursor::KeyLock::Locked || rep == TCursor::KeyLock::Refused) {
      stored.unlockRecord();
      if (part == TCursor::KeyLock::Locked) parts.unlockRecord();
      if (part == TCursor::KeyLock::Missing)
        desk.msgStop(kProcessTitle, noPartText(lineItem, partNo, ordered > shipped));
      else
        desk.msgStop(kNetworkProblem, part == TCursor::KeyLock::Refused
                                          ? (ordered > shipped ? kPartsLocked : kStockLocked)
                                          : kRepLocked);
      return ProcessOutcome::Stopped;
    }
    Transaction tx(session);
    applyLine(stored, parts, ordered, shipped);
    if (rep == TCursor::KeyLock::Locked) {
      reps.setField("Commission", Value(engine::roundMoney(reps.field("Commission").asNumber() +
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
