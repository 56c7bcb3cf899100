#pragma once
// The host window: a QMainWindow whose MDI area holds one sub-window per open form, with the
// title, menu bar, speedbar and status line the runtime puts in force.
//
// The window renders and forwards; it decides nothing. sync() brings it in line with the runtime
// (called by the runtime's observer after every event, and by the desk before a box or a wait):
// the title (the application's, or the host's own "Vantora for Windows" when none is set), the
// speedbar shown or hidden, the menu bar (the menu a form put in force, or the host's own menu:
// open the desktop form, exit, and the window commands), one sub-window per open form, shown or
// hidden, front to back as the runtime orders them, and the active one.
//
// Each form's window holds its view in a scroll area: a window made smaller than its form (tiled,
// or on a small screen) scrolls, one made larger shows the form with its table frames grown into
// the extra room (FormObject::fitWindow) and the rest in the form's colour. The "&Window"
// drop-down of the menu bar ends with the list of the shown forms, in the order they were opened,
// the active one checked; Ctrl+F6 and Ctrl+Shift+F6 go to the next and the previous one in that
// order. A user menu command that closes the desktop form (the
// application's Exit) ends the program once the form's close has given the window its own title
// back.
//
// The status line holds the message, the mode word ("Edit mode" while the active form edits,
// "Read-only" while it shows what cannot change; the form's window title says it too) and the key
// hints of the active form (only the keys that act there, its buttons' keys among them), which
// give way whenever the message needs their room: a message is never cut by them. Ctrl+F4 closes
// the active form as its window's close button does; Close All and closing the host window close
// the forms together (Runtime::closeTogether: every question before any form closes).
//
// Every piece of clerk input (keys, mouse, menu, speedbar, window activation and closing) goes
// into the runtime through feed(), one outermost runtime call at a time. Closing a sub-window
// closes its form as its own close would (the form's close event runs); closing the host window
// closes every form first, each through its close event.

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/menu.h"
#include "runtime/runtime.h"

class QLabel;
class QMenu;
class QMdiArea;
class QScrollArea;
class QMdiSubWindow;
class QToolBar;

namespace oe::host {

class FormView;
class QtDesk;

using runtime::kHostTitle;
// The mode word of a form in edit mode: on the status line while it is the active form, and
// after its window's title.
inline constexpr const char* kEditModeWord = "Edit mode";
// The mode word of a form that shows what the clerk cannot change (a processed order).
inline constexpr const char* kReadOnlyWord = "Read-only";

class HostWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The speedbar's actions, for tests and for the screenshot of a form.
  enum class Speed { Edit, First, Prior, Next, Last, Insert, Delete, LookUp };

  HostWindow(runtime::Runtime& runtime, QtDesk& desk, QWidget* parent = nullptr);
  ~HostWindow() override;

  runtime::Runtime& runtime() const { return runtime_; }
  QMdiArea* mdiArea() const { return mdi_; }
  // The form module the host's own menu opens ("Frontdesk" unless set).
  void setDesktopFormName(std::string name) { desktopForm_ = std::move(name); }

  void sync();
  // Grows with every sync: a table frame reads its rows at most once a round.
  std::uint64_t syncRound() const { return syncRound_; }
  // Runs one piece of clerk input into the runtime, then lets the desk end finished waits. Input
  // other than a pointer move makes table frames read their rows again at the next sync.
  void feed(const std::function<void()>& input, bool pointerMove = false);

  // The view and sub-window of an open form, or nullptr.
  FormView* viewOf(const runtime::FormObject& form) const;
  QMdiSubWindow* subWindowOf(const runtime::FormObject& form) const;
  QAction* speedbarAction(Speed which) const;
  QToolBar* speedbar() const { return speedbar_; }

  // A key of the clerk to the active form (`toForm`: aimed at the form itself, an accelerator).
  // The runtime decides what it does; the host only forwards it.
  void pressKey(const std::string& vChar, const std::string& text, bool toForm = false);

  // The clerk closes a form's window: its close event runs, or, while one of its methods waits
  // on another form, that wait ends first (see QtDesk) and the form closes after the method.
  void closeByClerk(std::uint64_t formId);

  // Tile (side by side, no overlap, filling the workspace) or cascade (each a title bar lower, as
  // large as its form or the room left) the windows of the shown forms, within the workspace: all
  // of it, without the scroll bars it shows while a window lies beyond it.
  void arrange(runtime::Arrangement how);
  // The next (or previous) shown form in the order they were opened becomes the active one.
  void activateNextForm(bool forward);
  // Takes a saved size and place (saveGeometry; empty: the default) and fits the window into the
  // available area of the screen it opens on.
  void restorePlace(const QByteArray& saved);

  void setStatusText(const QString& text);
  QString statusText() const;

  // Alt+letter that no accelerator of the form took: opens the menu-bar drop-down whose title
  // has that mnemonic, as Alt+letter does in any window. False when no title has it.
  bool openMenuByMnemonic(QChar letter);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Window {
    QMdiSubWindow* sub;
    QScrollArea* scroll;
    FormView* view;
    const runtime::Object* focus = nullptr;  // the focus last scrolled into sight
  };
  struct Listed {
    std::uint64_t id;
    std::string title;
    bool active;
    bool operator==(const Listed&) const = default;
  };
  void buildSpeedbar();
  void syncMenu();
  void dropClosedWindows();
  void syncWindows();
  void buildOwnMenu();
  void buildMenu(const runtime::Menu& menu);
  void clearMenuBar();
  void fitStatusLine();
  void syncWindowList();
  void chooseMenu(int id);
  std::vector<runtime::FormObject*> shownInOpeningOrder() const;
  void onSpeedbar(Speed which);
  void onSubWindowActivated(QMdiSubWindow* sub);
  void closeAllForms();

  runtime::Runtime& runtime_;
  QtDesk& desk_;
  std::string desktopForm_ = "Frontdesk";
  QMdiArea* mdi_;
  QToolBar* speedbar_ = nullptr;
  std::map<Speed, QAction*> speedActions_;
  QLabel* status_;
  QLabel* mode_ = nullptr;
  QLabel* hint_ = nullptr;
  std::map<std::uint64_t, Window> windows_;
  std::vector<std::uint64_t> order_;  // form ids front to back, as last synced
  bool ownMenu_ = false;
  bool menuBuilt_ = false;
  runtime::Menu shownMenu_;
  QPointer<QMenu> windowMenu_;  // the "&Window" drop-down of the bar, if it has one
  std::vector<QAction*> windowList_;
  std::vector<Listed> listed_;
  QString titleSet_;
  bool syncing_ = false;
  bool quitting_ = false;
  bool reread_ = true;
  std::uint64_t syncRound_ = 0;
  int feeding_ = 0;
};

}  // namespace oe::host
