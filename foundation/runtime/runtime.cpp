#include "runtime/runtime.h"

#include <algorithm>
#include <cassert>

#include "engine/value.h"
#include "runtime/failure.h"

namespace oe::runtime {

Runtime* Runtime::current_ = nullptr;

// The host's desk as the application sees it: every request is passed on; the boxes and lists put
// up are counted, so that the commit rule can tell whether a commit raised one.
class Runtime::Feedback final : public Desk {
 public:
  Feedback(Runtime& rt, Desk& desk, std::uint64_t& boxes) : rt_(rt), desk_(desk), boxes_(boxes) {}
  std::string msgQuestion(const std::string& title, const std::string& text) override {
    ++boxes_;
    return desk_.msgQuestion(title, text);
  }
  std::string msgYesNoCancel(const std::string& title, const std::string& text) override {
    ++boxes_;
    return desk_.msgYesNoCancel(title, text);
  }
  void msgStop(const std::string& title, const std::string& text) override {
    ++boxes_;
    desk_.msgStop(title, text);
  }
  void msgInfo(const std::string& title, const std::string& text) override {
    ++boxes_;
    desk_.msgInfo(title, text);
  }
  std::optional<std::size_t> lookupHelp(const LookupList& list) override {
    ++boxes_;
    return desk_.lookupHelp(list);
  }
  PrintOutcome print(const PrintJob& job) override {
    ++boxes_;
    return desk_.print(job);
  }
  void message(const std::string& text) override {
    rt_.statusShown(text);
    desk_.message(text);
  }
  void beep() override { desk_.beep(); }
  void setMouseShape(MouseShape shape) override { desk_.setMouseShape(shape); }
  void arrangeWindows(Arrangement how) override { desk_.arrangeWindows(how); }
  void delayScreenUpdates(bool hold) override { desk_.delayScreenUpdates(hold); }
  void runUntil(const std::function<bool()>& done) override { desk_.runUntil(done); }

 private:
  Runtime& rt_;
  Desk& desk_;
  std::uint64_t& boxes_;
};

// ---- events

void Event::doDefault() {
  if (done_) return;
  done_ = true;
  if (default_) default_();
}

void Event::finish() {
  if (done_ || disabled_) return;
  done_ = true;
  if (default_) default_();
}

Runtime::Running::Running(Runtime& r, FormObject& f) : rt(r), form(f) {
  ++form.busy_;
  rt.running_.push_back(&form);
}

Runtime::Running::~Running() {
  --form.busy_;
  rt.running_.pop_back();
}

namespace {
bool rises(EventKind kind) {
  return kind == EventKind::MouseDown || kind == EventKind::MouseUp || kind == EventKind::KeyPhysical ||
         kind == EventKind::Action;
}
}  // namespace

// The order of one event, decided here and nowhere else:
//  1. Pre-filter pass. When the target is one of the form's objects (not the form itself) and the
//     form has a method for this event, the form's method runs first, with isPreFilter() true.
//     The form's own events (arrive, menuAction, a key sent to the form, its open and close)
//     have no pre-filter pass: the form's method runs once, as the target's.
//  2. The target's own method, with isPreFilter() false. mouseDown, mouseUp, keyPhysical and
//     action rise: when the target has no method for the event, the nearest container below
//     the form that has one runs instead (a picture's mouseDown reaches its button). The other
//     events do not rise.
//  3. The default behaviour, unless a method disabled it (disableDefault, not cancelled by
//     enableDefault) or already ran it with doDefault.
// A failure in any step ends the whole event; see asEvent.
void Runtime::dispatch(Object& target, Event& ev, std::function<void()> defaultBehaviour) {
  asEvent([&] {
    FormObject& form = target.form();
    Running running(*this, form);
    ev.target_ = &target;
    ev.default_ = std::move(defaultBehaviour);
    if (&target != &form && form.hasEventMethod(ev.kind())) {
      ev.preFilter_ = true;
      form.runMethod(ev);
      ev.preFilter_ = false;
    }
    Object* owner = &target;
    if (rises(ev.kind()))
      while (owner && owner != &form && !owner->hasEventMethod(ev.kind())) owner = owner->parent();
    if (owner && owner->hasEventMethod(ev.kind()) && !(owner == &form && &target != &form)) owner->runMethod(ev);
    ev.finish();
  });
}

void Runtime::asEvent(const std::function<void()>& body, bool showFailure) {
  current_ = this;
  if (depth_ > 0) {
    body();
    return;
  }
  depth_ = 1;
  ++actions_;
  try {
    body();
  } catch (const std::runtime_error& failure) {
    // A Failure, or an error of a layer below (the table engine's) that ended the method: shown
    // once, here. Script errors of tests (logic errors) and everything else pass on.
    depth_ = 0;
    if (!showFailure) {
      settle();
      throw;
    }
    desk().msgStop(kFailureTitle, failure.what());
  } catch (...) {
    depth_ = 0;
    throw;
  }
  depth_ = 0;
  settle();
}

// Work that waits for the outermost event method of this loop level to return: queued actions
// (each an outermost event of its own), closes deferred while the form's methods ran, freeing
// closed forms, releasing a held screen, and telling the observer.
void Runtime::settle() {
  while (!posted_.empty()) {
    const Posted p = posted_.front();
    posted_.erase(posted_.begin());
    if (findById(p.form)) p.object->action(p.action);
  }
  if (!closeBatch_.empty() && !closingBatch_ &&
      std::none_of(closeBatch_.begin(), closeBatch_.end(), [this](std::uint64_t id) {
        const FormObject* f = findById(id);
        return f && f->busy_ > 0;
      }))
    asEvent([&] { closeBatch(); });
  for (bool again = true; again;) {
    again = false;
    for (auto& f : forms_)
      if (f->closePending_ && f->busy_ == 0) {
        FormObject& form = *f;
        form.closePending_ = false;
        asEvent([&] { doClose(form); });
        again = true;
        break;
      }
  }
  if (waits_.empty() && running_.empty()) graveyard_.clear();
  // A text announcing a step ("Generating new Order #...") goes once the event that put it up
  // has ended: the step is over, done or given up.
  if (announcing_ && statusLevel_ == waits_.size()) clearStatus(status_);
  releaseScreenAndNotify();
}

void Runtime::statusShown(const std::string& text) {
  status_ = text;
  statusLevel_ = waits_.size();
  announcing_ = text.size() >= 3 && text.compare(text.size() - 3, 3, "...") == 0;
  const FormObject* owner = running_.empty() ? active_ : running_.back();
  statusForm_ = owner ? owner->id_ : 0;
  std::erase_if(formStatus_, [this](const auto& s) { return s.first == statusForm_; });
  if (!text.empty()) formStatus_.emplace_back(statusForm_, text);
}

void Runtime::movingOn() {
  if (status_.empty() || !active_ || statusForm_ != active_->id_) return;
  statusShown({});
  desk_->message({});
}

void Runtime::showStatusOf(const FormObject& form) {
  const auto it =
      std::find_if(formStatus_.begin(), formStatus_.end(), [&form](const auto& s) { return s.first == form.id_; });
  const std::string text = it == formStatus_.end() ? std::string() : it->second;
  if (statusForm_ == form.id_ && status_ == text) return;
  status_ = text;
  statusForm_ = form.id_;
  statusLevel_ = waits_.size();
  announcing_ = false;
  desk_->message(text);
}

void Runtime::clearStatus(const std::string& text) {
  if (status_ != text || status_.empty()) return;
  statusShown({});
  desk_->message({});
}

void Runtime::releaseScreenAndNotify() {
  if (screenHeld_) {
    screenHeld_ = false;
    desk_->delayScreenUpdates(false);
  }
  if (changes_ != notified_) {
    notified_ = changes_;
    if (observer_) observer_();
  }
}

// ---- life

Runtime::Runtime(Desk& desk)
    : previous_(current_), desk_(&desk), feedback_(std::make_unique<Feedback>(*this, desk, boxes_)) {
  current_ = this;
}

Desk& Runtime::desk() const { return *feedback_; }

Runtime::~Runtime() {
  if (current_ == this) current_ = previous_;
  if (binding_) binding_->runtime_ = nullptr;
}

Runtime::Binding::~Binding() {
  if (runtime_) runtime_->binding_ = nullptr;
}

void Runtime::bind(Binding& b) {
  if (binding_) binding_->runtime_ = nullptr;
  if (b.runtime_) b.runtime_->binding_ = nullptr;
  binding_ = &b;
  b.runtime_ = this;
}

Runtime& Runtime::current() {
  assert(current_ && "no Runtime exists");
  return *current_;
}

void Runtime::registerForm(std::string name, FormFactory factory) {
  formFactories_.emplace_back(std::move(name), std::move(factory));
}

void Runtime::registerFormBuilder(std::string name, std::function<void(FormObject&)> build) {
  struct Built : FormModule {
    std::function<void(FormObject&)> fn;
    void build(FormObject& form) override { fn(form); }
  };
  registerForm(std::move(name), [build = std::move(build)] {
    auto m = std::make_unique<Built>();
    m->fn = build;
    return m;
  });
}

void Runtime::registerLibrary(std::string name, LibraryFactory factory) {
  libraryFactories_.emplace_back(std::move(name), std::move(factory));
}

void Runtime::setRegionalSettings(RegionalSettings r) {
  regional_ = std::move(r);
  touch();
}

std::vector<FormObject*> Runtime::forms() const {
  std::vector<FormObject*> out;
  for (auto& f : forms_) out.push_back(f.get());
  return out;
}

Object* Runtime::activeObject() const {
  if (!active_) return nullptr;
  return active_->focus_ ? active_->focus_ : active_;
}

FormObject* Runtime::findByTitle(std::string_view title) const {
  for (auto& f : forms_)
    if (!f->closed_ && f->title_ == title) return f.get();
  return nullptr;
}

FormObject* Runtime::findById(std::uint64_t id) const {
  for (auto& f : forms_)
    if (f->id_ == id && !f->closed_) return f.get();
  return nullptr;
}

void Runtime::setTitle(std::string t) {
  title_ = std::move(t);
  touch();
}

void Runtime::setSpeedbar(bool on) {
  speedbar_ = on;
  touch();
}

void Runtime::showMenu(const Menu& m) {
  menuBar_ = m;
  menuOwner_ = running_.empty() ? 0 : running_.back()->id_;
  touch();
}

bool Runtime::setMenuChoiceAttribute(const std::string& text, int state) {
  bool found = false;
  for (auto& entry : menuBar_.entries_)
    for (auto& item : entry.popUp.items_)
      if (!item.separator && item.text == text) {
        item.state = state;
        found = true;
      }
  if (found) touch();
  return found;
}

void Runtime::delayScreenUpdates(bool hold) {
  if (hold == screenHeld_) return;
  screenHeld_ = hold;
  desk_->delayScreenUpdates(hold);
}

LibraryModule& Runtime::library(std::string_view name) {
  for (auto& [n, lib] : libraries_)
    if (sameName(n, name)) return *lib;
  for (auto& [n, factory] : libraryFactories_)
    if (sameName(n, name)) {
      libraries_.emplace_back(n, factory());
      LibraryModule& lib = *libraries_.back().second;
      lib.open();
      return lib;
    }
  fail(1, "There is no library named \"" + std::string(name) + "\".");
}

// ---- forms

FormObject& Runtime::openModule(std::string_view name) {
  const FormFactory* factory = nullptr;
  std::string canonical;
  for (auto& [n, f] : formFactories_)
    if (sameName(n, name)) {
      factory = &f;
      canonical = n;
    }
  if (!factory) fail(1, "There is no form named \"" + std::string(name) + "\".");
  auto owned = std::make_unique<FormObject>(*this, nextId_++, canonical);
  FormObject& form = *owned;
  form.module_ = (*factory)();
  form.module_->build(form);
  if (form.pageCount() == 0) form.page(1);
  forms_.insert(forms_.begin(), std::move(owned));
  touch();
  Event ev(EventKind::Open);
  try {
    dispatch(form, ev, [this, &form] {
      openObjects(form);
      form.shown_ = true;
      if (!form.focus_) form.focus_ = nextField(form, nullptr, true);
      arrive(form);
    });
  } catch (const Failure&) {
    // A form whose opening failed does not stay half open.
    discard(form);
    throw;
  }
  return form;
}

void Runtime::openObjects(Object& o) {
  for (std::size_t i = 0; i < o.children().size(); ++i) {
    Object& child = *o.children()[i];
    Event ev(EventKind::Open);
    dispatch(child, ev, nullptr);
    openObjects(child);
  }
}

void Runtime::closeObjects(Object& o) {
  for (std::size_t i = 0; i < o.children().size(); ++i) {
    Object& child = *o.children()[i];
    closeObjects(child);
    Event ev(EventKind::Close);
    dispatch(child, ev, nullptr);
  }
}

void Runtime::requestClose(FormObject& form) {
  if (form.closed_ || form.closing_) return;
  if (form.busy_ > 0) {
    // Deferred until the form's methods have unwound. A method of it that waits on another form
    // is let go (its wait yields no value), or the close could never take effect.
    form.closePending_ = true;
    for (Wait* w : waits_)
      if (w->caller == &form) w->done = true;
    touch();
    return;
  }
  doClose(form);
}

void Runtime::closeTogether(const std::vector<FormObject*>& forms) {
  std::vector<std::uint64_t> ids;
  for (FormObject* f : forms)
    if (f && !f->closed_) ids.push_back(f->id_);
  asEvent([&] {
    if (closingBatch_) {
      for (std::uint64_t id : ids)
        if (FormObject* f = findById(id)) requestClose(*f);
      return;
    }
    closeBatch_ = std::move(ids);
    const bool busy = std::any_of(closeBatch_.begin(), closeBatch_.end(), [this](std::uint64_t id) {
      const FormObject* f = findById(id);
      return f && f->busy_ > 0;
    });
    if (!busy) return closeBatch();
    // A method of one of them runs (the Exit of a form's menu) or waits: the waits end, and the
    // forms close together once the methods have returned (settle).
    for (Wait* w : waits_)
      if (std::find(closeBatch_.begin(), closeBatch_.end(), w->caller->id_) != closeBatch_.end()) w->done = true;
    touch();
  });
}

void Runtime::closeBatch() {
  // The batch stays named while it closes (closingTogether), and is over however it ends.
  struct Over {
    Runtime& rt;
    ~Over() {
      rt.closingBatch_ = false;
      rt.closeBatch_.clear();
    }
  } over{*this};
  closingBatch_ = true;
  const std::vector<std::uint64_t> ids = closeBatch_;
  auto open = [this](std::uint64_t id) {
    FormObject* f = findById(id);
    return f && !f->closed_ ? f : nullptr;
  };
  for (std::uint64_t id : ids)
    if (FormObject* f = open(id); f && !readyToClose(*f)) return;
  // A form's own close method may keep it (a question answered Cancel): those go first, so
  // that nothing has closed when one stays; the desktop form, whose close gives the window its
  // own title back, goes last.
  auto rank = [&](std::uint64_t id) {
    const FormObject* f = open(id);
    return !f ? 0 : f->desktopForm_ ? 2 : f->hasEventMethod(EventKind::Close) ? 0 : 1;
  };
  std::vector<std::uint64_t> order = ids;
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return rank(a) < rank(b); });
  for (std::uint64_t id : order) {
    FormObject* f = open(id);
    if (!f) continue;  // closed meanwhile (processing an order closes the Parts browser)
    requestClose(*f);
    if (FormObject* left = open(id); left && !left->closePending_) return;
  }
}

void Runtime::doClose(FormObject& form) {
  if (form.closed_ || form.closing_) return;
  form.closing_ = true;
  struct Reset {
    FormObject& f;
    ~Reset() { f.closing_ = false; }
  } reset{form};
  if (!readyToClose(form)) return;
  Event ev(EventKind::Close);
  dispatch(form, ev, [this, &form] {
    if (form.focus_ && form.focus_->editText()) commitEdit(*form.focus_);
    closeObjects(form);
    if (form.dataModel_) form.dataModel_->formClosing();
    form.closed_ = true;
    form.shown_ = false;
    for (Wait* w : waits_)
      if (w->awaited == &form && !w->done) w->done = true;  // ends with no value
    if (pointerForm_ == &form) {
      pointerForm_ = nullptr;
      hovered_.clear();
    }
    if (pressedForm_ == form.id_) {
      pressed_ = nullptr;
      pressedForm_ = 0;
    }
    discard(form);
  });
}

bool Runtime::readyToClose(FormObject& form) {
  if (!form.dataModel_) return true;
  if (form.focus_ && form.focus_->editText()) commitEdit(*form.focus_);
  std::string why;
  if (form.dataModel_->storeForClose(why)) {
    form.closeRefused_ = false;
    return true;
  }
  if (!form.closeRefused_) {
    form.closeRefused_ = true;
    desk_->msgStop(kFailureTitle,
                   why + " The window stays open with your changes: correct them, or close it again to drop them.");
    return false;
  }
  if (desk_->msgQuestion("Close", why + " Close the window and drop your changes?") != "Yes") return false;
  form.dataModel_->dropChanges();
  form.closeRefused_ = false;
  return true;
}

void Runtime::discard(FormObject& form) {
  form.closed_ = true;
  form.shown_ = false;
  std::erase_if(posted_, [&](const Posted& p) { return p.form == form.id_; });
  auto it = std::find_if(forms_.begin(), forms_.end(), [&](auto& f) { return f.get() == &form; });
  if (it != forms_.end()) {
    graveyard_.push_back(std::move(*it));
    forms_.erase(it);
  }
  // The bar a form put up stays in force while that form is open, hidden or not.
  if (menuOwner_ == form.id_) {
    menuBar_ = Menu();
    menuOwner_ = 0;
  }
  touch();
  if (active_ == &form) activateNext();
}

void Runtime::arrive(FormObject& form) {
  if (form.closed_) return;
  auto it = std::find_if(forms_.begin(), forms_.end(), [&](auto& f) { return f.get() == &form; });
  if (it != forms_.begin()) {
    std::rotate(forms_.begin(), it, it + 1);
    touch();
  }
  if (active_ == &form) return;
  Event ev(EventKind::Arrive);
  dispatch(form, ev, [this, &form] {
    active_ = &form;
    showStatusOf(form);
    touch();
  });
  if (active_ != &form) return;
  // The form regains its focus: its focused object (or the form) receives setFocus again.
  Object& target = form.focus_ ? *form.focus_ : form;
  Event focusEv(EventKind::SetFocus);
  dispatch(target, focusEv, [&form, &target] { form.focus_ = &target == &form ? nullptr : &target; });
}

void Runtime::activateNext() {
  active_ = nullptr;
  touch();
  for (auto& f : forms_)
    if (f->shown_ && !f->closed_) {
      arrive(*f);
      return;
    }
}

// ---- focus and fields

void Runtime::moveFocus(Object& to) {
  FormObject& form = to.form();
  if (leaving_ && &leaving_->form() == &form) {
    redirect_ = &to;  // moveTo inside the changeValue of the field being left: the focus goes here
    return;
  }
  asEvent([&] {
    Object* from = form.focus_;
    Object* dest = &to == &form ? nullptr : &to;
    if (from && from != dest && from->edit_)
      if (Object* sent = commitLeaving(*from)) dest = sent;
    if (dest == from) return;
    Object& target = dest ? *dest : form;
    Event ev(EventKind::SetFocus);
    dispatch(target, ev, [this, &form, dest] {
      form.focus_ = dest;
      touch();
    });
  });
}

void Runtime::assignValue(Object& field, const Value& v) {
  ValueEvent ev{v};
  const bool wasChanging = field.changing_;
  field.changing_ = true;
  try {
    dispatch(field, ev, [&] { field.commitValue(ev.newValue()); });
  } catch (...) {
    field.changing_ = wasChanging;
    throw;
  }
  field.changing_ = wasChanging;
}

bool Runtime::commitEdit(Object& field) {
  if (!field.edit_) return true;
  const std::string text = *field.edit_;
  if (text == field.value().asString()) {
    field.edit_.reset();
    field.fieldView_ = false;
    touch();
    return true;
  }
  ValueEvent ev{Value(text)};
  bool committed = false;
  const bool wasChanging = field.changing_;
  field.changing_ = true;
  try {
    dispatch(field, ev, [&] {
      field.commitValue(ev.newValue());
      field.edit_.reset();
      committed = true;
    });
  } catch (...) {
    field.changing_ = wasChanging;
    throw;
  }
  field.changing_ = wasChanging;
  // An edit whose commit a method suppressed goes back to the field's value.
  field.edit_.reset();
  field.fieldView_ = false;
  touch();
  return committed;
}

// The commit rule, carried out: the focused field's pending edit is committed as leaving it
// would commit it, except that the focus stays (or goes where the field's method sent it).
bool Runtime::commitPending(FormObject& form, bool* redirected) {
  Object* field = form.focus_;
  if (redirected) *redirected = false;
  if (!field || !field->edit_) return true;
  bool committed = false;
  Object* sent = commitLeaving(*field, &committed);
  if (redirected) *redirected = sent != nullptr;
  if (sent && sent != field) moveFocus(*sent);
  return committed;
}

Object* Runtime::commitLeaving(Object& field, bool* committed) {
  leaving_ = &field;
  redirect_ = nullptr;
  struct Reset {
    Runtime& rt;
    ~Reset() { rt.leaving_ = nullptr; }
  } reset{*this};
  const bool ok = commitEdit(field);
  if (committed) *committed = ok;
  return redirect_;
}

void Runtime::setEditText(Object& field, std::string text) {
  const int max = field.maxLength();
  if (max > 0 && engine::characterCount(text) > static_cast<std::size_t>(max)) {
    // Typed into a field that is full: refused, so that nothing it holds is pushed off its end.
    // (Read only here: the field's value is read when the text does not fit.)
    const std::string before = field.edit_ ? *field.edit_ : field.displayText();
    if (engine::characterCount(before) >= static_cast<std::size_t>(max)) {
      desk().message(field.clerkName() + " holds at most " + std::to_string(max) + " characters");
      field.edit_ = before;
      touch();
      return;
    }
    // Cut after the last character that fits (never inside a character).
    std::size_t end = 0;
    for (int n = 0; n < max && end < text.size(); ++n) {
      ++end;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    text.resize(end);
    desk().message(field.clerkName() + " holds at most " + std::to_string(max) + " characters");
  }
  field.edit_ = std::move(text);
  touch();
}

namespace {
// The record movement keys and the record actions they raise.
constexpr std::pair<const char*, int> kMoveKeys[] = {{"Ctrl+Home", DataBeginRecord}, {"PageUp", DataPriorRecord},
                                                     {"PageDown", DataNextRecord},   {"Ctrl+End", DataEndRecord},
                                                     {"Up", DataPriorRow},           {"Down", DataNextRow}};

// Keys before which the focused field's edit is committed (the commit rule); Tab, Enter and
// Shift+Tab commit by moving the focus.
bool commitsFirst(const std::string& k) {
  for (auto [name, id] : kMoveKeys)
    if (k == name) return true;
  return k == "Insert" || k == "Ctrl+Delete" || k == "F9" || k == "Ctrl+Enter";
}
}  // namespace

void Runtime::keyDefault(Object& target, const KeyEvent& ev) {
  const std::string& k = ev.vChar();
  FormObject& form = target.form();
  if (k == "F9") {
    const bool wanted = !form.editing();
    form.setEditing(wanted);
    if (wanted && !form.editing()) desk().message(kNeverEdited);
    return;
  }
  if (target.isButton() && (k == " " || k == "Enter")) return target.pushButton();
  if (k == "Tab" || k == "Enter") return target.action(FieldForward);
  if (k == "Shift+Tab") return target.action(FieldBackward);
  if (k == "F2") return target.action(EditEnterFieldView);
  if (k == "Insert") return target.action(DataInsertRecord);
  if (k == "Ctrl+Delete") return target.action(DataDeleteRecord);
  if (k == "Ctrl+Space") return target.action(DataLookUp);
  for (auto [name, id] : kMoveKeys)
    if (k == name) return target.action(id);
  if (target.kind() != ObjectKind::Field) return;
  if (k == "Escape") {
    // The clerk's edit is dropped: the field shows its stored value again. With nothing being
    // typed, a change the form kept for the clerk to store or drop goes.
    if (!target.edit_) {
      if (form.dataModel_) form.dataModel_->dropKeptChange(target);
      return;
    }
    target.edit_.reset();
    target.fieldView_ = false;
    touch();
    return;
  }
  // A read-only field refuses silently: the form says what it likes in its own keyPhysical.
  if ((k != "Backspace" && ev.text().empty()) || target.readOnly_) return;
  if (const std::string refusal = target.typingRefusal(); !refusal.empty()) {
    desk().message(refusal);
    return;
  }
  // Typing without a host's editor (tests, the headless clerk): at the end of the text.
  std::string text = target.edit_ ? *target.edit_ : target.value().asString();
  if (k == "Backspace") {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty()) text.pop_back();
  } else {
    text += ev.text();
  }
  setEditText(target, std::move(text));
}

void Runtime::actionDefault(Object& target, int id) {
  FormObject& form = target.form();
  if (id == FieldForward || id == FieldBackward) {
    const bool forward = id == FieldForward;
    if (forward && form.focus_ && form.dataModel_ && form.dataModel_->movesLine(*form.focus_)) {
      // Tab from a table frame's line at its last column goes on to the next line. The field is
      // committed first as leaving it would be: a refused commit, or a method that sent the
      // focus somewhere (moveTo), ends the move there.
      Object& from = *form.focus_;
      bool redirected = false;
      if (!commitPending(form, &redirected) || redirected || form.focus_ != &from) return;
      form.dataModel_->moveLine(from);
      return;
    }
    if (Object* next = nextField(form, form.focus_, forward)) moveFocus(*next);
  } else if (id == EditEnterFieldView && target.kind() == ObjectKind::Field) {
    if (!target.edit_) target.edit_ = target.value().asString();
    target.fieldView_ = true;
    touch();
  }
  // Record actions (insert, delete, lookup help) belong to bound objects: the form's data model
  // handles them; an unbound object has nothing to do for them.
  else {
    const bool handled = form.dataModel_ && form.dataModel_->action(target, id);
    if (!handled && id >= DataBeginRecord && id <= DataEndRecord) desk().message(kNoRecords);
    if (!handled && (id == DataInsertRecord || id == DataDeleteRecord) && !form.editing()) desk().message(kNotEditing);
  }
}

Object* Runtime::nextField(FormObject& form, Object* from, bool forward) const {
  std::vector<Object*> fields;
  std::function<void(Object&)> collect = [&](Object& o) {
    for (auto& c : o.children_) {
      if (!c->visible_) continue;
      const bool stop =
          c->kind_ == ObjectKind::Field && (!c->readOnly_ || (form.dataModel_ && form.dataModel_->listStop(*c)));
      if (stop || c->isButton()) {
        fields.push_back(c.get());
        if (c->isButton()) continue;  // a button's pictures are part of it
      }
      collect(*c);
    }
  };
  if (form.pageCount() >= form.page_) collect(*form.children_[static_cast<std::size_t>(form.page_ - 1)]);
  if (fields.empty()) return nullptr;
  const auto it = std::find(fields.begin(), fields.end(), from);
  if (it == fields.end()) return forward ? fields.front() : fields.back();
  const auto i = static_cast<std::size_t>(it - fields.begin());
  return forward ? fields[(i + 1) % fields.size()] : fields[(i + fields.size() - 1) % fields.size()];
}

// ---- waiting

std::optional<Value> Runtime::wait(FormObject& awaited, std::string busy) {
  if (awaited.closed_) return std::nullopt;
  Wait w{&awaited, running_.empty() ? nullptr : running_.back(), std::move(busy), std::nullopt, false};
  // The nested loop is a loop level of its own: events fed in it are outermost events there.
  struct Level {
    Runtime& rt;
    Wait* w;
    int depth;
    std::vector<Posted> posted;
    ~Level() {
      rt.depth_ = depth;
      rt.posted_.insert(rt.posted_.begin(), posted.begin(), posted.end());
      std::erase(rt.waits_, w);
    }
  } level{*this, &w, depth_, std::move(posted_)};
  posted_.clear();
  depth_ = 0;
  waits_.push_back(&w);
  // The clerk must see the forms while the method waits: no held screen, a fresh paint.
  releaseScreenAndNotify();
  desk_->runUntil([&w] { return w.done; });
  return w.done ? w.result : std::nullopt;
}

void Runtime::formReturn(FormObject& from, const Value& v) {
  for (auto it = waits_.rbegin(); it != waits_.rend(); ++it)
    if ((*it)->awaited == &from && !(*it)->done) {
      (*it)->result = v;
      (*it)->done = true;
      touch();  // the observer hears of it, and a host's nested loop checks done()
      return;
    }
}

bool Runtime::waitsOnAnother(const FormObject& form) const {
  return std::any_of(waits_.begin(), waits_.end(), [&form](const Wait* w) { return w->caller == &form && !w->done; });
}

bool Runtime::refusedWhileWaiting(const FormObject& form) {
  for (auto it = waits_.rbegin(); it != waits_.rend(); ++it)
    if ((*it)->caller == &form && !(*it)->done) {
      if (!(*it)->busy.empty()) desk().message((*it)->busy);
      return true;
    }
  return false;
}

FormObject* Runtime::caller(const FormObject& awaited) const {
  for (auto it = waits_.rbegin(); it != waits_.rend(); ++it)
    if ((*it)->awaited == &awaited && !(*it)->done) return (*it)->caller;
  return nullptr;
}

// ---- the mouse

namespace {
// Whether `p` (form coordinates) lies in `o`'s area: its rectangle or a shown child's area.
bool inArea(const Object& o, Point p, Point origin) {
  const Rect r = o.rect();
  if (Rect{origin.x + r.x, origin.y + r.y, r.width, r.height}.contains(p)) return true;
  const Point inner{origin.x + r.x, origin.y + r.y};
  for (auto& c : o.children())
    if (c->visible() && inArea(*c, p, inner)) return true;
  return false;
}
}  // namespace

void Runtime::hovered(Object& o, Point p, Point origin, std::vector<Object*>& out) {
  const Point inner{origin.x + o.rect().x, origin.y + o.rect().y};
  for (auto& c : o.children())
    if (c->visible() && inArea(*c, p, inner)) {
      out.push_back(c.get());
      hovered(*c, p, inner, out);
    }
}

bool Runtime::pointerOver(const Object& o) const {
  if (!pointerForm_ || &o.form() != pointerForm_) return false;
  Point origin{};
  if (o.parent()) {
    const Rect pr = o.parent()->absoluteRect();
    origin = {pr.x, pr.y};
  }
  return inArea(o, pointer_, origin);
}

// Moves the pointer and derives the crossings: mouseExit for each object the pointer left
// (innermost first), then mouseEnter for each it entered (outermost first). Moving between an
// object and its own children is no crossing for it. Crossings do not rise.
void Runtime::pointerTo(FormObject& form, Point p, bool leftDown) {
  std::vector<Object*> now;
  if (!form.closed_ && form.pageCount() >= form.page_)
    hovered(*form.children_[static_cast<std::size_t>(form.page_ - 1)], p, {0, 0}, now);
  const std::vector<Object*> before = hovered_;
  pointerForm_ = &form;
  pointer_ = p;
  hovered_ = now;
  touch();
  for (auto it = before.rbegin(); it != before.rend(); ++it)
    if (std::find(now.begin(), now.end(), *it) == now.end()) {
      MouseEvent ev(EventKind::MouseExit, leftDown);
      dispatch(**it, ev, nullptr);
    }
  for (Object* o : now)
    if (std::find(before.begin(), before.end(), o) == before.end()) {
      MouseEvent ev(EventKind::MouseEnter, leftDown);
      dispatch(*o, ev, nullptr);
    }
}

// ---- input

FormObject* Runtime::openForm(std::string_view name) {
  FormObject* opened = nullptr;
  asEvent([&] { opened = &openModule(name); });
  return opened && !opened->closed_ ? opened : nullptr;
}

void Runtime::activate(FormObject& form) {
  asEvent([&] {
    if (active_ && active_ != &form && !commitPending(*active_)) return;
    form.show();
    arrive(form);
  });
}

void Runtime::closeForm(FormObject& form) {
  asEvent([&] {
    if (commitPending(form)) requestClose(form);
  });
}

bool Runtime::key(std::string vChar, std::string text, bool toForm) {
  bool taken = true;
  movingOn();
  asEvent([&] {
    if (!active_) {
      taken = false;
      return;
    }
    if (refusedWhileWaiting(*active_)) return;
    // A key aimed at the form (an accelerator pushes a button) is refused, as a press is, when
    // the commit put up a box: the clerk answered it instead.
    const std::uint64_t boxes = boxes_;
    if ((toForm || commitsFirst(vChar)) && (!commitPending(*active_) || (toForm && boxes_ != boxes))) return;
    if (!active_) return;
    Object& target = toForm || !active_->focus_ ? static_cast<Object&>(*active_) : *active_->focus_;
    KeyEvent ev(std::move(vChar), std::move(text));
    dispatch(target, ev, [this, &target, &ev] { keyDefault(target, ev); });
    taken = !ev.defaultDone();
  });
  return taken;
}

void Runtime::type(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    const std::string ch(text.substr(i, n));
    key(upper(ch), ch);
    i += n;
  }
}

void Runtime::editText(Object& field, std::string text) {
  asEvent([&] {
    if (field.readOnly_ || refusedWhileWaiting(field.form())) return;
    if (const std::string refusal = field.typingRefusal(); !refusal.empty()) {
      desk().message(refusal);
      return;
    }
    // Typing taken: the clerk has moved on from what the status line said.
    movingOn();
    setEditText(field, std::move(text));
  });
}

void Runtime::input(FormObject& form, const std::function<void()>& act) {
  movingOn();
  asEvent([&] {
    if (!form.closed_ && !refusedWhileWaiting(form) && commitPending(form)) act();
  });
}

void Runtime::focus(Object& object) {
  asEvent([&] {
    if (!refusedWhileWaiting(object.form())) moveFocus(object);
  });
}

void Runtime::mouseMove(FormObject& form, Point p, bool leftDown) {
  asEvent([&] { pointerTo(form, p, leftDown); });
}

void Runtime::mouseDown(FormObject& form, Point p) {
  movingOn();
  asEvent([&] {
    pointerTo(form, p, false);
    leftDown_ = true;
    Object& target = hovered_.empty() ? form.page(form.page_) : *hovered_.back();
    pressEnded_ = false;
    if (refusedWhileWaiting(form)) {
      pressed_ = nullptr;
      pressedForm_ = 0;
      pressEnded_ = true;
      return;
    }
    // A press elsewhere commits the clerk's edit of the focused field first (its changeValue
    // runs), so that a button acts on what was typed; the focus itself stays. A refused commit,
    // or one that put up a box (the box took the clerk's release), ends the press here.
    if (form.focus_ && form.focus_ != &target) {
      const std::uint64_t boxes = boxes_;
      if (!commitPending(form) || boxes_ != boxes) {
        pressed_ = nullptr;
        pressedForm_ = 0;
        pressEnded_ = true;
        return;
      }
    }
    pressed_ = &target;
    pressedForm_ = form.id_;
    MouseEvent ev(EventKind::MouseDown, true);
    dispatch(target, ev, [this, &target] {
      if (target.kind() == ObjectKind::Field) moveFocus(target);
    });
  });
}

void Runtime::mouseUp(FormObject& form, Point p) {
  asEvent([&] {
    pointerTo(form, p, leftDown_);
    leftDown_ = false;
    if (pressEnded_) {
      pressEnded_ = false;
      return;
    }
    // The release goes to the object on which the press began, wherever the pointer is now.
    Object* target = pressedForm_ && findById(pressedForm_) ? pressed_ : nullptr;
    if (!pressedForm_) target = hovered_.empty() ? &form.page(form.page_) : hovered_.back();
    pressed_ = nullptr;
    pressedForm_ = 0;
    if (!target) return;
    MouseEvent ev(EventKind::MouseUp, false);
    dispatch(*target, ev, nullptr);
  });
}

void Runtime::menuChoice(int id) {
  // A disabled item of the bar cannot be chosen, whatever the host let through.
  bool listed = false, enabled = false;
  for (const auto& entry : menuBar_.entries_)
    for (const auto& item : entry.popUp.items_)
      if (!item.separator && item.id == id) {
        listed = true;
        enabled = enabled || item.enabled();
      }
  if (listed && !enabled) return;
  movingOn();
  asEvent([&] {
    if (active_ && !commitPending(*active_)) return;
    auto byDefault = [this, id] {
      if (id == MenuWindowTile) desk_->arrangeWindows(Arrangement::Tile);
      if (id == MenuWindowCascade) desk_->arrangeWindows(Arrangement::Cascade);
      if (id == MenuWindowCloseAll) closeTogether(forms());
    };
    // The bar stays in force while every form is hidden (the desktop form hides itself at
    // start-up): the choice then goes to the form that was in front last.
    FormObject* target = active_ ? active_ : (forms_.empty() ? nullptr : forms_.front().get());
    if (!target) return byDefault();
    MenuEvent ev(id);
    dispatch(*target, ev, byDefault);
  });
}

}  // namespace oe::runtime
