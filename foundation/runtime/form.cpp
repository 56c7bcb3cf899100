/*
 * Carries out what forms, form handles, libraries and the free feedback functions offer, keeping
 * little state and passing the rest to the Runtime. A form's changes of page, visibility and edit
 * mode run inside `asEvent`, so work they set off, such as committing a field, counts as part of
 * an event. Handles store a form's id and look it up again at each use, so a closed form turns
 * into a clear failure. Library calls go through a table of named methods. The functions at the
 * end forward to the current runtime or its desk.
 */
#include "runtime/form.h"

#include "runtime/failure.h"
#include "runtime/feedback.h"
#include "runtime/runtime.h"

namespace oe::runtime {

// ---- FormObject

FormObject::FormObject(Runtime& runtime, std::uint64_t id, std::string name)
    : Object(ObjectKind::Form, std::move(name), Rect{}), runtime_(&runtime), id_(id) {}

FormObject::~FormObject() = default;

void FormObject::setTitle(std::string t) {
  title_ = std::move(t);
  touched();
}

// Pages are found by position, so the gaps are filled in order: with one page present, page(3)
// adds "page2" and "page3", then returns the child at index 2. New pages take the form's present
// size.
Object& FormObject::page(int n) {
  while (pageCount() < n) {
    const Rect r = rect();
    add<Object>(ObjectKind::Page, "page" + std::to_string(pageCount() + 1), Rect{0, 0, r.width, r.height});
  }
  return *children()[static_cast<std::size_t>(n - 1)];
}

void FormObject::setSize(int width, int height) {
  setRect({0, 0, width, height});
  for (auto& page : children()) page->setRect({0, 0, width, height});
}

// The range is checked before the event starts, so a bad number changes nothing. Moving to the
// page already shown keeps the focus and commits nothing.
void FormObject::moveToPage(int n) {
  if (n < 1 || n > pageCount()) fail(1, "The form \"" + title_ + "\" has no page " + std::to_string(n) + ".");
  runtime_->asEvent([&] {
    if (n == page_) return;
    // The edit of the field being left commits first; a failure there ends the move.
    if (focus_ && focus_->editText()) runtime_->commitEdit(*focus_);
    page_ = n;
    // The old focus is cleared before a field is looked for, so a page where none is found leaves
    // the form itself focused.
    focus_ = nullptr;
    touched();
    if (Object* first = runtime_->nextField(*this, nullptr, true)) runtime_->moveFocus(*first);
  });
}

void FormObject::show() {
  if (shown_ || closed_) return;
  shown_ = true;
  touched();
}

void FormObject::hide() {
  if (!shown_ || closed_) return;
  runtime_->asEvent([&] {
    // The flag drops before another form is activated, and that happens only if this form was the
    // active one; hiding a form in the background leaves the active one alone.
    shown_ = false;
    touched();
    if (runtime_->activeForm() == this) runtime_->activateNext();
  });
}

void FormObject::bringToTop() {
  if (closed_) return;
  // A hidden form is shown as well: a form brought to the top (often to be waited on) must be
  // where the clerk can see it.
  runtime_->asEvent([&] {
    show();
    runtime_->arrive(*this);
  });
}

void FormObject::close() {
  runtime_->asEvent([&] { runtime_->requestClose(*this); });
}

void FormObject::setEditing(bool on) {
  if (on) setShowsReadOnly(false);  // a record to change again (a new order)
  if (on == editing_) return;
  runtime_->asEvent([&] {
    // The commit comes first, while the form and its model are still in edit mode. If it fails, or
    // the model then refuses the change, `editing_` keeps its old value.
    if (!on && focus_ && focus_->editText()) runtime_->commitEdit(*focus_);
    if (dataModel_ && !dataModel_->setEditing(on)) return;
    editing_ = on;
    if (on) runtime_->clearStatus(kNotEditing);  // the hint has been followed
    touched();
  });
}

void FormObject::setShowsReadOnly(bool on) {
  if (on == showsReadOnly_) return;
  showsReadOnly_ = on;
  touched();
}

void FormObject::formReturn(const Value& v) { runtime_->formReturn(*this, v); }

Form FormObject::formCaller() const {
  Form handle;
  if (FormObject* c = runtime_->caller(*this)) {
    handle.runtime_ = runtime_;
    handle.id_ = c->id_;
  }
  return handle;
}

// ---- Form

bool Form::attach(std::string_view title) {
  Runtime& rt = Runtime::current();
  FormObject* f = rt.findByTitle(title);
  if (!f) return false;
  runtime_ = &rt;
  id_ = f->id();
  return true;
}

// The handle is changed only after the module has opened, so a failure in `openModule` leaves it
// bound as before.
void Form::open(std::string_view name) {
  Runtime& rt = Runtime::current();
  FormObject& f = rt.openModule(name);
  runtime_ = &rt;
  id_ = f.id();
}

void Form::attachOrOpen(std::string_view title, std::string_view name) {
  if (!attach(title)) open(name);
}

void Form::bringUp(std::string_view title, std::string_view name) {
  attachOrOpen(title, name);
  show();
  bringToTop();
}

void closeForms(const std::vector<std::string>& titles) {
  Runtime& rt = Runtime::current();
  // Every title is resolved before anything closes, because the runtime needs the whole group at
  // once to decide on it.
  std::vector<FormObject*> forms;
  for (const std::string& t : titles)
    if (FormObject* f = rt.findByTitle(t)) forms.push_back(f);
  rt.closeTogether(forms);
}

// The pointer is good only while the form stays open; look it up again after anything that may run
// events.
FormObject* Form::tryGet() const { return runtime_ ? runtime_->findById(id_) : nullptr; }

bool Form::isAssigned() const { return tryGet() != nullptr; }

FormObject& Form::get() const {
  if (FormObject* f = tryGet()) return *f;
  if (!runtime_) fail(1, "The form handle is not attached to any form.");
  fail(1, "The form this handle referred to is no longer open.");
}

void Form::show() { get().show(); }
void Form::hide() { get().hide(); }
void Form::bringToTop() { get().bringToTop(); }
void Form::close() { get().close(); }
void Form::moveToPage(int n) { get().moveToPage(n); }
bool Form::editing() const { return get().editing(); }
const std::string& Form::title() const { return get().title(); }
std::optional<Value> Form::wait(std::string busy) { return get().runtime().wait(get(), std::move(busy)); }
Object& Form::operator[](std::string_view path) const { return get()[path]; }

Value Form::call(std::string_view path, std::string_view method, const std::vector<Value>& args) const {
  return get()[path].call(method, args);
}

// ---- libraries

void LibraryModule::method(std::string name, Method fn) {
  // Registering a name again replaces the earlier method, so a name has one entry at most.
  for (auto& [n, m] : methods_)
    if (sameName(n, name)) {
      m = std::move(fn);
      return;
    }
  methods_.emplace_back(std::move(name), std::move(fn));
}

Value LibraryModule::call(std::string_view name, const std::vector<Value>& args) {
  // The method is copied out before it runs, so it stays intact even if it registers methods and
  // the table is changed or moved meanwhile. An entry holding an empty function is reported as
  // missing.
  Method found;
  for (auto& [n, m] : methods_)
    if (sameName(n, name)) found = m;
  if (!found) fail(1, "The library has no method \"" + std::string(name) + "\".");
  return found(args);
}

void Library::open(std::string_view name) { module_ = &Runtime::current().library(name); }

Value Library::call(std::string_view name, const std::vector<Value>& args) const {
  if (!module_) fail(1, "The library handle is not open.");
  return module_->call(name, args);
}

// ---- application, menus, feedback

void Application::setTitle(const std::string& title) const { Runtime::current().setTitle(title); }
void Application::hideSpeedbar() const { Runtime::current().setSpeedbar(false); }
void Application::showSpeedbar() const { Runtime::current().setSpeedbar(true); }

void Menu::show() const { Runtime::current().showMenu(*this); }

bool setMenuChoiceAttribute(const std::string& text, int state) {
  return Runtime::current().setMenuChoiceAttribute(text, state);
}

std::string msgQuestion(const std::string& title, const std::string& text) {
  return Runtime::current().desk().msgQuestion(title, text);
}
PrintOutcome print(const PrintJob& job) { return Runtime::current().desk().print(job); }
std::string msgYesNoCancel(const std::string& title, const std::string& text) {
  return Runtime::current().desk().msgYesNoCancel(title, text);
}
void msgStop(const std::string& title, const std::string& text) { Runtime::current().desk().msgStop(title, text); }
void msgInfo(const std::string& title, const std::string& text) { Runtime::current().desk().msgInfo(title, text); }
void message(const std::string& text) { Runtime::current().desk().message(text); }
void beep() { Runtime::current().desk().beep(); }
void setMouseShape(MouseShape shape) { Runtime::current().desk().setMouseShape(shape); }
void delayScreenUpdates(bool hold) { Runtime::current().delayScreenUpdates(hold); }

Object& active() {
  Object* o = Runtime::current().activeObject();
  if (!o) fail(1, "No form is active.");
  return *o;
}

}  // namespace oe::runtime
