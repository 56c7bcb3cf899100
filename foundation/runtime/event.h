#pragma once
// Events and their data, as event methods receive them.
//
// One Event object travels through one dispatch (runtime.cpp, Runtime::dispatch, writes the order
// down): the form's pre-filter pass, the target's own method, then the default behaviour. Both
// passes see the same object, so a disableDefault in either pass holds for the whole event.
//
// Default control, for the method that holds the event:
// - doDefault(): runs the default now, inside the call; it never runs again for this event.
// - disableDefault(): the default will not follow the method.
// - enableDefault(): cancels an earlier disableDefault; the default follows the method again.
// Without any of them the default runs after the method returns.

#include <functional>
#include <string>

#include "runtime/value.h"

namespace oe::runtime {

class Object;

enum class EventKind {
  Open,
  Close,
  Arrive,
  SetFocus,
  MenuAction,
  KeyPhysical,
  Action,
  ChangeValue,
  PushButton,
  MouseDown,
  MouseUp,
  MouseEnter,
  MouseExit,
};
inline constexpr int kEventKinds = 13;

class Event {
 public:
  explicit Event(EventKind kind) : kind_(kind) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  virtual ~Event() = default;

  EventKind kind() const { return kind_; }
  // True while the form's own method sees an event that is on its way to one of its objects.
  bool isPreFilter() const { return preFilter_; }
  // The object the event is for (the form itself for its own events).
  Object& target() const { return *target_; }

  void doDefault();
  void disableDefault() { disabled_ = true; }
  void enableDefault() { disabled_ = false; }
  bool defaultDone() const { return done_; }

 private:
  friend class Runtime;
  // Runs the default after the methods, unless disabled or already done.
  void finish();

  EventKind kind_;
  Object* target_ = nullptr;
  bool preFilter_ = false;
  bool disabled_ = false;
  bool done_ = false;
  std::function<void()> default_;
};

// menuAction: the chosen item's identifier as given to addText.
class MenuEvent : public Event {
 public:
  explicit MenuEvent(int id) : Event(EventKind::MenuAction), id_(id) {}
  int id() const { return id_; }

 private:
  int id_;
};

// keyPhysical. vChar names the key: for a letter key the upper-case letter (also when typed
// without Shift), for a digit or sign the character, else a name: "Tab", "Shift+Tab", "Enter",
// "Backspace", "Insert", "Delete", "F2", "F9", "Ctrl+Space", "Escape". text() is what the key
// types into a field ("a" for the A key without Shift), empty for keys that type nothing.
class KeyEvent : public Event {
 public:
  KeyEvent(std::string vChar, std::string text)
      : Event(EventKind::KeyPhysical), vChar_(std::move(vChar)), text_(std::move(text)) {}
  const std::string& vChar() const { return vChar_; }
  const std::string& text() const { return text_; }

 private:
  std::string vChar_;
  std::string text_;
};

// action: which action (DataInsertRecord, DataLookUp, FieldForward, ... in object.h).
class ActionEvent : public Event {
 public:
  explicit ActionEvent(int id) : Event(EventKind::Action), id_(id) {}
  int id() const { return id_; }

 private:
  int id_;
};

// changeValue: raised when the clerk leaves a field whose text was changed (clearing counts),
// before the new value takes effect. The default commits newValue(); setNewValue replaces what
// the default will commit, so call it before doDefault.
class ValueEvent : public Event {
 public:
  explicit ValueEvent(Value newValue) : Event(EventKind::ChangeValue), newValue_(std::move(newValue)) {}
  const Value& newValue() const { return newValue_; }
  void setNewValue(Value v) { newValue_ = std::move(v); }

 private:
  Value newValue_;
};

// mouseDown, mouseUp, mouseEnter, mouseExit. isLeftDown: the left button is held at this event
// (false in mouseUp, which ends the press).
class MouseEvent : public Event {
 public:
  MouseEvent(EventKind kind, bool leftDown) : Event(kind), leftDown_(leftDown) {}
  bool isLeftDown() const { return leftDown_; }

 private:
  bool leftDown_;
};

}  // namespace oe::runtime
