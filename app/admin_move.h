#pragma once
// orderentry-admin move-to-server: the shop grows from one machine to several.

#include <iosfwd>
#include <string>
#include <vector>

#include "engine/store.h"

namespace oe::admin {

// move-to-server --data DIR --server CONNINFO: copies the embedded store in DIR into the server
// database CONNINFO names, which db/shop-setup.sql prepared and which holds no table yet, connected
// as its owner role (engine::moveStore: one transaction, the counters with the records, committed
// only when both stores compare equal). Refused, with nothing written, while clerks hold record
// locks in the embedded store (the records are named) or when the database holds tables (named) or
// was not prepared by shop-setup.sql. Prints the comparison table by table (records and checksum on
// either side). The embedded store is only read. A progress bar on a terminal. Exit 0 moved, 1
// refused or failed, 2 wrong usage.
int moveToServer(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err);

}  // namespace oe::admin
