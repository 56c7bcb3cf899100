#pragma once
// Form objects: the object tree of a form and the properties and methods event methods use.
//
// A form (FormObject, form.h) owns its pages; a page owns boxes, texts, fields, bitmaps and
// ellipses; a box owns what lies inside it. Parents own children (unique_ptr); an object lives
// until its form is destroyed, which the runtime defers until no method of that form is running,
// so a reference taken in a method stays valid for the whole method.
//
// Places are in twips (1/1440 inch), relative to the parent. Children are drawn in order: a later
// sibling lies above an earlier one. An object has the place its form module gave it (its design
// place) and the place in force, which differs only while its form's window is larger than the
// form (FormObject::fitWindow: table frames grow, what lies beyond them moves along). Names are matched without regard
// to case; `find` takes a path ("visbox.Orders"): each step is searched among the descendants, nearest first.
//
// An object carries at most one event method per event (onOpen, onChangeValue, ...), custom
// methods by name (method/call), and the built-in methods (moveTo, pushButton, action, ...).
// Reading a property never runs an event; writing one never runs an event either.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/event.h"
#include "runtime/value.h"

namespace oe::runtime {

class FormObject;
class Runtime;

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // Half-open: the right and bottom edges lie outside.
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
  bool operator==(const Rect&) const = default;
};

struct Color {
  uint8_t r = 0, g = 0, b = 0;
  bool transparent = false;
  bool operator==(const Color&) const = default;
};
inline constexpr Color Transparent{0, 0, 0, true};
inline constexpr Color green{0, 255, 0};
inline constexpr Color DarkGray{128, 128, 128};
inline constexpr Color LightGray{192, 192, 192};
inline constexpr Color Black{0, 0, 0};
inline constexpr Color White{255, 255, 255};

// Action identifiers for `action`, `postAction` and the action event.
inline constexpr int FieldForward = 1;
inline constexpr int FieldBackward = 2;
inline constexpr int EditEnterFieldView = 3;
inline constexpr int DataInsertRecord = 10;
inline constexpr int DataDeleteRecord = 11;
inline constexpr int DataLookUp = 12;
// Record movement of a form's data model: the table of the target (its table frame, or the table
// its field is bound to) moves to its first, prior, next or last record. The row actions move only
// inside a table frame (the keys Up and Down); past the last row in edit mode they start a new one.
inline constexpr int DataBeginRecord = 13;
inline constexpr int DataPriorRecord = 14;
inline constexpr int DataNextRecord = 15;
inline constexpr int DataEndRecord = 16;
inline constexpr int DataPriorRow = 17;
inline constexpr int DataNextRow = 18;

enum class ObjectKind { Form, Page, Box, Text, Field, Bitmap, Ellipse };

// Where a field's value lives. Unbound fields keep it themselves; the data-model layer binds a
// field to a record field by giving it a FieldBinding. write() may fail (a record another clerk
// has locked); the failure then ends the commit and the field keeps its old value.
class FieldBinding {
 public:
  virtual ~FieldBinding() = default;
  virtual Value read() const = 0;
  virtual void write(const Value& v) = 0;
  // The most characters the field can hold (its size in the table); 0: no limit.
  virtual int maxLength() const { return 0; }
  // Why the clerk cannot type into the field now (the form is not in edit mode), in the clerk's
  // words; empty when typing is taken.
  virtual std::string refusesTyping() const { return {}; }
};

class Object {
 public:
  using Method = std::function<Value(const std::vector<Value>&)>;

  Object(ObjectKind kind, std::string name, Rect rect);
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  // ---- the tree
  ObjectKind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  Object* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Object>>& children() const { return children_; }
  // The form this object belongs to. REQUIRES: the object is in a form's tree.
  FormObject& form();
  const FormObject& form() const;
  Runtime& runtime() const;

  // Adds a child built from `args` (T derives from Object) and returns it.
  template <class T, class... Args>
  T& add(Args&&... args) {
    auto child = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *child;
    adopt(std::move(child));
    return ref;
  }
  Object& box(std::string name, Rect rect);
  Object& text(std::string name, Rect rect, std::string content);
  Object& field(std::string name, Rect rect, std::string label = {});
  Object& bitmap(std::string name, Rect rect, std::string file);
  Object& ellipse(std::string name, Rect rect, Color color);

  // The object at `path` below this one, or nullptr.
  Object* find(std::string_view path);
  // The same; fails (code 1) when there is none.
  Object& operator[](std::string_view path);

  // ---- properties
  // The place in force: what a host draws and where the pointer finds the object.
  Rect rect() const { return rect_; }
  // The place the form module gave; setRect changes it (and the place in force with it).
  Rect designRect() const { return design_; }
  void setRect(Rect r);
  // The place in force relative to the form's page (sum of the parents' places).
  Rect absoluteRect() const;
  // A table frame: it takes the room its form's window has beyond the form's size (more rows,
  // wider text columns); see FormObject::fitWindow.
  bool growsWithWindow() const { return grows_; }
  void setGrowsWithWindow(bool on);
  bool visible() const { return visible_; }
  void setVisible(bool on);
  Color color() const { return color_; }
  void setColor(Color c);
  // A field the clerk reads but does not type into (what the form fills in itself): Tab passes
  // it by, typing into it does nothing, and a host draws it light grey. Methods still write it.
  bool readOnly() const { return readOnly_; }
  // Why typing into this field is refused now, in the clerk's words (a read-only field, a bound
  // field outside edit mode); empty when the field takes typing. Not a field: refused, silently.
  std::string typingRefusal() const;
  bool takesTyping() const { return kind_ == ObjectKind::Field && typingRefusal().empty(); }
  // The most characters the field holds (its size in the table); 0: no limit.
  int maxLength() const { return binding_ ? binding_->maxLength() : 0; }
  // The field's name as the clerk reads it: its label without the closing colon, else its name.
  std::string clerkName() const;
  // A button: an object with a pushButton method. Tab stops at it; Space and Enter push it.
  bool isButton() const { return hasEventMethod(EventKind::PushButton); }
  void setReadOnly(bool on);
  // A box drawn with an outline (a frame around the objects inside it).
  bool outlined() const { return outlined_; }
  void setOutlined(bool on);
  // A text object's content; a field's label.
  const std::string& textContent() const { return text_; }
  void setTextContent(std::string t);
  const std::string& label() const { return text_; }
  // What a screen reader calls an object that shows no text of its own: a button's face, a field
  // without a prompt, a picture, a table frame. Empty: the label or the content names it.
  const std::string& accessibleName() const { return accessibleName_; }
  void setAccessibleName(std::string n) { accessibleName_ = std::move(n); }
  // The key that pushes the object, a button ("Alt+I", "Ctrl+Enter"); empty: none. A host shows it
  // in the button's tooltip and in the status line's key hints.
  const std::string& keyName() const { return keyName_; }
  void setKeyName(std::string k) { keyName_ = std::move(k); }
  // A bitmap's picture file (a BMP).
  const std::string& bitmapFile() const { return file_; }
  void setBitmapFile(std::string f);

  // A field's value. Writing an unbound field commits at once, raises no changeValue, and
  // replaces the clerk's uncommitted edit of the field. Writing a field bound to a table (data
  // models) runs the field's change handling as typing does: its changeValue is raised with the
  // written value, and the default commits it (with the lookup check and what follows from it).
  // Inside the field's own changeValue a write to it commits at once.
  Value value() const;
  void setValue(const Value& v);
  // Commits `v` at once, without an event (what the default of changeValue does).
  void commitValue(const Value& v);
  bool isBlank() const { return value().isBlank(); }
  void bind(std::unique_ptr<FieldBinding> binding);
  const std::string& displayFormat() const { return format_; }
  void setDisplayFormat(std::string name);
  // What the field shows: the clerk's text while editing, else the value in its display format.
  std::string displayText() const;
  // The clerk's uncommitted text, when the field is being edited.
  const std::optional<std::string>& editText() const { return edit_; }
  bool inFieldView() const { return fieldView_; }

  // ---- methods
  // Moves the focus here. Inside the changeValue of the field being left it keeps the focus in
  // place of the move that raised the event ("moveTo" back to the field sticks).
  void moveTo();
  // Runs this object's pushButton method now, through the usual dispatch; returns when it ends.
  void pushButton();
  // Runs an action now (an action event on this object), e.g. EditEnterFieldView.
  void action(int id);
  // Queues an action for this object; it runs when the outermost event method has returned.
  void postAction(int id);
  // True when the pointer lies over this object (its children included) at the moment of the call.
  bool hasMouse() const;

  // Custom methods, called by name (also through a Form handle from another form). A failure
  // in the method reaches the caller.
  void method(std::string name, Method fn);
  Value call(std::string_view name, const std::vector<Value>& args = {});
  bool hasMethod(std::string_view name) const;

  // ---- event methods (one per event; setting one replaces the previous)
  void onOpen(std::function<void(Event&)> fn) { set(EventKind::Open, std::move(fn)); }
  void onClose(std::function<void(Event&)> fn) { set(EventKind::Close, std::move(fn)); }
  void onArrive(std::function<void(Event&)> fn) { set(EventKind::Arrive, std::move(fn)); }
  void onSetFocus(std::function<void(Event&)> fn) { set(EventKind::SetFocus, std::move(fn)); }
  void onPushButton(std::function<void()> fn);
  void onMenuAction(std::function<void(MenuEvent&)> fn) { setTyped(EventKind::MenuAction, std::move(fn)); }
  void onKeyPhysical(std::function<void(KeyEvent&)> fn) { setTyped(EventKind::KeyPhysical, std::move(fn)); }
  void onAction(std::function<void(ActionEvent&)> fn) { setTyped(EventKind::Action, std::move(fn)); }
  void onChangeValue(std::function<void(ValueEvent&)> fn) { setTyped(EventKind::ChangeValue, std::move(fn)); }
  void onMouseDown(std::function<void(MouseEvent&)> fn) { setTyped(EventKind::MouseDown, std::move(fn)); }
  void onMouseUp(std::function<void(MouseEvent&)> fn) { setTyped(EventKind::MouseUp, std::move(fn)); }
  void onMouseEnter(std::function<void(MouseEvent&)> fn) { setTyped(EventKind::MouseEnter, std::move(fn)); }
  void onMouseExit(std::function<void(MouseEvent&)> fn) { setTyped(EventKind::MouseExit, std::move(fn)); }
  bool hasEventMethod(EventKind kind) const { return static_cast<bool>(handlers_[static_cast<int>(kind)]); }

 protected:
  void touched() const;

 private:
  friend class Runtime;
  friend class FormObject;
  void adopt(std::unique_ptr<Object> child);
  // The form's window is larger than the form: its places are laid out again.
  void layOutAgain();
  void set(EventKind kind, std::function<void(Event&)> fn) { handlers_[static_cast<int>(kind)] = std::move(fn); }
  template <class E>
  void setTyped(EventKind kind, std::function<void(E&)> fn) {
    set(kind, [fn = std::move(fn)](Event& ev) { fn(static_cast<E&>(ev)); });
  }
  // A copy runs, so that a method may replace itself while it runs.
  void runMethod(Event& ev) {
    const auto fn = handlers_[static_cast<int>(ev.kind())];
    fn(ev);
  }

  ObjectKind kind_;
  std::string name_;
  Rect rect_;
  Rect design_;
  Object* parent_ = nullptr;
  std::vector<std::unique_ptr<Object>> children_;
  bool visible_ = true;
  Color color_ = Transparent;
  std::string text_;
  std::string file_;
  std::string accessibleName_;
  std::string keyName_;
  std::string format_;
  Value value_;
  std::unique_ptr<FieldBinding> binding_;
  std::optional<std::string> edit_;
  bool fieldView_ = false;
  bool changing_ = false;  // its changeValue is being dispatched
  bool outlined_ = false;
  bool readOnly_ = false;
  bool grows_ = false;
  std::function<void(Event&)> handlers_[kEventKinds];
  std::vector<std::pair<std::string, Method>> methods_;
};

// Case-insensitive name comparison (ASCII letters), as all names in forms are matched.
bool sameName(std::string_view a, std::string_view b);

}  // namespace oe::runtime
