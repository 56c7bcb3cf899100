#include "schema/counter.h"

#include <thread>

#include "engine/error.h"
#include "engine/fault_point.h"
#include "engine/store.h"
#include "engine/tcursor.h"

namespace oe::schema {

Allocation allocateNumber(engine::Session& session, std::string_view counterTable, const CounterPolicy& policy,
                          const Accepted& accepted) {
  engine::TCursor c(session, counterTable);
  c.edit();
  if (!c.hasRecord())
    throw engine::Error(engine::ErrorCode::NoRecord,
                        "The counter table " + std::string(counterTable) + " holds no record; run 'orderentry-admin check'.");
  Allocation a;
  bool locked = false;
  while (a.attempts < policy.attempts) {
    ++a.attempts;
    const std::optional<engine::CounterStep> step = c.stepCounter(1, accepted.lowest, accepted.highest);
    if (step && step->outcome != engine::CounterStep::Outcome::Locked) {
      engine::faultPoint("counter");  // the server's step is over: nothing is held here
      a.number = static_cast<long>(step->value);
      a.outcome = step->outcome == engine::CounterStep::Outcome::Advanced ? Allocation::Outcome::Allocated
                                                                           : Allocation::Outcome::Refused;
      return a;
    }
    if (!step && c.lockRecord()) {
      locked = true;
      break;
    }
    if (policy.pause.count() > 0 && a.attempts < policy.attempts) std::this_thread::sleep_for(policy.pause);
  }
  if (!locked) return a;  // Locked: nothing changed
  engine::faultPoint("counter");  // holding the counter's lock
  a.number = static_cast<long>(c.field(1).asNumber());
  if (a.number < accepted.lowest || a.number > accepted.highest) {
    c.unlockRecord();
    a.outcome = Allocation::Outcome::Refused;
    return a;
  }
  c.setField(1, engine::Value(static_cast<double>(a.number + 1)));
  c.unlockRecord();
  c.close();
  a.outcome = Allocation::Outcome::Allocated;
  return a;
}

}  // namespace oe::schema
