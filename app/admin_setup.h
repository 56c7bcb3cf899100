#pragma once
// Building a store whole or not at all, for orderentry-admin init.
//
// The embedded store is built under a temporary name in the data folder and renamed over
// orderentry.sqlite when it is whole; a server store is built in one transaction. Either way a
// set-up that is cut off (killed, a full disk, a lost server) leaves the store as it was before:
// none, or the old one. The completion mark is committed with the tables and their content.

#include <functional>

#include "engine/store.h"

namespace oe::admin {

// Creates the catalog's tables (replacing those there) and `fill`s them in the set-up session's
// transaction. Throws engine::Error; the store is then as it was.
void buildStore(const engine::StoreConfig& config, const engine::Catalog& catalog,
                const std::function<void(engine::Session&)>& fill);

}  // namespace oe::admin
