#pragma once
// Feedback for event methods: message boxes, the status line, the pointer, beeps and held screen
// updates, as free functions on the current runtime's desk (runtime.h). Each is modal where the
// desk makes it so and returns when the clerk has answered.

#include <string>

#include "runtime/desk.h"

namespace oe::runtime {

class Object;

// "Yes" or "No".
std::string msgQuestion(const std::string& title, const std::string& text);
// "Yes", "No" or "Cancel".
std::string msgYesNoCancel(const std::string& title, const std::string& text);
void msgStop(const std::string& title, const std::string& text);
void msgInfo(const std::string& title, const std::string& text);
// The print dialog for `job`, then the job on the printer chosen (desk.h).
PrintOutcome print(const PrintJob& job);
// The status line; stays until replaced.
void message(const std::string& text);
void beep();
void setMouseShape(MouseShape shape);
// The wait pointer for a scope: shown when made, the arrow back when it ends (also when the scope
// ends by a failure).
struct WaitPointer {
  WaitPointer() { setMouseShape(MouseWait); }
  ~WaitPointer() { setMouseShape(MouseArrow); }
  WaitPointer(const WaitPointer&) = delete;
  WaitPointer& operator=(const WaitPointer&) = delete;
};
// Holds the screen until the outermost event method returns (false releases it at once).
void delayScreenUpdates(bool hold);
// The focused object of the active form (the form itself when nothing has the focus).
// REQUIRES: a form is active.
Object& active();

}  // namespace oe::runtime
