#pragma once
// Building a store whole or not at all, for orderentry-admin init.
//
// The embedded store is built under a temporary name in the data folder and renamed over
// orderentry.sqlite when it is whole; a server store is built in one transaction. Either way a
// set-up that is cut off (killed, a full disk, a lost server) leaves the store as it was before:
// none, or the old one. The completion mark is committed with the tables and their content.

#include <filesystem>
#include <functional>
#include <iosfwd>

#include "engine/store.h"

namespace oe::admin {

// Creates the catalog's tables (replacing those there) and `fill`s them in the set-up session's
// transaction. Throws engine::Error; the store is then as it was.
// Puts the shipped zip-code files into `dataDir` when it has none, or when the pair there does not
// pass checkZipcodes (saying so on `out`): written under hidden names and renamed into place.
// Throws engine::Error(Io) when they cannot be written.
void provideZipcodes(const std::filesystem::path& dataDir, std::ostream& out);

// Removes what an init that was cut off left in `dir`: its hidden store build
// (.orderentry.sqlite.init-PID with its companions) and zip-code copies (.Zipcodes.dbf.init-PID),
// when process PID is gone (or is no longer one of ours).
void removeInitLeftovers(const std::filesystem::path& dir);

void buildStore(const engine::StoreConfig& config, const engine::Catalog& catalog,
                const std::function<void(engine::Session&)>& fill);

}  // namespace oe::admin
