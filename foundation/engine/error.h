#pragma once
// The engine's failure: what ends an operation. Outcomes a caller branches on (found or not, locked
// or not, stored or a duplicate key) are return values instead.

#include <stdexcept>
#include <string>

namespace oe::engine {

enum class ErrorCode {
  UnknownTable,
  UnknownField,
  BadValue,  // too long, not a number, out of range, wrong kind
  NotInEditMode,
  NoRecord,      // the cursor stands on no record
  RecordLocked,  // another clerk holds the record
  KeyViolation,  // an implicit post hit an existing key
  RuleBroken,    // the record breaks a rule of its own table (TableDef::recordRule); not written
  ReadOnly,
  StoreUnavailable,  // the store cannot be opened or created (folder, permissions, server)
  ConnectionLost,
  // A change that waited under a lock lost with the connection met a record another clerk changed
  // meanwhile; the change is kept, to be stored over theirs or cancelled.
  ChangedMeanwhile,
  Corrupt,
  Io,
  Internal,
};

class Error : public std::runtime_error {
 public:
  Error(ErrorCode code, const std::string& text) : std::runtime_error(text), code_(code) {}
  ErrorCode code() const { return code_; }

 private:
  ErrorCode code_;
};

}  // namespace oe::engine
