// Forms grow with their windows, through the real window with the real forms on a real SQLite
// store with the sample data (mouse and keys as Qt delivers them):
//
// - Maximised, a form's table frame takes the room: more rows shown, read and exposed to a screen
//   reader (a frame taller than the rows read at once reads on), its text columns wider (the
//   extra width shared by their widths), amounts and counts as wide as before; the form's other
//   objects keep their places and sizes, those below the frame moving down with its bottom edge.
//   Restored, the form draws exactly as before.
// - Tile uses the whole workspace, also when it scrolled before (a window lay beyond it): a form
//   that fits its tile shows no scroll bars, and its frame takes what the tile has beyond it.

#include <QAccessible>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComplex>

#include <map>

#include "data/data_model.h"
#include "runtime/display_format.h"
#include "shop_driver.h"

using oe::runtime::FormObject;
using oe::runtime::Object;

namespace {

// Where the widgets of a form's window stand, and what it looks like.
struct Drawn {
  QImage image;
  QRect table;                           // the frame's table, in the view
  QSize viewport;                        // the table's rows area
  std::vector<int> columns;              // the table's column widths
  std::map<const Object*, QRect> other;  // every other object's widget, in the view
};

bool holds(const Object& o, const Object& inner) {
  for (const Object* p = inner.parent(); p; p = p->parent())
    if (p == &o) return true;
  return false;
}

// An object's design place relative to its page, in twips.
oe::runtime::Rect designPlace(const Object& o) {
  oe::runtime::Rect r = o.designRect();
  for (const Object* p = o.parent(); p && p->kind() != oe::runtime::ObjectKind::Page; p = p->parent()) {
    r.x += p->designRect().x;
    r.y += p->designRect().y;
  }
  return r;
}

bool isAmount(const Object& o) {
  return o.displayFormat() == oe::runtime::kFormatMoney || o.displayFormat() == oe::runtime::kFormatInteger;
}

}  // namespace

class WindowGrowthTest : public QObject, oe::host::testing::ShopDriver {
  Q_OBJECT

  QMdiSubWindow* sub(const char* title) { return host_->window().subWindowOf(*form(title)); }
  QTableView* table(const char* title) { return view(title)->findChild<QTableView*>(); }

  void collect(const char* title, const Object& frame, const Object& o, Drawn& d) {
    for (const auto& c : o.children()) {
      if (c.get() == &frame || holds(frame, *c)) continue;
      if (QWidget* w = view(title)->widgetOf(*c);
          w && w->isVisibleTo(view(title)) && c->kind() != oe::runtime::ObjectKind::Page && !holds(*c, frame))
        d.other[c.get()] = QRect(w->mapTo(view(title), QPoint(0, 0)), w->size());
      collect(title, frame, *c, d);
    }
  }
  Drawn drawn(const char* title, const char* framePath) {
    QCoreApplication::processEvents();
    Drawn d;
    QTableView* t = table(title);
    d.image = view(title)->grab().toImage();
    d.table = QRect(t->mapTo(view(title), QPoint(0, 0)), t->size());
    d.viewport = t->viewport()->size();
    for (int c = 0; c < t->model()->columnCount(); ++c) d.columns.push_back(t->columnWidth(c));
    collect(title, at(title, framePath), *form(title), d);
    return d;
  }

  // A double-click on the window's title bar maximises it.
  void maximise(const char* title) {
    QMdiSubWindow* s = sub(title);
    const QPoint bar = s->mapTo(&host_->window(), QPoint(s->width() / 2, s->contentsRect().top() / 2));
    QTest::mouseMove(window(), bar);
    QTest::mouseDClick(window(), Qt::LeftButton, {}, bar);
    QTRY_VERIFY(s->isMaximized());
  }
  // The restore button that a maximised form's window puts into the menu bar.
  void restore(const char* title) {
    QWidget* controls = host_->window().menuBar()->cornerWidget(Qt::TopRightCorner);
    QVERIFY(controls);
    QStyleOptionComplex opt;
    opt.initFrom(controls);
    opt.subControls = QStyle::SC_All;
    const QRect button =
        controls->style()->subControlRect(QStyle::CC_MdiControls, &opt, QStyle::SC_MdiNormalButton, controls);
    const QPoint p = controls->mapTo(&host_->window(), button.center());
    QTest::mouseMove(window(), p);
    QTest::mouseClick(window(), Qt::LeftButton, {}, p);
    QTRY_VERIFY(!sub(title)->isMaximized());
  }

  // The rows of a form's table that stand whole in its viewport.
  int shownRows(const char* title) {
    QTableView* tv = table(title);
    int n = 0;
    for (int r = 0; r < tv->model()->rowCount(); ++r)
      if (tv->viewport()->rect().contains(tv->visualRect(tv->model()->index(r, 0)))) ++n;
    return n;
  }
  // The rows a reader finds in a form's table.
  int readerRows(const char* title, const QString& name) {
    QAccessibleInterface* f = QAccessible::queryAccessibleInterface(view(title));
    for (int i = 0; i < f->childCount(); ++i)
      if (QAccessibleInterface* c = f->child(i); c && c->text(QAccessible::Name) == name && c->tableInterface())
        return c->tableInterface()->rowCount();
    return -1;
  }

 private slots:
  void init() {
    QApplication::setCursorFlashTime(0);  // the caret stands still: a form drawn twice draws the same
    openShop(this);
    host_->window().resize(1280, 1024);
  }
  void cleanup() { closeShop(); }

  // Fault: maximised, the order grid kept its 9 rows and the lists theirs.
  void aMaximisedFormsFrameTakesTheRoomAndRestoredItDrawsAsBefore_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("readerName");
    QTest::addColumn<bool>("list");   // more rows than the frame shows at the form's size
    QTest::addColumn<int>("height");  // of the host window
    QTest::newRow("the order grid, two lines") << "Order Form"
                                               << "PARTSORD"
                                               << "Order Lines" << false << 1024;
    QTest::newRow("the Customer browser's list") << "Customer Browser"
                                                 << "Customer"
                                                 << "Customers" << true << 1024;
    // Taller than the rows the list reads at once: it reads on until the frame is full.
    QTest::newRow("the Customer browser's list, a tall window") << "Customer Browser"
                                                                << "Customer"
                                                                << "Customers" << true << 2700;
    QTest::newRow("the Parts browser's list") << "Parts Browser"
                                              << "PARTS"
                                              << "Parts" << true << 1024;
  }
  void aMaximisedFormsFrameTakesTheRoomAndRestoredItDrawsAsBefore() {
    QFETCH(QString, title);
    QFETCH(QString, frame);
    QFETCH(QString, readerName);
    QFETCH(bool, list);
    QFETCH(int, height);
    host_->window().resize(1280, height);
    const QByteArray t = title.toUtf8(), f = frame.toUtf8();
    if (title == "Order Form") {
      startOrder();
      if (QTest::currentTestFailed()) return;
      enterLine(parts_[0], "2");
      enterLine(parts_[1], "3");
    } else if (title == "Parts Browser") {
      QVERIFY(rt().openForm("Stockview"));
    }
    QTRY_VERIFY(view(t) && view(t)->isVisible());
    const Object& frameObject = at(t, f);
    const QSize design = view(t)->sizeHint();
    QCOMPARE(view(t)->size(), design);
    const Drawn before = drawn(t, f);
    const int rowHeight = table(t)->verticalHeader()->defaultSectionSize();

    maximise(t);
    const Drawn big = drawn(t, f);
    const int dw = view(t)->width() - design.width(), dh = view(t)->height() - design.height();
    QVERIFY2(dw > 300 && dh > 300, qPrintable(QString("%1 x %2 more").arg(dw).arg(dh)));
    // The frame takes all the extra room: as far from the window's edges as from the form's.
    QCOMPARE(big.table, before.table.adjusted(0, 0, dw, dh));
    QCOMPARE(big.viewport.height(), before.viewport.height() + dh);
    QVERIFY(big.viewport.height() / rowHeight >= before.viewport.height() / rowHeight + dh / rowHeight);
    if (list) {
      // Every row the frame now has room for is read and shown (all of them, where they are
      // fewer), and a reader finds them.
      const long all = oe::data::DataModel::of(*form(t))->frameView(frameObject)->rowCount();
      const int room = big.viewport.height() / rowHeight;
      QVERIFY2(all > before.viewport.height() / rowHeight, "the list fits the form's own size");
      const int expected = int(std::min<long>(all, room));
      QTRY_COMPARE(shownRows(t), expected);
      QVERIFY(readerRows(t, readerName) >= expected);
    }
    // Text columns share the extra width by their widths; amounts and counts keep theirs.
    const std::vector<Object*> columns = oe::data::DataModel::of(*form(t))->frameView(frameObject)->columns();
    QCOMPARE(big.columns.size(), columns.size());
    int textWidths = 0, gained = 0;
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (!isAmount(*columns[c])) textWidths += columns[c]->designRect().width;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const int more = big.columns[c] - before.columns[c];
      const QString name = QString::fromStdString(columns[c]->name());
      if (isAmount(*columns[c])) {
        QVERIFY2(more == 0, qPrintable(name + " changed its width"));
        continue;
      }
      const int share = dw * columns[c]->designRect().width / textWidths;
      QVERIFY2(std::abs(more - share) <= 2, qPrintable(QString("%1: %2 more, not %3").arg(name).arg(more).arg(share)));
      gained += more;
    }
    QVERIFY(std::abs(gained - dw) <= int(columns.size()));
    QVERIFY(!table(t)->horizontalScrollBar()->isVisible());
    // Everything else keeps its place and size; what lies below the frame moves down with it.
    const int frameBottom = designPlace(frameObject).y + designPlace(frameObject).height;
    QCOMPARE(big.other.size(), before.other.size());
    for (const auto& [o, place] : before.other) {
      const QRect expected = designPlace(*o).y >= frameBottom ? place.translated(0, dh) : place;
      QVERIFY2(big.other.at(o) == expected, qPrintable(QString::fromStdString(o->name()) + " is out of place"));
    }

    restore(t);
    const Drawn again = drawn(t, f);
    QCOMPARE(view(t)->size(), design);
    QCOMPARE(again.table, before.table);
    QCOMPARE(again.columns, before.columns);
    QVERIFY(again.other == before.other);
    // Rows read on the way stay held: then only the scroll bar's handle, smaller, may differ.
    QImage was = before.image, is = again.image;
    if (height > 1024) {
      QScrollBar* bar = table(t)->verticalScrollBar();
      const QRect handle(bar->mapTo(view(t), QPoint(0, 0)), bar->size());
      for (QImage* i : {&was, &is}) QPainter(i).fillRect(handle, Qt::black);
    }
    QVERIFY2(is == was, "restored, the form draws otherwise than before");
  }

  // Fault: a window beyond the workspace had made it scroll, and Tile laid the windows out in
  // what its scroll bars left: forms that fit their tiles got scroll bars.
  void tileUsesTheWholeWorkspaceAndAFormThatFitsItsTileShowsNoScrollBars() {
    host_->window().resize(1264, 984);
    QVERIFY(rt().openForm("Frontdesk"));
    QVERIFY(rt().openForm("Stockview"));
    rt().activate(*form("Customer Browser"));
    startOrder();
    if (QTest::currentTestFailed()) return;
    QCoreApplication::processEvents();
    QMdiArea* mdi = host_->window().mdiArea();
    sub("Order Form")->move(mdi->viewport()->width() - 200, mdi->viewport()->height() - 150);
    QCoreApplication::processEvents();
    QVERIFY(mdi->verticalScrollBar()->isVisible() || mdi->horizontalScrollBar()->isVisible());

    key(Qt::Key_W, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_T);
    QCoreApplication::processEvents();

    const QRect workspace = mdi->viewport()->rect();
    QVERIFY(!mdi->verticalScrollBar()->isVisible() && !mdi->horizontalScrollBar()->isVisible());
    int covered = 0, fit = 0;
    const std::pair<const char*, const char*> forms[] = {{"About Order Entry", nullptr},
                                                         {"Customer Browser", "Customer"},
                                                         {"Parts Browser", "PARTS"},
                                                         {"Order Form", "PARTSORD"}};
    for (auto [title, frame] : forms) {
      QMdiSubWindow* s = sub(title);
      QVERIFY2(workspace.contains(s->geometry()), title);
      covered += s->width() * s->height();
      auto* scroll = qobject_cast<QScrollArea*>(s->widget());
      QVERIFY(scroll);
      const QSize design = view(title)->sizeHint();
      if (s->contentsRect().width() < design.width() || s->contentsRect().height() < design.height()) continue;
      ++fit;
      QVERIFY2(!scroll->horizontalScrollBar()->isVisible() && !scroll->verticalScrollBar()->isVisible(),
               qPrintable(QString(title) + " fits its tile but scrolls"));
      // A frame takes what the tile has beyond the form: it ends as near the bottom edge.
      if (!frame) continue;
      const oe::runtime::Rect d = designPlace(at(title, frame));
      const QRect tv = table(title)->geometry();
      QCOMPARE(tv.bottom() + 1, oe::host::toPixels(d.y + d.height) + view(title)->height() - design.height());
    }
    QCOMPARE(covered, workspace.width() * workspace.height());  // the tiles fill it, no overlap
    QCOMPARE(fit, 4);
  }
};

QTEST_MAIN(WindowGrowthTest)
#include "window_growth_test.moc"
