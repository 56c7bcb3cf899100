#include "host/host_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <exception>

#include "data/data_model.h"
#include "host/accessible.h"
#include "host/form_view.h"
#include "host/qt_desk.h"
#include "runtime/failure.h"

namespace oe::host {

namespace {

// The sub-window of a form: closing it asks the runtime to close the form (its close event
// runs); the window goes once the form has left the open forms.
class FormWindow : public QMdiSubWindow {
 public:
  FormWindow(HostWindow& host, std::uint64_t id) : host_(host), id_(id) { setAttribute(Qt::WA_DeleteOnClose, false); }
  void release() { released_ = true; }

 protected:
  void closeEvent(QCloseEvent* e) override {
    if (released_) return e->accept();
    e->ignore();
    host_.closeByClerk(id_);
  }

 private:
  HostWindow& host_;
  std::uint64_t id_;
  bool released_ = false;
};

// The scroll area of a form's window: its size is that of the whole form.
class FormScroll : public QScrollArea {
 public:
  explicit FormScroll(FormView* view) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);  // the view grows with the window; it never shrinks below the form
    setWidget(view);
  }
  QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QScrollArea::sizeHint(); }
};

QString withoutMnemonic(QString text) { return text.remove(u'&'); }

bool sameMenu(const runtime::Menu& a, const runtime::Menu& b) {
  if (a.entries().size() != b.entries().size()) return false;
  for (std::size_t i = 0; i < a.entries().size(); ++i)
    if (a.entries()[i].title != b.entries()[i].title || a.entries()[i].popUp.items() != b.entries()[i].popUp.items())
      return false;
  return true;
}

// The key hints of a form: only the keys that do something there. F9 where the form edits; Insert
// and Ctrl+Delete where a table frame has a column to type into; Ctrl+Space where a field has a
// list; F2 and Tab where there are fields; and the keys of its buttons.
void collectKeys(const runtime::Object& o, const data::DataModel* dm, bool& lines, bool& fields, QStringList& buttons) {
  if (o.kind() == runtime::ObjectKind::Field) fields = true;
  if (!o.keyName().empty()) buttons << QString::fromStdString(o.keyName()) + " " + accessibleNameOf(o);
  if (const data::FrameView* frame = dm ? dm->frameView(o) : nullptr)
    for (const runtime::Object* c : frame->columns()) lines = lines || !c->readOnly();
  for (const auto& child : o.children()) collectKeys(*child, dm, lines, fields, buttons);
}

QString keyHints(const runtime::FormObject* form) {
  if (!form) return {};
  const data::DataModel* dm = data::DataModel::of(*form);
  const bool edits = dm && !dm->editsNever();
  bool lines = false, fields = false;
  QStringList buttons;
  collectKeys(*form, dm, lines, fields, buttons);
  QStringList hints;
  if (edits) hints << "F9 edit";
  if (edits && lines)
    hints << "Ins new line"
          << "Ctrl+Del delete line";
  if (dm && dm->hasLookups()) hints << "Ctrl+Space lookup";
  if (fields)
    hints << "F2 field view"
          << "Tab/Enter next field";
  return (hints + buttons).join("   ");
}

}  // namespace

HostWindow::HostWindow(runtime::Runtime& runtime, QtDesk& desk, QWidget* parent)
    : QMainWindow(parent), runtime_(runtime), desk_(desk), mdi_(new QMdiArea(this)), status_(new QLabel(this)) {
  setWindowTitle(kHostTitle);
  setWindowIcon(QIcon(":/icons/orderentry-48.png"));
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdi_);
  buildSpeedbar();
  // The status line: the message (it never widens the window), the mode word of the active form,
  // and the key hints, which give way to a message that needs their room (fitStatusLine).
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  status_->setMinimumWidth(1);
  statusBar()->addWidget(status_, 1);
  statusBar()->setAccessibleName("Status Line");  // its labels read their own texts
  mode_ = new QLabel(this);
  mode_->setObjectName("modeWord");
  QFont bold = mode_->font();
  bold.setBold(true);
  mode_->setFont(bold);
  mode_->hide();
  statusBar()->addPermanentWidget(mode_);
  hint_ = new QLabel(this);
  hint_->setObjectName("keyHints");
  hint_->setForegroundRole(QPalette::PlaceholderText);
  statusBar()->addPermanentWidget(hint_);
  statusBar()->installEventFilter(this);
  connect(mdi_, &QMdiArea::subWindowActivated, this, &HostWindow::onSubWindowActivated);
  // Moving between the forms' windows, as in any window of windows.
  const std::pair<QKeySequence, bool> moves[] = {{QKeySequence(Qt::CTRL | Qt::Key_F6), true},
                                                 {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6), false}};
  for (auto [keys, forward] : moves) {
    auto* a = new QAction(this);
    a->setShortcut(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, [this, forward = forward] { activateNextForm(forward); });
    addAction(a);
  }
  desk_.attach({this, [this] { sync(); }, [this](const QString& text) { setStatusText(text); },
                [this](runtime::Arrangement how) { arrange(how); },
                [this](bool hold) { mdi_->setUpdatesEnabled(!hold); }});
  runtime_.setObserver([this] { sync(); });
  resize(1024, 720);
  sync();
}

HostWindow::~HostWindow() {
  // Destroying the MDI area activates and removes sub-windows; none of that may reach this
  // half-destroyed window or the runtime.
  disconnect(mdi_, nullptr, this, nullptr);
  runtime_.setObserver(nullptr);
  for (auto& [id, w] : windows_) w.view->detach();
}

void HostWindow::buildSpeedbar() {
  speedbar_ = addToolBar("Speedbar");
  speedbar_->setObjectName("speedbar");
  speedbar_->setMovable(false);
  speedbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  struct Def {
    Speed which;
    const char* text;
    const char* tip;
    QStyle::StandardPixmap icon;
  };
  const Def defs[] = {
      {Speed::Edit, "Edit", "Edit mode on or off (F9)", QStyle::SP_FileDialogDetailedView},
      {Speed::First, "First", "First record (Ctrl+Home)", QStyle::SP_MediaSkipBackward},
      {Speed::Prior, "Prior", "Prior record (Page Up)", QStyle::SP_MediaSeekBackward},
      {Speed::Next, "Next", "Next record (Page Down)", QStyle::SP_MediaSeekForward},
      {Speed::Last, "Last", "Last record (Ctrl+End)", QStyle::SP_MediaSkipForward},
      {Speed::Insert, "Insert", "Insert a record (Ins, in edit mode)", QStyle::SP_FileIcon},
      {Speed::Delete, "Delete", "Delete the record (Ctrl+Del, in edit mode)", QStyle::SP_TrashIcon},
      {Speed::LookUp, "Lookup", "Lookup help for the field (Ctrl+Space)", QStyle::SP_FileDialogContentsView},
  };
  for (const Def& d : defs) {
    if (d.which == Speed::First || d.which == Speed::Insert || d.which == Speed::LookUp) speedbar_->addSeparator();
    QAction* a = speedbar_->addAction(style()->standardIcon(d.icon), d.text);
    a->setToolTip(d.tip);
    if (d.which == Speed::Edit) a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, w = d.which] { onSpeedbar(w); });
    speedActions_[d.which] = a;
  }
}

QAction* HostWindow::speedbarAction(Speed which) const { return speedActions_.at(which); }

void HostWindow::onSpeedbar(Speed which) {
  if (!runtime_.activeForm()) {
    setStatusText("No form is open.");
    return;
  }
  // Each speedbar action is its key: the runtime decides what it does and what it refuses.
  static const std::pair<Speed, const char*> kKeys[] = {{Speed::Edit, "F9"},
                                                        {Speed::First, "Ctrl+Home"},
                                                        {Speed::Prior, "PageUp"},
                                                        {Speed::Next, "PageDown"},
                                                        {Speed::Last, "Ctrl+End"},
                                                        {Speed::Insert, "Insert"},
                                                        {Speed::Delete, "Ctrl+Delete"},
                                                        {Speed::LookUp, "Ctrl+Space"}};
  for (auto [speed, key] : kKeys)
    if (speed == which) pressKey(key, {});
}

void HostWindow::feed(const std::function<void()>& input, bool pointerMove) {
  if (!pointerMove) reread_ = true;
  ++feeding_;
  try {
    input();
  } catch (const std::exception& e) {
    // The runtime shows the failures of its events itself; a failure of a call the host made on
    // its own (a row chosen in a table frame), or anything else, is shown here: nothing may
    // unwind through Qt's event loop.
    --feeding_;
    desk_.msgStop(runtime::kFailureTitle, e.what());
    desk_.inputHandled(feeding_ == 0);
    sync();
    if (feeding_ == 0) reread_ = false;
    return;
  }
  --feeding_;
  desk_.inputHandled(feeding_ == 0);
  sync();
  // Syncs inside the input (the runtime's observer) may come before the last change of it (a
  // record moved by the host itself): the frames read again at this last one.
  if (feeding_ == 0) reread_ = false;
}

void HostWindow::pressKey(const std::string& vChar, const std::string& text, bool toForm) {
  feed([&] { runtime_.key(vChar, text, toForm); });
}

void HostWindow::closeByClerk(std::uint64_t formId) {
  feed([this, formId] {
    if (runtime::FormObject* f = runtime_.findById(formId)) runtime_.closeForm(*f);
  });
  runtime::FormObject* f = runtime_.findById(formId);
  if (f && f->closePending()) desk_.endInnermostWait();
}

void HostWindow::setStatusText(const QString& text) {
  status_->setText(text);
  fitStatusLine();
}

void HostWindow::fitStatusLine() {
  // What the message needs, against what the bar has beside the mode word and the hints (the
  // bar's margins, spacing and size grip taken as one allowance).
  constexpr int kAllowance = 40;
  const QString& text = status_->text();
  const int need = text.isEmpty() ? 0 : status_->fontMetrics().horizontalAdvance(text) + 8;
  const int beside = (mode_->isVisibleTo(statusBar()) ? mode_->sizeHint().width() + 8 : 0) + kAllowance;
  const bool hintsFit = need + beside + hint_->sizeHint().width() <= statusBar()->width();
  if (hint_->isVisibleTo(statusBar()) != hintsFit) hint_->setVisible(hintsFit);
  // Longer than the whole bar: the end would be cut, so the whole text is the tooltip as well.
  status_->setToolTip(need + beside > statusBar()->width() ? text : QString());
}

bool HostWindow::eventFilter(QObject* watched, QEvent* e) {
  if (watched == statusBar() && e->type() == QEvent::Resize) fitStatusLine();
  return QMainWindow::eventFilter(watched, e);
}
QString HostWindow::statusText() const { return status_->text(); }

void HostWindow::sync() {
  if (syncing_) return;
  syncing_ = true;
  ++syncRound_;
  dropClosedWindows();
  const std::string& title = runtime_.title();
  const QString wanted = title.empty() ? QString(kHostTitle) : QString::fromStdString(title);
  // Set only when it changes: a maximised form's window adds its own title to it ("... - [Order
  // Form]"), which is not a change to undo.
  if (titleSet_ != wanted) {
    titleSet_ = wanted;
    setWindowTitle(wanted);
  }
  if (speedbar_->isVisibleTo(this) != runtime_.speedbar()) speedbar_->setVisible(runtime_.speedbar());
  syncMenu();
  syncWindows();
  syncWindowList();
  runtime::FormObject* active = runtime_.activeForm();
  const bool editing = active && active->editing();
  if (QAction* edit = speedActions_[Speed::Edit]) edit->setChecked(editing);
  if (const QString hints = keyHints(active); hint_->text() != hints) {
    hint_->setText(hints);
    fitStatusLine();
  }
  // A form showing what cannot change says so, whatever its edit mode.
  const QString word = active && active->showsReadOnly() ? kReadOnlyWord : editing ? kEditModeWord : "";
  if (mode_->text() != word || mode_->isVisibleTo(statusBar()) != !word.isEmpty()) {
    mode_->setText(word);
    mode_->setVisible(!word.isEmpty());
    fitStatusLine();
  }
  syncing_ = false;
  // The last form of a closing host window has gone: the window closes now. A form that stayed
  // open (its question answered Cancel) ends the quitting once no close is on its way.
  const auto left = runtime_.forms();
  if (quitting_ && !left.empty() && !runtime_.closingTogether() &&
      std::none_of(left.begin(), left.end(), [](runtime::FormObject* f) { return f->closePending(); }))
    quitting_ = false;
  if (quitting_ && left.empty()) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void HostWindow::syncMenu() {
  const runtime::Menu& bar = runtime_.menuBar();
  if (bar.entries().empty()) {
    if (!ownMenu_ || !menuBuilt_) buildOwnMenu();
    return;
  }
  if (menuBuilt_ && !ownMenu_ && sameMenu(bar, shownMenu_)) return;
  buildMenu(bar);
}

void HostWindow::clearMenuBar() {
  for (QAction* a : menuBar()->actions())
    if (a->menu()) a->menu()->deleteLater();  // a triggered item may still be on the stack
  menuBar()->clear();
  windowMenu_ = nullptr;
  windowList_.clear();
  listed_.clear();
}

void HostWindow::buildOwnMenu() {
  clearMenuBar();
  QMenu* file = menuBar()->addMenu("&File");
  connect(file->addAction("&Open Desktop Form"), &QAction::triggered, this,
          [this] { feed([this] { runtime_.openForm(desktopForm_); }); });
  file->addSeparator();
  connect(file->addAction("E&xit"), &QAction::triggered, this, &QWidget::close);
  QMenu* window = menuBar()->addMenu("&Window");
  windowMenu_ = window;
  const std::pair<const char*, int> items[] = {{"&Tile", runtime::MenuWindowTile},
                                               {"&Cascade", runtime::MenuWindowCascade},
                                               {"Close &All", runtime::MenuWindowCloseAll}};
  for (auto [text, id] : items)
    connect(window->addAction(text), &QAction::triggered, this, [this, id = id] { chooseMenu(id); });
  ownMenu_ = true;
  menuBuilt_ = true;
  shownMenu_ = runtime::Menu();
}

void HostWindow::buildMenu(const runtime::Menu& menu) {
  clearMenuBar();
  for (const auto& entry : menu.entries()) {
    QMenu* drop = menuBar()->addMenu(QString::fromStdString(entry.title));
    if (!windowMenu_ && withoutMnemonic(drop->title()).compare("Window", Qt::CaseInsensitive) == 0) windowMenu_ = drop;
    for (const runtime::MenuItem& item : entry.popUp.items()) {
      if (item.separator) {
        drop->addSeparator();
        continue;
      }
      QAction* a = drop->addAction(QString::fromStdString(item.text));
      a->setEnabled(item.enabled() && !item.grayed());
      connect(a, &QAction::triggered, this, [this, id = item.id] { chooseMenu(id); });
    }
  }
  ownMenu_ = false;
  menuBuilt_ = true;
  shownMenu_ = menu;
}

void HostWindow::chooseMenu(int id) {
  auto desktopOpen = [this] {
    const auto forms = runtime_.forms();
    return std::any_of(forms.begin(), forms.end(), [](runtime::FormObject* f) { return f->desktopForm(); });
  };
  const bool before = desktopOpen();
  feed([this, id] { runtime_.menuChoice(id); });
  // A command of the application that closed its desktop form is its Exit: the program ends. The
  // form's close has given the window its own title back already (the window shows it until it
  // goes); forms still open close through their close events as the window closes.
  if (before && id >= runtime::UserMenu && id <= runtime::UserMenuMax && !desktopOpen()) {
    quitting_ = true;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}

std::vector<runtime::FormObject*> HostWindow::shownInOpeningOrder() const {
  std::vector<runtime::FormObject*> out;
  for (const auto& [id, w] : windows_)  // form ids grow as forms open
    if (runtime::FormObject* f = runtime_.findById(id); f && f->shown()) out.push_back(f);
  return out;
}

void HostWindow::syncWindowList() {
  if (!windowMenu_) return;
  std::vector<Listed> want;
  for (runtime::FormObject* f : shownInOpeningOrder())
    want.push_back({f->id(), f->title(), f == runtime_.activeForm()});
  if (want == listed_) return;
  for (QAction* a : windowList_) {
    windowMenu_->removeAction(a);
    a->deleteLater();  // it may be the item being triggered
  }
  windowList_.clear();
  if (!want.empty()) windowList_.push_back(windowMenu_->addSeparator());
  int n = 0;
  for (const Listed& l : want) {
    QString title = QString::fromStdString(l.title).replace("&", "&&");
    QAction* a = windowMenu_->addAction(++n < 10 ? QString("&%1 %2").arg(n).arg(title) : title);
    a->setCheckable(true);
    a->setChecked(l.active);
    connect(a, &QAction::triggered, this, [this, id = l.id] {
      // The check mark follows the active form, not the click.
      if (runtime::FormObject* f = runtime_.findById(id)) feed([this, f] { runtime_.activate(*f); });
      listed_.clear();
      syncWindowList();
    });
    windowList_.push_back(a);
  }
  listed_ = std::move(want);
}

void HostWindow::activateNextForm(bool forward) {
  const std::vector<runtime::FormObject*> shown = shownInOpeningOrder();
  if (shown.empty()) return;
  const auto at = std::find(shown.begin(), shown.end(), runtime_.activeForm());
  const std::size_t n = shown.size();
  const std::size_t i = at == shown.end() ? 0 : static_cast<std::size_t>(at - shown.begin());
  runtime::FormObject* next = at == shown.end() ? shown.front() : shown[(i + (forward ? 1 : n - 1)) % n];
  if (next != runtime_.activeForm()) feed([this, next] { runtime_.activate(*next); });
}

void HostWindow::arrange(runtime::Arrangement how) {
  sync();
  std::vector<QMdiSubWindow*> subs;  // front to back
  for (runtime::FormObject* f : runtime_.forms()) {
    auto it = windows_.find(f->id());
    if (f->shown() && it != windows_.end() && !it->second.sub->isMinimized()) subs.push_back(it->second.sub);
  }
  if (subs.empty()) return;
  for (QMdiSubWindow* s : subs)
    if (s->isMaximized()) s->showNormal();
  // The whole workspace, as it is once every window lies within it: scroll bars the area shows
  // now (for a window that lay beyond it) go with the arrangement and take no room from it.
  const QRect area(QPoint(0, 0), mdi_->maximumViewportSize());
  const int n = static_cast<int>(subs.size());
  if (how == runtime::Arrangement::Tile) {
    // A grid as square as the count allows, the front form top left; the last row's windows
    // share its whole width.
    const int cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    const int rows = (n + cols - 1) / cols;
    for (int i = 0; i < n; ++i) {
      const int row = i / cols, col = i % cols;
      const int inRow = row == rows - 1 ? n - row * cols : cols;
      const int x0 = area.width() * col / inRow, x1 = area.width() * (col + 1) / inRow;
      const int y0 = area.height() * row / rows, y1 = area.height() * (row + 1) / rows;
      subs[static_cast<std::size_t>(i)]->setGeometry(area.x() + x0, area.y() + y0, x1 - x0, y1 - y0);
    }
  } else {
    // Back to front, each a title bar lower and to the right of the one behind it, so every title
    // shows; the front form ends on top.
    const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, subs.front()) + 4;
    int k = 0;
    for (auto it = subs.rbegin(); it != subs.rend(); ++it, ++k) {
      QPoint at(k * step, k * step);
      if (at.x() > area.width() / 2 || at.y() > area.height() / 2) {
        k = 0;
        at = {0, 0};
      }
      const QSize room(area.width() - at.x(), area.height() - at.y());
      (*it)->setGeometry(QRect(area.topLeft() + at, (*it)->sizeHint().boundedTo(room)));
      (*it)->raise();
    }
  }
  if (runtime::FormObject* active = runtime_.activeForm())
    if (QMdiSubWindow* sub = subWindowOf(*active)) mdi_->setActiveSubWindow(sub);
}

void HostWindow::restorePlace(const QByteArray& saved) {
  if (!saved.isEmpty()) restoreGeometry(saved);
  if (isMaximized() || isFullScreen()) return;
  QScreen* screen = QGuiApplication::screenAt(geometry().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // Before the window is shown its frame is not known: room is kept for a title bar and borders.
  const QRect avail = screen->availableGeometry();
  const QMargins frame = isVisible() && windowHandle() ? windowHandle()->frameMargins() : QMargins(8, 32, 8, 8);
  const QRect room = avail.marginsRemoved(frame);
  QRect g = geometry();
  g.setSize(g.size().boundedTo(room.size()).expandedTo(minimumSizeHint().boundedTo(room.size())));
  g.moveLeft(std::clamp(g.left(), room.left(), room.right() - g.width() + 1));
  g.moveTop(std::clamp(g.top(), room.top(), room.bottom() - g.height() + 1));
  if (g != geometry()) setGeometry(g);
}

bool HostWindow::openMenuByMnemonic(QChar letter) {
  const QChar wanted = letter.toUpper();
  for (QAction* a : menuBar()->actions()) {
    const QString t = a->text();
    const qsizetype amp = t.indexOf(u'&');
    if (amp >= 0 && amp + 1 < t.size() && t.at(amp + 1).toUpper() == wanted && a->isEnabled()) {
      menuBar()->setActiveAction(a);
      return true;
    }
  }
  return false;
}

void HostWindow::dropClosedWindows() {
  const std::vector<runtime::FormObject*> forms = runtime_.forms();
  // Windows of forms that closed go at once, before anything else of a sync can lay out a
  // window (a closed form may already be freed); their views never touch the runtime again.
  auto isOpen = [&](std::uint64_t id) {
    return std::any_of(forms.begin(), forms.end(), [&](auto* f) { return f->id() == id; });
  };
  for (auto& [id, w] : windows_)
    if (!isOpen(id)) w.view->detach();
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (isOpen(it->first)) {
      ++it;
      continue;
    }
    auto* sub = static_cast<FormWindow*>(it->second.sub);
    sub->release();
    mdi_->removeSubWindow(sub);
    sub->hide();
    sub->deleteLater();
    it = windows_.erase(it);
  }
}

void HostWindow::syncWindows() {
  const std::vector<runtime::FormObject*> forms = runtime_.forms();
  // New forms, back to front, so that the front one is made last.
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
    runtime::FormObject& form = **it;
    if (windows_.count(form.id())) continue;
    auto* sub = new FormWindow(*this, form.id());
    auto* view = new FormView(form, syncRound_);
    // Direct: the view's input has run (and the windows are in line) when its emit returns.
    connect(
        view, &FormView::input, this,
        [this](const std::function<void()>& run, bool pointerMove) { feed(run, pointerMove); }, Qt::DirectConnection);
    connect(
        view, &FormView::keyPressed, this,
        [this](const std::string& vChar, const std::string& text) { pressKey(vChar, text); }, Qt::DirectConnection);
    connect(
        view, &FormView::unclaimedMnemonic, this, [this](QChar letter) { openMenuByMnemonic(letter); },
        Qt::DirectConnection);
    connect(view, &FormView::statusText, this, &HostWindow::setStatusText, Qt::DirectConnection);
    // Ctrl+F4 closes the form as its window's close button does (its questions included).
    connect(
        view, &FormView::closeAsked, this, [this, id = form.id()] { closeByClerk(id); }, Qt::DirectConnection);
    auto* scroll = new FormScroll(view);
    sub->setWidget(scroll);
    sub->setWindowIcon(windowIcon());
    mdi_->addSubWindow(sub);
    sub->adjustSize();
    // A form larger than the workspace opens as large as the workspace, and scrolls.
    const QSize room = mdi_->viewport()->size();
    if (room.width() > 100 && room.height() > 100) sub->resize(sub->size().boundedTo(room));
    windows_[form.id()] = {sub, scroll, view};
  }
  std::vector<std::uint64_t> order;
  for (runtime::FormObject* form : forms) {
    Window& w = windows_[form->id()];
    order.push_back(form->id());
    // A form in edit mode says so in its title too.
    QString title = QString::fromStdString(form->title());
    if (form->showsReadOnly())
      title += QString(" - ") + kReadOnlyWord;
    else if (form->editing())
      title += QString(" - ") + kEditModeWord;
    if (w.sub->windowTitle() != title) w.sub->setWindowTitle(title);
    w.view->syncObjects(reread_, syncRound_);
    if (w.sub->isVisibleTo(mdi_) != form->shown()) w.sub->setVisible(form->shown());
  }
  if (order != order_) {
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) windows_[(*it)->id()].sub->raise();
    order_ = order;
  }
  runtime::FormObject* active = runtime_.activeForm();
  if (active && windows_.count(active->id())) {
    QMdiSubWindow* sub = windows_[active->id()].sub;
    if (mdi_->activeSubWindow() != sub && sub->isVisibleTo(mdi_)) mdi_->setActiveSubWindow(sub);
    Window& w = windows_[active->id()];
    if (isActiveWindow() && !w.view->holdsFocus()) w.view->setFocus();
    // In a window smaller than its form, the field that gets the focus scrolls into sight.
    if (active->focus() != w.focus) {
      w.focus = active->focus();
      if (QWidget* field = w.focus ? w.view->widgetOf(*w.focus) : nullptr) w.scroll->ensureWidgetVisible(field, 8, 8);
    }
  }
}

void HostWindow::onSubWindowActivated(QMdiSubWindow* sub) {
  if (syncing_ || !sub) return;
  for (auto& [id, w] : windows_)
    if (w.sub == sub) {
      runtime::FormObject* form = runtime_.findById(id);
      if (form && runtime_.activeForm() != form && form->shown()) feed([this, form] { runtime_.activate(*form); });
      return;
    }
}

FormView* HostWindow::viewOf(const runtime::FormObject& form) const {
  auto it = windows_.find(form.id());
  return it == windows_.end() ? nullptr : it->second.view;
}

QMdiSubWindow* HostWindow::subWindowOf(const runtime::FormObject& form) const {
  auto it = windows_.find(form.id());
  return it == windows_.end() ? nullptr : it->second.sub;
}

void HostWindow::closeAllForms() {
  feed([this] {
    if (runtime::FormObject* active = runtime_.activeForm())
      runtime_.input(*active, [this] { runtime_.closeTogether(runtime_.forms()); });
    else
      runtime_.closeTogether(runtime_.forms());
  });
}

void HostWindow::closeEvent(QCloseEvent* event) {
  if (runtime_.forms().empty()) {
    desk_.endWaits();
    return event->accept();
  }
  // Every form closes through its own close event; a form whose method still runs (it waits on
  // another form) closes once that method has ended, and the window closes with the last form.
  quitting_ = true;
  desk_.endWaits();
  closeAllForms();
  const auto left = runtime_.forms();
  if (left.empty()) {
    desk_.endWaits();
    event->accept();
    return;
  }
  // A form that refused to close (its record could not be stored, or its close method kept it)
  // ends the quitting: the clerk goes on working there, and closing it later does not end the
  // program. Only forms whose methods still run close later, and the window with the last of them.
  if (!runtime_.closingTogether() &&
      std::any_of(left.begin(), left.end(), [](runtime::FormObject* f) { return !f->closePending(); }))
    quitting_ = false;
  event->ignore();
}

}  // namespace oe::host
