#pragma once
// orderentry-admin backup and restore of the embedded store. Both return the exit code (0 done, 1
// refused or failed, 2 wrong usage) and write their messages to the streams given.
//
// The archive is a gzip-compressed tar file (POSIX ustar/pax, written and read with libarchive)
// holding three plain files at its top level: orderentry.sqlite (the store, a consistent copy of one
// moment) and the zip-code table Zipcodes.dbf / Zipcodes.mdx. gzip's CRC over the whole archive and
// SQLite's integrity check of the store find a damaged archive on restore. Any tar tool can list
// and unpack it.

#include <iosfwd>
#include <string>
#include <vector>

#include "engine/store.h"

namespace oe::admin {

// backup FILE: the embedded store of `config`, copied with SQLite's online backup while clerks work,
// and the zip-code files of the data folder, into the new archive FILE (an existing FILE is refused).
// The archive is written under a temporary name beside FILE and renamed when complete, so a full disk
// or any other failure leaves no FILE and nothing else behind. For a server store nothing is written:
// it prints the pg_dump command for the shop's database and exits 1.
int backup(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
           std::ostream& err);

// restore FILE: unpacks the archive into the data folder of `config`, which must hold no store (the
// zip-code files there are replaced by the archive's), then runs check and returns its exit code.
// Every file is unpacked and checked in a temporary folder inside the data folder first; a damaged
// archive, one that is not such a backup, or no room on the disk leaves the data folder as it was.
int restore(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err);

// The command, quoted for a POSIX shell, that dumps the server store of `config` into FILE.
std::string pgDumpCommand(const engine::StoreConfig& config, const std::string& file);

}  // namespace oe::admin
