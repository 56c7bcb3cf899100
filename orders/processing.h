#pragma once
// Processing an order: its lines' stock and backorders, and the representative's commission,
// applied all at once or not at all.
//
// Every line with a part takes its Shipped off the part's stock; a line not shipped in full also
// places a backorder of max(MinOrd, Ordered - Shipped); a line that names no part and no quantity
// is left alone. The lines not applied yet, the parts they name, the representative and the order
// are locked together (a part or the representative another clerk holds is waited for, as
// attemptLock waits) and read again; then every line's mark PARTSORD.Applied, the stock, the
// backorders, the commission and the order's ORDERS.Processed date are written in one commit. When
// any of them stays held elsewhere nothing is written and every lock is let go. The marks read
// again under the locks are a guard: a line or an order marked already is never applied twice (an
// order left partly processed by an earlier version is finished without repeating its lines).
//
// It works on the stored order alone (no form): the Order form's OK button runs it after storing
// the line being edited, and it can run headless for an order left partly processed. What stops
// it is told on `desk` (stop boxes with the texts the clerk knows); the caller says what it is
// doing and what came of it.

#include <optional>
#include <string>
#include <vector>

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
  Stopped,           // a record stayed held elsewhere, or a line names no part: nothing was applied
  NoSuchOrder,       // no order with that number: nothing changed, nothing said
};

// This sale's commission, as the Order form shows it and processing credits it: the
// representative's rate times the order total, to the cent.
double saleCommission(double commRate, double orderTotal);

// Applies order `orderNo` (see above).
ProcessOutcome processOrder(engine::Session& session, const engine::Value& orderNo, runtime::Desk& desk);
// The same for the order `order` (a cursor of `session` on ORDERS) stands on, read by the caller
// and found not processed (its lock reads it again, so a processing by another clerk meanwhile
// credits nothing twice).
// `representative`: the EmpID of the order's customer when the caller read the customer with the
// order (blank: none); otherwise the customer is read here.
ProcessOutcome processOrder(engine::Session& session, engine::TCursor& order, runtime::Desk& desk,
                            const std::optional<std::string>& representative = std::nullopt);

// OK's look at an order before it is processed: the order, its customer and its lines, read
// together; then, when the clerk goes on, processed as processOrder does with what was read.
class OrderRead {
 public:
  OrderRead(engine::Session& session, const engine::Value& orderNo, const engine::Value& custId);
  // The same reads queued into `batch`, which the caller sends with steps of its own; answered()
  // takes what they read, after the send.
  OrderRead(engine::Session& session, const engine::Value& orderNo, const engine::Value& custId, engine::Batch& batch);
  void answered(const engine::Batch& batch);
  bool found() const { return found_; }
  // Read with a Processed date.
  bool processed() const;
  // processOrder of the order as read; for a found order not processed.
  ProcessOutcome process(runtime::Desk& desk);

 private:
  engine::Session& session_;
  engine::TCursor order_, customer_, lines_;
  bool found_ = false;
  std::vector<engine::WindowRecord> lineRecords_;
  std::size_t orderStep_ = 0, linesStep_ = 0;
  void queue(const engine::Value& orderNo, const engine::Value& custId, engine::Batch& batch);
};

// An order processed while another clerk added a line to it: that line was stored after the
// processing read the order, so its stock was never taken. Applies each such line now: its stock
// and backorder, its mark and its share of the commission (the representative's rate times the
// line's total) in one commit under the line's, the part's and the representative's locks, so each
// is applied once however often this runs. A line with no part and no quantity is removed; a line
// whose mark is neither blank, 0 nor 1 is left alone (whether its stock was taken is unknown). An
// order not processed yet is processed as above. AlreadyProcessed when every line was applied.
ProcessOutcome applyLateLines(engine::Session& session, const engine::Value& orderNo, runtime::Desk& desk);

}  // namespace oe::orders
