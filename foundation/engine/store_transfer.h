#pragma once
// Moving a shop's tables from the embedded store to a server store, and comparing two stores table by
// table, record for record. For the administrator; clerks never call these.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/store.h"

namespace oe::engine {

// One table as a store holds it: its records counted, and a checksum over them (FNV-1a, 64 bit) in
// key order (an unkeyed table in row order, its row numbers included), each field by its type: a
// blank is the same whether stored as NULL or empty text, a number by its bits, a day by its count.
// Two stores with equal digests hold the same records.
struct TableDigest {
  std::string table;
  long records = 0;
  uint64_t checksum = 0;
  bool operator==(const TableDigest&) const = default;
};

// The digests of every table of the store's catalog, read in one transaction (one moment).
std::vector<TableDigest> digestTables(Store& store);

// Called as the records of a table are copied: done of total records of that table.
using CopyProgress = std::function<void(const std::string& table, long done, long total)>;

struct MoveOutcome {
  // Refusals; when one is set nothing was written anywhere.
  std::string setupProblem;                // the target is not a shop database used by its owner role
  std::vector<std::string> targetTables;   // tables the target holds already
  std::vector<std::string> lockedRecords;  // records clerks hold locked in the source ("CUSTOMER ABC00001")
  // The comparison, when the copy was made: the source and the target table by table.
  std::vector<TableDigest> source, target;
  bool moved = false;  // the copy was committed (the digests agree)
};

// A session of the server store that holds record locks and has sent nothing for a while: a clerk
// away from the desk, or a clerk machine gone where nothing ends its session soon (a pooler that
// probes its clients only after the system's two hours).
struct IdleLockHolder {
  long pid = 0;                           // the server process of the session
  std::string user, client, application;  // as the server knows them; client "" on a local socket
  long idleSeconds = -1;                  // -1: the server does not show this role the session's state
  std::vector<uint64_t> lockIds;
  std::vector<std::string> records;  // the records of those locks, "ITEMS P1", as the store holds them now
};

// The sessions of the server store, other than this one, that hold record locks and have been idle
// for longer than `idleSeconds` (or whose state the server does not show), longest idle first. The
// embedded store has none: its locks go with the clerk's process.
std::vector<IdleLockHolder> idleLockHolders(Store& store, long idleSeconds);

// Copies every table of the embedded store `from` into the empty server store `to`: the catalog's
// tables are created and all their records (the counters among them) copied in one transaction of
// `to`, which is committed only when the digests of both stores agree; the row numbers of unkeyed
// tables are kept, and the server's row numbering continues after them. Meanwhile `from` is held
// still: every record lock of its lock file is held (a clerk who asks for one is refused) and its
// write lock too (a clerk's write waits, as on any busy store), so the copy and the comparison are of
// one moment. `from` itself is only read. REQUIRES: `from` embedded, `to` a server store, the same
// catalog. Engine failures (the server unreachable, a refused statement) throw, and nothing is kept.
MoveOutcome moveStore(Store& from, Store& to, const CopyProgress& progress);

}  // namespace oe::engine
