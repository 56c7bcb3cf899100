// Orders left partly processed (lines applied, the order not processed): found by check, finished
// by finish-orders.

#include <ostream>
#include <string>
#include <vector>

#include "admin_commands.h"
#include "engine/error.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "orders/processing.h"
#include "runtime/scripted_desk.h"
#include "schema/rules.h"
#include "schema/tables.h"

namespace oe::admin {

using engine::Session;
using engine::Store;
using engine::TCursor;
using engine::Value;

std::vector<PartlyProcessed> partlyProcessedOrders(Session& s) {
  std::vector<PartlyProcessed> found;
  TCursor o(s, "Orders"), l(s, "PartsOrd");
  o.scan([&](TCursor& r) {
    if (!r.field("Processed").isBlank()) return true;
    PartlyProcessed p;
    p.orderNo = r.field("OrderNo").asNumber();
    p.custId = r.field("CustID").asString();
    l.setFilter(r.field("OrderNo"), r.field("OrderNo"));
    l.scan([&p](TCursor& line) {
      ++p.lines;
      if (line.field("Applied").asNumber() == 1) ++p.applied;
      return true;
    });
    if (p.applied == 0) return true;  // pending: nothing of it applied yet
    p.age = schema::orderAge(r.field("OrdDate"));
    found.push_back(p);
    return true;
  });
  return found;
}

schema::ClerksAtWork clerksAtWork(Store& store) {
  int others = 0;
  return store.holdAgainstSessions(others) ? schema::ClerksAtWork::None : schema::ClerksAtWork::Maybe;
}

int finishOrders(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err) {
  if (!args.empty()) {
    err << "usage: orderentry-admin finish-orders\n";
    return 2;
  }
  Store store(config, schema::catalog());
  const schema::ClerksAtWork clerks = clerksAtWork(store);
  Session s(store);
  const std::vector<PartlyProcessed> found = partlyProcessedOrders(s);
  int left = 0;
  for (const PartlyProcessed& p : found) {
    const std::string no = Value(p.orderNo).asString();
    // A clerk who has the order open holds its header: that clerk's OK finishes it. The header lock
    // also keeps a clerk from opening it while it is finished here.
    TCursor header(s, "Orders");
    if (!header.qlocate(Value(p.orderNo)) || !header.field("Processed").isBlank()) {
      out << "order " << no << ": processed meanwhile by a clerk\n";
      continue;
    }
    if (!header.lockRecord()) {
      out << "order " << no << ": a clerk has it open; left for their OK\n";
      ++left;
      continue;
    }
    runtime::ScriptedDesk desk;
    const orders::ProcessOutcome outcome = orders::processOrder(s, Value(p.orderNo), desk);
    header.unlockRecord();
    switch (outcome) {
      case orders::ProcessOutcome::Processed:
        out << "order " << no << ": finished (" << (p.lines - p.applied) << " more of " << p.lines
            << " lines applied, the commission credited, marked processed)\n";
        break;
      case orders::ProcessOutcome::AlreadyProcessed:
        out << "order " << no << ": processed meanwhile by a clerk\n";
        break;
      case orders::ProcessOutcome::NoSuchOrder: out << "order " << no << ": deleted meanwhile\n"; break;
      case orders::ProcessOutcome::Stopped: {
        ++left;
        out << "order " << no << ": not finished: "
            << (desk.boxes().empty() ? std::string("stopped")
                                     : desk.boxes().back().title + ": " + desk.boxes().back().text)
            << "\n";
        break;
      }
    }
  }
  // Orders another clerk added a line to while they were processed, under the header's lock, which
  // a clerk holds while OK processes the order; and orders without lines, when no clerk is at work
  // that might be about to type the first.
  bool more = false;
  for (const schema::Violation& v : schema::checkStore(s, clerks)) {
    const bool late = v.rule->name == "processed-order-lines-applied";
    if (!late && v.rule->name != "order-without-lines") continue;
    more = true;
    const std::string no = v.key.at(0).asString();
    TCursor header(s, "Orders");
    if (!header.qlocate(v.key.at(0))) {
      out << "order " << no << ": deleted meanwhile\n";
      continue;
    }
    if (!header.lockRecord()) {
      out << "order " << no << ": a clerk has it open; left for them\n";
      ++left;
      continue;
    }
    if (!late) {
      TCursor lines(s, "PartsOrd");
      lines.setFilter(v.key.at(0), v.key.at(0));
      if (lines.isEmpty() && header.field("Processed").isBlank()) {
        header.edit();
        header.deleteRecord();
        out << "order " << no << ": removed (no lines, and no clerk at work)\n";
      } else {
        header.unlockRecord();
        out << "order " << no << ": a clerk added lines meanwhile; left as it is\n";
      }
      continue;
    }
    runtime::ScriptedDesk desk;
    const orders::ProcessOutcome outcome = orders::applyLateLines(s, v.key.at(0), desk);
    header.unlockRecord();
    if (outcome == orders::ProcessOutcome::Stopped) {
      ++left;
      out << "order " << no << ": not finished: " << desk.boxes().back().title << ": " << desk.boxes().back().text
          << "\n";
    } else {
      out << "order " << no << ": the lines added after it was processed are applied, their commission credited\n";
    }
  }
  if (found.empty() && !more) out << "No partly processed orders.\n";
  return left ? 1 : 0;
}

}  // namespace oe::admin
