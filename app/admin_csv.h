#pragma once
// A shop's own data in and out of the store as CSV files (csv_file.h), and deliveries taken in.

#include <iosfwd>
#include <string>
#include <vector>

#include "engine/store.h"

namespace oe::admin {

// export TABLE [--csv FILE]: every record of a table (Zipcodes too), a header row of its field
// names first; numbers locale-free and exact, days ISO 8601, blanks empty. To standard output
// without --csv.
int exportTable(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err);

// import TABLE FILE [--dry-run] [--replace]: the rows of such a file into the table, all in one
// transaction or none. Columns are found by their header (any order); each row is checked against
// its fields' types and sizes, the table's key (within the file, and against the store unless
// --replace), and every rule of the store that the import breaks anew. A refused file changes
// nothing and its bad rows are named by line and field (at most 50). The counters are moved past
// imported customer and order numbers. --dry-run checks and says what would be written.
// With --replace a keyed row whose key is stored already rewrites the columns the file has; an
// unkeyed table (the counters, the regions) is emptied first.
int importTable(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err);

// receive FILE: a delivery note (PartNo, Quantity, optional VendNo and NoteNo columns). Each part's
// OnHand grows by the quantity and its BackOrd shrinks by as much of it as it holds, under the
// part's record lock; the note's number (its NoteNo column, else the file's name without folder and
// extension) is kept in DELIVERY, so a note is taken in once. All of a note or nothing.
int receive(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err);

}  // namespace oe::admin
