// The read-only cursor on a DBF table of the data folder, with its MDX index.
#include "engine/cursor_impl.h"
#include "engine/error.h"

namespace oe::engine::detail {

std::unique_ptr<CursorImpl> makeDbfCursor(Session&, const std::string& fileName) {
  throw Error(ErrorCode::UnknownTable, "There is no table named '" + fileName + "'.");
}

}  // namespace oe::engine::detail
