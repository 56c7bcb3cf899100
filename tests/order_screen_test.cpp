// The Order form as the clerk sees it, through the real forms in the real host window: an order of
// three lines typed at the keyboard shows every line's part description, a five-digit amount
// whole and a long description cut with the whole text as its tooltip; the status line says the
// form is in edit mode and no longer "Generating new Order #..."; maximised, the form draws all
// of its window. Both pictures are written to ORDER_SCREEN_SHOTS (or the test's folder) to be
// looked at.

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include "button/button.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "order_entry.h"
#include "host/form_view.h"
#include "host/host.h"
#include "host/tests/host_shop.h"
#include "runtime/menu.h"
#include "shop.h"

using oe::runtime::FormObject;

namespace {

struct Part {
  std::string no, desc;
  long quantity;
};

QString shotsDir() {
  const QByteArray dir = qgetenv("ORDER_SCREEN_SHOTS");
  return dir.isEmpty() ? QString(OE_SHOTS_DIR) : QString::fromLocal8Bit(dir);
}

int column(const QTableView& table, const QString& header) {
  for (int c = 0; c < table.model()->columnCount(); ++c)
    if (table.model()->headerData(c, Qt::Horizontal).toString() == header) return c;
  return -1;
}

}  // namespace

class OrderScreenTest : public QObject {
  Q_OBJECT

  std::unique_ptr<oe::testing::Shop> shop_;
  std::unique_ptr<oe::host::testing::HostClerk> clerk_;  // one a test function, on the one shop

  oe::runtime::Runtime& rt() { return clerk_->rt(); }
  oe::host::HostWindow& win() { return clerk_->host().window(); }
  QWindow* window() { return win().windowHandle(); }

  // Three parts of the sample: one whose whole stock comes to a five-digit amount, the one with
  // the longest description, and another; each ordered within its stock, so nothing is asked.
  std::vector<Part> chooseParts() {
    std::vector<Part> out(3);
    double best = 0;
    std::size_t longest = 0;
    oe::engine::TCursor p(clerk_->clerk().session(), "Parts");
    p.scan([&](oe::engine::TCursor& c) {
      const std::string no = c.field("PartNo").asString(), desc = c.field("PartDesc").asString();
      const double onHand = c.field("OnHand").asNumber(), amount = onHand * c.field("Price").asNumber();
      if (amount >= 10000 && amount < 100000 && amount > best) {
        best = amount;
        out[0] = {no, desc, static_cast<long>(onHand)};
      }
      if (desc.size() > longest && onHand >= 2) {
        longest = desc.size();
        out[1] = {no, desc, 2};
      }
      if (out[2].no.empty() && onHand >= 3) out[2] = {no, desc, 3};
      return true;
    });
    return out;
  }

  void typeText(const QString& text) {
    for (QChar ch : text) QTest::keyClick(window(), ch.toLatin1());
  }

  void typeLine(const Part& part, bool first) {
    if (!first) QTest::keyClick(window(), Qt::Key_Insert);  // a new line, the cursor in PartNo
    typeText(QString::fromStdString(part.no));
    QTest::keyClick(window(), Qt::Key_Tab);
    typeText(QString::number(part.quantity));
    QTest::keyClick(window(), Qt::Key_Tab);
  }

 private slots:
  void initTestCase() {
    shop_ = std::make_unique<oe::testing::Shop>(oe::testing::Kind::Sqlite);
    QVERIFY2(shop_->ok(), shop_->whyNot().c_str());
    oe::button::setFacesDir(":/faces");
  }

  void init() {
    clerk_ = std::make_unique<oe::host::testing::HostClerk>(shop_->store());
    oe::registerOrderEntry(rt());
    win().resize(1100, 850);
    win().show();
    QVERIFY(QTest::qWaitForWindowExposed(&win()));
  }

  void cleanup() { clerk_.reset(); }

  void orderOfThreeLinesShowsEveryDescriptionAndAmountsWhole() {
    const std::vector<Part> parts = chooseParts();
    for (const Part& p : parts) QVERIFY(!p.no.empty());
    QVERIFY(rt().openForm("Frontdesk"));
    win().feed([this] { rt().menuChoice(oe::runtime::UserMenu); });  // &Customer Browser
    QVERIFY(rt().findByTitle("Customer Browser"));
    typeText("smi");
    QTest::keyClick(window(), Qt::Key_Tab);
    QTest::keyClick(window(), Qt::Key_O, Qt::AltModifier);  // Take Order
    FormObject* order = rt().findByTitle("Order Form");
    QVERIFY(order);
    QCOMPARE(rt().activeForm(), order);
    QVERIFY(order->editing());
    for (std::size_t i = 0; i < parts.size(); ++i) typeLine(parts[i], i == 0);
    QCoreApplication::processEvents();

    // Nothing was asked or refused on the way.
    QVERIFY2(!QApplication::activeModalWidget(), "a box is up");
    QCOMPARE(win().statusText(), QString());  // "Generating new Order #..." went with its step
    auto* mode = win().findChild<QLabel*>("modeWord");
    QVERIFY(mode && mode->isVisible());
    QCOMPARE(win().subWindowOf(*order)->windowTitle(), QString("Order Form - ") + oe::host::kEditModeWord);

    oe::host::FormView* view = win().viewOf(*order);
    auto* table = view->findChild<QTableView*>();
    QVERIFY(table);
    QCOMPARE(table->model()->rowCount(), 3);
    const int desc = column(*table, "PartDesc"), total = column(*table, "Total"), price = column(*table, "Price");
    QVERIFY(desc >= 0 && total >= 0 && price >= 0);
    const QFontMetrics fm = table->fontMetrics();
    auto whole = [&](int row, int col) {
      const QString text = table->model()->index(row, col).data().toString();
      return fm.elidedText(text, Qt::ElideRight, table->columnWidth(col) - 8) == text;
    };
    for (int r = 0; r < 3; ++r) {
      QCOMPARE(table->model()->index(r, desc).data().toString().toStdString(), parts[static_cast<std::size_t>(r)].desc);
      QVERIFY2(whole(r, total), qPrintable(table->model()->index(r, total).data().toString() + " is cut"));
      QVERIFY2(whole(r, price), qPrintable(table->model()->index(r, price).data().toString() + " is cut"));
    }
    const QString fiveDigits = table->model()->index(0, total).data().toString();
    QVERIFY2(fiveDigits.contains(QRegularExpression("\\d\\d,\\d\\d\\d\\.\\d\\d")), qPrintable(fiveDigits));

    // The long description is cut to its column, and whole in its tooltip.
    QVERIFY(!whole(1, desc));
    const QRect cell = table->visualRect(table->model()->index(1, desc));
    QHelpEvent help(QEvent::ToolTip, cell.center(), table->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(table->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text().toStdString(), parts[1].desc);
    QToolTip::hideText();

    QVERIFY(view->grab().save(shotsDir() + "/order-three-lines.png"));

    // Maximised: the form at its place, the rest of the window in the form's colour.
    QMdiSubWindow* sub = win().subWindowOf(*order);
    sub->showMaximized();
    QCoreApplication::processEvents();
    QVERIFY(view->width() > view->sizeHint().width() + 100 && view->height() > view->sizeHint().height() + 50);
    const QImage shot = view->grab().toImage();
    const oe::runtime::Color c = order->color();
    const QColor formColour = c.transparent ? QColor(192, 192, 192) : QColor(c.r, c.g, c.b);
    QCOMPARE(shot.pixelColor(view->width() - 3, view->height() - 3), formColour);
    QCOMPARE(shot.pixelColor(view->sizeHint().width() + 20, 10), formColour);
    QVERIFY(win().grab().save(shotsDir() + "/order-maximised.png"));
  }
};

QTEST_MAIN(OrderScreenTest)
#include "order_screen_test.moc"
