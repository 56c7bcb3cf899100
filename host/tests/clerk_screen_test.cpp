// What the clerk sees and the keys that act, through the real window with the real forms on a real
// SQLite store with the sample data (key and mouse events as Qt delivers them):
//
// - Closing: Ctrl+F4 closes the active form through its close, questions included; File > Exit,
//   Window > Close All and closing the host window ask every question before any form closes,
//   and Cancel leaves every window as it was.
// - Picking: Enter and a double-click on a row of the Parts browser's list or of the Ctrl+Space
//   list pick it, as OK does.
// - The keys shown: each button's face underlines its letter and its tooltip names its key; Alt+L
//   is the Order form's Locate Part; the status line hints the keys of the active form only.
// - The status line: a text shows while the form that put it up is active, and goes with the
//   next key that acts; a processed order says it is read-only, and F9 says why.
// - The Parts browser's search light shows a miss while "Part not found" is read.

#include <QApplication>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QMenuBar>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QTableWidget>

#include <functional>

#include "button/button.h"
#include "shop_driver.h"

using oe::runtime::FormObject;
using oe::runtime::Object;

class ClerkScreenTest : public QObject, oe::host::testing::ShopDriver {
  Q_OBJECT

  QStringList openTitles() {
    QStringList out;
    for (FormObject* f : rt().forms()) out << QString::fromStdString(f->title());
    out.sort();
    return out;
  }
  // The menu bar's item with this text (mnemonics dropped), as a click on it triggers it.
  QAction* menuItem(const QString& text) {
    for (QAction* top : host_->window().menuBar()->actions())
      if (top->menu())
        for (QAction* a : top->menu()->actions())
          if (QString(a->text()).remove('&') == text) return a;
    return nullptr;
  }
  // An order with one line, left unprocessed on the Order form, the desktop form open behind.
  void orderLeftOpen() {
    QVERIFY(rt().openForm("Frontdesk"));
    rt().activate(*form("Customer Browser"));
    startOrder();
    if (QTest::currentTestFailed()) return;
    enterLine(parts_[0], "2");
  }
  // Runs `inside` once, as soon as the Order form waits on the Parts browser (Locate Part pushed
  // by the mouse); returns when the wait has ended.
  void whilePicking(const std::function<void()>& inside, bool byKey = false) {
    auto* t = new QTimer(this);
    connect(t, &QTimer::timeout, this, [this, t, inside] {
      if (host_->desk().waitDepth() == 0) return;
      t->stop();
      t->deleteLater();
      inside();
    });
    t->start(10);
    if (byKey) {
      key(Qt::Key_L, Qt::AltModifier);
      return;
    }
    press("Order Form", "visbox.btnLocate1");
    release("Order Form", "visbox.btnLocate1");
  }
  QString hints() { return host_->window().findChild<QLabel*>("keyHints")->text(); }
  // Runs `inside` with the lookup list, as soon as it is up; returns when it has closed.
  void inLookupList(const std::function<void(QDialog&, QTableWidget&)>& inside) {
    auto* t = new QTimer(this);
    connect(t, &QTimer::timeout, this, [t, inside] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog || qobject_cast<QMessageBox*>(dialog) || !dialog->isVisible()) return;
      t->stop();
      t->deleteLater();
      inside(*dialog, *dialog->findChild<QTableWidget*>());
    });
    t->start(10);
    key(Qt::Key_Space, Qt::ControlModifier);
  }

 private slots:
  void init() { openShop(this); }
  void cleanup() { closeShop(); }

  // Fault: Ctrl+F4 did nothing.
  void ctrlF4ClosesTheActiveFormThroughItsClose() {
    orderLeftOpen();
    if (QTest::currentTestFailed()) return;
    const QString asked = QString("Order Form: Order %1 has not been processed. Process it now?").arg(orderNo());
    answers_ << "Cancel";
    key(Qt::Key_F4, Qt::ControlModifier);
    QCOMPARE(boxes_, QStringList{asked});
    QVERIFY(form("Order Form"));
    answers_ << "No";
    key(Qt::Key_F4, Qt::ControlModifier);
    QCOMPARE(boxes_, (QStringList{asked, asked}));
    QVERIFY(!form("Order Form"));
    QCOMPARE(openTitles(), (QStringList{"About Order Entry", "Customer Browser"}));
  }

  // Fault: the desktop form and the browsers had closed when the clerk answered Cancel; the
  // title was the host's.
  void cancelAtAClosingQuestionLeavesEveryWindowAsItWas_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("File > Exit, Yes") << "Exit";
    QTest::newRow("Window > Close All") << "Close All";
    QTest::newRow("the host window's close") << "window";
  }
  void cancelAtAClosingQuestionLeavesEveryWindowAsItWas() {
    QFETCH(QString, how);
    orderLeftOpen();
    if (QTest::currentTestFailed()) return;
    QVERIFY(rt().openForm("Stockview"));
    rt().activate(*form("Order Form"));
    const QStringList before = openTitles();
    const QString asked = QString("Order Form: Order %1 has not been processed. Process it now?").arg(orderNo());
    QStringList expected;
    if (how == "Exit") {
      answers_ << "Yes"
               << "Cancel";
      expected << "Exit: Exit this application?";
      menuItem("Exit")->trigger();
    } else if (how == "Close All") {
      answers_ << "Cancel";
      menuItem("Close All")->trigger();
    } else {
      answers_ << "Cancel";
      host_->window().close();
    }
    QCoreApplication::processEvents();
    expected << asked;
    QCOMPARE(boxes_, expected);
    QCOMPARE(openTitles(), before);
    QCOMPARE(host_->window().windowTitle(), QString("Sample Order Entry Application"));
    QVERIFY(menuItem("Customer Browser"));  // the application's menu, not the host's own
    QVERIFY(host_->window().isVisible());
    QVERIFY(form("Order Form")->shown() && form("Customer Browser")->shown());
    // And once the clerk lets the order go, the same command closes them all.
    answers_ << (how == "Exit" ? QStringList{"Yes", "No"} : QStringList{"No"});
    if (how == "Exit")
      menuItem("Exit")->trigger();
    else if (how == "Close All")
      menuItem("Close All")->trigger();
    else
      host_->window().close();
    QTRY_VERIFY(rt().forms().empty());
  }

  // Fault: neither Enter nor a double-click on a row picked it; only OK did.
  void aRowOfThePartsListIsPickedByEnterOrADoubleClick_data() {
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("Enter") << false;
    QTest::newRow("double-click") << true;
  }
  void aRowOfThePartsListIsPickedByEnterOrADoubleClick() {
    QFETCH(bool, doubleClick);
    startOrder();
    if (QTest::currentTestFailed()) return;
    std::string chosen;
    whilePicking([&] {
      const QPoint row = cell("Parts Browser", 2, 1);
      QTest::mouseMove(window(), row);
      QTest::mouseClick(window(), Qt::LeftButton, {}, row);
      chosen = at("Parts Browser", "PARTS.PartNo").value().asString();
      if (doubleClick)
        QTest::mouseDClick(window(), Qt::LeftButton, {}, row);
      else
        key(Qt::Key_Return);
      // Not picked: Cancel ends the wait, so that the test fails instead of waiting forever.
      if (form("Parts Browser")->shown()) {
        chosen = "(not picked)";
        host_->window().feed([this] { at("Parts Browser", "btnCancel").pushButton(); });
      }
    });
    QCOMPARE(host_->desk().waitDepth(), 0);
    QVERIFY(!chosen.empty());
    QCOMPARE(QString::fromStdString(at("Order Form", "PartsOrd.PartNo").value().asString()),
             QString::fromStdString(chosen));
    QCOMPARE(rt().activeForm(), form("Order Form"));
    QVERIFY(!form("Parts Browser")->shown());
  }

  // Fault: the same in the Ctrl+Space list.
  void aRowOfTheLookupListIsPickedByEnterOrADoubleClick_data() {
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("Enter") << false;
    QTest::newRow("double-click") << true;
  }
  void aRowOfTheLookupListIsPickedByEnterOrADoubleClick() {
    QFETCH(bool, doubleClick);
    startOrder();
    if (QTest::currentTestFailed()) return;
    QString chosen, price;
    Qt::Alignment priceAlignment;
    inLookupList([&](QDialog&, QTableWidget& list) {
      for (int c = 0; c < list.columnCount(); ++c)
        if (list.horizontalHeaderItem(c)->text() == "Price") {
          price = list.item(3, c)->text();
          priceAlignment = Qt::Alignment(list.item(3, c)->textAlignment());
        }
      const QPoint row = list.visualRect(list.model()->index(3, 1)).center();
      QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row);
      chosen = list.item(3, 0)->text();
      if (doubleClick)
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, row);
      else
        QTest::keyClick(&list, Qt::Key_Return);
    });
    QVERIFY(!qobject_cast<QDialog*>(QApplication::activeModalWidget()));
    QVERIFY(!chosen.isEmpty());
    QCOMPARE(editor()->text(), chosen);
    // Fault: the price showed raw ("4.1"), left-aligned; the description and price came only once
    // the field was left.
    QVERIFY2(QRegularExpression("^\\$\\d+\\.\\d\\d$").match(price).hasMatch(), qPrintable(price));
    QVERIFY(priceAlignment & Qt::AlignRight);
    QCOMPARE(focusOf("Order Form"), &at("Order Form", "PartsOrd.PartNo"));
    QVERIFY(!at("Order Form", "PartsOrd.PartDesc").isBlank());
    QVERIFY(!at("Order Form", "PartsOrd.Price").isBlank());
  }

  // Fault: a key typed into the middle of a full field went in and pushed its last character off.
  void aFullFieldRefusesTypingWithItsLength() {
    answers_ << "Yes";
    type("zzq");
    key(Qt::Key_Tab);  // a new customer: the details page, in edit mode
    QCOMPARE(form("Customer Browser")->currentPage(), 2);
    QTest::mouseClick(window(), Qt::LeftButton, {}, centre("Customer Browser", "custBox.LName"));
    key(Qt::Key_A, Qt::ControlModifier);
    type("Abcdefghijklmnopqrst");  // 20: full
    QCOMPARE(editor()->text(), QString("Abcdefghijklmnopqrst"));
    key(Qt::Key_Home);
    for (int i = 0; i < 3; ++i) key(Qt::Key_Right);
    type("X");
    QCOMPARE(editor()->text(), QString("Abcdefghijklmnopqrst"));
    QCOMPARE(status(), QString("Last Name holds at most 20 characters"));
  }

  // Fault: no face showed its key (Locate underlined L, its key being I), no button had a tooltip,
  // the Order form's OK and Locate Part showed no key and Alt+L did nothing.
  void everyButtonShowsItsKeyOnItsFaceAndInItsTooltip() {
    startOrder();  // the Order form shows its buttons with an order on it
    if (QTest::currentTestFailed()) return;
    QVERIFY(rt().openForm("Stockview"));
    struct Row {
      const char* form;
      const char* button;
      const char* tip;
      const char* face;  // the picture's file name, up
    };
    const Row rows[] = {
        {"Customer Browser", "btnCustInfo", "More Info (Alt+C)", "more_info_c_up.bmp"},
        {"Customer Browser", "btnAddCust", "New (Alt+A)", "new_a_up.bmp"},
        {"Customer Browser", "btnOrder", "Take Order (Alt+O)", "take_order_o_up.bmp"},
        {"Customer Browser", "btnResetDefaults", "Reset Defaults", "reset_defaults_up.bmp"},
        {"Customer Browser", "btnLocatePart", "Locate Part", "locate_part_up.bmp"},  // no key there
        {"Parts Browser", "findGroup.btnFindFirst", "Locate (Alt+I)", "locate_i_up.bmp"},
        {"Parts Browser", "findGroup.btnFindNext", "Locate Next (Alt+N)", "locate_next_n_up.bmp"},
        {"Parts Browser", "btnPartInfo", "More Info (Alt+P)", "more_info_p_up.bmp"},
        {"Parts Browser", "btnOK", "OK", "ok_up.bmp"},
        {"Order Form", "visbox.btnDone", "OK (Ctrl+Enter)", "ok_up.bmp"},  // a key no face can underline
        {"Order Form", "visbox.btnLocate1", "Locate Part (Alt+L)", "locate_part_l_up.bmp"},
    };
    for (const Row& row : rows) {
      rt().activate(*form(row.form));
      QCoreApplication::processEvents();
      auto& button = static_cast<oe::button::Button&>(at(row.form, row.button));
      const QString file = QString::fromStdString(button.btnUp().bitmapFile());
      QVERIFY2(file.endsWith(QString("/") + row.face), qPrintable(file));
      const QPixmap face(file);
      QCOMPARE(face.size(), QSize(63, 39));
      // The pointer rests on the button: the view is asked for its tooltip, as Qt asks.
      oe::host::FormView* v = view(row.form);
      const QPoint p = v->pixelRect(button).center();
      QHelpEvent help(QEvent::ToolTip, p, v->mapToGlobal(p));
      QApplication::sendEvent(v, &help);
      QTRY_COMPARE(QToolTip::text(), QString(row.tip));
      QToolTip::hideText();
    }
  }

  void altLIsTheOrderFormsLocatePart() {
    startOrder();
    if (QTest::currentTestFailed()) return;
    std::string chosen;
    whilePicking(
        [&] {
          const QPoint row = cell("Parts Browser", 1, 1);
          QTest::mouseMove(window(), row);
          QTest::mouseClick(window(), Qt::LeftButton, {}, row);
          chosen = at("Parts Browser", "PARTS.PartNo").value().asString();
          key(Qt::Key_Return);
          if (form("Parts Browser")->shown()) {
            chosen = "(not picked)";
            host_->window().feed([this] { at("Parts Browser", "btnCancel").pushButton(); });
          }
        },
        true);
    QVERIFY(!chosen.empty());
    QCOMPARE(QString::fromStdString(at("Order Form", "PartsOrd.PartNo").value().asString()),
             QString::fromStdString(chosen));
  }

  // Fault: the same hints stood on every form ("Ins new record" on the Customer browser, whose
  // Insert adds nothing), and no accelerator was among them.
  void theStatusLineHintsTheKeysOfTheActiveForm() {
    QCOMPARE(hints(), QString("F9 edit   F2 field view   Tab/Enter next field   "
                              "Alt+C More Info   Alt+A New   Alt+O Take Order"));
    QVERIFY(rt().openForm("Stockview"));
    QCOMPARE(hints(),
             QString("F2 field view   Tab/Enter next field   Alt+I Locate   Alt+N Locate Next   Alt+P More Info"));
    QVERIFY(rt().openForm("Orders"));
    QCOMPARE(hints(), QString("F9 edit   Ins new line   Ctrl+Del delete line   Ctrl+Space lookup   F2 field view   "
                              "Tab/Enter next field   Ctrl+Enter OK   Alt+L Locate Part"));
    key(Qt::Key_F6, Qt::ControlModifier);  // back to the Customer browser: its hints again
    QCOMPARE(rt().activeForm(), form("Customer Browser"));
    QVERIFY2(!hints().contains("Ins"), qPrintable(hints()));
  }

  // Fault: "Read-only: this form is not edited." stood beside "Edit mode" on the Order form, and a
  // refusal outlived the key after it.
  void aStatusTextShowsWhileItsFormIsActiveAndGoesWithTheNextKey() {
    QVERIFY(rt().openForm("Stockview"));
    const QPoint row = cell("Parts Browser", 0, 1);
    QTest::mouseMove(window(), row);
    QTest::mouseClick(window(), Qt::LeftButton, {}, row);
    type("x");
    QCOMPARE(status(), QString(oe::runtime::kNeverEdited));
    key(Qt::Key_F6, Qt::ControlModifier);
    QCOMPARE(rt().activeForm(), form("Customer Browser"));
    QCOMPARE(status(), QString());
    key(Qt::Key_F6, Qt::ControlModifier);
    QCOMPARE(rt().activeForm(), form("Parts Browser"));
    QCOMPARE(status(), QString(oe::runtime::kNeverEdited));  // its own text, still standing
    key(Qt::Key_Down);
    QCOMPARE(status(), QString());
  }

  // Fault: the order processed, the form still said "Edit mode", and refused its lines only once
  // the clerk typed.
  void aProcessedOrderShowsReadOnlyAndF9SaysWhy() {
    startOrder();
    if (QTest::currentTestFailed()) return;
    enterLine(parts_[0], "1");
    const double order = orderNo();
    answers_ << "Yes";
    key(Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(boxes_, QStringList{"Process Order: Process this Order now?"});
    FormObject* f = form("Order Form");
    QCOMPARE(host_->window().subWindowOf(*f)->windowTitle(), QString("Order Form - Read-only"));
    QCOMPARE(host_->window().findChild<QLabel*>("modeWord")->text(), QString("Read-only"));
    key(Qt::Key_F9);
    QCOMPARE(host_->window().subWindowOf(*f)->windowTitle(), QString("Order Form - Read-only"));
    QCOMPARE(status(), QString("Order %1 has been processed; it cannot be edited. Take Order in the Customer Browser "
                               "starts a new order.")
                           .arg(order));
  }

  // Fault: the light stayed grey while "Part not found" was read.
  void theSearchLightShowsAMissWhilePartNotFoundIsRead() {
    QVERIFY(rt().openForm("Stockview"));
    QColor lit;
    atEveryBox_ = [&] {
      QCoreApplication::processEvents();
      lit = view("Parts Browser")
                ->grab(view("Parts Browser")->pixelRect(at("Parts Browser", "findGroup.light")))
                .toImage()
                .pixelColor(10, 10);
    };
    type("zzqqzz");
    key(Qt::Key_Tab);
    QCOMPARE(boxes_, QStringList{"Sorry: Part not found"});
    QCOMPARE(lit, QColor(255, 0, 0));
    const oe::runtime::Color after = at("Parts Browser", "findGroup.light").color();
    QCOMPARE(QColor(after.r, after.g, after.b), QColor(128, 128, 128));  // DarkGray once it is read
  }
};

QTEST_MAIN(ClerkScreenTest)
#include "clerk_screen_test.moc"
