#pragma once
// TCursor: a clerk's cursor on one table of the store (or on the read-only zip-code table in DBF
// form), with the operations forms call on tables.
//
// A cursor stands on at most one record, which it holds as a copy (read when it moved there, or
// again when it locked it). Moving re-reads the table, so a cursor sees other clerks' committed
// changes whenever it moves. Writes need edit mode. Changing a stored record takes its record lock
// for the clerk first (a record another clerk holds refuses the change); the change is stored when
// the cursor posts the record: postRecord, unlockRecord, endEdit, moving to another record, close.
// A lock taken by a change is released when the record is stored; one taken by lockRecord stays
// until unlockRecord, endEdit, moving off or close.
// Not copyable; closes itself when destroyed (a change it cannot store then is handed to the
// session's deferred failure). One thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/key_range.h"
#include "engine/value.h"

namespace oe::engine {

class Session;
class Transaction;
struct TableDef;

// What one counter step did (Batch::count).
struct CounterStep {
  enum class Outcome { Locked, Refused, Advanced };
  Outcome outcome = Outcome::Locked;
  double value = 0;  // the value read: handed out (Advanced) or refused (Refused)
};

namespace detail {
class CursorImpl;
}

// One record of a window read (TCursor::readWindow): its key values and its fields in order.
struct WindowRecord {
  std::vector<Value> key;
  std::vector<Value> fields;
};

class TCursor {
 public:
  explicit TCursor(Session& session);
  // Opens at once; throws as open() does.
  TCursor(Session& session, std::string_view table);
  ~TCursor();
  TCursor(const TCursor&) = delete;
  TCursor& operator=(const TCursor&) = delete;

  // Opens a table by name: case-insensitive, ".db" optional; a name ending in ".dbf" opens a DBF
  // table of the data folder read-only. An open cursor is closed first. The cursor stands on the
  // first record. Throws Error(UnknownTable) naming the table when there is no such table.
  void open(std::string_view table);
  void close();
  bool isOpen() const;
  const std::string& tableName() const;
  const TableDef& tableDef() const;

  void edit();
  // Stores a pending change (throws Error(KeyViolation) when it hits an existing key, and stays in
  // edit mode with the change kept), lets go of the record's lock and leaves edit mode.
  void endEdit();
  bool isEdit() const;

  // Records in the current restriction (a count: its cost grows with the records).
  long nRecords();
  // True when the restriction holds no record; one probe of the key order, whatever the size.
  bool isEmpty();
  // Movement within the restriction, in key order. False when there is no such record; the cursor
  // then stays where it was.
  bool home();
  bool end();
  bool nextRecord();
  bool priorRecord();
  bool hasRecord() const;

  // Fields by name or by number (1-based position). Throws Error(UnknownField) for an unknown
  // field, Error(NoRecord) when the cursor stands on no record.
  Value field(std::string_view name) const;
  Value field(int number) const;
  // Throws Error(BadValue) for a value the field cannot hold (too long, not a number, out of
  // range), Error(NotInEditMode), Error(RecordLocked) when another clerk holds the record. A refused
  // write changes nothing.
  void setField(std::string_view name, const Value& v);
  void setField(int number, const Value& v);

  // Starts a new, blank record (stores the current one first). Needs edit mode.
  void insertRecord();
  // Stores the current record. True when stored; false on a duplicate key, with nothing written and
  // the record kept as it was typed.
  bool postRecord();
  // One attempt to lock the current stored record for this clerk; true when the clerk now holds it.
  // The record is read again once locked.
  bool lockRecord();
  // What a Batch's lock step came to (Batch::lock).
  enum class KeyLock { Locked, Refused, Missing };
  // "Locked" (any case): true while the cursor stands on a record that its clerk holds locked.
  // Also "New" (an unposted record), "Modified" (a change not yet stored) and "Kept" (a change
  // that waited under a lock lost with the connection, kept though another clerk changed the
  // record meanwhile: the next store writes it over theirs, cancelRecord drops it).
  bool recordStatus(std::string_view status) const;
  // Stores a pending change and releases the record's lock (for every object of the clerk). False
  // when the change hit a duplicate key: nothing stored and the lock kept. A no-op without a lock.
  bool unlockRecord();

  // First record in key order (within the restriction) whose field equals the value.
  bool locate(std::string_view field, const Value& v);
  bool locate(int number, const Value& v);
  // The next such record after the current one, in key order; false (and the cursor where it was)
  // when there is none.
  bool locateNext(std::string_view field, const Value& v);
  // The same on several fields at once: the first record whose fields all equal their values (a
  // blank value: the field is blank), and the next such record after the current one. Tables of
  // the store only.
  using FieldValues = std::vector<std::pair<std::string, Value>>;
  bool locate(const FieldValues& equal);
  bool locateNext(const FieldValues& equal);
  // Exact match on the active index: the table's key (leading key fields as given), or the DBF
  // table's active tag.
  bool qlocate(const Value& v);
  bool qlocate(const std::vector<Value>& keyValues);
  // Pattern search (pattern.h) over one field: from the first record, or from the record after the
  // current one.
  bool locatePattern(std::string_view field, std::string_view pattern);
  bool locateNextPattern(std::string_view field, std::string_view pattern);
  void ignoreCaseInLocate(bool on = true);

  // Activates an index of a DBF table; true on success, false for a missing or unreadable index
  // file or an unknown tag. False on a native table.
  bool switchIndex(std::string_view indexFile, std::string_view tag);

  // Restricts the cursor to the keys from low to high (key_range.h); without arguments removes the
  // restriction. Then stands on the first record of the new range.
  void setFilter(const Value& low, const Value& high);
  void setFilter();
  // The restriction in its general form (used by data-model links).
  void setRange(const KeyRange& range);
  const KeyRange& range() const;

  // Visits the records in order, from the first; `where` (optional) picks the records that `body`
  // sees; body returns false to leave the scan early, the cursor standing on that record. The
  // records are read a window at a time (one statement for many records), not one move each.
  void scan(const std::function<bool(TCursor&)>& body);
  void scan(const std::function<bool(const TCursor&)>& where, const std::function<bool(TCursor&)>& body);

  // Drops a change not yet stored, or a new record not yet posted (the cursor then stands where it
  // stood before insertRecord, or on the first record). Releases a lock the change took.
  void cancelRecord();
  // Deletes the current stored record (taking its lock for the moment of the delete when this
  // clerk does not hold it; Error(RecordLocked) when another clerk does) and stands on the next
  // record, else the one before. Needs edit mode.
  void deleteRecord();

  // 0-based position of the current record in the restriction (counted by the store; costs a
  // range count), -1 on none; and the move to a position (by offset: its cost grows with it).
  // Frames never use these; they read windows by key.
  long position();
  bool moveToPosition(long index);

  // A window of records read with one statement, the cursor staying where it is: up to n records
  // of the restriction next to the key `from`, forward (the records after it in key order) or
  // backward (those before it, the nearest first); with `inclusive` the record of that key counts
  // too. An empty `from` starts at the first record (forward) or at the last (backward). Its cost
  // is the window's, wherever in the table it lies. Only tables of the store have windows.
  std::vector<WindowRecord> readWindow(const std::vector<Value>& from, bool forward, bool inclusive, int n);

  // Stands on a record of a window this cursor's table read, in its restriction, as a move there
  // would (what is pending is stored first), without reading it again. False, and the cursor
  // where it was, for a table that has no windows.
  bool standOn(const WindowRecord& record);

  // Key values of the current record (for attaching another cursor to it).
  std::vector<Value> currentKey() const;
  // Moves to the record with exactly these key values; false when it is not there (or not in range).
  bool moveToKey(const std::vector<Value>& key);
  Session& session();

 private:
  friend class Batch;
  Session* session_;
  std::unique_ptr<detail::CursorImpl> impl_;
  detail::CursorImpl& impl() const;
  bool locateAll(const FieldValues& equal, bool fromStart);
  bool ignoreCase_ = false;
};

// Steps of cursors of one session that do not depend on each other, queued and sent together: on
// a server store in one round trip (the lock attempts with their reads first, then the other
// reads and counter steps), on the embedded store one by one. A step of a table that locks or reads
// only on its own (the DBF table), and a post, is made when sent, after the others. A cursor stands
// on one record: it is given one lock, locate or post step. Queue, send() once, then ask each step.
class Batch {
 public:
  Batch();
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  // The cursor moves to the record with these key values (the full key) and makes one attempt at
  // its lock. locked(step): Locked, it stands on the record, read once the lock was held; Refused,
  // another clerk holds it, and the cursor stands where it stood; Missing, there is no such record
  // (in range), and the cursor stands where it stood. As any move, it first stores a change pending
  // on the current record and lets go of that record's lock.
  std::size_t lock(TCursor& c, std::vector<Value> keyValues);
  // c.qlocate(keyValues): when sent, the cursor moves to the record found, or stays where it stood;
  // found(step) says which. Returns the step's number.
  std::size_t locate(TCursor& c, std::vector<Value> keyValues);
  // c.locate(equal): the first record whose fields all equal their values (a blank value: the
  // field is blank); found(step) as for a locate by key.
  std::size_t locate(TCursor& c, const TCursor::FieldValues& equal);
  // c.readWindow(from, forward, inclusive, n), the cursor staying where it is: records(step).
  std::size_t window(TCursor& c, std::vector<Value> from, bool forward, bool inclusive, int n);
  // c.postRecord() that, for a new record, also tries the new record's lock for the cursor with its
  // insert: when it is taken, the cursor holds it as it holds the lock of a change it began (let go
  // with the record's next write, or when the cursor leaves the record), so that the record's first
  // change needs no attempt of its own; where no lock could be taken the record is stored all the
  // same. posted(step): what postRecord answers.
  std::size_t post(TCursor& c);
  // The step of a counter table, on the cursor's current stored record (field `number`), where the
  // store makes it as one statement: one attempt at the record's lock (it conflicts with lockRecord
  // of every other clerk), and while it has it: read the numeric field, store it + 1 when the value
  // read lies from lowest to highest (inclusive), let the lock go; the change is committed before
  // the lock goes. No clerk can then hold the counter between two round trips, however it stalls.
  // counted(step): std::nullopt where the store has no such step (the embedded store): the caller
  // then locks, reads, writes and unlocks through the cursor. Needs edit mode; the send throws
  // Error(NoRecord) when the record is gone.
  std::size_t count(TCursor& c, int number, double lowest, double highest);
  // c.unlockRecord(): its pending change stored and its lock let go, before the other steps (their
  // reads see the change); stored(step) says what unlockRecord answers.
  std::size_t unlock(TCursor& c);
  void send();
  TCursor::KeyLock locked(std::size_t step) const;
  bool found(std::size_t step) const;
  const std::vector<WindowRecord>& records(std::size_t step) const;
  bool posted(std::size_t step) const;
  std::optional<CounterStep> counted(std::size_t step) const;
  bool stored(std::size_t step) const;

 private:
  struct Steps;
  std::unique_ptr<Steps> steps_;
};

}  // namespace oe::engine
