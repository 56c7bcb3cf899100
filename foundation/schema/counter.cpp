/*
 * Hands out the next number of a counter record along one of two paths. Each attempt sends a
 * counting step in a batch; if a step comes back, its outcome decides and the value is already
 * settled. If none comes back, the attempt takes the record lock, and the read, range check and
 * write follow here under that lock. Both paths fill the same Allocation, whose default outcome
 * Locked stands when the attempts run out.
 */
#include "schema/counter.h"

#include <optional>

#include "engine/error.h"
#include "engine/fault_point.h"
#include "engine/store.h"
#include "engine/tcursor.h"

namespace oe::schema {

Allocation allocateNumber(engine::Session& session, std::string_view counterTable, const CounterPolicy& policy,
                          const Accepted& accepted, const std::function<void()>& waiting) {
  engine::TCursor c(session, counterTable);
  return allocateNumber(c, policy, accepted, waiting);
}

Allocation allocateNumber(engine::TCursor& c, const CounterPolicy& policy, const Accepted& accepted,
                          const std::function<void()>& waiting, engine::Batch* first) {
  c.edit();
  if (!c.hasRecord())
    throw engine::Error(engine::ErrorCode::NoRecord,
                        "The counter table " + c.tableName() + " holds no record; run 'orderentry-admin check'.");
  Allocation a;
  std::optional<engine::CounterStep> step;
  const engine::LockAttempts lock = engine::attemptLock(
      [&] {
        engine::Batch own;
        engine::Batch& batch = first ? *first : own;
        first = nullptr;  // the caller's steps go with the first attempt only
        const std::size_t counted = batch.count(c, 1, accepted.lowest, accepted.highest);
        batch.send();
        step = batch.counted(counted);
        // A step that came back ends the attempts whether it advanced or was refused, since trying
        // again would not change a refusal. Locked alone asks for another try.
        if (step) return step->outcome != engine::CounterStep::Outcome::Locked;
        return c.lockRecord();
      },
      policy.attempts, waiting, policy.within);
  a.attempts = lock.attempts;
  if (lock.locked && step) {
    engine::faultPoint("counter");  // the server's step is over: nothing is held here
    a.number = static_cast<long>(step->value);
    a.outcome = step->outcome == engine::CounterStep::Outcome::Advanced ? Allocation::Outcome::Allocated
                                                                        : Allocation::Outcome::Refused;
    return a;
  }
  if (!lock.locked) return a;     // Locked: nothing changed
  engine::faultPoint("counter");  // holding the counter's lock
  a.number = static_cast<long>(c.field(1).asNumber());
  // Both ends are allowed: with a highest of 99999, a field holding 99999 is handed out and
  // becomes 100000, and the next call reads 100000 and refuses it.
  if (a.number < accepted.lowest || a.number > accepted.highest) {
    c.unlockRecord();
    a.outcome = Allocation::Outcome::Refused;
    return a;
  }
  c.setField(1, engine::Value(static_cast<double>(a.number + 1)));
  c.unlockRecord();
  c.endEdit();
  a.outcome = Allocation::Outcome::Allocated;
  return a;
}

}  // namespace oe::schema
