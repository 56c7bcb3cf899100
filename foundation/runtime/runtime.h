#pragma once
// The form runtime of one clerk: registries, open forms, the menu bar, event dispatch, and the
// small API through which a host renders it and feeds it input.
//
// Threading: none. One Runtime serves one clerk's events one at a time, on one thread. While a
// runtime is constructed it is the current one, which the free feedback functions (feedback.h),
// Form, Library, Menu and Application use; each input call makes its runtime current again, so
// tests may keep two runtimes in one process.
//
// For a host (renders and forwards, never decides):
// - Read: forms() front to back, each a FormObject tree (kind, name, rect in twips, visible,
//   color, textContent/label, displayText, inFieldView, bitmapFile) with its title, size (rect),
//   currentPage (only that page's objects show), focus, shown; activeForm(); title();
//   speedbar(); menuBar(). A FormObject pointer stays valid until the input call that closes
//   the form has returned; re-read forms() after each input call.
// - Watch: setObserver(fn) is called after every outermost event (and after every input call)
//   when anything changed; changeCount() grows with every change.
// - Size: a host tells each form the size of its window in twips (FormObject::fitWindow); in a
//   window larger than the form the table frames grow and what lies beyond them moves, and every
//   rect() above is the place in force: draw there, and give positions in those places.
// - Feed: openForm, activate, closeForm, key, editText, focus, mouseMove/mouseDown/mouseUp,
//   menuChoice, input. Each is an outermost event: a failure in it is shown once as a stop box.
//   Inside Desk::runUntil (the nested loop of a wait) the host goes on feeding input the same way;
//   the form whose method waits takes none of it (keys, typing, focus, presses; waitsOnAnother).
//   The mouse: give positions in the form's twips; the runtime derives mouseEnter/mouseExit from
//   the positions (children count as inside their parent), delivers the release to the object
//   where the press began, and answers hasMouse from the last position. A press on a field
//   moves the focus there.
//   Typing: a host's line editor owns the text while the clerk edits a field and reports it with
//   editText(); keys that only edit text never reach the runtime. Every other key goes to key():
//   the runtime decides what it does (field moves, record moves, edit mode, record actions,
//   buttons, Esc giving a field its stored value back, or dropping a change the form's data model
//   kept for the clerk: FormData::dropKeptChange) and says in one text what it refuses.
//
// The one commit rule: before anything else acts on a form, the clerk's pending edit of its
// focused field is committed (its changeValue runs): before the record movement keys, Insert,
// Ctrl+Delete, F9, Ctrl+Enter and every key aimed at the form (accelerators), a press on another
// object, a menu command, a switch to another form, closing the form, and input(). When the
// commit is refused (it fails, or the field's method disables its default) the action does not
// happen; after a failure the field keeps the typed text and the focus. A press whose commit put
// up a box (a question) ends there: the pressed object gets neither the press nor the release.
// - Implement the Desk (desk.h), and fill RegionalSettings (display_format.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/desk.h"
#include "runtime/display_format.h"
#include "runtime/form.h"
#include "runtime/menu.h"
#include "runtime/object.h"

namespace oe::runtime {

class Runtime {
 public:
  using FormFactory = std::function<std::unique_ptr<FormModule>()>;
  using LibraryFactory = std::function<std::unique_ptr<LibraryModule>()>;

  explicit Runtime(Desk& desk);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // REQUIRES: a Runtime exists.
  static Runtime& current();
  // The desk as the application sees it (every call is passed on to the host's desk).
  Desk& desk() const;

  // ---- registries (names case-insensitive)
  void registerForm(std::string name, FormFactory factory);
  // A form module without form-wide variables of its own (or keeping them in captures): `build`
  // runs for every new instance.
  void registerFormBuilder(std::string name, std::function<void(FormObject&)> build);
  void registerLibrary(std::string name, LibraryFactory factory);

  // ---- settings
  const RegionalSettings& regional() const { return regional_; }
  void setRegionalSettings(RegionalSettings r);

  // ---- the clerk
  // The clerk this runtime works for, as the layer above binds it (the data layer's Clerk, whose
  // session every data model of this runtime's forms works in). The runtime keeps the binding and
  // knows nothing else of it. One binding each way; either side may end first, and the other then
  // forgets it.
  class Binding {
   public:
    Binding() = default;
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;
    Runtime* runtime() const { return runtime_; }

   protected:
    virtual ~Binding();

   private:
    friend class Runtime;
    Runtime* runtime_ = nullptr;
  };
  // Binds this runtime to `b`, dropping an earlier binding of either.
  void bind(Binding& b);
  // nullptr when the runtime is bound to nothing.
  Binding* binding() const { return binding_; }

  // ---- what a host renders
  // Open forms, front first (hidden ones included; FormObject::shown tells).
  std::vector<FormObject*> forms() const;
  FormObject* activeForm() const { return active_; }
  // The focused object of the active form, or the active form itself; nullptr with no form.
  Object* activeObject() const;
  const std::string& title() const { return title_; }
  bool speedbar() const { return speedbar_; }
  // The application's menu bar; empty when no open form has shown one (the host then shows its
  // own menu).
  const Menu& menuBar() const { return menuBar_; }
  std::uint64_t changeCount() const { return changes_; }
  // Grows as each outermost event (a clerk's action) begins: what one action reads once, it may
  // keep while this stays the same.
  std::uint64_t actionCount() const { return actions_; }
  // A method of `form` waits on another form (Form::wait): the form takes no input meanwhile, and
  // a host shows it so (its widgets take no typing).
  bool waitsOnAnother(const FormObject& form) const;
  void setObserver(std::function<void()> fn) { observer_ = std::move(fn); }

  // ---- input from a host or a test (each an outermost event)
  // Opens a form by module name; nullptr when it could not be opened (the failure was shown).
  FormObject* openForm(std::string_view name);
  // The clerk made this form the active window.
  void activate(FormObject& form);
  // The clerk closed the window.
  void closeForm(FormObject& form);
  // Several forms close as one (Close All, the application's Exit, the host window closing):
  // whatever can keep one of them open is met before any of them closes. Every form's records
  // are stored first (one that cannot be stored keeps them all); then the forms with a close
  // method of their own close (it may ask, and keep its form: Cancel), the others after them, the
  // desktop form last. The first form that stays open ends it: the rest stay as they were. Asked
  // while a method of one of them runs or waits, the waits end and it all happens once those
  // methods have returned.
  void closeTogether(const std::vector<FormObject*>& forms);
  // Forms wait to close together once their methods have returned.
  bool closingTogether() const { return !closeBatch_.empty(); }
  // A key: to the focused object of the active form, or with `toForm` (Alt+letter) to the form.
  // False when the key met only its default behaviour: no method took it (an Alt+letter no
  // accelerator uses keeps its built-in meaning, the menus). A key refused by the commit of the
  // pending edit counts as taken.
  bool key(std::string vChar, std::string text = {}, bool toForm = false);
  // Types `text` into the focused field of the active form, one key per character.
  void type(std::string_view text);
  // The clerk's text in a field so far (not committed; a host's line edit reports this).
  void editText(Object& field, std::string text);
  // The clerk clicked into an object: the focus moves there.
  void focus(Object& object);
  // A clerk's action on `form` that the host carries out itself (a row chosen in a table frame):
  // the commit rule holds first; `act` runs only when the pending edit was committed.
  void input(FormObject& form, const std::function<void()>& act);
  void mouseMove(FormObject& form, Point p, bool leftDown);
  void mouseDown(FormObject& form, Point p);
  void mouseUp(FormObject& form, Point p);
  // A menu item chosen: a menuAction on the active form; with every form hidden, on the form
  // that was in front last; with no form open, only the default. An id whose items in the bar
  // are all disabled is ignored.
  void menuChoice(int id);

  // ---- used by Form, Library, Menu, Application and the feedback functions
  FormObject* findByTitle(std::string_view title) const;
  FormObject* findById(std::uint64_t id) const;
  FormObject& openModule(std::string_view name);
  LibraryModule& library(std::string_view name);
  void setTitle(std::string t);
  void setSpeedbar(bool on);
  void showMenu(const Menu& m);
  bool setMenuChoiceAttribute(const std::string& text, int state);
  void delayScreenUpdates(bool hold);
  void touch() { ++changes_; }
  // A method wrote a bound field: its changeValue runs with the value (object.h, setValue).
  void assignValue(Object& field, const Value& v);
  // The commit rule (see above): true when the action may go on. `redirected`: the field's
  // method moved the focus (moveTo) during the commit. Also for a method that leaves its form's
  // record without a key or press of the clerk's (a form handle's call from another form).
  bool commitPending(FormObject& form, bool* redirected = nullptr);

 private:
  friend class Object;
  friend class FormObject;
  friend class Form;

  struct Wait {
    FormObject* awaited;
    FormObject* caller;
    std::string busy;  // what the caller's refused input puts in the status line
    std::optional<Value> result;
    bool done = false;
  };
  struct Posted {
    std::uint64_t form;
    Object* object;
    int action;
  };

  // A method of `form` is on the stack (running or waiting) while one of these lives.
  struct Running {
    Running(Runtime& rt, FormObject& form);
    ~Running();
    Runtime& rt;
    FormObject& form;
  };

  // The dispatch of one event; see runtime.cpp for the order.
  void dispatch(Object& target, Event& ev, std::function<void()> defaultBehaviour);
  // Runs `body` as an event. At the outermost level (no event method running in this loop level)
  // a failure is shown once as a stop box (unless `showFailure` is false: it then reaches the
  // caller), and afterwards queued actions, deferred closes and the screen hold are settled.
  void asEvent(const std::function<void()>& body, bool showFailure = true);
  void settle();
  void releaseScreenAndNotify();
  void makeCurrent() { current_ = this; }

  void openObjects(Object& o);
  void closeObjects(Object& o);
  void doClose(FormObject& form);
  // Commits the focused field's edit and stores the form's records; false when the form must stay
  // open (see FormObject::close).
  bool readyToClose(FormObject& form);
  // Takes a closed form out of the open ones; freed once no method runs.
  void discard(FormObject& form);
  void requestClose(FormObject& form);
  // closeTogether's work on closeBatch_, with no method of its forms running.
  void closeBatch();
  void arrive(FormObject& form);
  void activateNext();
  void moveFocus(Object& to);
  bool commitEdit(Object& field);
  // Commits `field`'s pending edit as leaving it does; returns where a moveTo inside its
  // changeValue sent the focus (nullptr: nowhere).
  Object* commitLeaving(Object& field, bool* committed = nullptr);
  // The clerk's text of a field, cut to what the field holds (the clerk is told).
  void setEditText(Object& field, std::string text);
  void keyDefault(Object& target, const KeyEvent& ev);
  void actionDefault(Object& target, int id);
  Object* nextField(FormObject& form, Object* from, bool forward) const;
  std::optional<Value> wait(FormObject& awaited, std::string busy);
  // True, with the clerk told what the wait's form asks, when `form` waits on another form and so
  // takes no input now.
  bool refusedWhileWaiting(const FormObject& form);
  void formReturn(FormObject& from, const Value& v);
  FormObject* caller(const FormObject& awaited) const;
  Object* hit(Object& o, Point p, Point origin);
  void hovered(Object& o, Point p, Point origin, std::vector<Object*>& out);
  bool pointerOver(const Object& o) const;
  void pointerTo(FormObject& form, Point p, bool leftDown);

  class Feedback;
  // The status text the application put up (through desk()) is remembered, with the form it
  // belongs to (the form whose method put it up, else the active one), so that it can be cleared
  // when the step it announces ends, and shown only while its form is active.
  void statusShown(const std::string& text);
  // Clears the status line when it still shows `text`.
  void clearStatus(const std::string& text);
  // The clerk moves on (a key, typing, a press, a menu command on the active form): what the
  // status line says of that form has been read, and goes.
  void movingOn();
  // `form` became the active form: the status line shows what it said last, still standing.
  void showStatusOf(const FormObject& form);

  static Runtime* current_;
  Runtime* previous_;
  Binding* binding_ = nullptr;
  Desk* desk_;
  std::unique_ptr<Feedback> feedback_;
  std::uint64_t boxes_ = 0;                                        // modal boxes and lists put up so far
  std::string status_;                                             // the status text last put up
  std::size_t statusLevel_ = 0;                                    // the loop level (waits running) it was put up in
  bool announcing_ = false;                                        // it ends with "...": a step in progress
  std::uint64_t statusForm_ = 0;                                   // the form it belongs to (0: none)
  std::vector<std::pair<std::uint64_t, std::string>> formStatus_;  // each form's standing text
  RegionalSettings regional_;
  std::vector<std::pair<std::string, FormFactory>> formFactories_;
  std::vector<std::pair<std::string, LibraryFactory>> libraryFactories_;
  std::vector<std::pair<std::string, std::unique_ptr<LibraryModule>>> libraries_;
  std::vector<std::unique_ptr<FormObject>> forms_;      // open, front first
  std::vector<std::unique_ptr<FormObject>> graveyard_;  // closed, freed once no method runs
  std::vector<std::uint64_t> closeBatch_;               // forms closing together (closeTogether)
  bool closingBatch_ = false;                           // closeBatch is at work on them
  std::uint64_t nextId_ = 1;
  FormObject* active_ = nullptr;
  std::string title_;
  bool speedbar_ = true;
  Menu menuBar_;
  std::uint64_t menuOwner_ = 0;  // the form whose method showed the bar
  std::uint64_t changes_ = 0;
  std::uint64_t actions_ = 0;
  std::uint64_t notified_ = 0;
  std::function<void()> observer_;

  int depth_ = 0;                     // event methods running in the current loop level
  std::vector<Posted> posted_;        // postAction queue of the current loop level
  std::vector<Wait*> waits_;          // innermost last
  std::vector<FormObject*> running_;  // forms whose methods are on the stack, innermost last
  bool screenHeld_ = false;
  Object* leaving_ = nullptr;   // the field whose changeValue is running on a focus move
  Object* redirect_ = nullptr;  // moveTo during that changeValue
  FormObject* pointerForm_ = nullptr;
  Point pointer_;
  bool leftDown_ = false;
  Object* pressed_ = nullptr;
  std::uint64_t pressedForm_ = 0;
  bool pressEnded_ = false;  // the commit before the press put up a box: its release goes nowhere
  std::vector<Object*> hovered_;
};

}  // namespace oe::runtime
