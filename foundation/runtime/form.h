#pragma once
// Forms, form handles, libraries and the application window.
//
// - FormModule: what a form module supplies: build() creates the form's objects (by name and place)
//   and attaches their event methods; the module object itself holds the form-wide variables and
//   lives exactly as long as the form. Registered by name with the Runtime.
// - FormObject: the root of one open form's object tree: window title, pages, focus, edit mode.
// - Form: a handle that refers to an open form (by identity, never owning it). A handle whose form
//   closed is no longer assigned; using it then fails with a clear text.
// - LibraryModule / Library: a library has no window; every `open` of the same name binds the same
//   instance, whose open() runs once.
// - Application: the host window's title and speedbar.
//
// A form stays open while hidden: attach finds it by title, and it keeps its objects and state.
// Closing a form whose method is running or waiting takes effect once its methods have unwound.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/object.h"

namespace oe::runtime {

class Form;

// The runtime's own words for what the clerk asked of a form that it refuses (keys, the speedbar,
// typing, record actions): one text for each refusal, wherever it comes from.
inline constexpr const char* kNotEditing = "Not in edit mode: press F9 to edit first.";
inline constexpr const char* kNeverEdited = "Read-only: this form is not edited.";
inline constexpr const char* kNoRecords =
    "No records to move through here: click into a table or a field of one first.";

class FormModule {
 public:
  virtual ~FormModule() = default;
  virtual void build(FormObject& form) = 0;
};

// What the runtime asks of a form's optional data model (bound tables, edit mode, locks; the data
// layer's data::DataModel carries it out). The runtime tells it when the form's edit mode changes
// and when the form closes. setEditing may refuse (return false).
class FormData {
 public:
  virtual ~FormData() = default;
  virtual bool setEditing(bool on) {
    (void)on;
    return true;
  }
  // Before the form closes: stores every record that holds a change and releases its lock. False
  // when a record cannot be stored, with the reason for the clerk in `why`; that record keeps the
  // clerk's changes (and its lock), and the records after it are left as they are.
  virtual bool storeForClose(std::string& why) {
    (void)why;
    return true;
  }
  // The clerk chose to close without the changes that could not be stored: drops every change and
  // new record not yet stored, releasing the locks they took.
  virtual void dropChanges() {}
  virtual void formClosing() {}
  // The default of a record action (DataInsertRecord, DataDeleteRecord, DataLookUp, the record
  // movements) aimed at `target`; true when the model handled it.
  virtual bool action(Object& target, int id) {
    (void)target;
    (void)id;
    return false;
  }
  // Tab from `from`: true when it leaves a table frame's line at its last entry column in edit
  // mode, and the model moves to the next line (a new one past the last) instead of leaving the
  // frame. moveLine then does it (the runtime has committed `from` first) and focuses the line's
  // first entry column. Shift+Tab always leaves the frame, the line staying.
  virtual bool movesLine(const Object& from) const {
    (void)from;
    return false;
  }
  // A read-only field that Tab still stops at: the first column of a table frame with no column
  // to type into (a list to choose from), so that the keyboard reaches the list and moves in it.
  virtual bool listStop(const Object& field) const {
    (void)field;
    return false;
  }
  virtual void moveLine(Object& from) { (void)from; }
  // Esc in `field` with nothing being typed into it: drops a change of the field's record that
  // the model kept for the clerk to store or drop (another clerk changed the record meanwhile);
  // true when there was one.
  virtual bool dropKeptChange(Object& field) {
    (void)field;
    return false;
  }
};

class FormObject : public Object {
 public:
  FormObject(Runtime& runtime, std::uint64_t id, std::string name);
  ~FormObject() override;

  Runtime& runtime() const { return *runtime_; }
  std::uint64_t id() const { return id_; }
  const std::string& title() const { return title_; }
  void setTitle(std::string t);

  // Page n (1-based), created with the pages before it when missing. Pages fill the form.
  Object& page(int n);
  int pageCount() const { return static_cast<int>(children().size()); }
  int currentPage() const { return page_; }
  // Shows page n; the focus leaves a field of the old page first (committing its edit).
  // Fails (code 1) when the form has no such page.
  void moveToPage(int n);

  // The design size of the window, in twips; the pages take it too.
  void setSize(int width, int height);
  // The form's window shows it at this size (twips), as a host reports it. Where the window is
  // larger than the form's design size, the pages take the window's size and the table frames
  // (growsWithWindow) the room beyond the form: a frame grows by the extra width and height (the
  // frames of a page share the extra height), its text columns (fields not shown as amounts or
  // counts) share the extra width in proportion to their widths, and the columns right of them
  // move along. The other objects keep their sizes and places, except that what lies below a
  // frame moves down with its bottom edge, what lies right of it moves right with its right edge,
  // and the boxes that hold a frame grow with it. At the form's size or smaller every object is at
  // its design place.
  void fitWindow(int width, int height);
  // The window is larger than the form (objects may be away from their design places).
  bool grown() const { return grown_; }

  bool shown() const { return shown_; }
  void show();
  void hide();
  void bringToTop();
  // Closes the form (its close event runs). While one of its methods runs or waits the close is
  // deferred until they have unwound; a wait of such a method ends at once with no value.
  // A form whose records cannot be stored does not close: the clerk's changes stay, and the first
  // such close says why; a later one asks whether to close without them.
  void close();
  bool closed() const { return closed_; }
  bool closePending() const { return closePending_; }

  bool editing() const { return editing_; }
  // Enters or leaves edit mode; leaving commits the field being edited.
  void setEditing(bool on);
  // The form shows what the clerk cannot change (a processed order): a host says "Read-only"
  // in place of "Edit mode". Entering edit mode (for a new order) ends it.
  bool showsReadOnly() const { return showsReadOnly_; }
  void setShowsReadOnly(bool on);
  bool desktopForm() const { return desktopForm_; }
  void setDesktopForm(bool on) { desktopForm_ = on; }

  // The focused object of this form, or nullptr (the form itself).
  Object* focus() const { return focus_; }

  // Ends the innermost wait on this form with `v`; the waiting method resumes once the method
  // that returns has finished. With no form waiting it does nothing.
  void formReturn(const Value& v);
  // The form waiting on this one (innermost wait), or an unassigned handle.
  Form formCaller() const;

  FormData* dataModel() const { return dataModel_.get(); }
  void setDataModel(std::unique_ptr<FormData> model) { dataModel_ = std::move(model); }
  FormModule* module() const { return module_.get(); }

 private:
  friend class Runtime;
  friend class Object;
  // Lays the pages out for the window size last fitted (layout.cpp).
  void layOut();

  Runtime* runtime_;
  std::uint64_t id_;
  int windowWidth_ = 0;  // the window size last fitted, in twips (0: none yet)
  int windowHeight_ = 0;
  bool grown_ = false;
  std::string title_;
  int page_ = 1;
  bool shown_ = false;
  bool closed_ = false;
  bool closing_ = false;
  bool closePending_ = false;
  bool closeRefused_ = false;  // a close was refused since the records were last stored
  bool editing_ = false;
  bool desktopForm_ = false;
  bool showsReadOnly_ = false;
  int busy_ = 0;  // methods of this form on the stack (running or waiting)
  Object* focus_ = nullptr;
  std::unique_ptr<FormModule> module_;
  std::unique_ptr<FormData> dataModel_;
};

class Form {
 public:
  Form() = default;
  // Binds the handle to the open form (hidden included) with this window title. False, and the
  // handle unchanged, when no such form is open.
  bool attach(std::string_view title);
  // Opens a new instance of the form module `name` in front of the others and binds it.
  // Fails (code 1) when there is no such form module.
  void open(std::string_view name);
  // Binds the handle to the open form titled `title` (hidden included) or, when none is open,
  // opens a new instance of the form module `name` and binds it. Fails (code 1) as open does.
  void attachOrOpen(std::string_view title, std::string_view name);
  // attachOrOpen, then shows the form and brings it to the top: a form that hid itself comes back
  // where the clerk can see it.
  void bringUp(std::string_view title, std::string_view name);
  bool isAssigned() const;

  // The operations of the bound form. Each fails (code 1) when the handle is not assigned.
  void show();
  void hide();
  void bringToTop();
  void close();
  void moveToPage(int n);
  bool editing() const;
  const std::string& title() const;
  // Suspends the calling method until the bound form calls formReturn; yields that value, or
  // nullopt when the form closes first (or the desk's loop gives up). Events keep being served
  // meanwhile; waits nest, innermost ending first. The calling method's form takes no clerk input
  // while it waits (keys, typing, focus, presses): each refused input puts `busy` in the status
  // line, when given, to say what the clerk is to do instead.
  std::optional<Value> wait(std::string busy = {});

  // An object of the bound form by path, e.g. "visbox.Orders".
  Object& operator[](std::string_view path) const;
  // A custom method of an object of the bound form: call("visbox.Orders", "newOrder", {cust}).
  Value call(std::string_view path, std::string_view method, const std::vector<Value>& args = {}) const;
  FormObject& get() const;
  FormObject* tryGet() const;

 private:
  friend class FormObject;
  friend class Runtime;
  Runtime* runtime_ = nullptr;
  std::uint64_t id_ = 0;
};

// Closes the open forms with these window titles together, as one step (Runtime::closeTogether:
// whatever can keep one open is met before any closes). Titles of forms not open are passed by.
void closeForms(const std::vector<std::string>& titles);

class LibraryModule {
 public:
  using Method = Object::Method;
  virtual ~LibraryModule() = default;
  // The library's open event; runs once, when the first handle opens it.
  virtual void open() {}
  void method(std::string name, Method fn);
  // Fails (code 1) when the library has no such method.
  Value call(std::string_view name, const std::vector<Value>& args = {});

 private:
  std::vector<std::pair<std::string, Method>> methods_;
};

class Library {
 public:
  // Binds the one shared instance of the library `name` (case-insensitive), opening it first when
  // no one has. Fails (code 1) when there is no such library.
  void open(std::string_view name);
  bool isAssigned() const { return module_ != nullptr; }
  // Fails (code 1) when the handle is not assigned or the library has no such method.
  Value call(std::string_view name, const std::vector<Value>& args = {}) const;
  LibraryModule* module() const { return module_; }

 private:
  LibraryModule* module_ = nullptr;
};

// The host window's own title: shown while no application has set one, and put back by the
// desktop form when it closes.
inline constexpr const char* kHostTitle = "Vantora for Windows";

class Application {
 public:
  void setTitle(const std::string& title) const;
  void hideSpeedbar() const;
  void showSpeedbar() const;
};

}  // namespace oe::runtime
