#pragma once
// The desk with Qt: what the form runtime asks of the window system, done with Qt dialogs, its
// window's status line, the override cursor and a nested event loop.
//
// - msgQuestion is a Yes/No box, msgYesNoCancel a Yes/No/Cancel box (Escape: Cancel), msgStop and msgInfo boxes with
// one OK button; each shows the
//   title and text exactly as given. Before a box or a wait the window is brought in line with
//   the runtime (its repaint), so the clerk sees what the method has done so far.
// - setMouseShape(MouseWait) shows the wait pointer while the clerk's input is being handled; the
//   pointer is the arrow again over a message box, while a method waits on another form, and once
//   the outermost input has been handled (a method that forgets MouseArrow leaves no hourglass).
// - print shows the print dialog titled "Print " and the job's name, then prints on the chosen
//   printer (or PDF file); order_print_dialog.h.
// - runUntil is a nested QEventLoop: the clerk keeps working in the other forms, and the loop
//   ends as soon as the awaited form returns or closes, or the host window closes. When the clerk
//   closes the waiting form itself, the innermost wait ends with no value: the waiting method
//   resumes with nothing, and the form closes once it has returned.
// - Unattended (the screenshot run): boxes are written to standard error instead of shown,
//   questions are answered "No", lookups and prints cancelled and waits end at once with no value.
// The desk knows its window only through attach(): the widget its boxes belong to, and what it
// asks of that window as callbacks (repaint, the status line, arranging and holding the forms'
// windows). The window that creates the desk connects them; the desk knows no window class.
// Threading: the GUI thread only.

#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/desk.h"

class QEventLoop;
class QString;
class QWidget;

namespace oe::host {

class QtDesk : public runtime::Desk {
 public:
  QtDesk() = default;
  ~QtDesk() override;
  QtDesk(const QtDesk&) = delete;
  QtDesk& operator=(const QtDesk&) = delete;

  // What the desk asks of the window it serves. Any part may be empty: that request does nothing.
  struct Window {
    QWidget* widget = nullptr;                          // the parent of boxes and lists, and their screen
    std::function<void()> repaint;                      // bring the window in line with the runtime (a sync round)
    std::function<void(const QString&)> status;         // the status line's message
    std::function<void(runtime::Arrangement)> arrange;  // tile or cascade the forms' windows
    std::function<void(bool)> holdUpdates;              // the forms' windows stop (true) or resume painting
  };
  // REQUIRES: called once, before the runtime asks anything.
  void attach(Window window) { window_ = std::move(window); }
  void setUnattended(bool on) { unattended_ = on; }
  bool unattended() const { return unattended_; }

  std::string msgQuestion(const std::string& title, const std::string& text) override;
  std::string msgYesNoCancel(const std::string& title, const std::string& text) override;
  void msgStop(const std::string& title, const std::string& text) override;
  void msgInfo(const std::string& title, const std::string& text) override;
  void message(const std::string& text) override;
  void beep() override;
  void setMouseShape(runtime::MouseShape shape) override;
  void arrangeWindows(runtime::Arrangement how) override;
  void delayScreenUpdates(bool hold) override;
  std::optional<std::size_t> lookupHelp(const runtime::LookupList& list) override;
  runtime::PrintOutcome print(const runtime::PrintJob& job) override;
  void runUntil(const std::function<bool()>& done) override;

  runtime::MouseShape mouseShape() const { return shape_; }
  // Nested loops of waits now running.
  int waitDepth() const { return static_cast<int>(loops_.size()); }

  // Called by the host window after each piece of input it fed into the runtime: ends the
  // nested loops whose wait is over; at the outermost input the pointer becomes the arrow.
  void inputHandled(bool outermost);
  // Ends every wait (the host window is closing).
  void endWaits();
  // Ends the innermost wait with no value (the clerk closed the form whose method waits).
  void endInnermostWait();

 private:
  struct Loop {
    QEventLoop* loop;
    std::function<bool()> done;
  };
  void box(int icon, const std::string& title, const std::string& text);
  // A question box: Yes/No, or Yes/No/Cancel with Escape as Cancel; unattended, "No".
  std::string ask(const std::string& title, const std::string& text, bool withCancel);
  void applyCursor();
  void repaint();
  struct Modal;

  Window window_;
  bool unattended_ = false;
  runtime::MouseShape shape_ = runtime::MouseShape::Arrow;
  int modal_ = 0;  // boxes and lookup lists now open: the pointer is the arrow there
  bool overridden_ = false;
  bool ending_ = false;
  std::vector<Loop> loops_;
};

}  // namespace oe::host
