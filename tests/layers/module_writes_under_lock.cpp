// A module source that asks the session for the engine's own lock steps: an INSERT of its own
// made with a lock's attempt (raw SQL), a read riding on an attempt, the release that goes with a
// write. Must not compile: they are private to the engine.

#include "engine/store.h"

bool purge(oe::engine::Session& s) {
  bool taken = false;
  s.insertHoldingLock(1, &s, "DELETE FROM PARTS", {}, taken);
  s.acquire(1, &s, static_cast<oe::engine::detail::ReadAfterLock*>(nullptr));
  s.acquireEach({{1, &s}}, {});
  if (s.releasesOnLetGo(1, &s)) s.releasedInStore(1);
  return taken;
}
