/*
 * Turns each call on a cursor into a call on the one implementation object it owns, a DBF or a
 * native one chosen by the table's name when it is opened. Field names and 1-based numbers become
 * 0-based indexes on the way, so the implementation sees indexes only. Batch lets several cursors
 * of one session share a single send: steps are queued by number, planned together, sent as one
 * list, then finished in queue order with the store's answers. A step that its cursor cannot plan
 * falls back to the ordinary call where there is one. Answers stay in the queued steps, to be
 * asked for by number.
 */
#include "engine/tcursor.h"

#include <algorithm>
#include <exception>

#include "engine/catalog.h"
#include "engine/cursor_impl.h"
#include "engine/error.h"
#include "engine/field_check.h"
#include "engine/pattern.h"
#include "engine/sql_connection.h"
#include "engine/store.h"

namespace oe::engine {

namespace {
// The comparison is strict, so a bare ".dbf" (4 characters) does not count and is looked up in the
// catalog like any other name.
bool endsWithDbf(std::string_view n) { return n.size() > 4 && equalsIgnoreCase(n.substr(n.size() - 4), ".dbf"); }
}  // namespace

TCursor::TCursor(Session& session) : session_(&session) {}

TCursor::TCursor(Session& session, std::string_view table) : session_(&session) { open(table); }

// Closing can fail, and an exception leaving a destructor would end the program, so the failure
// goes to the session instead. An Error keeps its own code; another standard exception is passed
// on as Internal.
TCursor::~TCursor() {
  if (!impl_) return;
  try {
    impl_->close();
  } catch (const Error& e) {
    session_->deferFailure(e);
  } catch (const std::exception& e) {
    session_->deferFailure(Error(ErrorCode::Internal, e.what()));
  }
}

Session& TCursor::session() { return *session_; }

// Nearly every forwarded call comes through here, so a closed cursor answers with an Error instead
// of a null dereference. isOpen, isEdit, hasRecord and close test the pointer themselves, because
// a closed cursor is a normal case for them.
detail::CursorImpl& TCursor::impl() const {
  if (!impl_) throw Error(ErrorCode::UnknownTable, "The cursor is not open on a table.");
  return *impl_;
}

// When the old table cannot be closed, the exception leaves before anything else happens and the
// cursor stays on that table. When the new name is unknown, the old table is already closed and
// the cursor ends up closed.
void TCursor::open(std::string_view table) {
  close();
  if (endsWithDbf(table)) {
    impl_ = detail::makeDbfCursor(*session_, std::string(table));
    return;
  }
  const TableDef* def = session_->store().catalog().find(table);
  if (!def) throw Error(ErrorCode::UnknownTable, "There is no table named '" + std::string(table) + "'.");
  impl_ = detail::makeNativeCursor(*session_, *def);
}

void TCursor::close() {
  if (!impl_) return;
  // The implementation is held locally while it closes, so on success it is destroyed on return,
  // and on failure it can be put back whole.
  auto impl = std::move(impl_);
  try {
    impl->close();
  } catch (...) {
    impl_ = std::move(impl);  // still open: the change that could not be stored is kept
    throw;
  }
}

bool TCursor::isOpen() const { return impl_ != nullptr; }
const std::string& TCursor::tableName() const { return impl().def().name; }
const TableDef& TCursor::tableDef() const { return impl().def(); }

void TCursor::edit() { impl().edit(); }
void TCursor::endEdit() { impl().endEdit(); }
bool TCursor::isEdit() const { return impl_ && impl_->isEdit(); }
long TCursor::nRecords() { return impl().nRecords(); }
bool TCursor::isEmpty() { return impl().isEmpty(); }
bool TCursor::home() { return impl().home(); }
bool TCursor::end() { return impl().end(); }
bool TCursor::nextRecord() { return impl().nextRecord(); }
bool TCursor::priorRecord() { return impl().priorRecord(); }
bool TCursor::hasRecord() const { return impl_ && impl_->hasRecord(); }

namespace {
int indexByName(const TableDef& def, std::string_view name) {
  const int i = def.fieldIndex(name);
  if (i < 0) throw Error(ErrorCode::UnknownField, def.name + " has no field named '" + std::string(name) + "'.");
  return i;
}
// Callers count fields from 1, the field list from 0: with 12 fields, 1 gives 0 and 12 gives 11,
// while 0 and 13 are refused.
int indexByNumber(const TableDef& def, int number) {
  if (number < 1 || number > static_cast<int>(def.fields.size()))
    throw Error(ErrorCode::UnknownField, def.name + " has no field number " + std::to_string(number) + " (it has " +
                                             std::to_string(def.fields.size()) + " fields).");
  return number - 1;
}
}  // namespace

Value TCursor::field(std::string_view name) const { return impl().field(indexByName(impl().def(), name)); }
Value TCursor::field(int number) const { return impl().field(indexByNumber(impl().def(), number)); }
void TCursor::setField(std::string_view name, const Value& v) { impl().setField(indexByName(impl().def(), name), v); }
void TCursor::setField(int number, const Value& v) { impl().setField(indexByNumber(impl().def(), number), v); }

void TCursor::insertRecord() { impl().insertRecord(); }
bool TCursor::postRecord() { return impl().postRecord(); }
bool TCursor::lockRecord() { return impl().lockRecord(); }

// Lowercased here, so the implementation has to compare with lowercase words only.
bool TCursor::recordStatus(std::string_view status) const { return impl().recordStatus(asciiLower(status)); }
bool TCursor::unlockRecord() { return impl().unlockRecord(); }

// The last argument tells a search from the first record (true) from one that goes on after the
// current record (false); the overloads below differ in it alone.
bool TCursor::locate(std::string_view field, const Value& v) {
  return impl().locate(indexByName(impl().def(), field), v, true);
}
bool TCursor::locate(int number, const Value& v) { return impl().locate(indexByNumber(impl().def(), number), v, true); }
bool TCursor::locateNext(std::string_view field, const Value& v) {
  return impl().locate(indexByName(impl().def(), field), v, false);
}
bool TCursor::locate(const FieldValues& equal) { return locateAll(equal, true); }
bool TCursor::locateNext(const FieldValues& equal) { return locateAll(equal, false); }
namespace {
// The fields of a search on several fields, by index.
std::vector<std::pair<int, Value>> fieldIndexes(const TableDef& def, const TCursor::FieldValues& equal) {
  // Names are resolved before any search begins, so an unknown field throws with the cursor
  // unmoved. An empty list is refused too, as it would set no condition at all.
  std::vector<std::pair<int, Value>> byIndex;
  for (const auto& [name, v] : equal) byIndex.emplace_back(indexByName(def, name), v);
  if (byIndex.empty()) throw Error(ErrorCode::BadValue, "A search names no field.");
  return byIndex;
}
}  // namespace

bool TCursor::locateAll(const FieldValues& equal, bool fromStart) {
  return impl().locateAll(fieldIndexes(impl().def(), equal), fromStart);
}
bool TCursor::qlocate(const Value& v) { return impl().qlocate({v}); }
bool TCursor::qlocate(const std::vector<Value>& keyValues) { return impl().qlocate(keyValues); }

bool TCursor::locatePattern(std::string_view field, std::string_view pattern) {
  return impl().locatePattern(indexByName(impl().def(), field), std::string(pattern), true, ignoreCase_);
}
bool TCursor::locateNextPattern(std::string_view field, std::string_view pattern) {
  return impl().locatePattern(indexByName(impl().def(), field), std::string(pattern), false, ignoreCase_);
}
// Kept in the cursor, not in the implementation, so the setting outlives close and open. Only the
// two pattern searches pass it on; locate and qlocate do not look at it.
void TCursor::ignoreCaseInLocate(bool on) { ignoreCase_ = on; }

bool TCursor::switchIndex(std::string_view indexFile, std::string_view tag) {
  return impl().switchIndex(std::string(indexFile), std::string(tag));
}

// The bounds apply to the table's first field and are read by that field's type. Both checks come
// before setRange, so a refused filter leaves the restriction in force as it was.
void TCursor::setFilter(const Value& low, const Value& high) {
  const TableDef& def = impl().def();
  if (!def.keyed()) throw Error(ErrorCode::BadValue, def.name + " has no key; it cannot be filtered.");
  if (detail::holdsNul(low.asString()) || detail::holdsNul(high.asString()))
    throw Error(ErrorCode::BadValue, "The filter on " + def.fields[0].name + " of " + def.name +
                                         " holds a NUL character; text cannot hold one.");
  impl().setRange(filterRange(def.fields[0].type, low, high));
}
void TCursor::setFilter() { impl().setRange(KeyRange{}); }
void TCursor::setRange(const KeyRange& range) { impl().setRange(range); }
const KeyRange& TCursor::range() const { return impl().range(); }

void TCursor::scan(const std::function<bool(TCursor&)>& body) { scan({}, body); }

// Tables without windows are walked by nextRecord. Otherwise records come 64 at a time: 150
// records take three reads (64, 64, 22), and the short third one ends the scan without another;
// 128 records take a third read that comes back empty.
void TCursor::scan(const std::function<bool(const TCursor&)>& where, const std::function<bool(TCursor&)>& body) {
  if (!impl().readsWindows()) {
    for (bool more = home(); more; more = nextRecord()) {
      if (where && !where(*this)) continue;
      if (!body(*this)) return;
    }
    return;
  }
  // A window of records a statement, each stood on in turn as a move there would (what is pending
  // is stored first); when the body moves the cursor, the scan goes on from where it stands.
  constexpr int kBatch = 64;
  std::vector<WindowRecord> batch = impl().readWindow({}, true, false, kBatch);
  while (!batch.empty()) {
    const bool full = batch.size() == static_cast<std::size_t>(kBatch);
    std::vector<Value> key;
    bool moved = false;
    for (WindowRecord& r : batch) {
      // Copied before the record is moved into the cursor, since it is needed afterwards to tell
      // whether the body left the record and to ask for the next window.
      key = r.key;
      impl().standOn(std::move(r));
      if ((!where || where(*this)) && !body(*this)) return;
      // Also true when the body deleted the record or changed its key. The rest of the window is
      // then dropped, as it no longer follows from where the cursor stands.
      if (!impl().hasRecord() || impl().currentKey() != key) {
        moved = true;
        break;
      }
    }
    if (moved) {
      // With no record, or a new one not yet posted, there is no stored key to read on from, so
      // the scan ends.
      if (!impl().hasRecord() || recordStatus("New")) return;
      key = impl().currentKey();
    } else if (!full) {
      return;
    }
    // Exclusive of the key, just as nextRecord would go on: a record the body itself moved to is
    // not handed to the body again.
    batch = impl().readWindow(key, true, false, kBatch);
  }
}

void TCursor::cancelRecord() { impl().cancelRecord(); }
void TCursor::deleteRecord() { impl().deleteRecord(); }
long TCursor::position() { return impl().position(); }
bool TCursor::moveToPosition(long index) { return impl().moveToPosition(index); }
std::vector<WindowRecord> TCursor::readWindow(const std::vector<Value>& from, bool forward, bool inclusive, int n) {
  return impl().readWindow(from, forward, inclusive, n);
}

// Throws instead of returning an empty window, which a caller would take for the end of the table.
// scan and standOn ask readsWindows() first.
std::vector<WindowRecord> detail::CursorImpl::readWindow(const std::vector<Value>&, bool, bool, int) {
  throw Error(ErrorCode::BadValue, def().name + " cannot be read in windows.");
}

bool TCursor::standOn(const WindowRecord& record) {
  if (!impl().readsWindows()) return false;
  impl().standOn(record);
  return true;
}

std::vector<Value> TCursor::currentKey() const { return impl().currentKey(); }
bool TCursor::moveToKey(const std::vector<Value>& key) { return impl().moveToKey(key); }

// The queue and its answers in one place: each step carries its inputs, and send() writes the
// results into the same step.
struct Batch::Steps {
  enum class Kind { Lock, Locate, LocateAll, Window, Post, Count, Unlock };
  struct Step {
    // Not owned: the cursor must stay alive, and at the same address, until send() has returned.
    TCursor* cursor;
    Kind kind;
    std::vector<Value> key;
    // window() and count() fill a step by position, so the order of the members from cursor to
    // highest must stay as it is, or values land in the wrong ones.
    bool forward = true, inclusive = false;
    int n = 0;  // Count: the field's index
    double lowest = 0, highest = 0;
    // Reads as Refused until send() has finished the step, so a lock is not reported before it is
    // held.
    TCursor::KeyLock locked = TCursor::KeyLock::Refused;
    bool found = false;  // Post: posted
    std::optional<CounterStep> counted;
    // Whether the step moves the cursor or stores its record (one such step a cursor).
    bool standsOn() const { return kind != Kind::Window && kind != Kind::Count; }
    std::vector<WindowRecord> records;
    bool stored = false;
    std::vector<std::pair<int, Value>> equal;  // LocateAll: field indexes and values
  };
  // A step's number is its index here. Steps are only appended, so numbers handed out earlier stay
  // valid.
  std::vector<Step> all;
};

Batch::Batch() : steps_(std::make_unique<Steps>()) {}
// Defined here because unique_ptr needs the complete Steps to delete it, and the header only
// declares it.
Batch::~Batch() = default;

std::size_t Batch::lock(TCursor& c, std::vector<Value> keyValues) {
  steps_->all.push_back({&c, Steps::Kind::Lock, std::move(keyValues)});
  return steps_->all.size() - 1;
}

std::size_t Batch::locate(TCursor& c, std::vector<Value> keyValues) {
  steps_->all.push_back({&c, Steps::Kind::Locate, std::move(keyValues)});
  return steps_->all.size() - 1;
}

// Field names are resolved while queuing, so an unknown field or an empty list throws here and the
// queue is left unchanged.
std::size_t Batch::locate(TCursor& c, const TCursor::FieldValues& equal) {
  Steps::Step s{&c, Steps::Kind::LocateAll, {}};
  s.equal = fieldIndexes(c.impl().def(), equal);
  steps_->all.push_back(std::move(s));
  return steps_->all.size() - 1;
}

std::size_t Batch::window(TCursor& c, std::vector<Value> from, bool forward, bool inclusive, int n) {
  steps_->all.push_back({&c, Steps::Kind::Window, std::move(from), forward, inclusive, n});
  return steps_->all.size() - 1;
}

std::size_t Batch::post(TCursor& c) {
  steps_->all.push_back({&c, Steps::Kind::Post, {}});
  return steps_->all.size() - 1;
}

// The field number is turned into an index now (3 is queued as 2) and travels in n. The true and
// false only fill forward and inclusive, which a count does not use.
std::size_t Batch::count(TCursor& c, int number, double lowest, double highest) {
  const int index = indexByNumber(c.impl().def(), number);
  steps_->all.push_back({&c, Steps::Kind::Count, {}, true, false, index, lowest, highest});
  return steps_->all.size() - 1;
}

std::size_t Batch::unlock(TCursor& c) {
  steps_->all.push_back({&c, Steps::Kind::Unlock, {}});
  return steps_->all.size() - 1;
}

// Works in four stages: check, plan, send, finish. The steps are not cleared afterwards, since
// their answers are read from them, so a second call would run them all again.
void Batch::send() {
  using Kind = Steps::Kind;
  std::vector<Steps::Step>& all = steps_->all;
  if (all.empty()) return;
  Session& session = *all.front().cursor->session_;
  // Every check is made before any step is planned, so a batch refused here has moved no cursor
  // and stored nothing.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].cursor->session_ != &session)
      throw Error(ErrorCode::BadValue, "A batch works in one session; a cursor of another clerk was given.");
    for (std::size_t j = i + 1; j < all.size(); ++j)
      if (all[i].cursor == all[j].cursor && all[i].standsOn() && all[j].standsOn())
        throw Error(ErrorCode::BadValue, "A cursor stands on one record; a batch gave it two keys.");
  }
  // Each step in two halves: planned here (the cursor leaves its record), finished with what the
  // store answered. A step that cannot be planned is made on its own, after the others.
  std::vector<std::optional<detail::CursorImpl::KeyLockPlan>> locks(all.size());
  // At most one of locks, reads and stores is set for a step; none is set for a post or for a step
  // that could not be planned.
  std::vector<std::optional<detail::Step>> reads(all.size());
  std::vector<std::optional<std::vector<detail::Step>>> stores(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    Steps::Step& s = all[i];
    if (s.kind == Kind::Unlock) {
      stores[i] = s.cursor->impl().planUnlock();
      if (!stores[i]) s.stored = s.cursor->unlockRecord();  // on its own, before the others' reads
    } else if (s.kind == Kind::Lock)
      locks[i] = s.cursor->impl().planKeyLock(s.key);
    else if (s.kind == Kind::Locate)
      reads[i] = s.cursor->impl().planLocate(s.key);
    else if (s.kind == Kind::LocateAll)
      reads[i] = s.cursor->impl().planLocateAll(s.equal);
    else if (s.kind == Kind::Window)
      reads[i] = s.cursor->impl().planWindow(s.key, s.forward, s.inclusive, s.n);
    else if (s.kind == Kind::Count)
      reads[i] = s.cursor->impl().planCounter(s.n, s.lowest, s.highest);
  }
  // The changes stored first (what the others read sees them), then the lock attempts with their
  // reads, then the other reads.
  std::vector<detail::Step> sent;
  // Where each step's first entry lies in sent; it means something only for a planned step. Queued
  // as a locate, a lock and an unlock, they are sent as unlock 0 and 1, lock 2 with its read 3,
  // locate 4, so at holds 4, 2, 0.
  std::vector<std::size_t> at(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!stores[i]) continue;
    at[i] = sent.size();
    sent.push_back(std::move(stores[i]->at(0)));
    sent.push_back(std::move(stores[i]->at(1)));
    // Ties the second half to the first by its index in sent; the read that follows a lock attempt
    // is tied to it in the same way.
    sent.back().after = at[i];
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!locks[i]) continue;
    at[i] = sent.size();
    sent.push_back(detail::Step::lock(locks[i]->lockId, locks[i]->holder));
    sent.push_back(std::move(locks[i]->then));
    sent.back().after = at[i];
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!reads[i]) continue;
    at[i] = sent.size();
    sent.push_back(std::move(*reads[i]));
  }
  // The answers come back in the same entries, so the indexes in at still hold. The list is empty
  // when no step could be planned, as for a batch of posts only.
  detail::SessionAccess::send(session, sent);
  // One entry for each planned lock, not for each step, in queue order; k below therefore advances
  // only at those steps.
  std::vector<bool> taken;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (locks[i]) {
      taken.push_back(sent[at[i]].taken);
      // The read made under the lock goes back into its plan, so that finishKeyLock gets the plan
      // and its answer together.
      locks[i]->then = std::move(sent[at[i] + 1]);
    } else if (reads[i]) {
      *reads[i] = std::move(sent[at[i]]);
    }
  }
  std::size_t k = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    Steps::Step& s = all[i];
    try {
      detail::CursorImpl& c = s.cursor->impl();
      switch (s.kind) {
        // k moves on before finishKeyLock runs, so if that throws, k already points at the next
        // planned lock.
        case Kind::Lock: s.locked = locks[i] ? c.finishKeyLock(*locks[i], taken[k++]) : c.lockKey(s.key); break;
        case Kind::Locate: s.found = reads[i] ? c.finishLocate(*reads[i]) : c.qlocate(s.key); break;
        case Kind::LocateAll: s.found = reads[i] ? c.finishLocate(*reads[i]) : c.locateAll(s.equal, true); break;
        case Kind::Window:
          s.records = reads[i] ? c.finishWindow(*reads[i]) : c.readWindow(s.key, s.forward, s.inclusive, s.n);
          break;
        // Posts share found with the locates; posted() reads the same member.
        case Kind::Post: s.found = c.postRecordLocked(); break;
        case Kind::Count:
          // Without a plan, counted stays empty, which tells the caller to do the count through
          // the cursor.
          if (reads[i]) s.counted = c.finishCounter(s.n, *reads[i]);
          break;
        case Kind::Unlock:
          if (stores[i]) {
            std::vector<detail::Step> answered{std::move(sent[at[i]]), std::move(sent[at[i] + 1])};
            s.stored = c.finishUnlock(answered);
          }
          break;
      }
    } catch (...) {
      // The locks taken for the steps not finished yet are let go with the failure.
      std::size_t m = k;
      // m advances for refused locks too, to stay in step with the plans. With three locks taken
      // and the second failing to finish, k is 2, so only the third is let go here.
      for (std::size_t j = i + 1; j < all.size(); ++j)
        if (locks[j] && taken[m++]) session.letGo(locks[j]->lockId, locks[j]->holder);
      throw;
    }
  }
}

// An unknown number throws std::out_of_range. The kind of step is not checked: asking a window
// step for locked() gives the initial Refused.
TCursor::KeyLock Batch::locked(std::size_t step) const { return steps_->all.at(step).locked; }
bool Batch::found(std::size_t step) const { return steps_->all.at(step).found; }
// The reference points into the queue, so queuing another step may invalidate it, and it ends with
// the batch.
const std::vector<WindowRecord>& Batch::records(std::size_t step) const { return steps_->all.at(step).records; }
bool Batch::posted(std::size_t step) const { return steps_->all.at(step).found; }
std::optional<CounterStep> Batch::counted(std::size_t step) const { return steps_->all.at(step).counted; }
bool Batch::stored(std::size_t step) const { return steps_->all.at(step).stored; }

}  // namespace oe::engine
