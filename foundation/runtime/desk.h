#pragma once
// The desk: everything the runtime asks of a window system, behind one interface.
//
// The runtime never draws or blocks on its own. Message boxes, the status line, the pointer,
// beeps, window arrangement, lookup help and the nested loop of `wait` are requests to the desk.
// The Qt host implements it with dialogs and a nested event loop; ScriptedDesk (scripted_desk.h)
// implements it for tests and the headless clerk.
//
// Contract for implementers: calls come from the runtime's one thread, inside event methods; a
// desk may feed new input into the runtime only from within runUntil (that is what a nested loop
// is). Every call may throw; the runtime unwinds cleanly.

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace oe::runtime {

enum class MouseShape { Arrow, Wait };
inline constexpr MouseShape MouseArrow = MouseShape::Arrow;
inline constexpr MouseShape MouseWait = MouseShape::Wait;

enum class Arrangement { Tile, Cascade };

// A list to pick one row from (the lookup help of a field): `columns` are the header texts,
// each row holds one text per column.
struct LookupList {
  std::string title;
  std::vector<std::string> columns;
  // Each row's texts, in the columns' display formats (amounts and counts as the forms show them).
  std::vector<std::vector<std::string>> rows;
  // Per column: an amount or a count, shown right-aligned.
  std::vector<bool> amounts;
};

// A document a form asks the desk to print. The runtime carries it unopened: the form that builds
// it and the printer that paints it know its kind (the Order form's is a schema::PrintedOrder).
struct PrintJob {
  std::string name;  // as the clerk reads it: "Order No. 1008"
  std::any document;
};

// How a print request ended: printed, the clerk cancelled the print dialog, or the printer (or a
// desk that cannot print this kind of document) refused it.
enum class PrintOutcome { Printed, Cancelled, Refused };

class Desk {
 public:
  virtual ~Desk() = default;

  // Modal question with the buttons "Yes" and "No"; returns "Yes" or "No".
  virtual std::string msgQuestion(const std::string& title, const std::string& text) = 0;
  // Modal question with the buttons "Yes", "No" and "Cancel"; returns one of the three. A desk
  // without a third button asks as msgQuestion does.
  virtual std::string msgYesNoCancel(const std::string& title, const std::string& text) {
    return msgQuestion(title, text);
  }
  // Modal stop box (also how failures are shown) and information box, each with one OK button.
  virtual void msgStop(const std::string& title, const std::string& text) = 0;
  virtual void msgInfo(const std::string& title, const std::string& text) = 0;
  // The status line; the text stays until replaced.
  virtual void message(const std::string& text) = 0;
  virtual void beep() = 0;
  virtual void setMouseShape(MouseShape shape) = 0;
  // Tile or cascade the open, shown forms.
  virtual void arrangeWindows(Arrangement how) = 0;
  // Hold (true) or release (false) repainting. The runtime releases a hold itself when the
  // outermost event method returns.
  virtual void delayScreenUpdates(bool hold) = 0;
  // Modal lookup help; the index of the chosen row, or nullopt when the clerk cancelled.
  virtual std::optional<std::size_t> lookupHelp(const LookupList& list) = 0;
  // Modal print dialog for `job`, then the job on the printer chosen. A desk without a printer
  // refuses.
  virtual PrintOutcome print(const PrintJob& job) {
    (void)job;
    return PrintOutcome::Refused;
  }
  // The nested loop of `wait`: serve input (feeding it into the runtime) until `done()` is true,
  // then return. done() can only turn true during an input call, and the runtime's observer is
  // called when it does, so a host checks it there (or after each input it feeds). Returning
  // while `done()` is still false (the application is quitting, a script ran out) ends the wait
  // with no value.
  virtual void runUntil(const std::function<bool()>& done) = 0;
};

}  // namespace oe::runtime
