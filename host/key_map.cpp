/*
 * Turns one Qt key press into the key the runtime expects, or into nothing. The order of the tests
 * matters: Alt combinations are settled first, then keys with a name of their own, then leftover
 * Ctrl combinations are refused, and what remains counts as typed text.
 */
#include "host/key_map.h"

#include <QKeyEvent>

namespace oe::host {

std::optional<RuntimeKey> mapKey(const QKeyEvent& event) {
  const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
  const bool ctrl = mods & Qt::ControlModifier;
  const bool alt = mods & Qt::AltModifier;
  const bool shift = mods & Qt::ShiftModifier;
  const int key = event.key();

  // The letter comes from the key code, not from the text, so Shift makes no difference: Alt+O and
  // Alt+Shift+O both give "O".
  if (alt && !ctrl) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
      return RuntimeKey{std::string(1, char('A' + (key - Qt::Key_A))), {}, true};
    return std::nullopt;
  }
  // Without this, Ctrl+Alt+Delete would reach the switch and count as Ctrl+Delete.
  if (alt) return std::nullopt;

  auto named = [](const char* name) { return RuntimeKey{name, {}, false}; };
  switch (key) {
    case Qt::Key_Tab: return named(shift ? "Shift+Tab" : "Tab");
    case Qt::Key_Backtab: return named("Shift+Tab");
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Ctrl+Enter is aimed at the form, as an accelerator is (the Order form's OK).
      if (ctrl) return RuntimeKey{"Ctrl+Enter", {}, true};
      return named("Enter");
    case Qt::Key_Backspace: return named("Backspace");
    case Qt::Key_Insert:
      // Shift+Insert pastes and Ctrl+Insert copies, in a field's editor; Insert alone is a new record.
      if (shift || ctrl) return std::nullopt;
      return named("Insert");
    case Qt::Key_Delete: return named(ctrl ? "Ctrl+Delete" : "Delete");
    case Qt::Key_F2: return named("F2");
    case Qt::Key_F9: return named("F9");
    case Qt::Key_Escape: return named("Escape");
    case Qt::Key_Up: return named("Up");
    case Qt::Key_Down: return named("Down");
    case Qt::Key_PageUp: return named("PageUp");
    case Qt::Key_PageDown: return named("PageDown");
    case Qt::Key_Home: return ctrl ? std::optional(named("Ctrl+Home")) : std::nullopt;
    case Qt::Key_End: return ctrl ? std::optional(named("Ctrl+End")) : std::nullopt;
    // A plain space leaves the switch and is typed as text below.
    case Qt::Key_Space:
      if (ctrl) return named("Ctrl+Space");
      break;
    case Qt::Key_P:
      // Ctrl+P is aimed at the form too: a form that prints binds it.
      if (ctrl && !shift) return RuntimeKey{"Ctrl+P", {}, true};
      break;
    default: break;
  }
  if (ctrl) return std::nullopt;
  const QString text = event.text();
  if (text.isEmpty() || !text.at(0).isPrint()) return std::nullopt;
  const std::string typed = text.toStdString();
  // Typing "a" gives vChar "A" and text "a"; "7" gives "7" for both.
  const std::string vChar = text.at(0).isLetter() ? text.toUpper().toStdString() : typed;
  return RuntimeKey{vChar, typed, false};
}

bool isCloseKey(const QKeyEvent& event) {
  // The modifiers must equal Ctrl exactly, so Ctrl+Shift+F4 does not match.
  return event.key() == Qt::Key_F4 && (event.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

}  // namespace oe::host
