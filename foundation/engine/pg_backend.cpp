// The server store: a PostgreSQL database over libpq.
#include "engine/error.h"
#include "engine/sql_connection.h"
#include "engine/store.h"

namespace oe::engine::detail {

std::unique_ptr<Backend> makePgBackend(const StoreConfig&) {
  throw Error(ErrorCode::StoreUnavailable, "This build cannot use a PostgreSQL server yet.");
}

}  // namespace oe::engine::detail
