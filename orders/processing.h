#pragma once
// Processing an order: its lines' stock and backorders, and the representative's commission,
// applied once.
//
// Every line with a part takes its Shipped off the part's stock; a line not shipped in full also
// places a backorder of max(MinOrd, Ordered - Shipped). Each line not applied yet is locked and
// read again, then its part's stock and backorder are written together with the line's mark PARTSORD.Applied in one commit under the part's record
// lock; the commission is written together with the order's ORDERS.Processed date, read again
// first, in one commit under the representative's lock. So a second run, a run stopped half-way
// and started again, or two clerks on the same order never apply a line or a commission twice,
// and a line another clerk is still changing stops the run (running it again finishes it).
//
// It works on the stored order alone (no form): the Order form's OK button runs it after storing
// the line being edited, and it can run headless for an order left partly processed. What stops
// it is told on `desk` (stop boxes with the texts the clerk knows); the caller says what it is
// doing and what came of it.

#include <optional>
#include <string>

#include "engine/store.h"
#include "engine/tcursor.h"
#include "engine/value.h"
#include "runtime/desk.h"

namespace oe::orders {

// The title of every box that processing, or the Order form about processing, shows.
inline constexpr const char* kProcessTitle = "Process Order";

enum class ProcessOutcome {
  Processed,         // every line applied and the order marked processed (and credited, when it has a representative)
  AlreadyProcessed,  // processed before: nothing changed, nothing said
  Stopped,           // a line or the representative could not be done; what was done stays applied
  NoSuchOrder,       // no order with that number: nothing changed, nothing said
};

// This sale's commission, as the Order form shows it and processing credits it: the
// representative's rate times the order total, to the cent.
double saleCommission(double commRate, double orderTotal);

// True when the order is stored with a Processed date.
bool isProcessed(engine::Session& session, const engine::Value& orderNo);

// Applies order `orderNo` (see above).
ProcessOutcome processOrder(engine::Session& session, const engine::Value& orderNo, runtime::Desk& desk);
// The same for the order `order` (a cursor of `session` on ORDERS) stands on, read by the caller
// and found not processed: it is not read again before its lines (the order's lock reads it again
// before its mark, as above, so a processing by another clerk meanwhile credits nothing twice).
// `representative`: the EmpID of the order's customer when the caller read the customer with the
// order (blank: none); otherwise the customer is read here.
ProcessOutcome processOrder(engine::Session& session, engine::TCursor& order, runtime::Desk& desk,
                            const std::optional<std::string>& representative = std::nullopt);

// An order processed while another clerk added a line to it: that line was stored after the
// processing read the order, so its stock was never taken. Applies each such line now: its stock
// and backorder, its mark and its share of the commission (the representative's rate times the
// line's total) in one commit under the line's, the part's and the representative's locks, so each
// is applied once however often this runs. A line with no part and no quantity is removed; a line
// whose mark is neither blank, 0 nor 1 is left alone (whether its stock was taken is unknown). An
// order not processed yet is processed as above. AlreadyProcessed when every line was applied.
ProcessOutcome applyLateLines(engine::Session& session, const engine::Value& orderNo, runtime::Desk& desk);

}  // namespace oe::orders
