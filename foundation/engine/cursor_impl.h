#pragma once
// Inside the engine: what a TCursor does, for one kind of table. NativeCursor serves the store's
// tables; the DBF table has its own, read-only one.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/error.h"
#include "engine/key_range.h"
#include "engine/sql_connection.h"
#include "engine/tcursor.h"
#include "engine/value.h"

namespace oe::engine {
class Session;
class TCursor;
}  // namespace oe::engine

namespace oe::engine::detail {

class CursorImpl {
 public:
  virtual ~CursorImpl() = default;
  virtual const TableDef& def() const = 0;

  virtual void edit() = 0;
  virtual void endEdit() = 0;
  virtual bool isEdit() const = 0;
  virtual long nRecords() = 0;
  // True when the restriction holds no record: one probe, no count.
  virtual bool isEmpty() = 0;
  virtual bool home() = 0;
  virtual bool end() = 0;
  virtual bool nextRecord() = 0;
  virtual bool priorRecord() = 0;
  virtual bool hasRecord() const = 0;
  virtual Value field(int index) const = 0;  // 0-based, checked by the caller
  virtual void setField(int index, const Value& v) = 0;
  virtual void insertRecord() = 0;
  virtual bool postRecord() = 0;
  // Batch::post; this default posts alone.
  virtual bool postRecordLocked() { return postRecord(); }
  virtual bool lockRecord() = 0;
  // Batch::lock made on its own; this default moves first and then tries the lock.
  virtual TCursor::KeyLock lockKey(const std::vector<Value>& keyValues) {
    const std::vector<Value> before = hasRecord() ? currentKey() : std::vector<Value>{};
    if (!qlocate(keyValues)) return TCursor::KeyLock::Missing;
    if (lockRecord()) return TCursor::KeyLock::Locked;
    if (!before.empty()) moveToKey(before);
    return TCursor::KeyLock::Refused;
  }
  // Batch::lock in two halves, so that the attempts of several cursors go to the
  // store together. The first checks the key, leaves the current record and says which lock to try
  // and the read to make with it; nullopt where the cursor locks by key only on its own (lockKey).
  // The second takes what the attempt gave.
  struct KeyLockPlan {
    uint64_t lockId = 0;
    const void* holder = nullptr;  // who holds the lock for the cursor
    Step then;
  };
  virtual std::optional<KeyLockPlan> planKeyLock(const std::vector<Value>& /*keyValues*/) { return std::nullopt; }
  virtual TCursor::KeyLock finishKeyLock(KeyLockPlan& /*plan*/, bool /*taken*/) {
    throw Error(ErrorCode::Internal, "this table locks by key only through lockKey");
  }
  // Batch::locate: qlocate in two halves, so that the reads of several cursors go to the
  // store together. The first checks the key, leaves the current record and says the read to make;
  // nullopt where the cursor finds only on its own (qlocate). The second takes what the read gave.
  virtual std::optional<Step> planLocate(const std::vector<Value>& /*keyValues*/) { return std::nullopt; }
  // TCursor::locate on several fields in the same halves (Batch::locate of FieldValues), finished
  // by finishLocate; nullopt where the cursor searches only on its own.
  virtual std::optional<Step> planLocateAll(const std::vector<std::pair<int, Value>>& /*equal*/) {
    return std::nullopt;
  }
  virtual bool finishLocate(Step& /*read*/) {
    throw Error(ErrorCode::Internal, "this table finds by key only through qlocate");
  }
  // readWindow in the same two halves (Batch::window); nullopt where the cursor reads windows only on
  // its own.
  virtual std::optional<Step> planWindow(const std::vector<Value>& /*from*/, bool /*forward*/, bool /*inclusive*/,
                                         int /*n*/) {
    return std::nullopt;
  }
  virtual std::vector<WindowRecord> finishWindow(Step& /*read*/) {
    throw Error(ErrorCode::Internal, "this table reads windows only through readWindow");
  }
  // Batch::unlock: unlockRecord in the same two halves: the write of the pending change and the
  // letting go of its lock (the letGo step's `after` is the write's place, 0 here, for the caller
  // to place); nullopt where the cursor stores only on its own (unlockRecord). The second takes
  // what the store answered: false on a duplicate key, as unlockRecord.
  virtual std::optional<std::vector<Step>> planUnlock() { return std::nullopt; }
  virtual bool finishUnlock(std::vector<Step>& /*steps*/) {
    throw Error(ErrorCode::Internal, "this table stores only through unlockRecord");
  }
  virtual bool recordStatus(const std::string& lowerStatus) const = 0;
  virtual bool unlockRecord() = 0;
  // fromStart: from the first record; else from the record after the current one.
  virtual bool locate(int index, const Value& v, bool fromStart) = 0;
  virtual bool qlocate(const std::vector<Value>& keyValues) = 0;
  // TCursor::locate on several fields (indexes 0-based, checked by the caller).
  virtual bool locateAll(const std::vector<std::pair<int, Value>>& equal, bool fromStart) {
    (void)equal;
    (void)fromStart;
    throw Error(ErrorCode::BadValue, def().name + " cannot be searched on several fields at once.");
  }
  virtual bool locatePattern(int index, const std::string& pattern, bool fromStart, bool ignoreCase) = 0;
  virtual bool switchIndex(const std::string& file, const std::string& tag) = 0;
  virtual void setRange(const KeyRange& range) = 0;
  virtual const KeyRange& range() const = 0;
  virtual std::vector<Value> currentKey() const = 0;
  virtual bool moveToKey(const std::vector<Value>& key) = 0;
  // 0-based position of the current stored record in the range; -1 when on none.
  virtual long position() = 0;
  virtual bool moveToPosition(long index) = 0;
  // Up to n records next to `from` in one read, without moving (TCursor::readWindow).
  virtual std::vector<WindowRecord> readWindow(const std::vector<Value>& from, bool forward, bool inclusive, int n);
  // Tables read in windows can stand on a record of a window without reading it again (scan).
  virtual bool readsWindows() const { return false; }
  virtual void standOn(WindowRecord record) { (void)record; }
  virtual void cancelRecord() = 0;
  virtual void deleteRecord() = 0;
  // Stores what is pending and lets go of locks. May throw.
  virtual void close() = 0;
  // Batch::count in two halves: the step to send (nullopt: the table has no such step), and what
  // its answer comes to. index 0-based, checked by the caller.
  virtual std::optional<Step> planCounter(int /*index*/, double /*lowest*/, double /*highest*/) { return std::nullopt; }
  virtual std::optional<CounterStep> finishCounter(int /*index*/, Step& /*sent*/) { return std::nullopt; }
};

std::unique_ptr<CursorImpl> makeNativeCursor(Session& session, const TableDef& def);
// Opens "NAME.dbf" in the data folder; throws Error(UnknownTable) when there is no such file,
// Error(Corrupt) when it is not a readable DBF.
std::unique_ptr<CursorImpl> makeDbfCursor(Session& session, const std::string& fileName);

}  // namespace oe::engine::detail
