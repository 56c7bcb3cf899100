// A module source that sends the session the engine's own steps: an INSERT of its own made with a
// lock's attempt (raw SQL), a read riding on an attempt, the release that goes with a write. Must
// not compile: the batch is private to the engine.

#include <vector>

#include "engine/store.h"

bool purge(oe::engine::Session& s, std::vector<oe::engine::detail::Step>& steps) {
  s.send(steps);
  return s.releasesOnLetGo(1, &s);
}
