#pragma once
// Data models: a form's objects bound to the shared tables.
//
// A form's DataModel has one master table and details linked to it (or to another detail): a
// one-to-one link shows the detail record whose key equals the master's field (or none), a
// one-to-many link shows every detail record that carries the master's value, in key order. Each
// table of the model (DmTable) stands on one current record through a cursor of the clerk's
// session; fields bound to it show and edit that record, table frames show its records in rows and
// move it, record objects show it alone. When a master moves or its link field changes, its details
// follow at once.
//
// Edit mode is the form's (FormObject::editing). The first change to a record in edit mode takes
// its record lock for the clerk; every object bound to that record shares the lock, so releasing
// through any of them (unlockRecord on the frame, the record object or a field) releases it.
// Leaving the record, unlockRecord and leaving edit mode store it and release the lock; closing the
// form stores and releases its records. An implicit store that hits an existing key tells the clerk
// (a failure, shown once) and keeps what was typed; an explicit postRecord only returns false. A
// record that cannot be stored keeps its form open (runtime::FormData::storeForClose). A store that
// meets a lost connection keeps what was typed as well, and the next store writes it under the lock
// taken again (the engine's rule, TCursor recordStatus "Kept"); a change kept over another clerk's
// change to the record meanwhile is dropped by Esc in one of the record's fields (dropKeptChange).
//
// New records of a frame: in edit mode, typing into the blank row of an empty frame, or moving past
// its last record, raises the action DataInsertRecord on the frame first, so that every new record
// of a frame comes through the insert action and the form's handling of it. A new record of a
// one-to-many detail gets the master's value in its link field.
//
// Calculated fields evaluate their expression whenever they are read; summing fields add a field
// over every record of a detail for the current master (stored values, with the current record's
// own unstored change in place of its stored value). Both are therefore always current.
//
// The lookup check of a field accepts only key values of its lookup table (or a blank); inside the
// commit of the value it fills the record's fields named by the check from the found record (a
// blank value blanks them). DataLookUp on the field lists the lookup table through the desk.
//
// Failures are runtime failures (code 1) with a text for the clerk; the engine's errors become such
// failures where they cross into the form. Threading: none, as the runtime.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/tcursor.h"
#include "runtime/form.h"
#include "runtime/value.h"

namespace oe::data {

class DataModel;
class FrameView;
class DmTable;
class Summing;
void attach(engine::TCursor& tc, DmTable& table);

// One record's fields by name: the current record of a table, or a row a frame shows.
class RecordView {
 public:
  virtual ~RecordView() = default;
  virtual runtime::Value get(std::string_view field) const = 0;
};

class DmTable : public RecordView {
 public:
  DmTable(DataModel& model, std::string table);
  DmTable(const DmTable&) = delete;
  DmTable& operator=(const DmTable&) = delete;

  // The engine's name of the table ("PARTSORD").
  const std::string& name() const { return cursor_.tableName(); }
  const engine::TableDef& def() const { return cursor_.tableDef(); }
  DmTable* parent() const { return parent_; }
  bool isOneToMany() const { return oneToMany_; }
  // The table's cursor, standing on the current record (a one-to-one detail sought first).
  engine::TCursor& cursor();
  DataModel& model() const { return model_; }

  // ---- the current record
  // True when the table stands on a record (a stored one or a new one).
  bool hasRecord() const;
  bool isNew() const;
  bool isLocked() const;
  // The current stored record holds a change not yet stored (its lock is this table's, taken when
  // the change began, and the record was read again then).
  bool isModified() const;
  // The change of the current record was kept through a lost connection though another clerk
  // changed the record meanwhile (TCursor recordStatus "Kept"): storing writes it over theirs.
  bool isKept() const;
  // Drops such a kept change: the record shows what is stored. False when there was none.
  bool dropKept();
  // A field of the current record; blank when there is none.
  runtime::Value get(std::string_view field) const override;
  runtime::Value get(int number) const;
  // Writes a field of the current record as a bound field object does: needs edit mode, takes the
  // record's lock, runs the lookup check and its fill, and lets the details follow.
  void set(std::string_view field, const runtime::Value& v);
  void set(int number, const runtime::Value& v);

  // ---- operations of a frame or record object
  void edit();
  void endEdit();
  void insertRecord();
  bool postRecord();
  // postRecord of a new record that takes its lock with it (engine::Batch::post).
  bool postRecordLocked();
  // A new record not stored yet counts as untyped again: the next move off it drops it instead
  // of storing it (what it holds is nothing the clerk would keep).
  void forgetTyping() { typed_ = false; }
  void unlockRecord();
  // unlockRecord that sends `batch`, with the caller's steps queued in it, in the same round trip:
  // the change is stored first, so their reads see it.
  void unlockRecord(engine::Batch& batch);
  void deleteRecord();
  long nRecords();
  // No record in the restriction (what forms ask as nRecords() == 0, for the cost of one probe).
  bool isEmpty();
  void setFilter(const runtime::Value& low, const runtime::Value& high);
  void setFilter();
  // Takes the cursor's restriction and current record.
  void resync(engine::TCursor& tc);
  bool home();
  bool end();
  bool nextRecord();
  bool priorRecord();
  // Moves to the record with these key values in the current restriction.
  bool moveToKey(const std::vector<engine::Value>& key);
  // Moves the table's own cursor by one of its searches (`how`: a locate, qlocate or pattern search
  // on it, which leaves the cursor where it stood when it finds nothing), with no read but the
  // search's: a search cursor attached and resync afterwards would read the current record and the
  // found one once more. The details follow a found record; a one-to-one detail whose link value
  // did not change stays on the record it shows. True when found.
  bool search(const std::function<bool(engine::TCursor&)>& how);
  // What the clerk is told when typing into a field bound to this table while it stands on no
  // record, for a form where typing makes no record (a table whose records come from a button):
  // the typing is refused with this text and nothing is left pending. Empty (the default): the
  // typing raises the insert action of the table's frame, as for any frame.
  void setNoRecordText(std::string text) { noRecordText_ = std::move(text); }
  const std::string& noRecordText() const { return noRecordText_; }

 private:
  friend class DataModel;
  friend class FrameView;
  friend class BoundField;
  friend class Summing;
  friend void attach(engine::TCursor& tc, DmTable& table);

  template <class F>
  bool move(F&& how);
  // Stands on a record a frame has read, as a move there would, without reading it again.
  void moveWithin(const engine::WindowRecord& record);
  // The current record is a stored one holding no change and no lock: moving off it writes
  // nothing, and the rows a frame read around it still hold what it holds.
  bool onPlainRecord() const;
  // Anything that may change the stored rows of the restriction or the restriction itself, as
  // this clerk sees them (a write, a store, a move that read, a new range): rows a frame holds
  // from before no longer stand for the table.
  void changed() { ++generation_; }
  bool post(bool locked);
  // Before the record changes: a new record nobody typed into is dropped.
  void leaving();
  // The details show the records that match this table's current record: a one-to-many detail
  // takes the master's value as its restriction at once; a one-to-one detail follows when
  // something first asks for it (settle), at once when it holds a change (so that the change is
  // stored as the master moves), and seeks no record while the master stands on the same record
  // with the same link value.
  // keepSameLink (a search moved the master): a one-to-one detail whose link value did not change
  // stays on the record it shows, wherever the master now stands.
  void follow(bool keepSameLink = false);
  // Only the details linked by this field (index).
  void followField(int field);
  void followDetail(DmTable& detail, bool keepSameLink = false);
  // A one-to-one detail seeks the record its master's link value names, the first time it is asked
  // for after the master moved (its master's own seek first).
  void settle() const;
  // The table, or a one-to-one detail below it, holds a change not yet stored, a new record or a
  // lock (evenStale: also while it is yet to follow its master).
  bool holdsChange(bool evenStale = false) const;
  // This one-to-one detail seeks the record of `key` for its master's link field now (the lookup
  // check of that field seeks it here); true when found.
  bool seekFor(const engine::Value& key);
  void writeField(int index, const runtime::Value& v);
  void touch() const;

  DataModel& model_;
  mutable engine::TCursor cursor_;
  DmTable* parent_ = nullptr;
  int parentField_ = -1;  // index of the link field in the parent
  bool oneToMany_ = false;
  bool present_ = true;  // one-to-one: a detail record matches; one-to-many: the master has a record
  bool typed_ = false;   // a new record was written into
  std::string noRecordText_;
  bool mayBeNew_ = false;  // the cursor may stand on a new record (insertRecord, or handed out)
  // One-to-one: what the detail stands for (linked_): the master's link value and the master's key
  // at the time (empty for none or a new record); stale_: its record is yet to be sought.
  bool linked_ = false;
  bool stale_ = false;
  bool keepSameLink_ = false;  // stale_ after a search: the same link value keeps its record
  // The restriction was just set and nothing has asked for its record yet (isEmpty reads it).
  mutable bool unread_ = false;
  // One-to-many: the restriction is known to hold no stored record (it followed a master record
  // not yet stored), until the table moves, adds or deletes a record or hands its cursor out.
  bool knownEmpty_ = false;
  engine::Value link_;
  std::vector<engine::Value> from_;
  std::vector<DmTable*> children_;
  std::uint64_t generation_ = 0;  // see changed()
};

// One row a table frame shows: the record's key (empty for the new record not yet stored, and for
// the blank row of an empty frame being typed into), one display text per column, and whether it
// is the table's current record.
struct FrameRow {
  std::vector<engine::Value> key;
  std::vector<std::string> texts;
  bool current = false;
};

// The rows a table frame shows, for a host. Rows are read in windows by key through a cursor of
// their own (keyset reads: the rows after or before a row's key in key order), never by counting
// or by offset, so a window costs the same at the end of a million rows as at the start; each read
// shows what other clerks have committed.
//
// The frame holds the rows it read last (a run of consecutive records, at most kHeldRows). Up and
// Down move within them without a read, as long as the clerk has done nothing else since they were
// read or moved within (Runtime::actionCount) and nothing of this clerk's changed the table's rows
// or restriction; beyond them a move reads the window it enters (one statement, as a move by one
// record would cost). First and last read the first or last window. Within one input a window the
// frame holds is not read again, so a host that looks twice reads once; the next input reads it
// again (other clerks' changes show), but for a move within the rows held.
class FrameView {
 public:
  FrameView(DataModel& model, runtime::Object& frame, DmTable& table);
  runtime::Object& object() const { return frame_; }
  DmTable& table() const { return table_; }
  // The frame's field objects in order: its columns.
  std::vector<runtime::Object*> columns() const;

  // Up to n rows next to the row of key `from`, read with one statement (TCursor::readWindow):
  // forward, the rows after it in key order; backward, the rows before it, the nearest first;
  // `inclusive`: the row of `from` counts too. An empty `from` starts at the first row (forward) or
  // the last (backward). The new record not yet stored is the row after the last stored one; the
  // current row shows its unstored changes.
  std::vector<FrameRow> window(const std::vector<engine::Value>& from, bool forward, bool inclusive, int n);
  // The key of the current row: nullopt when the table stands on no record, empty for the new
  // record not yet stored.
  std::optional<std::vector<engine::Value>> currentKey() const;
  // The clerk chose the row of this key; the empty key (the new record's row, or the blank row of
  // an empty frame) in edit mode raises DataInsertRecord unless the new record is current already.
  void moveToKey(const std::vector<engine::Value>& key);

  // The row after the current one (the first when none is current); past the last row in edit
  // mode raises DataInsertRecord. The row before it (from the new record's row, the last stored).
  void moveToNextRow();
  void moveToPriorRow();
  // The first or the last record, with the window of rows at that end.
  void moveToFirst();
  void moveToLast();

  static constexpr int kWindow = 64;      // the rows a move beyond those held reads
  static constexpr int kHeldRows = 1024;  // the rows held at most

  // All rows (a count over the restriction: its cost grows with the rows; for checks, not hosts).
  long rowCount();
  // Display texts of rows [first, first + n) from the top. Reads the rows down to them (for checks
  // and the first rows; hosts read windows by key).
  std::vector<std::vector<std::string>> rows(long first, int n);
  // The clerk chose the row-th row from the top; the row past the last one in edit mode raises
  // DataInsertRecord. Reads the rows down to it (hosts choose by key instead).
  void moveToRow(long row);

 private:
  struct HeldRow {
    engine::WindowRecord record;
    std::optional<std::vector<std::string>> texts;  // as shown, once computed
  };
  struct Held {
    std::vector<HeldRow> rows;  // consecutive in key order
    bool atStart = false;       // the first row is the restriction's first
    bool atEnd = false;         // the last row is its last
    bool valid = false;
    std::uint64_t generation = 0;  // the table's (DmTable::changed) when read
    std::uint64_t input = 0;       // the input during which it was read or last moved within
  };
  enum class Step { Moved, NoneThere, Unknown };

  std::vector<FrameRow> read(const std::vector<engine::Value>& from, bool forward, bool inclusive, int n, bool fresh);
  // The held rows a window asks for (the nearest first when backward), or nullopt when they do not
  // cover it.
  std::optional<std::vector<HeldRow*>> heldWindow(const std::vector<engine::Value>& from, bool forward, bool inclusive,
                                                  int n);
  // Reads a window and keeps it with the rows held where it joins them.
  void readAndHold(const std::vector<engine::Value>& from, bool forward, bool inclusive, int n);
  int heldIndex(const std::vector<engine::Value>& key) const;
  bool holdsRows() const;
  std::uint64_t input() const;
  // Up (-1) or Down (+1) within the rows held.
  Step stepWithin(int step);

  DataModel& model_;
  runtime::Object& frame_;
  DmTable& table_;
  Held held_;
};

class DataModel : public runtime::FormData {
 public:
  // Installs a new data model on the form. REQUIRES: the form's runtime works for a Clerk (clerk.h).
  static DataModel& create(runtime::FormObject& form);
  // The form's data model, or nullptr.
  static DataModel* of(const runtime::FormObject& form);
  explicit DataModel(runtime::FormObject& form);
  ~DataModel() override;

  runtime::FormObject& form() const { return form_; }
  // The session of the clerk whose form this is: the clerk its runtime works for.
  engine::Session& session() const { return session_; }

  // ---- tables and links (the master first)
  DmTable& master(std::string_view table);
  DmTable& oneToOne(DmTable& from, std::string_view field, std::string_view detailTable);
  DmTable& oneToMany(DmTable& from, std::string_view field, std::string_view detailTable);
  // A table of the model by its data-model name ("parts.db", "Salesrep", "Orders"); fails when the
  // model has no such table.
  DmTable& table(std::string_view name);
  // The table a frame, record object or bound field shows; fails for another object.
  DmTable& tableOf(const runtime::Object& object);

  // ---- bound objects
  void bind(runtime::Object& field, DmTable& table, int fieldNumber);
  void bind(runtime::Object& field, DmTable& table, std::string_view fieldName);
  // A new field `name` of `parent` at `rect` with `label`, bound to `fieldName` of `table` and
  // shown in `displayFormat` when one is given (the field's own default otherwise).
  runtime::Object& boundField(runtime::Object& parent, std::string name, runtime::Rect rect, std::string label,
                              DmTable& table, std::string_view fieldName, std::string_view displayFormat = {});
  // A table frame: the object's field children are its columns (bind each of them too).
  FrameView& frame(runtime::Object& frameObject, DmTable& table);
  FrameView* frameView(const runtime::Object& frameObject) const;
  // A record object: an object whose fields show the table's current record alone.
  void record(runtime::Object& recordObject, DmTable& table);
  void calculated(runtime::Object& field, std::function<runtime::Value()> expression);
  // A calculated field over one record of `table`, e.g. a frame column: it shows the expression of
  // the current record, and every row of a frame shows it for that row's record.
  void calculated(runtime::Object& field, DmTable& table, std::function<runtime::Value(const RecordView&)> expression);
  void summing(runtime::Object& field, DmTable& detail, std::string_view fieldName);
  // The lookup check of `field` of `table` into `lookupTable`'s key; `fill` pairs (field of `table`,
  // field of the lookup table) are filled when a value is accepted.
  void lookup(DmTable& table, std::string_view field, std::string_view lookupTable,
              std::vector<std::pair<std::string, std::string>> fill);
  // The form never edits: edit mode cannot be entered.
  void neverEdits() { neverEdits_ = true; }
  bool editsNever() const { return neverEdits_; }
  // Some field of the form has a lookup check (Ctrl+Space lists its table).
  bool hasLookups() const { return !lookups_.empty(); }

  // A field of the stored record of `key` in `table` as the store had it when the clerk's current
  // action (an outermost event of the runtime) first asked for that record: the action, and the
  // changes it makes in turn, read each record once however often they ask. Nullopt when there is
  // no such record.
  std::optional<runtime::Value> storedField(std::string_view table, const std::vector<engine::Value>& key,
                                            std::string_view field);

  runtime::Value dmGet(std::string_view table, std::string_view field);
  void dmPut(std::string_view table, std::string_view field, const runtime::Value& v);
  // unlockRecord and endEdit through any bound object (field, frame, record object).
  void unlockRecord(const runtime::Object& object) { tableOf(object).unlockRecord(); }

  // runtime::FormData
  bool setEditing(bool on) override;
  bool storeForClose(std::string& why) override;
  void dropChanges() override;
  void formClosing() override;
  bool action(runtime::Object& target, int id) override;
  bool movesLine(const runtime::Object& from) const override;
  void moveLine(runtime::Object& from) override;
  bool listStop(const runtime::Object& field) const override;
  bool dropKeptChange(runtime::Object& field) override;

 private:
  friend class DmTable;
  friend class BoundField;
  friend class FrameView;
  struct Lookup {
    DmTable* table;
    int field;
    std::string lookupTable;
    std::vector<std::pair<int, std::string>> fill;
  };
  struct Binding {
    const runtime::Object* object;
    DmTable* table;
    int field;                                                   // -1: frame, record object or calculated field
    std::function<runtime::Value(const RecordView&)> perRecord;  // a calculated field over a record
  };
  DmTable& add(std::string_view table);
  DmTable& link(DmTable& from, std::string_view field, std::string_view detailTable, bool many);
  const Lookup* lookupFor(const DmTable& t, int field) const;
  // The check and fill of a lookup field inside the commit of `v`.
  void applyLookup(const Lookup& l, const runtime::Value& v);
  const Binding* bindingOf(const runtime::Object& object) const;
  runtime::Object* frameObjectOf(const DmTable& t) const;
  void lookupHelp(runtime::Object& field, const Lookup& l);
  // The frame an object lies in (or is), or nullptr.
  FrameView* frameAround(const runtime::Object& object) const;
  // The record movements (DataBeginRecord .. DataNextRow) of the table `target` shows.
  bool move(runtime::Object& target, int id);

  runtime::FormObject& form_;
  engine::Session& session_;
  std::vector<std::unique_ptr<DmTable>> tables_;
  std::vector<Binding> bindings_;
  std::vector<std::unique_ptr<FrameView>> frames_;
  std::vector<Lookup> lookups_;
  bool neverEdits_ = false;
  // The records read by storedField in the action numbered seenIn_ (fields empty: no such record).
  struct Seen {
    std::string table;
    std::vector<engine::Value> key;
    const engine::TableDef* def = nullptr;
    std::optional<std::vector<engine::Value>> fields;
  };
  std::vector<Seen> seen_;
  std::uint64_t seenIn_ = 0;
};

// TCursor attach: a cursor on the same table, restriction and current stored record as the frame,
// record object or table (a new record not yet posted is not among them).
void attach(engine::TCursor& tc, const runtime::Object& frameOrRecord);
void attach(engine::TCursor& tc, DmTable& table);

// Runs `body`, turning an engine failure into the runtime's failure (code 1) with the same text.
void asFailure(const std::function<void()>& body);

}  // namespace oe::data
