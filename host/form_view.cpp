#include "host/form_view.h"

#include <QHash>
#include <cstdlib>
#include <numeric>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QHelpEvent>
#include <QToolTip>

#include "host/accessible.h"
#include "host/frame_model.h"
#include "host/key_map.h"
#include "data/data_model.h"
#include "runtime/display_format.h"
#include "runtime/runtime.h"

namespace oe::host {

namespace {

// Whether the field holds text typed before its editor came (the first key of a form just shown):
// an edit text other than the stored value. A value that cannot be read counts as typed over.
bool typedBefore(const runtime::Object& field) {
  if (!field.editText()) return false;
  try {
    return *field.editText() != field.value().asString();
  } catch (const std::exception&) {
    return true;
  }
}

QColor qcolor(runtime::Color c) { return QColor(c.r, c.g, c.b); }

// Fields the clerk types into are white; those the form fills in itself light grey.
QColor fieldColor(const runtime::Object& o) {
  return !o.color().transparent ? qcolor(o.color()) : o.readOnly() ? qcolor(runtime::LightGray) : QColor(Qt::white);
}

bool isAmount(const runtime::Object& o) {
  return o.displayFormat() == runtime::kFormatMoney || o.displayFormat() == runtime::kFormatInteger;
}

// Amounts and counts stand right-aligned, as in the table frames.
Qt::Alignment fieldAlignment(const runtime::Object& o) { return isAmount(o) ? Qt::AlignRight : Qt::AlignLeft; }

// Pictures are read once per file; a missing or unreadable file shows as a marked empty frame,
// never silently as nothing.
const QPixmap& picture(const std::string& file) {
  static QHash<QString, QPixmap> cache;
  const QString key = QString::fromStdString(file);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.insert(key, QPixmap(key));
  return *it;
}

// Room a table cell keeps around its text (the item delegate's margins), in pixels.
int cellMargins(const QWidget* table) {
  return 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 2;
}

// Cells of a table frame: a text cut to its column (elided) shows whole as the cell's tooltip.
class CellTipDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  bool helpEvent(QHelpEvent* e, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (e->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(e, view, option, index);
    const QString text = index.data().toString();
    if (option.fontMetrics.horizontalAdvance(text) + cellMargins(view) > option.rect.width()) {
      QToolTip::showText(e->globalPos(), text, view, option.rect);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
};

// Offers each left double-click on the watched widget (its second press has reached the widget
// already) to `fn`, with its place; the event is taken when `fn` returns true.
class DoubleClickFilter : public QObject {
 public:
  DoubleClickFilter(QObject* parent, std::function<bool(QPoint)> fn) : QObject(parent), fn_(std::move(fn)) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
        fn_(static_cast<QMouseEvent*>(e)->position().toPoint()))
      return true;
    return QObject::eventFilter(watched, e);
  }

 private:
  std::function<bool(QPoint)> fn_;
};

// The button under `p` (in twips) among the visible objects below `o`, the topmost, or nullptr.
const runtime::Object* buttonAt(const runtime::Object& o, runtime::Point p) {
  for (auto it = o.children().rbegin(); it != o.children().rend(); ++it) {
    const runtime::Object& c = **it;
    if (!c.visible()) continue;
    const runtime::Rect r = c.absoluteRect();
    if (c.isButton() && p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height) return &c;
    if (const runtime::Object* inner = buttonAt(c, p)) return inner;
  }
  return nullptr;
}

// A column of a list: a table frame none of whose columns takes typing now.
bool inList(const runtime::Object& field) {
  data::DataModel* dm = field.parent() ? data::DataModel::of(field.form()) : nullptr;
  data::FrameView* frame = dm ? dm->frameView(*field.parent()) : nullptr;
  if (!frame) return false;
  const std::vector<runtime::Object*> columns = frame->columns();
  return std::none_of(columns.begin(), columns.end(), [](const runtime::Object* c) { return c->takesTyping(); });
}

}  // namespace

// The editor of the focused field: a QLineEdit, so caret, selection, clipboard, undo and input
// methods are Qt's. The keys that only edit text stay with it; every other key the key map
// names is left to the FormView, which hands it to the runtime. In a field that takes no typing
// (read-only) the typing keys go to the runtime too, which says why it refuses them.
class FieldEditor : public QLineEdit {
 public:
  explicit FieldEditor(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setTextMargins(2, 0, 2, 0);
    hide();
  }

 protected:
  bool event(QEvent* e) override {
    // The runtime's keys win over shortcuts (menu mnemonics), as on the FormView.
    if (e->type() == QEvent::ShortcutOverride &&
        (forwarded(*static_cast<QKeyEvent*>(e)) || isCloseKey(*static_cast<QKeyEvent*>(e)))) {
      e->accept();
      return true;
    }
    return QLineEdit::event(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (forwarded(*e) || isCloseKey(*e)) return e->ignore();  // on to the FormView, and from there to the runtime
    QLineEdit::keyPressEvent(e);
  }
  bool focusNextPrevChild(bool) override { return false; }  // Tab is the runtime's

 private:
  bool forwarded(const QKeyEvent& e) const {
    const std::optional<RuntimeKey> k = mapKey(e);
    if (!k) return false;
    if (k->toForm) return true;
    const bool edits = !k->text.empty() || k->vChar == "Backspace" || k->vChar == "Delete";
    return !edits || isReadOnly();
  }
};

// One runtime object drawn at its place. Children widgets mirror the object's children, in order.
class ObjectWidget : public QWidget {
 public:
  ObjectWidget(FormView& view, runtime::Object& object, QWidget* parent)
      : QWidget(parent), view_(view), object_(&object) {
    setFocusPolicy(Qt::NoFocus);
    if (data::DataModel* dm = view.form() ? data::DataModel::of(*view.form()) : nullptr)
      if (data::FrameView* frame = dm->frameView(object)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        makeFrame(*frame);
        return;
      }
    // Object widgets let the mouse through to the FormView, which hands every press, move and
    // release to the runtime; only a table frame's view (a child of the FormView) takes its own.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    for (auto& child : object.children()) children_.push_back(new ObjectWidget(view, *child, this));
  }

  runtime::Object* object() const { return object_; }
  void detach() {
    object_ = nullptr;
    frame_ = nullptr;
    if (table_) table_->hide();
    for (ObjectWidget* c : children_) c->detach();
  }

  // `reread`: the clerk did something other than move the pointer; table frames read their rows
  // again (other clerks' changes show) and follow their current record.
  void sync(bool shown, bool reread) {
    runtime::Object& o = *object_;
    QRect r(toPixels(o.rect().x), toPixels(o.rect().y), toPixels(o.rect().width), toPixels(o.rect().height));
    // A page without a place of its own takes the form's design size, wherever the window is
    // larger (the view paints the rest in the form's colour).
    if (o.kind() == runtime::ObjectKind::Page && r.isEmpty()) r = QRect(QPoint(0, 0), view_.sizeHint());
    if (geometry() != r) setGeometry(r);
    if (isVisibleTo(parentWidget()) != shown) setVisible(shown);
    if (frame_) return syncFrame(reread);
    // The tree of an open form does not change shape; should it, the widgets follow.
    bool same = children_.size() == o.children().size();
    for (std::size_t i = 0; same && i < children_.size(); ++i) same = children_[i]->object_ == o.children()[i].get();
    if (!same) {
      for (ObjectWidget* c : children_) delete c;
      children_.clear();
      for (auto& child : o.children()) {
        children_.push_back(new ObjectWidget(view_, *child, this));
        children_.back()->show();
      }
    }
    for (ObjectWidget* c : children_) c->sync(c->object_->visible(), reread);
    update();
  }

  // Where the editor of `field` goes, in the FormView's pixels: over the field's value, or over
  // its cell in the current row of a table frame. False when the field is not shown here.
  bool editorPlace(const runtime::Object& field, QRect& place) {
    if (!object_ || !isVisibleTo(&view_)) return false;
    if (frame_) {
      const std::vector<runtime::Object*> cols = frame_->columns();
      const auto it = std::find(cols.begin(), cols.end(), &field);
      if (it == cols.end()) return false;
      const int row = table_->currentIndex().isValid() ? table_->currentIndex().row()
                      : model_->rowCount() == 1        ? 0
                                                       : -1;
      if (row < 0) return false;
      const QRect cell = table_->visualRect(model_->index(row, static_cast<int>(it - cols.begin())));
      if (!cell.isValid() || !table_->viewport()->rect().intersects(cell)) return false;
      place = QRect(table_->viewport()->mapTo(&view_, cell.topLeft()), cell.size());
      return true;
    }
    if (object_ == &field) {
      const QRect box = valueBox().adjusted(1, 1, -1, -1);
      place = QRect(mapTo(&view_, box.topLeft()), box.size());
      return true;
    }
    for (ObjectWidget* c : children_)
      if (c->editorPlace(field, place)) return true;
    return false;
  }

  QTableView* table() const { return table_; }

  QWidget* find(const runtime::Object& o) {
    if (object_ == &o) return this;
    for (ObjectWidget* c : children_)
      if (QWidget* w = c->find(o)) return w;
    return nullptr;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!object_) return;
    const runtime::Object& o = *object_;
    QPainter p(this);
    const QRect all = rect();
    switch (o.kind()) {
      case runtime::ObjectKind::Form:
      case runtime::ObjectKind::Page: {
        runtime::Color c = o.color();
        if (c.transparent && view_.form()) c = view_.form()->color();
        p.fillRect(all, c.transparent ? qcolor(runtime::LightGray) : qcolor(c));
        break;
      }
      case runtime::ObjectKind::Box:
        if (!o.color().transparent && !frame_) p.fillRect(all, qcolor(o.color()));
        if (o.outlined() && !frame_) {
          // An etched frame, as group boxes are drawn: a dark line with a light one inside it.
          p.setPen(QPen(QColor(128, 128, 128), 1));
          p.drawRect(all.adjusted(0, 0, -2, -2));
          p.setPen(QPen(Qt::white, 1));
          p.drawRect(all.adjusted(1, 1, -1, -1));
        }
        break;
      case runtime::ObjectKind::Bitmap: {
        const QPixmap& pm = picture(o.bitmapFile());
        if (pm.isNull()) {
          p.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
          p.drawRect(all.adjusted(0, 0, -1, -1));
        } else if (std::abs(pm.width() - all.width()) <= 1 && std::abs(pm.height() - all.height()) <= 1) {
          p.drawPixmap(0, 0, pm);
        } else {
          // A picture placed at another size than its own is fitted into its place, whole.
          const QPixmap fitted = pm.scaled(all.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
          p.drawPixmap((all.width() - fitted.width()) / 2, (all.height() - fitted.height()) / 2, fitted);
        }
        // The face of the button that has the focus (Tab stops at buttons) carries a dotted frame.
        if (const runtime::FormObject* form = view_.form();
            form && o.parent() && form->focus() == o.parent() && form->runtime().activeForm() == form) {
          p.setPen(QPen(Qt::black, 1, Qt::DotLine));
          p.drawRect(all.adjusted(4, 4, -6, -6));
        }
        break;
      }
      case runtime::ObjectKind::Text:
        if (!o.color().transparent) p.fillRect(all, qcolor(o.color()));
        p.setPen(Qt::black);
        p.drawText(all.adjusted(1, 0, -1, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   QString::fromStdString(o.textContent()));
        break;
      case runtime::ObjectKind::Ellipse:
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(o.color().transparent ? QBrush(Qt::NoBrush) : QBrush(qcolor(o.color())));
        p.drawEllipse(QRectF(all).adjusted(0.5, 0.5, -0.5, -0.5));
        break;
      case runtime::ObjectKind::Field: paintField(p, o); break;
    }
  }

 private:
  // A table frame is a QTableView over its rows; its column fields are drawn by the table. A
  // press on a cell puts the focus on that column's field and makes the row the current record.
  // The table never takes the keyboard focus: keys go to the form and through the runtime to the
  // focused column, so typing into a row is typing into its field.
  void makeFrame(data::FrameView& frame) {
    frame_ = &frame;
    // The table is the FormView's own child, above the pages: a child of these mouse-transparent
    // widgets would never see a click. It follows this widget's place and visibility.
    table_ = new QTableView(&view_);
    model_ = new FrameModel(std::make_unique<FrameViewSource>(frame), table_);
    table_->setModel(model_);
    table_->setItemDelegate(new CellTipDelegate(table_));
    table_->setTextElideMode(Qt::ElideRight);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->setAlternatingRowColors(false);
    const std::vector<runtime::Object*> cols = frame.columns();
    // The vertical scroll bar always stands, so the columns keep one width whatever the number
    // of rows (fitColumns).
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->horizontalHeader()->setMinimumSectionSize(24);
    QObject::connect(model_, &FrameModel::readFailed, table_,
                     [this](const QString& text) { emit view_.statusText("The rows could not be read: " + text); });
    QObject::connect(table_, &QAbstractItemView::pressed, table_, [this](const QModelIndex& index) {
      if (!frame_ || !view_.form()) return;
      const std::vector<runtime::Object*> columns = frame_->columns();
      runtime::Object* column = index.column() < static_cast<int>(columns.size())
                                    ? columns[static_cast<std::size_t>(index.column())]
                                    : nullptr;
      view_.chooseRow(*frame_, column, model_->keyAt(index.row()));
    });
    // A double-click on a row of a list is Enter on it: its press has made it the current row;
    // the form decides what Enter does (the Parts browser picks). Watched on the viewport: the
    // press's read of the rows resets the model, which keeps the view's own doubleClicked from
    // coming. (On the current row the editor lies over the cell: the view watches it too.)
    table_->viewport()->installEventFilter(new DoubleClickFilter(table_, [this](QPoint at) {
      const std::vector<runtime::Object*> columns = frame_ ? frame_->columns() : std::vector<runtime::Object*>{};
      if (columns.empty() || !view_.form() || !table_->indexAt(at).isValid() || !inList(*columns.front())) return false;
      view_.enterOnList(frame_->object().form());
      return true;
    }));
    // Scrolled to the top of the rows held: the window before them comes in front, the same rows
    // staying in view; rows dropped at the front after a read at the end keep the view in place.
    QScrollBar* bar = table_->verticalScrollBar();
    QObject::connect(bar, &QScrollBar::valueChanged, table_, [this, bar](int value) {
      if (value != bar->minimum() || !model_->canFetchBefore()) return;
      if (const int added = model_->fetchBefore(); added > 0) bar->setValue(value + added);
    });
    QObject::connect(model_, &QAbstractItemModel::rowsRemoved, table_, [bar](const QModelIndex&, int first, int last) {
      if (first == 0) bar->setValue(std::max(0, bar->value() - (last - first + 1)));
    });
  }

  // Columns as wide as their fields, except that amounts and counts are never cut: such a column
  // is as wide as the widest amount its format shows for five digits ("$99,999.99") or as the
  // widest value among the rows read. The last column takes what is left of the frame, so a
  // frame whose fields fill it shows no horizontal scroll bar; when the amounts need more room
  // than the fields give, the text columns give it, the widest first (their texts elide, whole in
  // the tooltip). Only when nothing is left does the bar show.
  void fitColumns() {
    const std::vector<runtime::Object*> cols = frame_->columns();
    if (cols.empty() || !view_.form()) return;
    const QFontMetrics fm = table_->fontMetrics();
    const int margins = cellMargins(table_);
    const int n = static_cast<int>(cols.size());
    widest_.resize(cols.size(), 0);
    std::vector<int> w(cols.size());
    for (int c = 0; c < n; ++c) {
      w[c] = std::max(24, toPixels(cols[c]->rect().width));
      if (!isAmount(*cols[c])) continue;
      const std::string& format = cols[c]->displayFormat();
      const runtime::Value five(format == runtime::kFormatMoney ? 99999.99 : 99999.0);
      const QString reference =
          QString::fromStdString(runtime::displayText(five, format, view_.form()->runtime().regional()));
      w[c] = std::max({w[c], fm.horizontalAdvance(reference) + margins, widest_[c] + margins});
    }
    // From the frame's own width: the viewport's is not laid out yet while the table is hidden.
    const int room = table_->width() - 2 * table_->frameWidth() - table_->verticalScrollBar()->sizeHint().width();
    int over = std::accumulate(w.begin(), w.end(), 0) - room;
    const int floor = std::max(24, fm.averageCharWidth() * 6);
    while (over > 0) {
      int widestText = -1;
      for (int c = 0; c < n; ++c)
        if (!isAmount(*cols[c]) && w[c] > floor && (widestText < 0 || w[c] > w[widestText])) widestText = c;
      if (widestText < 0) break;
      const int give = std::min(over, w[widestText] - floor);
      w[widestText] -= give;
      over -= give;
    }
    if (over < 0) w.back() -= over;
    for (int c = 0; c < n; ++c)
      if (table_->columnWidth(c) != w[c]) table_->setColumnWidth(c, w[c]);
  }

  // The widest text of each amount column among the rows held; true when one grew.
  bool measureAmounts() {
    const QFontMetrics fm = table_->fontMetrics();
    const std::vector<runtime::Object*> cols = frame_->columns();
    widest_.resize(cols.size(), 0);
    bool grew = false;
    for (int c = 0; c < static_cast<int>(cols.size()) && c < model_->columnCount(); ++c) {
      if (!isAmount(*cols[static_cast<std::size_t>(c)])) continue;
      for (int r = 0; r < model_->rowCount(); ++r) {
        const int wide = fm.horizontalAdvance(model_->index(r, c).data().toString());
        if (wide > widest_[static_cast<std::size_t>(c)]) {
          widest_[static_cast<std::size_t>(c)] = wide;
          grew = true;
        }
      }
    }
    return grew;
  }

  void syncFrame(bool reread) {
    const bool shown = isVisibleTo(&view_);
    const QRect place(mapTo(&view_, QPoint(0, 0)), size());
    if (table_->geometry() != place) {
      table_->setGeometry(place);
      fitColumns();
    }
    if (table_->isVisibleTo(&view_) != shown) table_->setVisible(shown);
    if (shown) table_->raise();
    // Rows are read when first shown, and again on the clerk's input, once a sync round.
    if (!shown) return;
    if ((!reread && readRound_ != 0) || readRound_ == view_.round()) return;
    readRound_ = view_.round();
    // The current record's row: the rows held read again, or a window around it (a failed read
    // has said so and gives none).
    const int current = model_->sync();
    if (measureAmounts()) fitColumns();
    if (current >= 0) {
      const QModelIndex at = model_->index(current, 0);
      if (table_->currentIndex().row() != at.row()) table_->setCurrentIndex(at);
      table_->selectRow(at.row());
      table_->scrollTo(at);
    } else {
      table_->clearSelection();
    }
    table_->viewport()->update();
  }

  // Where a field's value stands: right of its label.
  QRect valueBox() const {
    QRect box = rect();
    const QString label = QString::fromStdString(object_->label());
    if (!label.isEmpty()) box.setLeft(std::min(box.width() / 2, fontMetrics().horizontalAdvance(label) + 6));
    return box;
  }

  void paintField(QPainter& p, const runtime::Object& o) {
    const QRect box = valueBox();
    const QString label = QString::fromStdString(o.label());
    p.setPen(Qt::black);
    if (!label.isEmpty()) p.drawText(QRect(0, 0, box.left(), box.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    p.fillRect(box, fieldColor(o));
    // A sunken edge: dark at top and left, light at bottom and right.
    p.setPen(QColor(128, 128, 128));
    p.drawLine(box.topLeft(), box.topRight());
    p.drawLine(box.topLeft(), box.bottomLeft());
    p.setPen(QColor(255, 255, 255));
    p.drawLine(box.bottomLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomRight());
    const QString text = view_.shownText(o);
    const QRect inner = box.adjusted(3, 1, -3, -1);
    p.setPen(Qt::black);
    p.setClipRect(inner);
    p.drawText(inner, fieldAlignment(o) | Qt::AlignVCenter, text);
  }

  FormView& view_;
  runtime::Object* object_;
  std::vector<ObjectWidget*> children_;
  data::FrameView* frame_ = nullptr;
  QTableView* table_ = nullptr;
  FrameModel* model_ = nullptr;
  std::uint64_t readRound_ = 0;  // the sync round of the last read; 0: never read
  std::vector<int> widest_;      // per column: the widest amount read so far, in pixels
};

FormView::FormView(runtime::FormObject& form, std::uint64_t round, QWidget* parent) : QWidget(parent), form_(&form) {
  installAccessibility();  // before the object widgets: a reader may ask for them as they are made
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Forms are laid out in twips for a small dialog font; a slightly condensed 8-point face keeps
  // texts and labels within the places the forms give them.
  QFont f = font();
  f.setPointSize(8);
  f.setStretch(QFont::SemiCondensed);
  setFont(f);
  for (auto& page : form.children()) pages_.push_back(new ObjectWidget(*this, *page, this));
  editor_ = new FieldEditor(this);
  // What the clerk types is the field's edit text; the runtime commits it.
  connect(editor_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (!form_ || !editorField_) return;
    runtime::Object& field = *editorField_;
    runtime::Runtime& rt = form_->runtime();
    feed([&] { rt.editText(field, text.toStdString()); });
  });
  editor_->installEventFilter(new DoubleClickFilter(editor_, [this](QPoint) {
    if (!form_ || !editorField_ || !inList(*editorField_)) return false;
    enterOnList(*form_);
    return true;
  }));
  resize(sizeHint());
  syncObjects(true, round);
}

void FormView::enterOnList(runtime::FormObject& form) {
  runtime::Runtime& rt = form.runtime();
  runtime::FormObject* f = &form;
  feed([&rt, f] {
    if (rt.activeForm() == f) rt.key("Enter");
  });
}

FormView::~FormView() = default;

void FormView::detach() {
  if (!form_) return;
  form_ = nullptr;
  editorField_ = nullptr;
  editor_->hide();
  for (ObjectWidget* p : pages_) p->detach();
}

void FormView::syncObjects(bool reread, std::uint64_t round) {
  if (!form_) return;
  round_ = round;
  bool same = pages_.size() == form_->children().size();
  for (std::size_t i = 0; same && i < pages_.size(); ++i) same = pages_[i]->object() == form_->children()[i].get();
  if (!same) {
    for (ObjectWidget* p : pages_) delete p;
    pages_.clear();
    for (auto& page : form_->children()) pages_.push_back(new ObjectWidget(*this, *page, this));
    updateGeometry();
  }
  for (std::size_t i = 0; i < pages_.size(); ++i)
    pages_[i]->sync(static_cast<int>(i) + 1 == form_->currentPage(), reread);
  syncEditor();
  announceChanges(*this);
}

void FormView::syncEditor() {
  runtime::Object* field = form_->focus();
  QRect place;
  bool shown = field && field->kind() == runtime::ObjectKind::Field && form_->runtime().activeForm() == form_;
  for (std::size_t i = 0; shown && i < pages_.size(); ++i)
    if (static_cast<int>(i) + 1 == form_->currentPage()) shown = pages_[i]->editorPlace(*field, place);
  if (!shown) {
    if (window()->focusWidget() == editor_) setFocus();
    editor_->hide();
    editorField_ = nullptr;
    return;
  }
  const QString text = shownText(*field);
  // A form waiting on another (a part pick) takes no typing until that form returns.
  editor_->setReadOnly(!field->takesTyping() || form_->runtime().waitsOnAnother(*form_));
  editor_->setAlignment(fieldAlignment(*field) | Qt::AlignVCenter);
  QPalette pal = editor_->palette();
  pal.setColor(QPalette::Base, fieldColor(*field));
  pal.setColor(QPalette::Text, Qt::black);
  editor_->setPalette(pal);
  if (editor_->geometry() != place) editor_->setGeometry(place);
  if (editorField_ != field) {
    // A field the focus comes to: a click places the caret where it was, Tab selects the text
    // (typing replaces it).
    editorField_ = field;
    editor_->setAccessibleName(accessibleNameOf(*field));
    editor_->setText(text);
    if (pressAt_ && place.contains(*pressAt_))
      editor_->setCursorPosition(editor_->cursorPositionAt(*pressAt_ - place.topLeft()));
    else if (typedBefore(*field))
      editor_->end(false);  // typed before the editor came (the first key of a form just shown)
    else
      editor_->selectAll();
  } else if (editor_->text() != text) {
    // The runtime changed the text: a choice from the lookup list, a cut to the field's size, the
    // stored value back (Esc), another record in the same column.
    const int caret = editor_->cursorPosition();
    editor_->setText(text);
    if (field->editText())
      editor_->setCursorPosition(std::min(caret, static_cast<int>(text.size())));
    else
      editor_->selectAll();
  }
  editor_->show();
  editor_->raise();
  // The keyboard goes to the editor whenever it would go to the form (also while another window,
  // a box just closing, is still the active one).
  if (window()->focusWidget() == this) editor_->setFocus();
}

void FormView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (!form_) return;
  // A window larger than the form: its table frames take the room (the runtime lays the form out,
  // so that what it finds by place is where it is drawn).
  form_->fitWindow(toTwips(width()), toTwips(height()));
  syncObjects(false, round_);
}

void FormView::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (form_) syncEditor();
}

bool FormView::holdsFocus() const { return hasFocus() || editor_->hasFocus(); }

QLineEdit* FormView::editor() const { return editor_->isVisible() ? editor_ : nullptr; }

void FormView::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  if (editor_->isVisible()) editor_->setFocus();
}

QWidget* FormView::widgetOf(const runtime::Object& object) const {
  for (ObjectWidget* p : pages_)
    if (QWidget* w = p->find(object)) return w;
  return nullptr;
}

void FormView::chooseRow(data::FrameView& frame, runtime::Object* column, const std::vector<runtime::Value>& key) {
  if (!form_) return;
  runtime::Runtime& rt = form_->runtime();
  // A line typed into is the current row, or the blank row of an empty frame; its commit may store
  // it (a new line gets its key then, a blank row becomes a line): moving to its old key would
  // start a further line.
  const std::vector<runtime::Object*> cols = frame.columns();
  const bool typing = std::find(cols.begin(), cols.end(), form_->focus()) != cols.end();
  const std::optional<std::vector<runtime::Value>> current = frame.currentKey();
  const bool stay = current == key || (typing && !current && key.empty());
  // The commit rule first: a refused commit leaves the row and the focus where they are.
  feed([&rt, &frame, column, key, stay] {
    rt.input(frame.object().form(), [&] {
      if (column) column->moveTo();
      if (!stay) frame.moveToKey(key);
    });
  });
}

QTableView* FormView::tableOf(const runtime::Object& frame) const {
  for (ObjectWidget* p : pages_)
    if (QWidget* w = p->find(frame)) return static_cast<ObjectWidget*>(w)->table();
  return nullptr;
}

QRect FormView::pixelRect(const runtime::Object& object) const {
  const runtime::Rect r = object.absoluteRect();
  return {toPixels(r.x), toPixels(r.y), toPixels(r.width), toPixels(r.height)};
}

QSize FormView::sizeHint() const {
  if (!form_) return size();
  runtime::Rect r = form_->designRect();
  if (r.width <= 0 || r.height <= 0) {
    // A form without a design size is as large as what lies on its pages.
    for (auto& page : form_->children())
      for (auto& o : page->children()) {
        r.width = std::max(r.width, o->designRect().x + o->designRect().width);
        r.height = std::max(r.height, o->designRect().y + o->designRect().height);
      }
  }
  return {std::max(toPixels(r.width), 120), std::max(toPixels(r.height), 60)};
}

void FormView::paintEvent(QPaintEvent* e) {
  // The pages draw the form's area; a window made larger than the form shows the rest in the
  // form's colour, never what lay there before.
  QPainter p(this);
  const runtime::Color c = form_ ? form_->color() : runtime::Transparent;
  p.fillRect(e->rect(), c.transparent ? qcolor(runtime::LightGray) : qcolor(c));
}

QString FormView::shownText(const runtime::Object& field) {
  try {
    return QString::fromStdString(field.displayText());
  } catch (const std::exception& e) {
    emit statusText(QString::fromStdString(field.label().empty() ? field.name() : field.label()) +
                    " could not be read: " + QString::fromStdString(e.what()));
    return {};
  }
}

runtime::Point FormView::twipsAt(const QPointF& p) const {
  return {toTwips(static_cast<int>(p.x())), toTwips(static_cast<int>(p.y()))};
}

QString FormView::toolTipAt(QPoint at) const {
  if (!form_ || form_->currentPage() < 1 || form_->currentPage() > form_->pageCount()) return {};
  const runtime::Object* button =
      buttonAt(*form_->children()[static_cast<std::size_t>(form_->currentPage() - 1)], twipsAt(at));
  if (!button) return {};
  const QString name = accessibleNameOf(*button);
  return button->keyName().empty() ? name : name + " (" + QString::fromStdString(button->keyName()) + ")";
}

bool FormView::event(QEvent* e) {
  // Keys the form uses win over shortcuts (menu mnemonics): the form sees Alt+letter first and
  // hands back what no accelerator took (keyPressEvent).
  // A button's tooltip: its face's words and the key that pushes it.
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const QString tip = toolTipAt(help->pos());
    if (tip.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), tip, this);
    return true;
  }
  if (e->type() == QEvent::ShortcutOverride && form_) {
    if (mapKey(*static_cast<QKeyEvent*>(e)) || isCloseKey(*static_cast<QKeyEvent*>(e))) {
      e->accept();
      return true;
    }
  }
  return QWidget::event(e);
}

void FormView::keyPressEvent(QKeyEvent* e) {
  if (form_ && isCloseKey(*e)) {
    emit closeAsked();
    return;
  }
  const std::optional<RuntimeKey> k = form_ ? mapKey(*e) : std::nullopt;
  if (!k) return QWidget::keyPressEvent(e);
  runtime::Runtime& rt = form_->runtime();
  if (k->toForm) {
    bool taken = true;
    feed([&] { taken = rt.key(k->vChar, k->text, true); });
    // A letter no accelerator took keeps its built-in effect (the menus), whatever the commit of
    // the field being edited changed on the way.
    if (!taken) emit unclaimedMnemonic(QChar(k->vChar.front()));
    return;
  }
  emit keyPressed(k->vChar, k->text);
}

void FormView::mousePressEvent(QMouseEvent* e) {
  if (!form_ || e->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  leftDown_ = true;
  runtime::FormObject& form = *form_;
  const runtime::Point p = twipsAt(e->position());
  pressAt_ = e->position().toPoint();
  feed([&] { form.runtime().mouseDown(form, p); });
  pressAt_.reset();
}

void FormView::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void FormView::mouseMoveEvent(QMouseEvent* e) {
  if (!form_) return;
  runtime::FormObject& form = *form_;
  const runtime::Point p = twipsAt(e->position());
  const bool left = (e->buttons() & Qt::LeftButton) != 0;
  feed([&] { form.runtime().mouseMove(form, p, left); }, true);
}

void FormView::mouseReleaseEvent(QMouseEvent* e) {
  if (!form_ || e->button() != Qt::LeftButton || !leftDown_) return;
  leftDown_ = false;
  runtime::FormObject& form = *form_;
  const runtime::Point p = twipsAt(e->position());
  feed([&] { form.runtime().mouseUp(form, p); });
}

void FormView::leaveEvent(QEvent*) {
  // Qt reports leaving only when no button is held; the pointer is then outside every object.
  if (!form_ || leftDown_) return;
  runtime::FormObject& form = *form_;
  feed([&] { form.runtime().mouseMove(form, {-1, -1}, false); }, true);
}

}  // namespace oe::host
