#pragma once
// Copies of the embedded store's file for the administrator: a backup taken while clerks work, and
// the soundness check of such a copy before it becomes a store again.

#include <filesystem>
#include <string>

#include "engine/store.h"

namespace oe::engine {

// Writes a consistent copy of the embedded store of `config` to the file `to` (created or replaced)
// with SQLite's online backup: the pages are read in one read transaction, so the copy is the store
// of one moment, and in WAL mode the clerks' writes go on meanwhile. The copy is a single file (no
// -wal beside it). Throws Error: StoreUnavailable when there is no store, Io when `to` cannot be
// written (the disk full, named as such), Corrupt for a damaged store. On failure `to` may be left
// partly written: the caller writes to a temporary name.
void backupEmbeddedStore(const StoreConfig& config, const std::filesystem::path& to);

// "" when `file` is a sound SQLite file (its integrity check passes); else what is wrong with it.
// Opens the file read-only and changes nothing.
std::string storeFileProblem(const std::filesystem::path& file);

}  // namespace oe::engine
