#include "schema/counter.h"

#include <thread>

#include "engine/error.h"
#include "engine/store.h"
#include "engine/tcursor.h"

namespace oe::schema {

Allocation allocateNumber(engine::Session& session, std::string_view counterTable, const CounterPolicy& policy,
                          const std::function<bool(long)>& accept) {
  engine::TCursor c(session, counterTable);
  c.edit();
  if (!c.hasRecord())
    throw engine::Error(engine::ErrorCode::NoRecord,
                        "The counter table " + std::string(counterTable) + " holds no record; run 'orderentry-admin check'.");
  Allocation a;
  bool locked = false;
  while (a.attempts < policy.attempts) {
    ++a.attempts;
    if (c.lockRecord()) {
      locked = true;
      break;
    }
    if (policy.pause.count() > 0 && a.attempts < policy.attempts) std::this_thread::sleep_for(policy.pause);
  }
  if (!locked) return a;  // Locked: nothing changed
  a.number = static_cast<long>(c.field(1).asNumber());
  if (accept && !accept(a.number)) {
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
