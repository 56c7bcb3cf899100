// A module source that asks the public Store and Session for their connections. Must not compile:
// both are private to the engine.

#include "engine/store.h"

void purge(oe::engine::Store& store, oe::engine::Session& s) {
  auto& mine = s.connection();
  auto* fresh = store.connect().release();
  (void)mine;
  (void)fresh;
}
