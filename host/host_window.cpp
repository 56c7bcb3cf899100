#include "host/host_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <algorithm>
#include <exception>

#include "host/form_view.h"
#include "host/qt_desk.h"
#include "runtime/failure.h"

namespace oe::host {

namespace {

// The sub-window of a form: closing it asks the runtime to close the form (its close event
// runs); the window goes once the form has left the open forms.
class FormWindow : public QMdiSubWindow {
 public:
  FormWindow(HostWindow& host, std::uint64_t id) : host_(host), id_(id) {
    setAttribute(Qt::WA_DeleteOnClose, false);
  }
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

bool sameMenu(const runtime::Menu& a, const runtime::Menu& b) {
  if (a.entries().size() != b.entries().size()) return false;
  for (std::size_t i = 0; i < a.entries().size(); ++i)
    if (a.entries()[i].title != b.entries()[i].title || a.entries()[i].popUp.items() != b.entries()[i].popUp.items())
      return false;
  return true;
}

constexpr const char* kKeyHint =
    "F9 edit   Ins new record   Ctrl+Del delete record   Ctrl+Space lookup   F2 field view   Tab/Enter next field";

}  // namespace

HostWindow::HostWindow(runtime::Runtime& runtime, QtDesk& desk, QWidget* parent)
    : QMainWindow(parent), runtime_(runtime), desk_(desk), mdi_(new QMdiArea(this)), status_(new QLabel(this)) {
  setWindowTitle(kHostTitle);
  setWindowIcon(QIcon(":/icons/orderentry-48.png"));
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdi_);
  buildSpeedbar();
  statusBar()->addWidget(status_, 1);
  auto* hint = new QLabel(kKeyHint, this);
  hint->setForegroundRole(QPalette::PlaceholderText);
  statusBar()->addPermanentWidget(hint);
  connect(mdi_, &QMdiArea::subWindowActivated, this, &HostWindow::onSubWindowActivated);
  desk_.attach(*this);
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
  static const std::pair<Speed, const char*> kKeys[] = {
      {Speed::Edit, "F9"},        {Speed::First, "Ctrl+Home"}, {Speed::Prior, "PageUp"},
      {Speed::Next, "PageDown"},  {Speed::Last, "Ctrl+End"},   {Speed::Insert, "Insert"},
      {Speed::Delete, "Ctrl+Delete"}, {Speed::LookUp, "Ctrl+Space"}};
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

void HostWindow::setStatusText(const QString& text) { status_->setText(text); }
QString HostWindow::statusText() const { return status_->text(); }

void HostWindow::sync() {
  if (syncing_) return;
  syncing_ = true;
  ++syncRound_;
  const std::string& title = runtime_.title();
  const QString wanted = title.empty() ? QString(kHostTitle) : QString::fromStdString(title);
  if (windowTitle() != wanted) setWindowTitle(wanted);
  if (speedbar_->isVisibleTo(this) != runtime_.speedbar()) speedbar_->setVisible(runtime_.speedbar());
  syncMenu();
  syncWindows();
  runtime::FormObject* active = runtime_.activeForm();
  if (QAction* edit = speedActions_[Speed::Edit]) edit->setChecked(active && active->editing());
  syncing_ = false;
  // The last form of a closing host window has gone: the window closes now.
  if (quitting_ && runtime_.forms().empty())
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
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

void HostWindow::buildOwnMenu() {
  menuBar()->clear();
  QMenu* file = menuBar()->addMenu("&File");
  connect(file->addAction("&Open Desktop Form"), &QAction::triggered, this, [this] {
    feed([this] { runtime_.openForm(desktopForm_); });
  });
  file->addSeparator();
  connect(file->addAction("E&xit"), &QAction::triggered, this, &QWidget::close);
  QMenu* window = menuBar()->addMenu("&Window");
  const std::pair<const char*, int> items[] = {
      {"&Tile", runtime::MenuWindowTile}, {"&Cascade", runtime::MenuWindowCascade},
      {"Close &All", runtime::MenuWindowCloseAll}};
  for (auto [text, id] : items)
    connect(window->addAction(text), &QAction::triggered, this, [this, id = id] {
      feed([this, id] { runtime_.menuChoice(id); });
    });
  ownMenu_ = true;
  menuBuilt_ = true;
  shownMenu_ = runtime::Menu();
}

void HostWindow::buildMenu(const runtime::Menu& menu) {
  menuBar()->clear();
  for (const auto& entry : menu.entries()) {
    QMenu* drop = menuBar()->addMenu(QString::fromStdString(entry.title));
    for (const runtime::MenuItem& item : entry.popUp.items()) {
      if (item.separator) {
        drop->addSeparator();
        continue;
      }
      QAction* a = drop->addAction(QString::fromStdString(item.text));
      a->setEnabled(item.enabled() && !item.grayed());
      connect(a, &QAction::triggered, this, [this, id = item.id] {
        feed([this, id] { runtime_.menuChoice(id); });
      });
    }
  }
  ownMenu_ = false;
  menuBuilt_ = true;
  shownMenu_ = menu;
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

void HostWindow::syncWindows() {
  const std::vector<runtime::FormObject*> forms = runtime_.forms();
  // Windows of forms that closed go at once; their views never touch the runtime again.
  for (auto it = windows_.begin(); it != windows_.end();) {
    const bool open = std::any_of(forms.begin(), forms.end(), [&](auto* f) { return f->id() == it->first; });
    if (open) {
      ++it;
      continue;
    }
    it->second.view->detach();
    auto* sub = static_cast<FormWindow*>(it->second.sub);
    sub->release();
    mdi_->removeSubWindow(sub);
    sub->hide();
    sub->deleteLater();
    it = windows_.erase(it);
  }
  // New forms, back to front, so that the front one is made last.
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
    runtime::FormObject& form = **it;
    if (windows_.count(form.id())) continue;
    auto* sub = new FormWindow(*this, form.id());
    auto* view = new FormView(*this, form);
    sub->setWidget(view);
    sub->setWindowIcon(windowIcon());
    mdi_->addSubWindow(sub);
    sub->adjustSize();
    windows_[form.id()] = {sub, view};
  }
  std::vector<std::uint64_t> order;
  for (runtime::FormObject* form : forms) {
    Window& w = windows_[form->id()];
    order.push_back(form->id());
    const QString title = QString::fromStdString(form->title());
    if (w.sub->windowTitle() != title) w.sub->setWindowTitle(title);
    w.view->syncObjects(reread_);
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
    if (isActiveWindow() && !windows_[active->id()].view->holdsFocus()) windows_[active->id()].view->setFocus();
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
  std::vector<std::uint64_t> ids;
  for (runtime::FormObject* f : runtime_.forms()) ids.push_back(f->id());
  for (std::uint64_t id : ids)
    feed([this, id] {
      if (runtime::FormObject* f = runtime_.findById(id)) runtime_.closeForm(*f);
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
  if (runtime_.forms().empty()) {
    desk_.endWaits();
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace oe::host
