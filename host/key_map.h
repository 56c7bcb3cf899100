#pragma once
// The key map of the host: which runtime key a Qt key press becomes.
//
// The runtime names keys by vChar (event.h): a letter key is its upper-case letter (with or
// without Shift), a digit or sign its character, other keys a name ("Tab", "Shift+Tab", "Enter",
// "Backspace", "Insert", "Delete", "Ctrl+Delete", "F2", "F9", "Ctrl+Space", "Escape"). Record
// navigation keys are named "Up", "Down", "PageUp", "PageDown", "Ctrl+Home" and "Ctrl+End"; the
// runtime moves the record (its key default). Alt+letter, Ctrl+Enter and Ctrl+P are aimed at the
// form itself (its accelerators; Ctrl+P prints where the form binds it); every other key goes to the focused object.
// Keys with no meaning for a form (Ctrl+C, Shift+Insert, F5, ...) map to nothing and keep their Qt effect (in a field's
// editor: copy, paste).

#include <optional>
#include <string>

class QKeyEvent;

namespace oe::host {

struct RuntimeKey {
  std::string vChar;
  std::string text;     // what the key types into a field; empty for keys that type nothing
  bool toForm = false;  // Alt+letter: the form is the target
  bool operator==(const RuntimeKey&) const = default;
};

std::optional<RuntimeKey> mapKey(const QKeyEvent& event);
// Ctrl+F4: the window's key, not the form's: it closes the active form's window.
bool isCloseKey(const QKeyEvent& event);

}  // namespace oe::host
