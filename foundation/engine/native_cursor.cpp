// The cursor on a table of the store: keyset movement in key order, one record buffer, record locks
// through the clerk's session. Every statement goes through the session's connection with parameters.

#include <algorithm>
#include <optional>
#include <utility>

#include "engine/cursor_impl.h"
#include "engine/error.h"
#include "engine/field_check.h"
#include "engine/sql_connection.h"
#include "engine/store.h"

namespace oe::engine::detail {
namespace {

// Row number column of a table without a key; must equal the name in the PostgreSQL dialect's
// rowIdColumn().
constexpr const char* kRowIdName = "oe_row";

class NativeCursor final : public CursorImpl {
 public:
  NativeCursor(Session& s, const TableDef& def) : s_(s), def_(def) {
    table_ = quoteIdent(def.name);
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
      if (i) select_ += ", ";
      select_ += quoteIdent(def.fields[i].name);
      types_.push_back(def.fields[i].type);
    }
    if (def.keyed()) {
      for (int k = 0; k < def.keyFields; ++k) keyCols_.push_back(quoteIdent(def.fields[k].name));
    } else {
      keyCols_.push_back(quoteIdent(kRowIdName));
      select_ += ", " + keyCols_[0];
      types_.push_back(FieldType::Number);
    }
    for (std::size_t k = 0; k < keyCols_.size(); ++k) {
      if (k) {
        asc_ += ", ";
        desc_ += ", ";
      }
      asc_ += keyCols_[k];
      desc_ += keyCols_[k] + " DESC";
    }
  }

  // A cursor that goes without being closed (its close failed) counts on no lock any more.
  ~NativeCursor() override {
    try {
      letGoHold();
    } catch (...) {  // the session lets go of its locks when it ends
    }
  }

  const TableDef& def() const override { return def_; }

  void edit() override { edit_ = true; }
  void endEdit() override {
    storeThenLetGo();
    edit_ = false;
  }
  bool isEdit() const override { return edit_; }

  long nRecords() override {
    std::string sql = "SELECT count(*) FROM " + table_;
    std::vector<Value> params;
    appendWhere(sql, params, {});
    std::vector<Row> rows;
    const ColumnTypes t{FieldType::Number};
    connectionOf(s_).run(sql, params, &t, &rows);
    return rows.empty() ? 0 : static_cast<long>(rows[0][0].number());
  }

  bool isEmpty() override {
    std::string sql = "SELECT 1 FROM " + table_;
    std::vector<Value> params;
    appendWhere(sql, params, {});
    sql += " LIMIT 1";
    std::vector<Row> rows;
    const ColumnTypes t{FieldType::Number};
    connectionOf(s_).run(sql, params, &t, &rows);
    return rows.empty();
  }

  bool home() override { return moveBy({}, {}, asc_); }
  bool end() override { return moveBy({}, {}, desc_); }
  bool nextRecord() override {
    // Storing comes first because it can change key_: with key 5 edited to 9, the step goes on
    // from 9. Past the last record this returns false and the cursor stays where it is.
    leave();
    settle();
    if (key_.empty()) return home();
    return moveBy(keyCompare(">"), key_, asc_);
  }
  bool priorRecord() override {
    leave();
    settle();
    if (key_.empty()) return end();
    return moveBy(keyCompare("<"), key_, desc_);
  }
  bool hasRecord() const override {
    settle();
    return row_.has_value();
  }

  Value field(int i) const override {
    settle();
    if (!row_)
      throw Error(ErrorCode::NoRecord, def_.name + " has no current record to read " + def_.fields[i].name + " from.");
    return (*row_)[i];
  }

  void setField(int i, const Value& v) override {
    const FieldDef& f = def_.fields[i];
    if (!edit_)
      throw Error(ErrorCode::NotInEditMode, def_.name + " is not in edit mode; " + f.name + " was not changed.");
    settle();
    if (!row_) throw Error(ErrorCode::NoRecord, def_.name + " has no current record; " + f.name + " was not changed.");
    Value cv = checkedValue(def_, f, v);
    if (!inserting_ && waitedUnderLostLock() && !regainLostHold())
      throw Error(ErrorCode::RecordLocked, "Another clerk has the record " + describeKey() + " locked; " + f.name +
                                               " was not changed. Try again in a moment.");
    if (!inserting_ && !heldByMe()) {
      if (!take(!dirty_))
        throw Error(ErrorCode::RecordLocked, "Another clerk has the record " + describeKey() + " locked; " + f.name +
                                                 " was not changed. Try again in a moment.");
      explicitHold_ = false;
    }
    if (!inserting_ && !dirty_) {
      base_ = *row_;  // the record as stored when the change begins
      kept_ = false;
    }
    (*row_)[i] = std::move(cv);
    dirty_ = true;
  }

  void insertRecord() override {
    if (!edit_) throw Error(ErrorCode::NotInEditMode, def_.name + " is not in edit mode; no record was inserted.");
    leave();
    unanswered_.clear();
    pendingFirst_ = false;
    row_ = Row(def_.fields.size());
    inserting_ = true;
    dirty_ = false;
  }

  // Returns false for a key that exists already, where a move would throw KeyViolation.
  bool postRecord() override { return store(); }

  bool postRecordLocked() override {
    settle();
    if (!row_ || !inserting_ || !def_.keyed()) return store();
    checkKeyGiven();
    checkRecordRule();
    std::vector<Value> key(row_->begin(), row_->begin() + def_.keyFields);
    const uint64_t id = lockIdOf(def_.name, key);
    bool taken = false;
    bool inserted = false;
    try {
      // The attempt at the new record's lock travels with its insert; the lock goes again when
      // the insert does not store.
      std::vector<Step> steps{Step::lock(id, this), Step::write(insertSql(), *row_)};
      steps[1].after = 0;
      detail::SessionAccess::send(s_, steps);
      taken = steps[0].taken;
      inserted = steps[1].result.outcome == WriteOutcome::Ok;
    } catch (const Error& e) {
      if (e.code() == ErrorCode::ConnectionLost) unanswered_.push_back(*row_);
      throw;
    }
    std::optional<Row> sent;
    if (!inserted) {
      sent = ownInsertStored(key);
      if (!sent) return false;
      taken = s_.acquire(id, this);
    }
    unanswered_.clear();
    key_ = std::move(key);
    inserting_ = dirty_ = false;
    if (taken) {
      hold_ = id;
      explicitHold_ = false;
    }
    if (sent) typedSinceSent(std::move(*sent));  // written by the next store, under the lock
    return true;
  }

  bool lockRecord() override {
    settle();
    if (!row_ || inserting_) return false;
    if (waitedUnderLostLock()) {
      if (!regainLostHold()) return false;
      explicitHold_ = true;
      return true;
    }
    if (!take(!dirty_)) return false;
    explicitHold_ = true;
    return true;
  }

  std::optional<KeyLockPlan> planKeyLock(const std::vector<Value>& values) override {
    if (!def_.keyed() || values.size() != static_cast<std::size_t>(def_.keyFields))
      throw Error(ErrorCode::BadValue, def_.name + " has " + std::to_string(def_.keyFields) + " key field(s).");
    leave();  // a first record not read yet stays unread: a refused or missing key leaves it so
    std::vector<Value> key;
    for (int k = 0; k < def_.keyFields; ++k) key.push_back(comparable(def_.fields[k], values[k]));
    KeyLockPlan plan;
    plan.lockId = lockIdOf(def_.name, key);
    plan.holder = this;
    plan.then.sql = "SELECT " + select_ + " FROM " + table_;
    appendWhere(plan.then.sql, plan.then.params, keyEquals(), key);  // within the restriction
    plan.then.types = &types_;
    return plan;
  }

  TCursor::KeyLock finishKeyLock(KeyLockPlan& plan, bool taken) override {
    if (!taken) return TCursor::KeyLock::Refused;
    Step& then = plan.then;
    if (!then.ran) connectionOf(s_).run(then.sql, then.params, &types_, &then.rows);  // the clerk held it already
    if (then.rows.empty()) {
      s_.letGo(plan.lockId, this);
      return TCursor::KeyLock::Missing;
    }
    place(std::move(then.rows[0]));
    hold_ = plan.lockId;
    explicitHold_ = true;
    return TCursor::KeyLock::Locked;
  }

  bool recordStatus(const std::string& status) const override {
    settle();
    if (status == "locked") return row_ && !inserting_ && s_.holds(lockId());
    if (status == "new") return inserting_;
    if (status == "modified") return dirty_;
    if (status == "kept") return dirty_ && kept_;
    return false;
  }

  std::optional<std::vector<Step>> planUnlock() override {
    settle();
    // The plain case only: a change to a stored record, under the lock it took for itself, outside
    // a transaction, its key kept. Anything else is stored on its own (unlockRecord).
    if (!row_ || inserting_ || !dirty_ || explicitHold_ || !heldByMe() || waitedUnderLostLock() || s_.inTransaction() ||
        !keepsKey())
      return std::nullopt;
    checkRecordRule();
    return std::vector<Step>{updateStep(), Step::letGo(*hold_, this, 0)};
  }

  bool finishUnlock(std::vector<Step>& steps) override {
    if (!stored(steps.at(0).result)) return false;
    if (row_ && s_.holds(lockId())) s_.release(lockId());  // another object of the clerk holds it too
    return true;
  }

  bool unlockRecord() override {
    settle();
    if ((dirty_ || inserting_) && !store()) return false;
    if (hold_) {
      // A lock that went with the connection is forgotten too, or it would be refused later.
      const uint64_t id = *hold_;
      letGoHold();
      s_.release(id);
    } else if (row_ && !inserting_ && s_.holds(lockId())) {
      s_.release(lockId());
    }
    return true;
  }

  // Without fromStart the search begins after the current record, so repeated calls walk through
  // the matches. A miss does not move the cursor, but by then leave() has stored its changes and
  // let go of its lock.
  bool locate(int i, const Value& v, bool fromStart) override {
    const Value cv = comparable(def_.fields[i], v);
    leave();
    if (!fromStart) settle();
    std::string cond;
    std::vector<Value> params;
    if (!fromStart && !key_.empty()) {
      cond = keyCompare(">") + " AND ";
      params = key_;
    }
    // Blank fields are NULL in the store, and "= NULL" is true for no row.
    if (cv.isBlank()) {
      cond += quoteIdent(def_.fields[i].name) + " IS NULL";
    } else {
      cond += quoteIdent(def_.fields[i].name) + " = ?";
      params.push_back(cv);
    }
    return moveBy(cond, params, asc_);
  }

  bool locateAll(const std::vector<std::pair<int, Value>>& equal, bool fromStart) override {
    if (fromStart) {
      Step read = *planLocateAll(equal);
      connectionOf(s_).run(read.sql, read.params, &types_, &read.rows);
      return finishLocate(read);
    }
    std::vector<Value> wanted;
    for (const auto& [i, v] : equal) wanted.push_back(comparable(def_.fields[i], v));
    leave();
    settle();
    std::string cond;
    std::vector<Value> params;
    if (!key_.empty()) {
      cond = keyCompare(">");
      params = key_;
    }
    appendEqual(equal, wanted, cond, params);
    return moveBy(cond, params, asc_);
  }

  std::optional<Step> planLocateAll(const std::vector<std::pair<int, Value>>& equal) override {
    std::vector<Value> wanted;
    for (const auto& [i, v] : equal) wanted.push_back(comparable(def_.fields[i], v));
    leave();
    std::string cond;
    std::vector<Value> condParams;
    appendEqual(equal, wanted, cond, condParams);
    return firstRead(cond, condParams);
  }

  // The conditions that each field of `equal` holds its `wanted` value (blank: is blank).
  void appendEqual(const std::vector<std::pair<int, Value>>& equal, const std::vector<Value>& wanted, std::string& cond,
                   std::vector<Value>& params) const {
    for (std::size_t n = 0; n < equal.size(); ++n) {
      if (!cond.empty()) cond += " AND ";
      const std::string col = quoteIdent(def_.fields[equal[n].first].name);
      if (wanted[n].isBlank()) {
        cond += col + " IS NULL";
      } else {
        cond += col + " = ?";
        params.push_back(wanted[n]);
      }
    }
  }

  bool qlocate(const std::vector<Value>& values) override {
    Step read = locateRead(values);
    connectionOf(s_).run(read.sql, read.params, &types_, &read.rows);
    return finishLocate(read);
  }

  std::optional<Step> planLocate(const std::vector<Value>& values) override { return locateRead(values); }

  bool finishLocate(Step& read) override {
    if (read.rows.empty()) return false;  // the cursor stays where it stood
    place(std::move(read.rows[0]));
    return true;
  }

  // The read of qlocate (leaving the current record first): the first record whose leading key
  // fields equal `values`, within the restriction.
  Step locateRead(const std::vector<Value>& values) {
    if (!def_.keyed()) throw Error(ErrorCode::BadValue, def_.name + " has no key to search.");
    if (values.empty() || values.size() > static_cast<std::size_t>(def_.keyFields))
      throw Error(ErrorCode::BadValue, def_.name + " has " + std::to_string(def_.keyFields) + " key field(s).");
    leave();
    std::string cond;
    std::vector<Value> condParams;
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (k) cond += " AND ";
      cond += keyCols_[k] + " = ?";
      condParams.push_back(comparable(def_.fields[k], values[k]));
    }
    return firstRead(cond, condParams);
  }

  // The read of the first record in key order, within the restriction, that meets `cond`.
  Step firstRead(const std::string& cond, const std::vector<Value>& condParams) {
    Step read;
    read.sql = "SELECT " + select_ + " FROM " + table_;
    appendWhere(read.sql, read.params, cond, condParams);
    read.sql += " ORDER BY " + asc_ + " LIMIT 1";
    read.types = &types_;
    return read;
  }

  bool locatePattern(int i, const std::string& pattern, bool fromStart, bool ignoreCase) override {
    const FieldDef& f = def_.fields[i];
    if (f.type != FieldType::Alpha)
      throw Error(ErrorCode::BadValue,
                  f.name + " of " + def_.name + " is not a text field; it cannot be searched by pattern.");
    if (holdsNul(pattern))
      throw Error(ErrorCode::BadValue,
                  "The pattern for " + f.name + " of " + def_.name + " holds a NUL character; text cannot hold one.");
    leave();
    if (!fromStart) settle();
    const Dialect& d = connectionOf(s_).dialect();
    std::string cond;
    std::vector<Value> params;
    if (!fromStart && !key_.empty()) {
      cond = keyCompare(">") + " AND ";
      params = key_;
    }
    cond += d.patternCondition(quoteIdent(f.name), ignoreCase);
    params.push_back(d.patternParameter(pattern, ignoreCase));
    return moveBy(cond, params, asc_);
  }

  bool switchIndex(const std::string&, const std::string&) override { return false; }

  void setRange(const KeyRange& r) override {
    if (!def_.keyed() && !r.isAll())
      throw Error(ErrorCode::BadValue, def_.name + " has no key; it cannot be restricted to a range.");
    // Runs before the range is replaced; if storing throws, the old range stays in force.
    leave();
    range_ = r;
    standOnFirst();
  }
  const KeyRange& range() const override { return range_; }

  std::vector<Value> currentKey() const override {
    settle();
    return key_;
  }

  // Finds the key only within the range, since moveBy() adds the range's conditions. A key of the
  // wrong length is refused before anything is stored or unlocked.
  bool moveToKey(const std::vector<Value>& key) override {
    if (key.size() != keyCols_.size()) return false;
    leave();
    return moveBy(keyEquals(), key, asc_);
  }

  // Counts the records in the range with a smaller key, so the index starts at 0: of keys 10, 20,
  // 30, the last gives 2. moveToPosition() takes the same index back. A new record has no position
  // and gives -1.
  long position() override {
    settle();
    if (!row_ || inserting_ || key_.empty()) return -1;
    std::string sql = "SELECT count(*) FROM " + table_;
    std::vector<Value> params;
    appendWhere(sql, params, keyCompare("<"), key_);
    std::vector<Row> rows;
    const ColumnTypes t{FieldType::Number};
    connectionOf(s_).run(sql, params, &t, &rows);
    return rows.empty() ? -1 : static_cast<long>(rows[0][0].number());
  }

  bool moveToPosition(long index) override {
    if (index < 0) return false;
    leave();
    std::string sql = "SELECT " + select_ + " FROM " + table_;
    std::vector<Value> params;
    appendWhere(sql, params, {});
    sql += " ORDER BY " + asc_ + " LIMIT 1 OFFSET ?";
    params.push_back(Value(static_cast<double>(index)));
    std::vector<Row> rows;
    connectionOf(s_).run(sql, params, &types_, &rows);
    if (rows.empty()) return false;
    place(std::move(rows[0]));
    return true;
  }

  std::vector<WindowRecord> readWindow(const std::vector<Value>& from, bool forward, bool inclusive, int n) override {
    if (n <= 0) return {};
    std::optional<Step> read = planWindow(from, forward, inclusive, n);
    connectionOf(s_).run(read->sql, read->params, &types_, &read->rows);
    return finishWindow(*read);
  }

  std::optional<Step> planWindow(const std::vector<Value>& from, bool forward, bool inclusive, int n) override {
    if (!from.empty() && from.size() != keyCols_.size())
      throw Error(ErrorCode::BadValue, def_.name + " has " + std::to_string(keyCols_.size()) + " key field(s).");
    Step read;
    read.sql = "SELECT " + select_ + " FROM " + table_;
    const char* op = forward ? (inclusive ? ">=" : ">") : (inclusive ? "<=" : "<");
    appendWhere(read.sql, read.params, from.empty() ? std::string() : keyCompare(op), from);
    read.sql += " ORDER BY " + (forward ? asc_ : desc_) + " LIMIT ?";
    read.params.push_back(Value(static_cast<double>(std::max(n, 0))));
    read.types = &types_;
    return read;
  }

  std::vector<WindowRecord> finishWindow(Step& read) override {
    std::vector<WindowRecord> out;
    std::vector<Row>& rows = read.rows;
    out.reserve(rows.size());
    for (Row& r : rows) {
      WindowRecord w;
      if (def_.keyed()) {
        w.key.assign(r.begin(), r.begin() + def_.keyFields);
      } else {
        w.key = {r.back()};
        r.pop_back();
      }
      w.fields = std::move(r);
      out.push_back(std::move(w));
    }
    return out;
  }

  bool readsWindows() const override { return true; }
  // Takes a record from readWindow() without a query. leave() must run before place(), which would
  // overwrite a pending change; the row number goes back to the end of the row for place().
  void standOn(WindowRecord w) override {
    leave();
    Row r = std::move(w.fields);
    if (!def_.keyed()) r.push_back(w.key.at(0));
    place(std::move(r));
  }

  void cancelRecord() override {
    settle();
    if (inserting_) {
      // Cleared before home(), whose leave() would otherwise store what was typed.
      clearPosition();
      letGoHold();
      home();
      return;
    }
    if (dirty_) {
      // Cleared before moveToKey(), whose leave() would otherwise store the very change being
      // cancelled. If the stored record is gone or outside the range, no record is current
      // afterwards.
      dirty_ = false;
      if (!explicitHold_) letGoHold();
      if (!moveToKey(key_)) clearPosition();
    }
  }

  void deleteRecord() override {
    if (!edit_) throw Error(ErrorCode::NotInEditMode, def_.name + " is not in edit mode; nothing was deleted.");
    settle();
    if (inserting_) {
      cancelRecord();
      return;
    }
    if (!row_) throw Error(ErrorCode::NoRecord, def_.name + " has no current record to delete.");
    const uint64_t id = lockId();
    // A lock that went with a lost connection is taken again on the new one: a delete writes
    // nothing that waited under the old lock.
    if (waitedUnderLostLock()) {
      dirty_ = false;
      letGoHold();
    }
    if (!heldByMe()) {
      if (!s_.acquire(id, this))
        throw Error(ErrorCode::RecordLocked,
                    "Another clerk has the record " + describeKey() + " locked; it was not deleted.");
      hold_ = id;
      explicitHold_ = false;
    }
    connectionOf(s_).run("DELETE FROM " + table_ + " WHERE " + keyEquals(), key_);
    dirty_ = false;
    s_.release(id);
    hold_.reset();
    explicitHold_ = false;
    const std::vector<Value> gone = key_;
    row_.reset();
    if (!moveBy(keyCompare(">"), gone, asc_) && !moveBy(keyCompare("<"), gone, desc_)) clearPosition();
  }

  std::optional<Step> planCounter(int i, double lowest, double highest) override {
    if (!edit_) throw Error(ErrorCode::NotInEditMode, def_.name + " is not in edit mode; the counter was not changed.");
    if (!row_ || inserting_)
      throw Error(ErrorCode::NoRecord, def_.name + " has no current record; the counter was not changed.");
    storePending();
    return Step::count({table_, quoteIdent(def_.fields[i].name), keyEquals(), lowest, highest}, key_, lockId());
  }

  std::optional<CounterStep> finishCounter(int i, Step& sent) override {
    if (!sent.ran) return std::nullopt;
    if (sent.counted.outcome == CounterStep::Outcome::Advanced) (*row_)[i] = Value(sent.counted.value + 1);
    return sent.counted;
  }

  void close() override {
    edit_ = false;
    storeThenLetGo();
  }

 private:
  // "(k1, k2) > (?, ?)" or "k1 > ?"
  std::string keyCompare(const char* op) const {
    if (keyCols_.size() == 1) return keyCols_[0] + " " + op + " ?";
    std::string l = "(", r = "(";
    for (std::size_t k = 0; k < keyCols_.size(); ++k) {
      if (k) {
        l += ", ";
        r += ", ";
      }
      l += keyCols_[k];
      r += "?";
    }
    return l + ") " + op + " " + r + ")";
  }
  std::string keyEquals() const {
    std::string c;
    for (std::size_t k = 0; k < keyCols_.size(); ++k) {
      if (k) c += " AND ";
      c += keyCols_[k] + " = ?";
    }
    return c;
  }

  // Appends " WHERE <range> [AND extra]" to sql.
  void appendWhere(std::string& sql, std::vector<Value>& params, const std::string& extra,
                   const std::vector<Value>& extraParams = {}) const {
    // Values are gathered in the order of their marks. With a range of 10 to 20 and the extra
    // condition "k1 > ?" for 12, the text is " WHERE k1 >= ? AND k1 <= ? AND k1 > ?" and the
    // values are 10, 20, 12. Marks that a caller adds behind this clause need their values pushed
    // after the call.
    std::vector<std::string> conds;
    std::vector<Value> p;
    const std::string& k1 = keyCols_[0];
    if (range_.low) {
      conds.push_back(k1 + (range_.low->inclusive ? " >= ?" : " > ?"));
      p.push_back(range_.low->value);
    }
    if (range_.high) {
      conds.push_back(k1 + (range_.high->inclusive ? " <= ?" : " < ?"));
      p.push_back(range_.high->value);
    }
    if (!extra.empty()) {
      conds.push_back(extra);
      p.insert(p.end(), extraParams.begin(), extraParams.end());
    }
    for (std::size_t i = 0; i < conds.size(); ++i) sql += (i ? " AND " : " WHERE ") + conds[i];
    params.insert(params.end(), p.begin(), p.end());
  }

  // A cursor opened or restricted stands on the first record, read when something first asks for
  // it: a cursor that only reads windows, counts or searches never reads it.
  void standOnFirst() {
    clearPosition();
    pendingFirst_ = true;
  }
  // Const methods such as field() need the first record too, hence the mutable flag and the cast.
  // An empty range leaves no current record, and later calls do not query again.
  void settle() const {
    if (!pendingFirst_) return;
    pendingFirst_ = false;
    auto* self = const_cast<NativeCursor*>(this);
    if (!self->moveBy({}, {}, asc_)) self->clearPosition();
  }

  // Fetches the first record in `order` that lies in the range and meets cond; stands on it.
  bool moveBy(const std::string& cond, const std::vector<Value>& condParams, const std::string& order) {
    // Callers that pass key_ itself have called leave() beforehand, because storing may alter key_
    // after the condition was built.
    leave();
    std::string sql = "SELECT " + select_ + " FROM " + table_;
    std::vector<Value> params;
    appendWhere(sql, params, cond, condParams);
    sql += " ORDER BY " + order + " LIMIT 1";
    std::vector<Row> rows;
    connectionOf(s_).run(sql, params, &types_, &rows);
    // On a miss row_ and key_ stay as they are; callers that must not keep them clear the position
    // themselves.
    if (rows.empty()) return false;
    place(std::move(rows[0]));
    return true;
  }

  void place(Row r) {
    pendingFirst_ = false;
    if (def_.keyed()) {
      key_.assign(r.begin(), r.begin() + def_.keyFields);
    } else {
      key_ = {r.back()};
      r.pop_back();
    }
    row_ = std::move(r);
    inserting_ = false;
    dirty_ = false;
    kept_ = unchecked_ = false;
  }

  void clearPosition() {
    pendingFirst_ = false;
    row_.reset();
    key_.clear();
    inserting_ = dirty_ = false;
    kept_ = unchecked_ = false;
  }

  // Takes the current record's lock for this cursor (one attempt). With `reread` the record is
  // read again once the lock is held: the clerk who held it before may have changed it. Where the
  // attempt goes to the store, the read travels with it.
  bool take(bool reread) {
    const uint64_t id = lockId();
    std::vector<Step> steps{Step::lock(id, this)};
    if (reread) steps.push_back(Step::read(refreshSql(), key_, &types_, 0));
    detail::SessionAccess::send(s_, steps);
    if (!steps[0].taken) return false;
    hold_ = id;
    if (reread) refreshed(std::move(steps[1].rows));
    return true;
  }

  std::string refreshSql() const { return "SELECT " + select_ + " FROM " + table_ + " WHERE " + keyEquals(); }

  // Reads the current stored record again (after taking its lock). The record may have been
  // changed by the clerk who held it before.
  void refresh() {
    std::vector<Row> rows;
    connectionOf(s_).run(refreshSql(), key_, &types_, &rows);
    refreshed(std::move(rows));
  }
  void refreshed(std::vector<Row> rows) {
    if (rows.empty()) {
      letGoHold();
      clearPosition();
      throw Error(ErrorCode::NoRecord, "The record was deleted by another clerk.");
    }
    place(std::move(rows[0]));
  }

  // Built from key_, so it changes once an edited key is stored. hold_ keeps the id that was
  // actually taken, and letGoHold() gives back that one.
  uint64_t lockId() const { return lockIdOf(def_.name, key_); }
  // hold_ alone proves nothing: the lock may have gone with the connection or been released
  // through another object.
  bool heldByMe() const { return hold_ && s_.heldBy(*hold_, this); }

  // An insert of this record was sent and its answer lost with the connection (it may have been
  // committed): a key found taken now is this clerk's own record when the stored record is what
  // one of those inserts wrote, field for field; that record, else nullopt.
  std::optional<Row> ownInsertStored(const std::vector<Value>& key) {
    if (unanswered_.empty()) return std::nullopt;
    std::vector<Row> rows;
    connectionOf(s_).run(refreshSql(), key, &types_, &rows);
    if (rows.empty()) return std::nullopt;
    for (const Row& sent : unanswered_)
      if (rows[0] == sent) return sent;
    return std::nullopt;
  }
  // The clerk's own insert was found stored as `sent`: what was typed into the record after it
  // was sent is a change of the stored record, still to be written.
  void typedSinceSent(Row sent) {
    if (sent == *row_) return;
    base_ = std::move(sent);
    kept_ = false;
    dirty_ = true;
  }

  // The lock of the current record went with a lost connection.
  bool lostLock() const { return hold_ && s_.lostBy(*hold_, this); }
  // The lock went with a lost connection, or a change waited under it and the record has not been
  // read again under a new lock yet (another clerk held it then).
  bool waitedUnderLostLock() const { return lostLock() || unchecked_; }
  // Forgets the lost lock and takes it again on the new connection, the record read again with it
  // (false: another clerk holds it now, and a change stays waiting). A change that waited under
  // the lost lock is kept and written when the record is as it was when the change began, or holds
  // the change already (its write went through, the answer went with the connection). When another
  // clerk changed it meanwhile the fields the clerk changed are kept over theirs (the others show
  // theirs), the lock held, and the clerk told (ChangedMeanwhile): storing it again writes them,
  // cancelRecord drops them.
  bool regainLostHold() {
    letGoHold();
    if (!dirty_) {
      unchecked_ = false;
      return take(true);
    }
    unchecked_ = true;
    Row typed = *row_;
    const std::optional<Row> base = base_;
    const bool kept = kept_;
    if (!take(true)) return false;  // nothing read: the buffer still holds the change
    Row stored = std::move(*row_);
    const bool unchanged = (base && stored == *base) || stored == typed;
    if (!unchanged && base) {
      // The fields the clerk changed keep what was typed; the others take the other clerk's values.
      Row merged = stored;
      for (std::size_t i = 0; i < merged.size(); ++i)
        if (!(typed[i] == (*base)[i])) merged[i] = typed[i];
      typed = std::move(merged);
    }
    row_ = std::move(typed);
    base_ = std::move(stored);
    dirty_ = true;
    kept_ = kept || !unchanged;
    if (unchanged) return true;
    throw Error(ErrorCode::ChangedMeanwhile,
                "Another clerk changed " + describeKey() +
                    " while the connection to the server was lost; what you typed is kept. Store it again to write "
                    "it over their change, or press Esc to drop it.");
  }

  void letGoHold() {
    if (hold_) s_.letGo(*hold_, this);
    hold_.reset();
    explicitHold_ = false;
  }

  // Names the stored key, such as "Parts 12/3", or "Parts #7" by row number; describeBuffer()
  // names the key as typed.
  std::string describeKey() const {
    std::string k;
    if (def_.keyed())
      for (const auto& v : key_) {
        if (!k.empty()) k += '/';
        k += v.asString();
      }
    else
      k = '#' + key_[0].asString();
    return def_.name + " " + k;
  }

  // Stores a pending change or new record; a new record nobody typed into is dropped. Throws
  // KeyViolation when the record's key exists already (the record is kept as typed).
  void storePending() {
    if (inserting_ && !dirty_) {
      clearPosition();
      return;
    }
    // The flags stay set after a duplicate, so further moves fail the same way until the key is
    // corrected or the record cancelled.
    if ((dirty_ || inserting_) && !store())
      throw Error(ErrorCode::KeyViolation, "A record with the key " + describeBuffer() + " exists already in " +
                                               def_.name + "; the record was not stored.");
  }

  // Before moving: stores what is pending and lets go of this record's lock.
  void leave() { storeThenLetGo(); }

  // Stores what is pending and lets go of the lock. A store that fails keeps the change and the
  // lock it counts on (one that went with the connection is taken again by the next store).
  void storeThenLetGo() {
    storePending();
    letGoHold();
  }

  std::string describeBuffer() const {
    std::string k;
    for (int i = 0; i < def_.keyFields; ++i) k += (i ? "/" : "") + (*row_)[i].asString();
    return k;
  }

  void checkKeyGiven() const {
    for (int k = 0; k < def_.keyFields; ++k)
      if ((*row_)[k].isBlank())
        throw Error(ErrorCode::BadValue, "The key field " + def_.fields[k].name + " of " + def_.name +
                                             " is blank; the record was not stored.");
  }

  std::string insertSql() const {
    std::string sql = "INSERT INTO " + table_ + " (";
    std::string marks;
    for (std::size_t i = 0; i < def_.fields.size(); ++i) {
      sql += (i ? ", " : "") + quoteIdent(def_.fields[i].name);
      marks += i ? ", ?" : "?";
    }
    return sql + ") VALUES (" + marks + ")";
  }

  // Refuses a record that breaks a rule of its own table before anything of it is written; the
  // cursor keeps it as typed.
  void checkRecordRule() const {
    if (!def_.recordRule) return;
    if (std::string broken = def_.recordRule(def_, *row_); !broken.empty()) throw Error(ErrorCode::RuleBroken, broken);
  }

  bool store() {
    if (!row_) return true;
    Connection& c = connectionOf(s_);
    if (inserting_) {
      checkKeyGiven();
      checkRecordRule();
      std::string sql = insertSql();
      std::vector<Row> rows;
      const ColumnTypes rowIdType{FieldType::Number};
      if (!def_.keyed()) sql += " RETURNING " + keyCols_[0];
      RunResult r;
      try {
        r = c.run(sql, *row_, def_.keyed() ? nullptr : &rowIdType, def_.keyed() ? nullptr : &rows);
      } catch (const Error& e) {
        if (e.code() == ErrorCode::ConnectionLost) unanswered_.push_back(*row_);
        throw;
      }
      std::optional<Row> sent;
      if (r.outcome == WriteOutcome::Duplicate) {
        if (def_.keyed()) sent = ownInsertStored(std::vector<Value>(row_->begin(), row_->begin() + def_.keyFields));
        if (!sent) return false;
      }
      unanswered_.clear();
      if (def_.keyed())
        key_.assign(row_->begin(), row_->begin() + def_.keyFields);
      else
        key_ = {rows.at(0).at(0)};
      inserting_ = dirty_ = false;
      if (sent) {
        typedSinceSent(std::move(*sent));
        return store();
      }
      return true;
    }
    if (!dirty_) return true;
    checkRecordRule();
    // The connection dropped while this change waited: its lock is taken again on the new one,
    // and the change written when nobody changed the record meanwhile.
    if (waitedUnderLostLock() && !regainLostHold())
      throw Error(ErrorCode::RecordLocked,
                  "Another clerk has the record " + describeKey() + " locked; the change was not stored.");
    if (!heldByMe()) {
      // The clerk's lock was released through another object while this change was pending.
      const uint64_t id = lockId();
      if (!s_.acquire(id, this))
        throw Error(ErrorCode::RecordLocked,
                    "Another clerk has the record " + describeKey() + " locked; the change was not stored.");
      hold_ = id;
      explicitHold_ = false;
    }
    const bool keyKept = keepsKey();
    std::vector<Step> steps{updateStep()};
    // A lock taken for this change alone is let go with the write (in its round trip, where it
    // is the lock's last holder outside a transaction).
    if (!explicitHold_) steps.push_back(Step::letGo(*hold_, this, 0));
    if (keyKept && s_.inTransaction()) {
      // Inside a transaction the write may go with the next statement; a gone record fails that.
      steps[0].gone = "The record " + describeKey() + " was deleted by another clerk; the change was not stored.";
    }
    detail::SessionAccess::send(s_, steps);
    return stored(steps[0].result);
  }

  // The change stored by an UPDATE that answered `r`: false on a duplicate key.
  bool stored(const RunResult& r) {
    if (r.outcome == WriteOutcome::Duplicate) return false;
    if (!explicitHold_) hold_.reset();  // let go with the write
    if (r.changes == 0) {
      letGoHold();
      throw Error(ErrorCode::NoRecord,
                  "The record " + describeKey() + " was deleted by another clerk; the change was not stored.");
    }
    if (def_.keyed()) key_.assign(row_->begin(), row_->begin() + def_.keyFields);
    dirty_ = false;
    return true;
  }

  // The change leaves the record's key as it was (so its write cannot meet a duplicate key).
  bool keepsKey() const { return !def_.keyed() || std::equal(key_.begin(), key_.end(), row_->begin()); }

  // The UPDATE that stores the pending change of the current record.
  Step updateStep() const {
    std::string sql = "UPDATE " + table_ + " SET ";
    for (std::size_t i = 0; i < def_.fields.size(); ++i)
      sql += (i ? ", " : "") + quoteIdent(def_.fields[i].name) + " = ?";
    sql += " WHERE " + keyEquals();
    std::vector<Value> params = *row_;
    params.insert(params.end(), key_.begin(), key_.end());
    return Step::write(sql, params, keepsKey());
  }

  using Connection = SqlConnection;

  // Session and definition are held by reference and must outlive the cursor.
  Session& s_;
  const TableDef& def_;
  std::string table_, select_, asc_, desc_;
  // Has at least one entry, the row number if there is no key; appendWhere() relies on that.
  std::vector<std::string> keyCols_;
  ColumnTypes types_;

  KeyRange range_;
  bool edit_ = false;
  std::optional<Row> row_;
  std::vector<Value> key_;
  bool inserting_ = false;
  bool dirty_ = false;
  // The new record as each insert of it was sent and not answered (the connection broke under it).
  std::vector<Row> unanswered_;
  std::optional<uint64_t> hold_;
  bool explicitHold_ = false;
  // The record as stored when the pending change began (under the lock); a change that waited
  // under a lost lock is written when the record still holds this.
  std::optional<Row> base_;
  // The pending change waited under a lost lock and is not checked against the store yet.
  bool unchecked_ = false;
  // The pending change was kept when another clerk had changed the record meanwhile.
  bool kept_ = false;
  mutable bool pendingFirst_ = false;  // the first record is yet to be read (standOnFirst)
};

}  // namespace

// Runs no query. The open range is accepted for tables without a key too.
std::unique_ptr<CursorImpl> makeNativeCursor(Session& session, const TableDef& def) {
  auto c = std::make_unique<NativeCursor>(session, def);
  c->setRange(KeyRange{});  // stands on the first record, read when first asked for
  return c;
}

}  // namespace oe::engine::detail
