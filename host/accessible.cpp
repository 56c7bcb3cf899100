#include "host/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QWindow>
#include <map>
#include <vector>

#include "data/data_model.h"
#include "host/form_view.h"
#include "host/frame_model.h"
#include "runtime/form.h"
#include "runtime/runtime.h"

namespace oe::host {

namespace {

using runtime::Object;
using runtime::ObjectKind;

const QString kNewRecord = QStringLiteral("New Record");

data::FrameView* frameOf(const FormView& view, const Object& o) {
  data::DataModel* dm = view.form() ? data::DataModel::of(*view.form()) : nullptr;
  return dm ? dm->frameView(o) : nullptr;
}

// Runs what the reader asked as the clerk's input on the view's form, once the reader's call has
// returned: the form becomes the active one, and the commit rule holds first.
void feedLater(FormView& view, std::function<void(runtime::Runtime&, runtime::FormObject&)> act) {
  QTimer::singleShot(0, &view, [v = QPointer<FormView>(&view), act = std::move(act)] {
    if (!v || !v->form()) return;
    runtime::FormObject& form = *v->form();
    runtime::Runtime& rt = form.runtime();
    emit v->input(
        [&] {
          if (rt.activeForm() != &form) rt.activate(form);
          rt.input(form, [&] { act(rt, form); });
        },
        false);
  });
}

// The focus goes into a table frame, as Tab brings it there: to its first column the clerk types
// into (else its first), the current row staying; a focus in the frame already stays.
void focusInto(data::FrameView& frame, runtime::FormObject& form) {
  const std::vector<Object*> cols = frame.columns();
  if (cols.empty() || std::find(cols.begin(), cols.end(), form.focus()) != cols.end()) return;
  const auto typed = std::find_if(cols.begin(), cols.end(), [](const Object* c) { return c->takesTyping(); });
  (typed != cols.end() ? *typed : cols.front())->moveTo();
}

// What a reader writes into a field: the clerk's edit text where the field takes typing; else typed
// key by key, so that the form says why it refuses, as it does to the clerk's keys.
void typeAsClerk(runtime::Runtime& rt, Object& field, const std::string& text) {
  if (field.takesTyping())
    rt.editText(field, text);
  else
    rt.type(text.empty() ? std::string(" ") : text);
}

QRect globalRect(const QWidget* w, const QRect& local) {
  return w ? QRect(w->mapToGlobal(local.topLeft()), local.size()) : QRect();
}

// The object lies where the clerk can see it: it and its parents visible, on the page shown.
bool shownOnForm(const Object& o) {
  const Object* at = &o;
  for (; at->parent(); at = at->parent()) {
    if (!at->visible()) return false;
    if (at->parent()->kind() == ObjectKind::Form) {
      const auto& pages = at->parent()->children();
      const int current = static_cast<const runtime::FormObject*>(at->parent())->currentPage();
      return current >= 1 && current <= static_cast<int>(pages.size()) && pages[current - 1].get() == at;
    }
  }
  return false;
}

// One object of a form that is not a widget of its own to the reader: a text, a field, a button,
// a picture. Owned by the accessibility cache; its view deletes it with itself. It touches its
// object only while the view is attached to the open form (isValid): a reader may still hold it
// after the form closed.
class ObjectNode : public QAccessibleInterface,
                   public QAccessibleActionInterface,
                   public QAccessibleTextInterface,
                   public QAccessibleEditableTextInterface {
 public:
  ObjectNode(FormView& view, Object& object) : view_(&view), object_(&object) {}

  bool isValid() const override { return view_ && view_->form(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return view_ ? QAccessible::queryAccessibleInterface(view_) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    switch (t) {
      case QAccessible::Name: return accessibleNameOf(*object_);
      case QAccessible::Value: return isField() ? view_->shownText(*object_) : QString();
      case QAccessible::Accelerator: return QString::fromStdString(object_->keyName());
      case QAccessible::Description:
        // Why a field takes no typing now, as the status line would say it.
        return isField() ? QString::fromStdString(object_->typingRefusal()) : QString();
      default: return {};
    }
  }
  void setText(QAccessible::Text t, const QString& text) override {
    if (t == QAccessible::Value && isField()) type(text);
  }
  QRect rect() const override {
    if (!isValid()) return {};
    if (QWidget* w = view_->widgetOf(*object_)) return globalRect(w, w->rect());
    return globalRect(view_, view_->pixelRect(*object_));
  }
  QAccessible::Role role() const override {
    if (!isValid()) return QAccessible::NoRole;
    switch (object_->kind()) {
      case ObjectKind::Field: return QAccessible::EditableText;
      case ObjectKind::Text: return QAccessible::StaticText;
      case ObjectKind::Bitmap:
      case ObjectKind::Ellipse: return QAccessible::Graphic;
      default: return object_->isButton() ? QAccessible::Button : QAccessible::Pane;
    }
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid() || !shownOnForm(*object_) || !view_->isVisible()) {
      s.invisible = true;
      return s;
    }
    const runtime::FormObject& form = *view_->form();
    const bool focusable = isField() || object_->isButton();
    s.focusable = focusable;
    s.focused = focusable && form.focus() == object_ && form.runtime().activeForm() == &form && view_->holdsFocus();
    if (isField()) {
      s.selectableText = true;
      if (object_->takesTyping())
        s.editable = true;
      else
        s.readOnly = true;
    }
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (!isValid()) return nullptr;
    if (t == QAccessible::ActionInterface && (isField() || object_->isButton()))
      return static_cast<QAccessibleActionInterface*>(this);
    if (t == QAccessible::TextInterface && isField()) return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface && isField())
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return nullptr;
  }

  // ---- actions
  QStringList actionNames() const override {
    if (!isValid()) return {};
    if (object_->isButton()) return {pressAction(), setFocusAction()};
    return {setFocusAction()};
  }
  void doAction(const QString& name) override {
    if (!isValid()) return;
    Object* o = object_;
    if (name == pressAction() && o->isButton())
      feedLater(*view_, [o](runtime::Runtime&, runtime::FormObject&) { o->pushButton(); });
    else if (name == setFocusAction())
      feedLater(*view_, [o](runtime::Runtime&, runtime::FormObject&) { o->moveTo(); });
  }
  // The key that pushes a button ("Alt+O"), as its tooltip says it.
  QStringList keyBindingsForAction(const QString& name) const override {
    if (!isValid() || name != pressAction() || object_->keyName().empty()) return {};
    return {QString::fromStdString(object_->keyName())};
  }

  // ---- the field's text, read-only: what it shows
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int start, int end) const override {
    const QString all = text(QAccessible::Value);
    if (end < 0 || end > all.size()) end = static_cast<int>(all.size());
    return start >= 0 && start <= end ? all.mid(start, end - start) : QString();
  }
  int characterCount() const override { return static_cast<int>(text(QAccessible::Value).size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = *end = 0;
    return {};
  }

  // ---- typing into the field: the focus comes to it, then the text is the clerk's edit
  void deleteText(int start, int end) override {
    QString t = text(QAccessible::Value);
    t.remove(start, end - start);
    type(t);
  }
  void insertText(int offset, const QString& s) override {
    QString t = text(QAccessible::Value);
    t.insert(offset, s);
    type(t);
  }
  void replaceText(int start, int end, const QString& s) override {
    QString t = text(QAccessible::Value);
    t.replace(start, end - start, s);
    type(t);
  }

 private:
  bool isField() const { return isValid() && object_->kind() == ObjectKind::Field; }
  void type(const QString& text) {
    if (!isValid()) return;
    Object* o = object_;
    const std::string s = text.toStdString();
    feedLater(*view_, [o, s](runtime::Runtime& rt, runtime::FormObject&) {
      o->moveTo();
      if (o->form().focus() == o) typeAsClerk(rt, *o, s);
    });
  }

  QPointer<FormView> view_;
  Object* object_;
};

class FrameAccessible;

// A column header or a cell of a table frame, by its place in the rows the frame's model holds.
class CellNode : public QAccessibleInterface, public QAccessibleTableCellInterface, public QAccessibleActionInterface {
 public:
  CellNode(FrameAccessible& table, int row, int column) : table_(&table), row_(row), column_(column) {}
  bool isValid() const override;
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override;
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;
  QAccessible::Role role() const override { return row_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }
  QAccessible::State state() const override;
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
    if (t == QAccessible::ActionInterface && row_ >= 0) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  bool isSelected() const override;
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return column_; }
  int rowIndex() const override { return row_; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override;

  QStringList actionNames() const override { return {setFocusAction()}; }
  void doAction(const QString& name) override;
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  FrameAccessible* table_;  // valid while this cell is: the table deletes its cells first
  int row_;                 // -1: the column header
  int column_;
};

// A table frame: the QTableView that draws it, as a table of the frame's columns and the rows its
// model holds. Cells are made when asked for and dropped when the rows change.
class FrameAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  // The reader may ask for the table while its frame's widget is still making it: the frame is
  // found when first needed.
  FrameAccessible(QTableView* table, FormView& view) : QAccessibleWidget(table, QAccessible::Table), view_(&view) {}
  ~FrameAccessible() override { dropCells(); }

  QTableView* tableView() const { return static_cast<QTableView*>(widget()); }
  FormView* view() const { return view_; }
  bool attached() const { return isValid() && view_ && view_->form() && frame(); }
  // The table frame this table draws, or nullptr.
  Object* frame() const {
    if (frame_ || !view_ || !view_->form()) return frame_;
    std::function<Object*(Object&)> find = [&](Object& o) -> Object* {
      if (view_->tableOf(o) == widget()) return &o;
      for (auto& c : o.children())
        if (Object* f = find(*c)) return f;
      return nullptr;
    };
    return frame_ = find(*view_->form());
  }
  data::FrameView* frameView() const { return attached() ? frameOf(*view_, *frame_) : nullptr; }
  QAbstractItemModel* model() const { return tableView()->model(); }
  std::vector<Object*> columns() const {
    data::FrameView* f = frameView();
    return f ? f->columns() : std::vector<Object*>{};
  }

  QAccessibleInterface* cell(int row, int column) const {
    if (column < 0 || column >= columnCount() || row < -1 || row >= rowCount()) return nullptr;
    auto& id = cells_[{row, column}];
    if (!id)
      id = QAccessible::registerAccessibleInterface(new CellNode(*const_cast<FrameAccessible*>(this), row, column));
    return QAccessible::accessibleInterface(id);
  }
  void dropCells() const {
    for (const auto& [at, id] : cells_)
      if (QAccessible::accessibleInterface(id)) QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
  }

  // ---- the interface
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return attached() ? accessibleNameOf(*frame_) : QString();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.focusable = false;  // the keyboard stays with the form; the cells take the focus
    return s;
  }
  int childCount() const override { return columnCount() * (rowCount() + 1); }
  QAccessibleInterface* child(int index) const override {
    const int n = columnCount();
    return n > 0 && index >= 0 ? cell(index / n - 1, index % n) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const QAccessibleTableCellInterface* c =
        child ? const_cast<QAccessibleInterface*>(child)->tableCellInterface() : nullptr;
    if (!c || child->parent() != this) return -1;
    return (c->rowIndex() + 1) * columnCount() + c->columnIndex();
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    QTableView* t = tableView();
    const QPoint p = t->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex i = t->indexAt(p);
    return i.isValid() ? cell(i.row(), i.column()) : nullptr;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QStringList actionNames() const override { return {setFocusAction(), kNewRecord}; }
  void doAction(const QString& name) override {
    if (!attached()) return;
    if (name == setFocusAction()) {
      // Into the list, as Tab goes there: its first column, the current row staying.
      data::FrameView* f = frameView();
      feedLater(*view_, [f](runtime::Runtime&, runtime::FormObject& form) { focusInto(*f, form); });
      return;
    }
    if (name != kNewRecord) return;
    // The Insert key in the frame: the focus goes into the frame first when it is elsewhere.
    data::FrameView* f = frameView();
    feedLater(*view_, [f](runtime::Runtime&, runtime::FormObject& form) {
      focusInto(*f, form);
      if (form.focus()) form.focus()->action(runtime::DataInsertRecord);
    });
  }
  QString localizedActionDescription(const QString& name) const override {
    return name == kNewRecord ? QStringLiteral("Insert a new record (the Insert key)") : QString();
  }

  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override { return cell(row, column); }
  int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> out;
    for (int r : selectedRows())
      for (int c = 0; c < columnCount(); ++c) out << cell(r, c);
    return out;
  }
  QString columnDescription(int column) const override {
    const std::vector<Object*> cols = columns();
    return column >= 0 && column < static_cast<int>(cols.size())
               ? accessibleNameOf(*cols[static_cast<std::size_t>(column)])
               : QString();
  }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
  int columnCount() const override {
    return attached() ? std::min(model()->columnCount(), static_cast<int>(columns().size())) : 0;
  }
  int rowCount() const override { return attached() ? model()->rowCount() : 0; }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override {
    QList<int> rows;
    if (!attached() || !tableView()->selectionModel()) return rows;
    for (const QModelIndex& i : tableView()->selectionModel()->selectedRows()) rows << i.row();
    return rows;
  }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override { return selectedRows().contains(row); }
  // Selecting a row makes it the current record, as a click on it does.
  bool selectRow(int row) override {
    if (!attached() || row < 0 || row >= rowCount()) return false;
    chooseRow(row, nullptr);
    return true;
  }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override { dropCells(); }

  // As the clerk's click on a row (and on a column's cell), once the reader's call has returned.
  void chooseRow(int row, Object* column) {
    FrameModel* m = qobject_cast<FrameModel*>(model());
    if (!m || !frameView()) return;
    QTimer::singleShot(0, view_, [v = view_, f = frameView(), column, key = m->keyAt(row)] {
      if (v && v->form()) v->chooseRow(*f, column, key);
    });
  }

 private:
  QPointer<FormView> view_;
  mutable Object* frame_ = nullptr;
  mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
};

bool CellNode::isValid() const {
  return table_->attached() && column_ < table_->columnCount() && row_ < table_->rowCount();
}
QWindow* CellNode::window() const { return table_->window(); }
QAccessibleInterface* CellNode::parent() const { return table_; }
QAccessibleInterface* CellNode::table() const { return table_; }

QString CellNode::text(QAccessible::Text t) const {
  if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value)) return {};
  if (row_ < 0) return t == QAccessible::Name ? table_->columnDescription(column_) : QString();
  return table_->model()->index(row_, column_).data().toString();
}

QRect CellNode::rect() const {
  if (!isValid()) return {};
  QTableView* t = table_->tableView();
  if (row_ < 0) {
    QHeaderView* h = t->horizontalHeader();
    return globalRect(h->viewport(),
                      QRect(h->sectionViewportPosition(column_), 0, h->sectionSize(column_), h->height()));
  }
  return globalRect(t->viewport(), t->visualRect(table_->model()->index(row_, column_)));
}

QAccessible::State CellNode::state() const {
  QAccessible::State s;
  if (!isValid()) {
    s.invisible = true;
    return s;
  }
  if (row_ < 0) return s;
  s.selectable = true;
  s.focusable = true;
  s.selected = isSelected();
  const std::vector<Object*> cols = table_->columns();
  Object* col = cols[static_cast<std::size_t>(column_)];
  const runtime::FormObject& form = *table_->view()->form();
  s.focused = s.selected && form.focus() == col && form.runtime().activeForm() == &form;
  if (!col->takesTyping()) s.readOnly = true;
  return s;
}

bool CellNode::isSelected() const { return row_ >= 0 && table_->isRowSelected(row_); }

QList<QAccessibleInterface*> CellNode::columnHeaderCells() const {
  if (row_ < 0) return {};
  if (QAccessibleInterface* h = table_->cell(-1, column_)) return {h};
  return {};
}

void CellNode::doAction(const QString& name) {
  if (name != setFocusAction() || !isValid()) return;
  table_->chooseRow(row_, table_->columns()[static_cast<std::size_t>(column_)]);
}

// The editor of the focused field: Qt's line edit, named by its field (FormView sets the name). What
// a reader writes into it is the clerk's typing: the edit text goes to the runtime as typed text.
class EditorAccessible : public QAccessibleWidget,
                         public QAccessibleTextInterface,
                         public QAccessibleEditableTextInterface {
 public:
  explicit EditorAccessible(QLineEdit* editor) : QAccessibleWidget(editor, QAccessible::EditableText) {}
  QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return edit()->text();
    return QAccessibleWidget::text(t);
  }
  void setText(QAccessible::Text t, const QString& text) override {
    if (t == QAccessible::Value)
      typed(text);
    else
      QAccessibleWidget::setText(t, text);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selectableText = true;
    if (edit()->isReadOnly())
      s.readOnly = true;
    else
      s.editable = true;
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index == 0 && edit()->hasSelectedText()) {
      *start = edit()->selectionStart();
      *end = *start + static_cast<int>(edit()->selectedText().size());
    }
  }
  int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int) override { edit()->deselect(); }
  void setSelection(int, int start, int end) override { edit()->setSelection(start, end - start); }
  int cursorPosition() const override { return edit()->cursorPosition(); }
  void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
  QString text(int start, int end) const override {
    const QString all = edit()->text();
    if (end < 0 || end > all.size()) end = static_cast<int>(all.size());
    return start >= 0 && start <= end ? all.mid(start, end - start) : QString();
  }
  int characterCount() const override { return static_cast<int>(edit()->text().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint& p) const override { return edit()->cursorPositionAt(edit()->mapFromGlobal(p)); }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = *end = 0;
    return {};
  }

  void deleteText(int start, int end) override { typed(edit()->text().remove(start, end - start)); }
  void insertText(int offset, const QString& s) override { typed(edit()->text().insert(offset, s)); }
  void replaceText(int start, int end, const QString& s) override {
    typed(edit()->text().replace(start, end - start, s));
  }

 private:
  // As the clerk's own typing: the line edit's textEdited, which its view hands to the runtime. A
  // field that takes no typing has a read-only editor: the form says why.
  void typed(const QString& text) {
    QLineEdit* e = edit();
    if (!e->isReadOnly()) {
      e->setText(text);
      emit e->textEdited(text);
    } else if (auto* view = qobject_cast<FormView*>(e->parent())) {
      feedLater(*view, [s = text.toStdString()](runtime::Runtime& rt, runtime::FormObject& form) {
        if (form.focus()) typeAsClerk(rt, *form.focus(), s);
      });
    }
  }
};

// An exposed object where it lies on the form, or a framed box with what lies inside it.
struct Placed {
  runtime::Rect at;
  QAccessibleInterface* iface;  // nullptr: a framed box
  bool text;                    // a text object: it may be the title of the box below it
  std::vector<Placed> inner;
};

// Puts the objects in reading order: each framed box takes the text just above it (its title) and
// is read whole where it stands; the rest row by row from the top, each row from the left.
void arrange(std::vector<Placed>& list) {
  constexpr int kRow = 300;  // twips: a field's height
  for (Placed& box : list) {
    if (box.iface) continue;
    auto title = std::find_if(list.begin(), list.end(), [&](const Placed& t) {
      const int bottom = t.at.y + t.at.height;
      return t.text && bottom > box.at.y - kRow && bottom <= box.at.y + kRow / 2 && t.at.y < box.at.y &&
             t.at.x < box.at.x + box.at.width && box.at.x < t.at.x + t.at.width;
    });
    if (title == list.end()) continue;
    const runtime::Rect both{
        std::min(box.at.x, title->at.x), title->at.y,
        std::max(box.at.x + box.at.width, title->at.x + title->at.width) - std::min(box.at.x, title->at.x),
        box.at.y + box.at.height - title->at.y};
    box.inner.push_back(*title);
    box.at = both;
    title->iface = nullptr;  // moved into the box; dropped below
    title->text = false;
    title->at = {};
  }
  list.erase(std::remove_if(list.begin(), list.end(), [](const Placed& p) { return !p.iface && p.inner.empty(); }),
             list.end());
  auto middle = [](const runtime::Rect& r) { return r.y + r.height / 2; };
  std::stable_sort(list.begin(), list.end(),
                   [&](const Placed& a, const Placed& b) { return middle(a.at) < middle(b.at); });
  for (std::size_t first = 0; first < list.size();) {
    std::size_t end = first + 1;
    while (end < list.size() && middle(list[end].at) - middle(list[first].at) < kRow) ++end;
    std::stable_sort(list.begin() + static_cast<long>(first), list.begin() + static_cast<long>(end),
                     [](const Placed& a, const Placed& b) { return a.at.x < b.at.x; });
    first = end;
  }
  for (Placed& p : list) arrange(p.inner);
}

// The form's view: the form, named by its title, whose children are what its page shows.
class ViewAccessible : public QAccessibleWidget {
 public:
  explicit ViewAccessible(FormView* view) : QAccessibleWidget(view, QAccessible::Form) {}
  ~ViewAccessible() override {
    for (const auto& [o, id] : nodes_)
      if (QAccessible::accessibleInterface(id)) QAccessible::deleteAccessibleInterface(id);
  }

  FormView* view() const { return static_cast<FormView*>(widget()); }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && view()->form()) return QString::fromStdString(view()->form()->title());
    return QAccessibleWidget::text(t);
  }
  int childCount() const override { return static_cast<int>(exposed().size()); }
  QAccessibleInterface* child(int index) const override {
    const std::vector<QAccessibleInterface*> all = exposed();
    return index >= 0 && index < static_cast<int>(all.size()) ? all[static_cast<std::size_t>(index)] : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const std::vector<QAccessibleInterface*> all = exposed();
    const auto it = std::find(all.begin(), all.end(), child);
    return it == all.end() ? -1 : static_cast<int>(it - all.begin());
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    QAccessibleInterface* hit = nullptr;  // the last one drawn lies on top
    for (QAccessibleInterface* c : exposed())
      if (c->rect().contains(x, y)) hit = c;
    return hit;
  }
  QAccessibleInterface* focusChild() const override {
    FormView* v = view();
    if (QLineEdit* e = v->editor(); e && e->hasFocus()) return QAccessible::queryAccessibleInterface(e);
    runtime::FormObject* form = v->form();
    if (!form || !form->focus() || !v->holdsFocus() || !shownOnForm(*form->focus())) return nullptr;
    return node(*form->focus());
  }

  // The interface of an object of the form, made once.
  QAccessibleInterface* node(Object& o) const {
    auto& id = nodes_[&o];
    if (!id) id = QAccessible::registerAccessibleInterface(new ObjectNode(*view(), o));
    return QAccessible::accessibleInterface(id);
  }

  // What the current page shows, as a reader reads it: row by row from the top, each row from
  // the left (objects whose middles lie within a field's height of each other share a row). A
  // framed box (outlined) is read whole where it stands, its title first: the text just above it.
  std::vector<QAccessibleInterface*> exposed() const {
    runtime::FormObject* form = view()->form();
    if (!form || form->currentPage() < 1 || form->currentPage() > form->pageCount()) return {};
    QLineEdit* editor = view()->editor();
    Object* editing = editor ? form->focus() : nullptr;
    bool editorPlaced = false;
    std::function<void(Object&, std::vector<Placed>&)> visit = [&](Object& o, std::vector<Placed>& into) {
      if (!o.visible()) return;
      auto add = [&](QAccessibleInterface* iface, bool title = false) {
        if (iface) into.push_back({o.absoluteRect(), iface, title, {}});
      };
      if (data::FrameView* frame = frameOf(*view(), o)) {
        if (QTableView* t = view()->tableOf(o)) add(QAccessible::queryAccessibleInterface(t));
        // The editor over a cell of the frame's current row comes right after the table.
        const std::vector<Object*> cols = frame->columns();
        if (editing && !editorPlaced && std::find(cols.begin(), cols.end(), editing) != cols.end()) {
          add(QAccessible::queryAccessibleInterface(editor));
          editorPlaced = true;
        }
        return;
      }
      switch (o.kind()) {
        case ObjectKind::Form:
        case ObjectKind::Page:
        case ObjectKind::Box:
          if (o.isButton()) return add(node(o));
          if (o.outlined()) {
            Placed group{o.absoluteRect(), nullptr, false, {}};
            for (auto& c : o.children()) visit(*c, group.inner);
            if (!group.inner.empty()) into.push_back(std::move(group));
            return;
          }
          for (auto& c : o.children()) visit(*c, into);
          return;
        case ObjectKind::Text:
          if (!o.textContent().empty()) add(node(o), true);
          return;
        case ObjectKind::Field:
          if (&o == editing && !editorPlaced) {
            add(QAccessible::queryAccessibleInterface(editor));
            editorPlaced = true;
          } else {
            add(node(o));
          }
          return;
        case ObjectKind::Bitmap:
        case ObjectKind::Ellipse: return add(node(o));
      }
    };
    std::vector<Placed> found;
    visit(*form->children()[static_cast<std::size_t>(form->currentPage() - 1)], found);
    arrange(found);
    std::vector<QAccessibleInterface*> out;
    std::function<void(const std::vector<Placed>&)> flatten = [&](const std::vector<Placed>& list) {
      for (const Placed& p : list) {
        if (p.iface) out.push_back(p.iface);
        flatten(p.inner);
      }
    };
    flatten(found);
    return out;
  }

  // What was last announced.
  const Object* announcedFocus = nullptr;
  std::map<const QAccessibleInterface*, QString> announcedValues;  // by node: made once an object

 private:
  mutable std::map<const Object*, QAccessible::Id> nodes_;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
  if (className == QLatin1String("oe::host::FormView"))
    if (auto* view = qobject_cast<FormView*>(object)) return new ViewAccessible(view);
  if (className == QLatin1String("QLineEdit"))
    if (auto* edit = qobject_cast<QLineEdit*>(object); edit && qobject_cast<FormView*>(edit->parent()))
      return new EditorAccessible(edit);
  if (className == QLatin1String("QTableView")) {
    auto* table = qobject_cast<QTableView*>(object);
    // The tables of a form's view are its table frames.
    if (auto* view = table ? qobject_cast<FormView*>(table->parent()) : nullptr)
      return new FrameAccessible(table, *view);
  }
  return nullptr;
}

}  // namespace

void installAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
}

QString accessibleNameOf(const Object& o) {
  if (!o.accessibleName().empty()) return QString::fromStdString(o.accessibleName());
  switch (o.kind()) {
    case ObjectKind::Text: return QString::fromStdString(o.textContent()).simplified();
    case ObjectKind::Field:
      if (!o.label().empty()) return QString::fromStdString(o.clerkName());
      return {};
    default: return {};
  }
}

void announceChanges(FormView& view) {
  if (!QAccessible::isActive() || !view.form()) return;
  auto* iface = dynamic_cast<ViewAccessible*>(QAccessible::queryAccessibleInterface(&view));
  if (!iface) return;
  runtime::FormObject& form = *view.form();
  // Values first, then the focus: a reader says the field it comes to with its new value.
  for (QAccessibleInterface* c : iface->exposed()) {
    if (c->object() || c->role() != QAccessible::EditableText) continue;  // the editor says its own
    const QString value = c->text(QAccessible::Value);
    auto it = iface->announcedValues.find(c);
    if (it == iface->announcedValues.end()) {
      iface->announcedValues.emplace(c, value);
    } else if (it->second != value) {
      QAccessibleTextUpdateEvent text(c, 0, it->second, value);
      QAccessible::updateAccessibility(&text);
      QAccessibleValueChangeEvent changed(c, value);
      QAccessible::updateAccessibility(&changed);
      it->second = value;
    }
  }
  const Object* focus = form.runtime().activeForm() == &form && view.holdsFocus() ? form.focus() : nullptr;
  if (focus == iface->announcedFocus) return;
  iface->announcedFocus = focus;
  if (!focus) return;
  if (QAccessibleInterface* f = iface->focusChild()) {
    // The editor keeps Qt's focus from field to field: its new name and the focus are said here.
    if (f->object()) {
      QAccessibleEvent named(f->object(), QAccessible::NameChanged);
      QAccessible::updateAccessibility(&named);
      QAccessibleEvent focused(f->object(), QAccessible::Focus);
      QAccessible::updateAccessibility(&focused);
    } else {
      QAccessibleEvent focused(f, QAccessible::Focus);
      QAccessible::updateAccessibility(&focused);
    }
  }
}

}  // namespace oe::host
