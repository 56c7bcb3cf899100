#include "data/data_model.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

#include "engine/catalog.h"
#include "engine/error.h"
#include "engine/store.h"
#include "data/clerk.h"
#include "data/convert.h"
#include "runtime/desk.h"
#include "runtime/display_format.h"
#include "runtime/failure.h"
#include "runtime/runtime.h"

namespace oe::data {

using runtime::Object;
using runtime::Value;

// Translates engine::Error alone; other exceptions pass through unchanged. Results leave the body
// through captured variables, since the body returns nothing.
void asFailure(const std::function<void()>& body) {
  try {
    body();
  } catch (const engine::Error& e) {
    runtime::fail(1, e.what());
  }
}

// ---------------------------------------------------------------- bound fields

// A field object bound to a field of a table's current record.
class BoundField final : public runtime::FieldBinding {
 public:
  BoundField(DataModel& model, Object& object, DmTable& table, int index)
      : model_(model), object_(object), table_(table), index_(index) {}
  Value read() const override { return table_.get(index_ + 1); }
  void write(const Value& v) override {
    if (!table_.hasRecord() && model_.form().editing()) {
      // Typing into the blank row of an empty frame: the new record comes through the insert action.
      if (Object* frame = model_.frameObjectOf(table_)) frame->action(runtime::DataInsertRecord);
    }
    table_.writeField(index_, v);
  }
  int maxLength() const override {
    const engine::FieldDef& f = table_.def().fields[static_cast<std::size_t>(index_)];
    return f.type == engine::FieldType::Alpha ? f.size : 0;
  }
  std::string refusesTyping() const override {
    if (model_.editsNever()) return runtime::kNeverEdited;
    if (!model_.form().editing()) return runtime::kNotEditing;
    if (!table_.noRecordText().empty() && !table_.hasRecord()) return table_.noRecordText();
    return {};
  }

 private:
  DataModel& model_;
  Object& object_;
  DmTable& table_;
  int index_;
};

class Calculated final : public runtime::FieldBinding {
 public:
  explicit Calculated(std::function<Value()> f) : f_(std::move(f)) {}
  // Computed anew at each read; no result is kept, so there is nothing to invalidate when a record
  // changes.
  Value read() const override { return f_(); }
  void write(const Value&) override { runtime::fail(1, "This field is calculated; it cannot be changed."); }

 private:
  std::function<Value()> f_;
};

// The sum of the stored records is read once for as long as nothing on the clerk's forms changes
// (Runtime::changeCount): a form that shows the total and a commission from it, repainted, reads
// the lines once; any change of the clerk's (a move, a write, a store) reads them again.
class Summing final : public runtime::FieldBinding {
 public:
  Summing(DmTable& detail, int index) : detail_(detail), index_(index) {}
  Value read() const override {
    if (detail_.parent() && !detail_.parent()->hasRecord()) return Value(0.0);
    const std::uint64_t now = detail_.model().form().runtime().changeCount();
    if (detail_.knownEmpty_) {
      stored_ = 0.0;
      at_ = now;
    }
    if (!stored_ || at_ != now) {
      double sum = 0;
      engine::TCursor c(detail_.model().session(), detail_.name());
      detail_.settle();
      c.setRange(detail_.cursor_.range());
      const bool onStored = detail_.hasRecord() && !detail_.isNew();
      const std::vector<engine::Value> current = onStored ? detail_.cursor_.currentKey() : std::vector<engine::Value>{};
      c.scan([&](engine::TCursor& r) {
        if (!(onStored && r.currentKey() == current)) sum += r.field(index_ + 1).asNumber();
        return true;
      });
      stored_ = sum;
      at_ = now;
    }
    double sum = *stored_;
    if (detail_.hasRecord()) sum += detail_.get(index_ + 1).asNumber();
    return Value(sum);
  }
  void write(const Value&) override { runtime::fail(1, "This field is a total; it cannot be changed."); }

 private:
  DmTable& detail_;
  int index_;
  mutable std::optional<double> stored_;  // the other records' sum, read at change count at_
  mutable std::uint64_t at_ = 0;
};

// ---------------------------------------------------------------- DmTable

DmTable::DmTable(DataModel& model, std::string table) : model_(model), cursor_(model.session()) {
  asFailure([&] { cursor_.open(table); });
}

engine::TCursor& DmTable::cursor() {
  settle();
  mayBeNew_ = true;  // what the caller does with it is not seen here
  knownEmpty_ = false;
  changed();
  return cursor_;
}

bool DmTable::hasRecord() const {
  settle();
  if (knownEmpty_) return false;
  const bool on = present_ && cursor_.hasRecord();
  unread_ = false;
  return on;
}

bool DmTable::isNew() const { return hasRecord() && cursor_.recordStatus("New"); }
bool DmTable::isLocked() const { return hasRecord() && cursor_.recordStatus("Locked"); }
bool DmTable::isModified() const { return hasRecord() && cursor_.recordStatus("Modified"); }
bool DmTable::isKept() const { return !stale_ && hasRecord() && cursor_.recordStatus("Kept"); }

bool DmTable::dropKept() {
  if (!isKept()) return false;
  asFailure([&] { cursor_.cancelRecord(); });
  typed_ = false;
  follow();
  touch();
  return true;
}

Value DmTable::get(std::string_view field) const {
  const int i = cursor_.tableDef().fieldIndex(field);
  if (i < 0) runtime::fail(1, name() + " has no field named '" + std::string(field) + "'.");
  return get(i + 1);
}

Value DmTable::get(int number) const {
  if (!hasRecord()) return Value();  // sought first (settle)
  Value v;
  asFailure([&] { v = toRuntime(cursor_.field(number)); });
  return v;
}

void DmTable::set(std::string_view field, const Value& v) {
  const int i = cursor_.tableDef().fieldIndex(field);
  if (i < 0) runtime::fail(1, name() + " has no field named '" + std::string(field) + "'.");
  writeField(i, v);
}

void DmTable::set(int number, const Value& v) { writeField(number - 1, v); }

void DmTable::writeField(int index, const Value& v) {
  const auto& def = cursor_.tableDef();
  if (index < 0 || index >= static_cast<int>(def.fields.size()))
    runtime::fail(1, name() + " has no field number " + std::to_string(index + 1) + ".");
  if (!model_.form().editing()) runtime::fail(1, runtime::kNotEditing);
  if (!hasRecord()) runtime::fail(1, "There is no " + name() + " record to change; press Insert to add one.");
  changed();
  try {
    if (const auto* l = model_.lookupFor(*this, index)) model_.applyLookup(*l, v);
    asFailure([&] { cursor_.setField(index + 1, toEngine(v)); });
  } catch (...) {
    // A detail the lookup moved to the refused value goes back to the one the record names, so
    // that what the form shows and checks is the record's own part, not the refused one. It is
    // sought at once: what it shows is then as of the refusal, whatever asks for it first.
    followField(index);
    try {
      for (DmTable* c : children_)
        if (!c->oneToMany_ && c->parentField_ == index) c->settle();
    } catch (...) {  // the refusal is what the clerk is told; a failed seek is tried again when asked
    }
    throw;
  }
  if (isNew()) typed_ = true;
  followField(index);
  touch();
}

void DmTable::touch() const { model_.form().runtime().touch(); }

void DmTable::edit() { model_.form().setEditing(true); }
void DmTable::endEdit() { model_.form().setEditing(false); }

void DmTable::leaving() {
  // Only a cursor that may stand on a new record is asked (asking a cursor not yet on a record
  // would read one).
  if (mayBeNew_ && !stale_ && isNew() && !typed_) asFailure([&] { cursor_.cancelRecord(); });
  if (mayBeNew_ && !stale_ && !isNew()) mayBeNew_ = false;
  // A typed new record stays typed until it is stored: a move whose store failed (a lost
  // connection) and is tried again must not drop it.
  typed_ = typed_ && isNew();
}

void DmTable::insertRecord() {
  if (!model_.form().editing()) runtime::fail(1, runtime::kNotEditing);
  if (parent_ && !parent_->hasRecord())
    runtime::fail(1, "There is no " + parent_->name() + " record to add " + name() + " records to.");
  settle();
  leaving();
  changed();
  mayBeNew_ = true;
  knownEmpty_ = false;
  asFailure([&] {
    cursor_.insertRecord();
    if (parent_ && oneToMany_) {
      // The link field of a detail is its first key field.
      cursor_.setField(1, toEngine(parent_->get(parentField_ + 1)));
    }
  });
  present_ = true;
  typed_ = false;
  follow();
  touch();
}

bool DmTable::postRecord() { return post(false); }
bool DmTable::postRecordLocked() { return post(true); }

bool DmTable::post(bool locked) {
  settle();
  changed();
  bool ok = false;
  asFailure([&] {
    if (!locked) {
      ok = cursor_.postRecord();
      return;
    }
    engine::Batch batch;
    const std::size_t step = batch.post(cursor_);
    batch.send();
    ok = batch.posted(step);
  });
  if (ok) typed_ = false;
  touch();
  return ok;
}

void DmTable::unlockRecord() {
  if (stale_ || !present_) return;  // not sought since the master moved: it holds nothing
  if (!cursor_.hasRecord()) return;
  changed();
  bool ok = true;
  asFailure([&] { ok = cursor_.unlockRecord(); });
  if (!ok) runtime::fail(1, "A " + name() + " record with this key exists already; the record was not stored.");
  typed_ = false;
  touch();
}

void DmTable::unlockRecord(engine::Batch& batch) {
  // Not sought since the master moved, or on no record: it holds nothing.
  const bool holds = !stale_ && present_ && cursor_.hasRecord();
  const std::size_t mine = holds ? batch.unlock(cursor_) : 0;
  asFailure([&] { batch.send(); });
  if (!holds) return;
  if (!batch.stored(mine))
    runtime::fail(1, "A " + name() + " record with this key exists already; the record was not stored.");
  typed_ = false;
  touch();
}

void DmTable::deleteRecord() {
  if (!model_.form().editing()) runtime::fail(1, runtime::kNotEditing);
  settle();
  knownEmpty_ = false;
  changed();
  asFailure([&] { cursor_.deleteRecord(); });
  typed_ = false;
  follow();
  touch();
}

long DmTable::nRecords() {
  settle();
  if (!present_ || knownEmpty_) return 0;
  long n = 0;
  asFailure([&] { n = cursor_.nRecords(); });
  return n;
}

bool DmTable::isEmpty() {
  settle();
  if (!present_ || knownEmpty_) return true;
  bool none = true;
  if (unread_) {
    // Just restricted: the first record is read instead of a probe (the same one statement), and
    // it is there when the form asks for it next.
    asFailure([&] { none = !hasRecord(); });
    return none;
  }
  asFailure([&] { none = cursor_.isEmpty(); });
  return none;
}

template <class F>
bool DmTable::move(F&& how) {
  settle();
  leaving();
  knownEmpty_ = false;
  changed();
  bool ok = false;
  asFailure([&] { ok = how(); });
  follow();
  touch();
  return ok;
}

void DmTable::moveWithin(const engine::WindowRecord& record) {
  settle();
  leaving();
  asFailure([&] { cursor_.standOn(record); });
  follow();
  touch();
}

bool DmTable::onPlainRecord() const {
  return hasRecord() && !cursor_.recordStatus("New") && !cursor_.recordStatus("Modified") &&
         !cursor_.recordStatus("Locked");
}

bool DmTable::home() {
  return move([&] { return cursor_.home(); });
}
bool DmTable::end() {
  return move([&] { return cursor_.end(); });
}
bool DmTable::nextRecord() {
  return move([&] { return cursor_.nextRecord(); });
}
bool DmTable::priorRecord() {
  return move([&] { return cursor_.priorRecord(); });
}
bool DmTable::moveToKey(const std::vector<engine::Value>& key) {
  return move([&] { return cursor_.moveToKey(key); });
}

void DmTable::setFilter(const Value& low, const Value& high) {
  move([&] {
    cursor_.setFilter(toEngine(low), toEngine(high));
    return true;
  });
  unread_ = true;
}

void DmTable::setFilter() {
  move([&] {
    cursor_.setFilter();
    return true;
  });
  unread_ = true;
}

void DmTable::resync(engine::TCursor& tc) {
  move([&] {
    // The range is taken over first, so that the move to the key happens within the range tc works
    // in. If tc has no record, only the range is copied.
    cursor_.setRange(tc.range());
    if (tc.hasRecord()) cursor_.moveToKey(tc.currentKey());
    return true;
  });
}

bool DmTable::search(const std::function<bool(engine::TCursor&)>& how) {
  settle();
  leaving();
  knownEmpty_ = false;
  changed();
  bool found = false;
  asFailure([&] { found = how(cursor_); });
  if (found) follow(true);
  touch();
  return found;
}

void DmTable::follow(bool keepSameLink) {
  for (DmTable* c : children_) followDetail(*c, keepSameLink);
}

void DmTable::followField(int field) {
  for (DmTable* c : children_)
    if (c->parentField_ == field) followDetail(*c);
}

void DmTable::followDetail(DmTable& c, bool keepSameLink) {
  c.changed();
  if (c.oneToMany_) {
    const bool on = hasRecord();
    const Value v = on ? get(c.parentField_ + 1) : Value();
    c.leaving();
    asFailure([&] {
      c.present_ = on;
      // A blank value matches no key (a null bound compares with nothing).
      c.cursor_.setRange(engine::equalRange(v.isBlank() ? engine::Value() : toEngine(v)));
    });
    c.unread_ = true;
    // The details of a master record this form is making have no stored records: none is read.
    c.knownEmpty_ = on && isNew();
    c.follow();
    return;
  }
  // A one-to-one detail follows when it is next asked for (settle); one that holds a change
  // follows now, so that the change is stored as the master moves.
  c.keepSameLink_ = keepSameLink && (c.keepSameLink_ || !c.stale_);
  c.stale_ = true;
  if (c.holdsChange(true)) c.settle();
}

void DmTable::settle() const {
  if (parent_) parent_->settle();
  if (!stale_) return;
  auto& self = const_cast<DmTable&>(*this);
  self.stale_ = false;
  const bool on = parent_->hasRecord();
  const Value v = on ? parent_->get(parentField_ + 1) : Value();
  const engine::Value key = v.isBlank() ? engine::Value() : toEngine(v);
  const std::vector<engine::Value> from =
      on && !parent_->isNew() ? parent_->cursor_.currentKey() : std::vector<engine::Value>{};
  const bool keep = keepSameLink_;
  self.keepSameLink_ = false;
  // The same link value from the same master record (or, after a search, from any): the record
  // it stands on already is the one.
  if (linked_ && link_ == key && (keep || from_ == from)) {
    self.from_ = from;
    return;
  }
  self.leaving();
  self.linked_ = true;
  self.link_ = key;
  self.from_ = from;
  self.present_ = false;
  self.changed();
  if (!v.isBlank()) asFailure([&] { self.present_ = self.cursor_.qlocate(key); });
  self.follow();
}

bool DmTable::holdsChange(bool evenStale) const {
  if (linked_ && (evenStale || !stale_) && present_ && !oneToMany_ && cursor_.hasRecord() &&
      (cursor_.recordStatus("New") || cursor_.recordStatus("Modified") || cursor_.recordStatus("Locked")))
    return true;
  for (const DmTable* c : children_)
    if (!c->oneToMany_ && c->holdsChange(evenStale)) return true;
  return false;
}

bool DmTable::seekFor(const engine::Value& key) {
  leaving();
  changed();
  stale_ = false;
  keepSameLink_ = false;
  present_ = false;
  asFailure([&] { present_ = cursor_.qlocate(key); });
  linked_ = true;
  link_ = key;
  from_ = parent_->hasRecord() && !parent_->isNew() ? parent_->cursor_.currentKey() : std::vector<engine::Value>{};
  follow();
  return present_;
}

// ---------------------------------------------------------------- FrameView

FrameView::FrameView(DataModel& model, Object& frame, DmTable& table) : model_(model), frame_(frame), table_(table) {}

std::vector<Object*> FrameView::columns() const {
  std::vector<Object*> cols;
  // Depth first in child order, so fields nested in containers inside the frame are columns too.
  // The order matters: entryColumns keeps it, and its first and last elements decide where a line
  // starts and ends.
  std::function<void(Object&)> collect = [&](Object& o) {
    for (const auto& c : o.children()) {
      if (c->kind() == runtime::ObjectKind::Field) cols.push_back(c.get());
      collect(*c);
    }
  };
  collect(frame_);
  return cols;
}

long FrameView::rowCount() {
  long n = table_.nRecords();
  // A new record is not among the stored ones yet: three stored lines and a new one make four
  // rows.
  if (table_.hasRecord() && table_.isNew()) ++n;
  return n;
}

std::optional<std::vector<engine::Value>> FrameView::currentKey() const {
  if (!table_.hasRecord()) return std::nullopt;
  if (table_.isNew()) return std::vector<engine::Value>{};
  return table_.cursor_.currentKey();
}

std::vector<FrameRow> FrameView::window(const std::vector<engine::Value>& from, bool forward, bool inclusive, int n) {
  return read(from, forward, inclusive, n, false);
}

std::vector<FrameRow> FrameView::read(const std::vector<engine::Value>& from, bool forward, bool inclusive, int n,
                                      bool fresh) {
  std::vector<FrameRow> out;
  table_.settle();
  if (!table_.present_ || n <= 0) return out;
  const auto cols = columns();
  const auto& regional = frame_.form().runtime().regional();
  const engine::TableDef& def = table_.def();
  // A record of the window, seen by name (for calculated columns).
  // Calculated columns ask by the same names on every row: each name is looked up once a read.
  struct FieldNames {
    const engine::TableDef* def = nullptr;
    std::vector<std::pair<std::string, int>> seen;
    int index(std::string_view field) {
      for (const auto& [name, i] : seen)
        if (name == field) return i;
      const int i = def->fieldIndex(field);
      if (i < 0) runtime::fail(1, def->name + " has no field named '" + std::string(field) + "'.");
      seen.emplace_back(std::string(field), i);
      return i;
    }
  };
  FieldNames names{&def, {}};
  struct WindowRow final : RecordView {
    FieldNames* names = nullptr;
    const std::vector<engine::Value>* fields = nullptr;
    Value get(std::string_view field) const override {
      return toRuntime((*fields)[static_cast<std::size_t>(names->index(field))]);
    }
  };
  // The current record shows what it holds now (a change not yet stored included).
  auto currentRow = [&] {
    FrameRow r;
    r.current = true;
    if (!table_.isNew()) r.key = table_.cursor_.currentKey();
    for (Object* col : cols) r.texts.push_back(runtime::displayText(col->value(), col->displayFormat(), regional));
    return r;
  };
  // A column bound to a table linked one-to-one below the frame's (the description of the part a
  // line names) shows, on every row, the linked record of that row: one cursor per linked table
  // for this read, each moved only when the key it seeks changes.
  struct LinkedRow final : RecordView {
    engine::TCursor* c = nullptr;
    Value get(std::string_view field) const override { return toRuntime(c->field(field)); }
  };
  struct Hop {
    std::unique_ptr<engine::TCursor> cursor;
    Value key;
    bool found = false;
  };
  std::map<const DmTable*, Hop> hops;
  auto linkedValue = [&](const DataModel::Binding& b, const RecordView& row) {
    std::vector<const DmTable*> path;  // from the frame's table down to the column's
    const DmTable* t = b.table;
    for (; t && t != &table_ && !t->oneToMany_; t = t->parent_) path.insert(path.begin(), t);
    if (t != &table_ || path.empty()) return Value();
    LinkedRow linked;
    const RecordView* at = &row;
    for (const DmTable* step : path) {
      const Value key =
          at->get(step->parent_->cursor_.tableDef().fields[static_cast<std::size_t>(step->parentField_)].name);
      Hop& hop = hops[step];
      if (!hop.cursor)
        asFailure([&] { hop.cursor = std::make_unique<engine::TCursor>(model_.session(), step->name()); });
      if (!(hop.key == key)) {
        hop.key = key;
        asFailure([&] { hop.found = !key.isBlank() && hop.cursor->qlocate(toEngine(key)); });
      }
      if (!hop.found) return Value();
      linked.c = hop.cursor.get();
      at = &linked;
    }
    Value v;
    asFailure([&] { v = b.perRecord ? b.perRecord(linked) : toRuntime(linked.c->field(b.field + 1)); });
    return v;
  };
  std::vector<const DataModel::Binding*> bound;
  for (Object* col : cols) bound.push_back(model_.bindingOf(*col));
  auto storedTexts = [&](const engine::WindowRecord& w) {
    std::vector<std::string> texts;
    texts.reserve(cols.size());
    WindowRow view;
    view.names = &names;
    view.fields = &w.fields;
    for (std::size_t c = 0; c < cols.size(); ++c) {
      Object* col = cols[c];
      const auto* b = bound[c];
      Value v;
      if (b && b->table == &table_ && b->perRecord)
        v = b->perRecord(view);
      else if (b && b->table == &table_ && b->field >= 0)
        v = toRuntime(w.fields[static_cast<std::size_t>(b->field)]);
      else if (b && b->table != &table_)
        v = linkedValue(*b, view);
      texts.push_back(runtime::displayText(v, col->displayFormat(), regional));
    }
    return texts;
  };
  const bool onNew = table_.hasRecord() && table_.isNew();
  const std::vector<engine::Value> current =
      table_.hasRecord() && !onNew ? table_.cursor_.currentKey() : std::vector<engine::Value>{};
  // The new record's row lies after every stored row: first of a backward read from the end, last
  // of a forward read that reaches the end.
  const bool newFirst = onNew && !forward && from.empty();
  if (newFirst) out.push_back(currentRow());
  const int stored = n - static_cast<int>(out.size());
  std::optional<std::vector<HeldRow*>> records = fresh ? std::nullopt : heldWindow(from, forward, inclusive, stored);
  if (!records) {
    readAndHold(from, forward, inclusive, stored);
    records = heldWindow(from, forward, inclusive, stored);
  }
  std::vector<HeldRow> beyond;  // a window longer than the rows a frame holds
  if (!records) {
    asFailure([&] {
      for (engine::WindowRecord& w : table_.cursor_.readWindow(from, forward, inclusive, stored))
        beyond.push_back({std::move(w), std::nullopt});
    });
    records.emplace();
    for (HeldRow& h : beyond) records->push_back(&h);
  }
  for (HeldRow* h : *records) {
    if (!current.empty() && h->record.key == current) {
      out.push_back(currentRow());
      continue;
    }
    if (!h->texts) h->texts = storedTexts(h->record);
    out.push_back(FrameRow{h->record.key, *h->texts, false});
  }
  if (onNew && forward && static_cast<int>(records->size()) < stored) out.push_back(currentRow());
  return out;
}

std::uint64_t FrameView::input() const { return frame_.form().runtime().actionCount(); }

bool FrameView::holdsRows() const { return held_.valid && held_.generation == table_.generation_; }

int FrameView::heldIndex(const std::vector<engine::Value>& key) const {
  for (std::size_t i = 0; i < held_.rows.size(); ++i)
    if (held_.rows[i].record.key == key) return static_cast<int>(i);
  return -1;
}

std::optional<std::vector<FrameView::HeldRow*>> FrameView::heldWindow(const std::vector<engine::Value>& from,
                                                                      bool forward, bool inclusive, int n) {
  if (!holdsRows() || held_.input != input()) return std::nullopt;
  const int size = static_cast<int>(held_.rows.size());
  const int at = from.empty() ? -1 : heldIndex(from);
  if (!from.empty() && at < 0) return std::nullopt;
  std::vector<HeldRow*> out;
  if (forward) {
    if (from.empty() && !held_.atStart) return std::nullopt;
    const int start = from.empty() ? 0 : inclusive ? at : at + 1;
    int end = start + n;
    if (end > size) {
      if (!held_.atEnd) return std::nullopt;
      end = size;
    }
    for (int i = start; i < end; ++i) out.push_back(&held_.rows[static_cast<std::size_t>(i)]);
  } else {
    if (from.empty() && !held_.atEnd) return std::nullopt;
    const int nearest = from.empty() ? size - 1 : inclusive ? at : at - 1;
    int first = nearest - n + 1;
    if (first < 0) {
      if (!held_.atStart) return std::nullopt;
      first = 0;
    }
    for (int i = nearest; i >= first; --i) out.push_back(&held_.rows[static_cast<std::size_t>(i)]);
  }
  return out;
}

void FrameView::readAndHold(const std::vector<engine::Value>& from, bool forward, bool inclusive, int n) {
  std::vector<engine::WindowRecord> got;
  // The table's own cursor reads it, staying where it stands.
  asFailure([&] { got = table_.cursor_.readWindow(from, forward, inclusive, n); });
  const bool reached = static_cast<int>(got.size()) < n;
  std::vector<HeldRow> run;  // in key order
  if (forward)
    for (auto& w : got) run.push_back({std::move(w), std::nullopt});
  else
    for (auto w = got.rbegin(); w != got.rend(); ++w) run.push_back({std::move(*w), std::nullopt});
  // Joined to the rows held at `from`: those before it (forward) or after it (backward) stay.
  const int at = holdsRows() && !from.empty() ? heldIndex(from) : -1;
  bool atStart = false, atEnd = false;
  if (at < 0) {
    atStart = forward ? from.empty() : reached;
    atEnd = forward ? reached : from.empty();
  } else if (forward) {
    const auto keep = held_.rows.begin() + (inclusive ? at : at + 1);
    run.insert(run.begin(), std::make_move_iterator(held_.rows.begin()), std::make_move_iterator(keep));
    atStart = held_.atStart;
    atEnd = reached;
  } else {
    const auto keep = held_.rows.begin() + (inclusive ? at + 1 : at);
    run.insert(run.end(), std::make_move_iterator(keep), std::make_move_iterator(held_.rows.end()));
    atStart = reached;
    atEnd = held_.atEnd;
  }
  // Too many: the rows farthest from this read go.
  if (run.size() > static_cast<std::size_t>(kHeldRows)) {
    const std::size_t excess = run.size() - kHeldRows;
    if (forward) {
      run.erase(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(excess));
      atStart = false;
    } else {
      run.resize(kHeldRows);
      atEnd = false;
    }
  }
  held_.rows = std::move(run);
  held_.atStart = atStart;
  held_.atEnd = atEnd;
  held_.valid = true;
  held_.generation = table_.generation_;
  held_.input = input();
}

FrameView::Step FrameView::stepWithin(int step) {
  // Held from the input before this one at the latest: the clerk has done nothing but move
  // within them since.
  if (!holdsRows() || held_.input + 1 < input() || !table_.present_ || !table_.onPlainRecord()) return Step::Unknown;
  const int at = heldIndex(table_.cursor_.currentKey());
  if (at < 0) return Step::Unknown;
  const int to = at + step;
  if (to < 0) return held_.atStart ? Step::NoneThere : Step::Unknown;
  if (to >= static_cast<int>(held_.rows.size())) return held_.atEnd ? Step::NoneThere : Step::Unknown;
  table_.moveWithin(held_.rows[static_cast<std::size_t>(to)].record);
  held_.input = input();
  return Step::Moved;
}

void FrameView::moveToKey(const std::vector<engine::Value>& key) {
  if (key.empty()) {
    if (table_.hasRecord() && table_.isNew()) return;  // the new record's own row
    // The empty key names the blank row, so moving there starts a record when the form is being
    // edited and does nothing otherwise.
    if (model_.form().editing()) frame_.action(runtime::DataInsertRecord);
    return;
  }
  table_.moveToKey(key);
}

// A move by one row: within the rows held, else the window it enters read (the current record
// with it, so that the way back is held too), else a move that reads the record alone.
void FrameView::moveToNextRow() {
  Step s = stepWithin(1);
  if (s == Step::Unknown && table_.present_ && table_.onPlainRecord()) {
    readAndHold(table_.cursor_.currentKey(), true, true, kWindow + 1);
    s = stepWithin(1);
  }
  if (s == Step::Moved) return;
  if (s == Step::Unknown) {
    if (table_.hasRecord() && !table_.isNew()) {
      if (table_.nextRecord()) return;
    } else if (!table_.hasRecord()) {
      if (table_.home()) return;
    }
  }
  if (model_.form().editing()) frame_.action(runtime::DataInsertRecord);
}

void FrameView::moveToPriorRow() {
  if (!table_.hasRecord()) return;
  if (table_.isNew()) {
    table_.end();
    return;
  }
  Step s = stepWithin(-1);
  if (s == Step::Unknown && table_.present_ && table_.onPlainRecord()) {
    readAndHold(table_.cursor_.currentKey(), false, true, kWindow + 1);
    s = stepWithin(-1);
  }
  if (s == Step::Unknown) table_.priorRecord();
}

void FrameView::moveToFirst() {
  table_.settle();
  if (!table_.present_ || (table_.hasRecord() && !table_.onPlainRecord())) {
    table_.home();
    return;
  }
  readAndHold({}, true, false, kWindow);
  if (!held_.rows.empty()) table_.moveWithin(held_.rows.front().record);
}

void FrameView::moveToLast() {
  table_.settle();
  if (!table_.present_ || (table_.hasRecord() && !table_.onPlainRecord())) {
    table_.end();
    return;
  }
  readAndHold({}, false, false, kWindow);
  if (!held_.rows.empty()) table_.moveWithin(held_.rows.back().record);
}

std::vector<std::vector<std::string>> FrameView::rows(long first, int n) {
  std::vector<std::vector<std::string>> out;
  if (first < 0 || n <= 0) return out;
  std::vector<FrameRow> all = read({}, true, false, static_cast<int>(first) + n, true);
  for (std::size_t r = static_cast<std::size_t>(first); r < all.size(); ++r) out.push_back(std::move(all[r].texts));
  return out;
}

void FrameView::moveToRow(long row) {
  if (row < 0) return;
  const std::vector<FrameRow> rows = read({}, true, false, static_cast<int>(row) + 1, true);
  if (row >= static_cast<long>(rows.size())) {
    if (model_.form().editing()) frame_.action(runtime::DataInsertRecord);
    return;
  }
  moveToKey(rows[static_cast<std::size_t>(row)].key);
}

// ---------------------------------------------------------------- DataModel

DataModel& DataModel::create(runtime::FormObject& form) {
  auto m = std::make_unique<DataModel>(form);
  // The reference is taken before ownership passes to the form, which holds the model from then
  // on.
  DataModel& ref = *m;
  form.setDataModel(std::move(m));
  return ref;
}

// Null when the form has no data model, or has one of another type.
DataModel* DataModel::of(const runtime::FormObject& form) { return dynamic_cast<DataModel*>(form.dataModel()); }

// Clerk::of throws when the runtime has no clerk, so Clerk::workAt must come before a form's data
// model is created.
DataModel::DataModel(runtime::FormObject& form) : form_(form), session_(Clerk::of(form.runtime()).session()) {}
DataModel::~DataModel() = default;

DmTable& DataModel::add(std::string_view table) {
  // Each table is allocated on its own, so references and pointers to it stay valid as more tables
  // are added.
  tables_.push_back(std::make_unique<DmTable>(*this, std::string(table)));
  // setEditing() has already gone through the earlier tables by now; a late one must be put in
  // edit mode here.
  if (form_.editing()) asFailure([&] { tables_.back()->cursor_.edit(); });
  return *tables_.back();
}

DmTable& DataModel::master(std::string_view table) { return add(table); }

static int fieldIndexOrFail(const DmTable& t, std::string_view field) {
  const int i = t.def().fieldIndex(field);
  if (i < 0) runtime::fail(1, t.name() + " has no field named '" + std::string(field) + "'.");
  return i;
}

DmTable& DataModel::link(DmTable& from, std::string_view field, std::string_view detailTable, bool many) {
  DmTable& d = add(detailTable);
  d.parent_ = &from;
  d.parentField_ = fieldIndexOrFail(from, field);
  d.oneToMany_ = many;
  from.children_.push_back(&d);
  from.followDetail(d);
  return d;
}

DmTable& DataModel::oneToOne(DmTable& from, std::string_view field, std::string_view detailTable) {
  return link(from, field, detailTable, false);
}

DmTable& DataModel::oneToMany(DmTable& from, std::string_view field, std::string_view detailTable) {
  return link(from, field, detailTable, true);
}

DmTable& DataModel::table(std::string_view name) {
  // A name the catalog knows is compared by the catalog's own name for it; an unknown one is
  // compared with the tables' names without regard to case.
  const engine::TableDef* def = session_.store().catalog().find(name);
  for (auto& t : tables_)
    if (def ? t->name() == def->name : engine::equalsIgnoreCase(t->name(), name)) return *t;
  runtime::fail(1, "The form's data model has no table '" + std::string(name) + "'.");
}

const DataModel::Binding* DataModel::bindingOf(const Object& object) const {
  for (const auto& b : bindings_)
    if (b.object == &object) return &b;
  return nullptr;
}

DmTable& DataModel::tableOf(const Object& object) {
  if (const Binding* b = bindingOf(object)) return *b->table;
  runtime::fail(1, "'" + object.name() + "' is not bound to a table.");
}

void DataModel::bind(Object& field, DmTable& table, int fieldNumber) {
  const int n = static_cast<int>(table.def().fields.size());
  if (fieldNumber < 1 || fieldNumber > n)
    runtime::fail(1, table.name() + " has no field number " + std::to_string(fieldNumber) + ".");
  bindings_.push_back({&field, &table, fieldNumber - 1, {}});
  field.bind(std::make_unique<BoundField>(*this, field, table, fieldNumber - 1));
}

void DataModel::bind(Object& field, DmTable& table, std::string_view fieldName) {
  bind(field, table, fieldIndexOrFail(table, fieldName) + 1);
}

Object& DataModel::boundField(Object& parent, std::string name, runtime::Rect rect, std::string label, DmTable& table,
                              std::string_view fieldName, std::string_view displayFormat) {
  Object& o = parent.field(std::move(name), rect, std::move(label));
  bind(o, table, fieldName);
  if (!displayFormat.empty()) o.setDisplayFormat(std::string(displayFormat));
  return o;
}

FrameView& DataModel::frame(Object& frameObject, DmTable& table) {
  frameObject.setGrowsWithWindow(true);  // a window larger than its form shows more rows
  bindings_.push_back({&frameObject, &table, -1, {}});
  frames_.push_back(std::make_unique<FrameView>(*this, frameObject, table));
  return *frames_.back();
}

FrameView* DataModel::frameView(const Object& frameObject) const {
  for (const auto& f : frames_)
    if (&f->object() == &frameObject) return f.get();
  return nullptr;
}

Object* DataModel::frameObjectOf(const DmTable& t) const {
  for (const auto& f : frames_)
    if (&f->table() == &t) return &f->object();
  return nullptr;
}

void DataModel::record(Object& recordObject, DmTable& table) { bindings_.push_back({&recordObject, &table, -1, {}}); }

void DataModel::calculated(Object& field, std::function<Value()> expression) {
  // No entry goes into bindings_ here, so bindingOf() finds no table for such a field.
  field.setReadOnly(true);
  field.bind(std::make_unique<Calculated>(std::move(expression)));
}

void DataModel::calculated(Object& field, DmTable& table, std::function<Value(const RecordView&)> expression) {
  field.setReadOnly(true);
  bindings_.push_back({&field, &table, -1, expression});
  field.bind(
      std::make_unique<Calculated>([&table, expression] { return table.hasRecord() ? expression(table) : Value(); }));
}

void DataModel::summing(Object& field, DmTable& detail, std::string_view fieldName) {
  field.setReadOnly(true);
  field.bind(std::make_unique<Summing>(detail, fieldIndexOrFail(detail, fieldName)));
}

void DataModel::lookup(DmTable& table, std::string_view field, std::string_view lookupTable,
                       std::vector<std::pair<std::string, std::string>> fill) {
  Lookup l{&table, fieldIndexOrFail(table, field), std::string(lookupTable), {}};
  // The target fields are resolved to indexes now, so a wrong name fails during setup; the source
  // names are resolved by the lookup cursor when a record is copied.
  for (auto& [to, from] : fill) l.fill.emplace_back(fieldIndexOrFail(table, to), from);
  lookups_.push_back(std::move(l));
}

const DataModel::Lookup* DataModel::lookupFor(const DmTable& t, int field) const {
  for (const auto& l : lookups_)
    if (l.table == &t && l.field == field) return &l;
  return nullptr;
}

namespace {

// An entry repeated in a message: at most `size` characters (the field's), then an ellipsis.
std::string shortened(const std::string& text, int size) {
  if (size <= 0 || engine::characterCount(text) <= static_cast<std::size_t>(size)) return text;
  std::size_t end = 0;
  for (int n = 0; n < size && end < text.size(); ++n) do
      ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
  return text.substr(0, end) + "\u2026";
}

}  // namespace

void DataModel::applyLookup(const Lookup& l, const Value& v) {
  engine::TCursor& t = l.table->cursor_;
  const engine::FieldDef& field = l.table->def().fields[static_cast<std::size_t>(l.field)];
  if (v.isBlank()) {
    for (const auto& [to, from] : l.fill) asFailure([&] { t.setField(to + 1, engine::Value()); });
    return;
  }
  // A one-to-one detail on this field that shows the lookup table seeks the record here, so that
  // it is read once: the detail then stands on it when the field takes the value.
  const engine::TableDef* lookupDef = session_.store().catalog().find(l.lookupTable);
  DmTable* shown = nullptr;
  for (DmTable* c : l.table->children_)
    if (!c->oneToMany_ && c->parentField_ == l.field && lookupDef && c->name() == lookupDef->name && !c->holdsChange())
      shown = c;
  engine::TCursor own(session_);
  engine::TCursor* c = shown ? &shown->cursor_ : &own;
  bool found = false;
  if (shown) {
    found = shown->seekFor(toEngine(v));
  } else {
    asFailure([&] {
      own.open(l.lookupTable);
      found = own.qlocate(toEngine(v));
    });
  }
  if (!found)
    runtime::fail(1, "'" + shortened(v.asString(), field.size) + "' is not a " + field.name + " of " + c->tableName() +
                         ". Type one that is, or press Ctrl+Space to choose from the list.");
  for (const auto& [to, from] : l.fill) asFailure([&] { t.setField(to + 1, c->field(from)); });
}

void DataModel::lookupHelp(Object& field, const Lookup& l) {
  engine::TCursor c(session_);
  asFailure([&] { c.open(l.lookupTable); });
  runtime::LookupList list;
  list.title = c.tableName();
  const auto& def = c.tableDef();
  // Money in the currency style, numbers as whole counts where they are whole, as the forms show them.
  std::vector<std::string_view> formats;
  for (const auto& f : def.fields) {
    list.columns.push_back(f.name);
    const bool money = f.type == engine::FieldType::Money;
    const bool count = f.type == engine::FieldType::Number || f.type == engine::FieldType::Short;
    formats.push_back(money ? runtime::kFormatMoney : count ? runtime::kFormatInteger : std::string_view());
    list.amounts.push_back(money || count);
  }
  const runtime::RegionalSettings& regional = form_.runtime().regional();
  std::vector<Value> keys;
  constexpr std::size_t kMaxRows = 20000;
  asFailure([&] {
    c.scan([&](engine::TCursor& r) {
      std::vector<std::string> row;
      for (std::size_t i = 0; i < def.fields.size(); ++i) {
        const Value v = toRuntime(r.field(static_cast<int>(i) + 1));
        const bool whole =
            v.isBlank() || !v.isNumber() || v.asNumber() == static_cast<double>(static_cast<long long>(v.asNumber()));
        const std::string_view format =
            formats[i] == runtime::kFormatInteger && !whole ? std::string_view() : formats[i];
        row.push_back(format.empty() ? v.asString() : runtime::displayText(v, format, regional));
      }
      list.rows.push_back(std::move(row));
      keys.push_back(toRuntime(r.field(1)));
      return list.rows.size() < kMaxRows;
    });
  });
  const auto chosen = form_.runtime().desk().lookupHelp(list);
  if (!chosen || *chosen >= keys.size()) return;
  // The choice is the clerk's input to the field, committed at once: its change handling runs, and
  // what the lookup fills in (the description, the price) comes with the pick.
  field.setValue(keys[*chosen]);
}

Value DataModel::dmGet(std::string_view table, std::string_view field) { return this->table(table).get(field); }

void DataModel::dmPut(std::string_view table, std::string_view field, const Value& v) {
  this->table(table).set(field, v);
}

bool DataModel::setEditing(bool on) {
  if (on) {
    if (neverEdits_) return false;
    for (auto& t : tables_) asFailure([&] { t->cursor_.edit(); });
    return true;
  }
  // Leaving edit mode stores every record; a key that exists keeps the form in edit mode.
  for (auto& t : tables_) {
    t->changed();
    t->leaving();
    asFailure([&] { t->cursor_.endEdit(); });
  }
  form_.runtime().touch();
  return true;
}

bool DataModel::storeForClose(std::string& why) {
  for (auto& t : tables_) {
    try {
      t->changed();
      t->leaving();
      t->unlockRecord();
    } catch (const runtime::Failure& f) {
      why = f.text();
      return false;
    }
  }
  return true;
}

void DataModel::dropChanges() {
  for (auto& t : tables_) {
    t->changed();
    asFailure([&] {
      if (!t->stale_ && t->cursor_.hasRecord()) t->cursor_.cancelRecord();
    });
    t->typed_ = false;
  }
  form_.runtime().touch();
}

void DataModel::formClosing() {
  for (auto& t : tables_) {
    // Each table has its own try, so a failure is shown to the clerk and the remaining cursors are
    // still closed. leaving() reports a Failure, while close() is called bare and can throw
    // engine::Error, hence two handlers.
    try {
      t->leaving();
      t->cursor_.close();
    } catch (const engine::Error& e) {
      form_.runtime().desk().msgStop("Error", std::string(e.what()));
    } catch (const runtime::Failure& f) {
      form_.runtime().desk().msgStop("Error", f.text());
    }
  }
}

FrameView* DataModel::frameAround(const Object& object) const {
  // Starts at the object itself and climbs, so the innermost frame wins; a column inside a
  // container within the frame is found as well.
  for (const Object* o = &object; o && o->kind() != runtime::ObjectKind::Form; o = o->parent())
    if (FrameView* f = frameView(*o)) return f;
  return nullptr;
}

namespace {
// The columns of a frame the clerk types into (Tab stops there), in order.
std::vector<Object*> entryColumns(const FrameView& frame) {
  std::vector<Object*> cols;
  for (Object* c : frame.columns())
    if (c->visible() && !c->readOnly()) cols.push_back(c);
  return cols;
}
}  // namespace

bool DataModel::move(Object& target, int id) {
  FrameView* frame = frameAround(target);
  const bool row = id == runtime::DataPriorRow || id == runtime::DataNextRow;
  if (row && !frame) return false;
  DmTable* t = frame ? &frame->table() : nullptr;
  if (!t) {
    const Binding* b = bindingOf(target);
    if (!b) return false;
    t = b->table;
  }
  switch (id) {
    case runtime::DataBeginRecord:
      if (frame)
        frame->moveToFirst();
      else
        t->home();
      break;
    case runtime::DataEndRecord:
      if (frame)
        frame->moveToLast();
      else
        t->end();
      break;
    case runtime::DataPriorRecord:
    case runtime::DataPriorRow:
      if (frame)
        frame->moveToPriorRow();
      else
        t->priorRecord();
      break;
    case runtime::DataNextRecord:
    case runtime::DataNextRow:
      // Past the last row of a frame in edit mode a new record starts, as Insert starts one.
      if (frame)
        frame->moveToNextRow();
      else
        t->nextRecord();
      break;
    default: return false;
  }
  return true;
}

bool DataModel::movesLine(const Object& from) const {
  FrameView* frame = frameAround(from);
  if (!frame || !form_.editing()) return false;
  const std::vector<Object*> cols = entryColumns(*frame);
  // Only the last entry column ends a line. A frame without entry columns never does.
  return !cols.empty() && &from == cols.back();
}

void DataModel::moveLine(Object& from) {
  FrameView* frame = frameAround(from);
  if (!frame) return;
  const std::vector<Object*> cols = entryColumns(*frame);
  frame->moveToNextRow();
  // A new line has focused its first column already (the insert action).
  if (!cols.empty() && form_.focus() != cols.front()) cols.front()->moveTo();
}

bool DataModel::listStop(const Object& field) const {
  const FrameView* frame = frameAround(field);
  if (!frame) return false;
  const std::vector<Object*> cols = frame->columns();
  // A frame with nothing to type into would otherwise offer no stop, so its first column serves as
  // the one place to enter the list.
  return !cols.empty() && cols.front() == &field && entryColumns(*frame).empty();
}

bool DataModel::dropKeptChange(Object& field) {
  const Binding* b = bindingOf(field);
  if (!b || b->field < 0) return false;
  if (!b->table->dropKept()) return false;
  form_.runtime().desk().message("What you typed was dropped; the record shows the other clerk's change.");
  return true;
}

bool DataModel::action(Object& target, int id) {
  // Relies on the move ids forming one unbroken run from DataBeginRecord to DataNextRow.
  if (id >= runtime::DataBeginRecord && id <= runtime::DataNextRow) return move(target, id);
  // The record actions of a frame, record object or bound field.
  const Binding* b = bindingOf(target);
  if (!b) return false;
  DmTable& t = *b->table;
  switch (id) {
    case runtime::DataInsertRecord:
      // Answered with a message and true, so the request counts as handled; calling insertRecord()
      // would raise a failure instead.
      if (!form_.editing()) {
        form_.runtime().desk().message(runtime::kNotEditing);
        return true;
      }
      t.insertRecord();
      // A new line of a frame starts in its first entry column.
      if (Object* frameObject = frameObjectOf(t))
        if (FrameView* frame = frameView(*frameObject)) {
          const std::vector<Object*> cols = entryColumns(*frame);
          if (!cols.empty() && form_.focus() != cols.front()) cols.front()->moveTo();
        }
      return true;
    case runtime::DataDeleteRecord:
      if (!form_.editing()) {
        form_.runtime().desk().message(runtime::kNotEditing);
        return true;
      }
      t.deleteRecord();
      return true;
    case runtime::DataLookUp:
      // Frames, record objects and calculated fields carry -1 and have no lookup list.
      if (b->field >= 0)
        if (const Lookup* l = lookupFor(t, b->field)) {
          // The lookup on the blank row of an empty frame starts the new record first, as typing does.
          if (!t.hasRecord() && form_.editing())
            if (Object* frame = frameObjectOf(t)) {
              frame->action(runtime::DataInsertRecord);
              // The insert action has put the focus in the first entry column, which need not be
              // this field.
              if (form_.focus() != &target) target.moveTo();  // the list is this field's
            }
          lookupHelp(target, *l);
          return true;
        }
      return false;
    default: return false;
  }
}

std::optional<Value> DataModel::storedField(std::string_view table, const std::vector<engine::Value>& key,
                                            std::string_view field) {
  const std::uint64_t now = form_.runtime().actionCount();
  if (seenIn_ != now) {
    seen_.clear();
    seenIn_ = now;
  }
  auto at = std::find_if(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.table == table && s.key == key; });
  if (at == seen_.end()) {
    Seen read{std::string(table), key, nullptr, std::nullopt};
    asFailure([&] {
      engine::TCursor c(session_, table);
      read.def = &c.tableDef();
      if (!c.qlocate(key)) return;
      read.fields.emplace();
      for (std::size_t i = 0; i < read.def->fields.size(); ++i)
        read.fields->push_back(c.field(static_cast<int>(i) + 1));
    });
    seen_.push_back(std::move(read));
    at = seen_.end() - 1;
  }
  if (!at->fields) return std::nullopt;
  const int i = at->def->fieldIndex(field);
  if (i < 0) runtime::fail(1, std::string(table) + " has no field named '" + std::string(field) + "'.");
  return toRuntime((*at->fields)[static_cast<std::size_t>(i)]);
}

void attach(engine::TCursor& tc, DmTable& table) {
  asFailure([&] {
    tc.open(table.name());
    table.settle();
    tc.setRange(table.cursor_.range());
    if (table.hasRecord() && !table.isNew()) tc.moveToKey(table.cursor_.currentKey());
  });
}

void attach(engine::TCursor& tc, const Object& frameOrRecord) {
  const runtime::FormObject& form = const_cast<Object&>(frameOrRecord).form();
  DataModel* m = DataModel::of(form);
  if (!m) runtime::fail(1, "'" + frameOrRecord.name() + "' is not bound to a table.");
  // tableOf() fails by name for an object that is not bound, even though its form has a data
  // model.
  attach(tc, m->tableOf(frameOrRecord));
}

}  // namespace oe::data
