// A module source that includes the engine's SQL connection to run a statement of its own. Must
// not compile against any module's link interface: the header is the engine's own.

#include "engine/sql_connection.h"
#include "engine/store.h"

void purge(oe::engine::Session& s) { s.connection().run("DELETE FROM PARTS", {}); }
