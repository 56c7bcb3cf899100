// The desk and the host window with Qt: modal boxes answered by the clerk, a wait on another
// form answered in that form, Close All and closing the host window through each form's close
// event, the menu a form puts in force, the speedbar, the status line and the wait pointer.

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QHeaderView>
#include <QTest>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>

#include "button/button.h"
#include "host/form_view.h"
#include "host/host.h"
#include "host/tests/when_modal.h"
#include "runtime/failure.h"
#include "runtime/feedback.h"

using oe::button::Button;
using oe::button::Face;
using oe::runtime::FormObject;
using oe::runtime::Value;

namespace {

// A data model that never enters edit mode (a browser that only looks).
struct LooksOnly : oe::runtime::FormData {
  // The Picker carries this model, and the test on refused editing rests on the false returned
  // here: after F9 or the speedbar's Edit the form must still report that it is not editing.
  bool setEditing(bool) override { return false; }
};

// Compares titles exactly, ampersands included, and looks one level deep. The null for no match is
// a result the tests use, to show that an item has gone from the bar.
QAction* menuItem(QMenuBar* bar, const QString& title, const QString& item) {
  for (QAction* m : bar->actions())
    if (m->text() == title && m->menu())
      for (QAction* a : m->menu()->actions())
        if (a->text() == item) return a;
  return nullptr;
}

}  // namespace

// Each test gets a fresh host with four small forms registered on it. Their handlers write what
// happened into events_, and the tests drive the forms through the real window and compare that
// record.
class DeskTest : public QObject {
  Q_OBJECT

  std::unique_ptr<oe::host::Host> host_;
  std::vector<std::string> events_;  // what the forms' methods saw, in order
  bool waitPointerBack_ = false;     // the waiting method's pointer when it resumed

  oe::runtime::Runtime& rt() { return host_->runtime(); }
  oe::host::HostWindow& win() { return host_->window(); }

  // Clicks an object of an open form through the host window, as the clerk's mouse would.
  void click(const std::string& title, const std::string& object) {
    // Positions taken before the layout has settled would send the press to the wrong place.
    QCoreApplication::processEvents();  // pending layouts (a speedbar hidden) move the forms first
    // Looks up by title, not by the name the form was registered under: the form opened as "Desk"
    // has the title "About", so a click on it must say "About".
    FormObject* f = rt().findByTitle(title);
    QVERIFY(f);
    oe::host::FormView* view = win().viewOf(*f);
    QVERIFY(view);
    // The events go to the host's native window, so the object's centre is mapped from the view's
    // coordinates to the window's. Qt then finds the widget under the point, as it does for a real
    // mouse.
    const QPoint p = view->mapTo(&win(), view->pixelRect((*f)[object]).center());
    QTest::mouseMove(win().windowHandle(), p);
    QTest::mousePress(win().windowHandle(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(win().windowHandle(), Qt::LeftButton, {}, p);
  }

  // Must be set up before the click that opens the box, because that click does not return until
  // the box has been answered.
  void whenModal(std::function<void(QWidget*)> answer) { oe::host::testing::whenModal(this, std::move(answer)); }

  // Joined into one string, so that a single comparison checks content and order, and a failed one
  // prints the whole record.
  QString seen() const {
    QStringList out;
    for (const std::string& e : events_) out << QString::fromStdString(e);
    return out.join(", ");
  }

  // Position and size are in the form's own units, and x is the left edge. A button at 150 ends at
  // 1107, left of the fields that start at 1500; the one at 4500 ends at 5457, inside the Asker's
  // width of 6000.
  void addButton(FormObject& f, const char* name, int x, std::function<void()> action) {
    auto& b = f.page(1).add<Button>(name, oe::runtime::Rect{x, 300, 957, 594}, Face::Ok);
    b.onPushButton(std::move(action));
  }

 private slots:
  void init() {
    host_ = std::make_unique<oe::host::Host>();
    rt().registerFormBuilder("Asker", [this](FormObject& f) {
      f.setTitle("Asker");
      f.setSize(6000, 1500);
      auto& answer = f.page(1).field("answer", {1500, 300, 1500, 330});
      // The action holds a reference to a field of its own form, so the form has to outlive the
      // running action.
      addButton(f, "btnAsk", 150, [this, &answer] {
        answer.setValue(oe::runtime::msgQuestion("Exit", "Exit this application?"));
        events_.push_back("asked");
      });
      addButton(f, "btnFail", 3300, [] { oe::runtime::fail(1, "Cannot search for nothing..."); });
      addButton(f, "btnLook", 4500, [this, &answer] {
        const oe::runtime::LookupList list{
            "PARTS", {"PartNo", "PartDesc"}, {{"1313", "Regulator"}, {"1314", "Second Stage"}}};
        // The result is a row's index, or empty when the clerk cancels. With the second row chosen
        // it is 1, and rows[1][0] gives "1314".
        const auto row = oe::runtime::Runtime::current().desk().lookupHelp(list);
        answer.setValue(row ? Value(list.rows[*row][0]) : Value("(cancelled)"));
      });
      // Leaving out the pre-filter pass keeps one close to one entry, which the exact comparisons
      // of the record need.
      f.onClose([this](oe::runtime::Event& ev) {
        if (!ev.isPreFilter()) events_.push_back("close Asker");
      });
    });
    rt().registerFormBuilder("Caller", [this](FormObject& f) {
      f.setTitle("Caller");
      f.setSize(4500, 1500);
      auto& result = f.page(1).field("result", {1500, 300, 1500, 330});
      addButton(f, "btnPick", 150, [this, &result] {
        oe::runtime::Form picker;
        // Attaches to a Picker that is already open before opening one, since its OK button hides
        // the form and leaves it open.
        if (!picker.attach("Picker")) picker.open("Picker");
        // Set before the wait, so that the test can see the pointer change to the arrow during the
        // wait and come back after it.
        oe::runtime::setMouseShape(oe::runtime::MouseWait);
        // Blocks in a nested event loop. It yields the value the Picker returns, or nothing when
        // the Picker or this form is closed first.
        const std::optional<Value> v = picker.wait();
        waitPointerBack_ = QApplication::overrideCursor() != nullptr;
        result.setValue(v ? *v : Value("(none)"));
        events_.push_back("wait ended " + result.value().asString());
      });
      f.onClose([this](oe::runtime::Event& ev) {
        if (!ev.isPreFilter()) events_.push_back("close Caller");
      });
    });
    rt().registerFormBuilder("Picker", [this](FormObject& f) {
      f.setTitle("Picker");
      f.setSize(3000, 1500);
      addButton(f, "btnOK", 150, [&f] {
        // Hiding does not close the form. The value handed to formReturn is what ends the Caller's
        // wait, and no close event is recorded.
        f.hide();
        f.formReturn(Value("P-42"));
      });
      f.setDataModel(std::make_unique<LooksOnly>());
      f.onClose([this](oe::runtime::Event& ev) {
        if (!ev.isPreFilter()) events_.push_back("close Picker");
      });
    });
    rt().registerFormBuilder("Desk", [this](FormObject& f) {
      f.setTitle("About");
      f.setSize(3000, 1500);
      f.onOpen([](oe::runtime::Event& ev) {
        if (ev.isPreFilter()) return;
        oe::runtime::Application().setTitle("Sample Application");
        oe::runtime::Application().hideSpeedbar();
        oe::runtime::PopUpMenu file;
        file.addText("&Customer Browser", 0, oe::runtime::UserMenu);
        file.addText("Enter an &Order", oe::runtime::MenuDisabled + oe::runtime::MenuGrayed, oe::runtime::UserMenu + 2);
        oe::runtime::Menu menu;
        menu.addPopUp("&File", file);
        // The same pop-up is cleared and filled again for the second menu. The items already added
        // under File stay there, as the menu test finds them.
        file.empty();
        file.addText("Close &All", 0, oe::runtime::MenuWindowCloseAll);
        menu.addPopUp("&Window", file);
        menu.show();
      });
      // There is no pre-filter check here, and the menu test expects exactly one entry for one
      // choice.
      f.onMenuAction([this](oe::runtime::MenuEvent& ev) { events_.push_back("menu " + std::to_string(ev.id())); });
      f.onClose([this](oe::runtime::Event& ev) {
        if (ev.isPreFilter()) return;
        // Leaves a mark on the host window that can still be read when the form is gone: this
        // title shows that the close handler ran.
        oe::runtime::Application().setTitle("Host Again");
        oe::runtime::Application().showSpeedbar();
        events_.push_back("close About");
      });
      // The action sets the wait pointer and never resets it, so that the test can show the host
      // takes it away once the input is done.
      addButton(f, "btnWork", 150, [] {
        oe::runtime::setMouseShape(oe::runtime::MouseWait);
        oe::runtime::message("Order number 7 taken.");
      });
    });
    win().resize(1100, 800);
    win().show();
    // The clicks need a native window that is on screen, so no test starts before it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&win()));
  }

  void cleanup() {
    // A test that failed between press and release would otherwise leave the button down for the
    // next one.
    QTest::mouseRelease(win().windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    // The host goes before the record is cleared, because the forms' handlers write to events_ and
    // may still do so while it is torn down.
    host_.reset();
    events_.clear();
  }

  void questionIsAYesNoBoxWithTheTitleAndTextAsTheyStand() {
    FormObject* f = rt().openForm("Asker");
    QVERIFY(f);
    for (const char* answer : {"No", "Yes"}) {
      QString title, text;
      // Capturing locals by reference works because click() returns only after the box has been
      // answered, while they are still in scope.
      whenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        QCOMPARE(box->buttons().size(), 2);
        box->button(QString(answer) == "Yes" ? QMessageBox::Yes : QMessageBox::No)->click();
      });
      click("Asker", "btnAsk");
      QCOMPARE(title, QString("Exit"));
      QCOMPARE(text, QString("Exit this application?"));
      QCOMPARE((*f)["answer"].value().asString(), std::string(answer));
    }
  }

  void lookupHelpPicksARowOrIsCancelled() {
    FormObject* f = rt().openForm("Asker");
    QVERIFY(f);
    // "Down Enter" is just a label for the other branch; the code compares with "Escape" alone.
    // The selection starts on the first row, so one Down and Return choose the second, "1314".
    for (const char* key : {"Down Enter", "Escape"}) {
      QString title;
      whenModal([&](QWidget* dialog) {
        title = dialog->windowTitle();
        auto* table = dialog->findChild<QTableWidget*>();
        QVERIFY(table);
        if (QString(key) == "Escape") {
          QTest::keyClick(table, Qt::Key_Escape);
        } else {
          QTest::keyClick(table, Qt::Key_Down);
          QTest::keyClick(table, Qt::Key_Return);
        }
      });
      click("Asker", "btnLook");
      QCOMPARE(title, QString("PARTS"));
      QCOMPARE((*f)["answer"].value().asString(), std::string(QString(key) == "Escape" ? "(cancelled)" : "1314"));
    }
  }

  void lookupListShowsItsColumnsWholeAndAScreenfulOfRows() {
    // The part list as the Order form's lookup gives it: nine columns, a 38-character description.
    oe::runtime::LookupList list{
        "PARTS", {"PartNo", "VendNo", "PartDesc", "MinOrd", "OnHand", "BackOrd", "Bin", "Price", "Wholesale"}, {}};
    // The numbers run from 10010 to 13000. The long description sits in the row with i = 7, part
    // 10080, so columns fitted to the first row alone would cut it.
    for (int i = 0; i < 300; ++i)
      list.rows.push_back({std::to_string(10010 + 10 * i), "V1018",
                           i == 7 ? "Pop rivets 5/32 in, aluminum, 100 pack" : "HEX BOLT 1/4-20", "10", "572", "0",
                           "B-011", "2.98", "1.85"});
    // The starting values for the bar and the rows are failing ones, so the test cannot pass if
    // the dialog never came up to be measured.
    int cut = -1, rowsShown = 0;
    bool bar = true;
    whenModal([&](QWidget* dialog) {
      // Lets the dialog finish its layout, since the widths and the viewport height are read next.
      QCoreApplication::processEvents();
      auto* table = dialog->findChild<QTableWidget*>();
      QVERIFY(table);
      bar = table->horizontalScrollBar()->isVisible();
      // Stops at the first column narrower than its contents or its heading. The cast is needed
      // because sizeHintForColumn is public in QAbstractItemView but protected in QTableView.
      for (int c = 0; c < table->columnCount() && cut < 0; ++c)
        if (table->columnWidth(c) < static_cast<QAbstractItemView*>(table)->sizeHintForColumn(c) ||
            table->columnWidth(c) < table->horizontalHeader()->sectionSizeHint(c))
          cut = c;
      // The row under the lowest pixel of the viewport, counted from 0: a result of 15 means the
      // sixteenth row is in sight. It is -1 if the rows end above that pixel.
      rowsShown = table->rowAt(table->viewport()->height() - 1);
    });
    // The answer above measures and chooses nothing, so no row may come back.
    QVERIFY(!host_->desk().lookupHelp(list));
    QVERIFY2(!bar, "a horizontal scroll bar");
    QCOMPARE(cut, -1);
    QVERIFY2(rowsShown >= 15, qPrintable(QString("%1 rows shown").arg(rowsShown)));
  }

  void failureIsAStopBoxWithItsText() {
    QVERIFY(rt().openForm("Asker"));
    QString text;
    // NoIcon, like the empty text, differs from what is expected, so a box that never appeared
    // fails the test.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    whenModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      QVERIFY(box);
      text = box->text();
      icon = box->icon();
      box->button(QMessageBox::Ok)->click();
    });
    click("Asker", "btnFail");
    QCOMPARE(text, QString("Cannot search for nothing..."));
    QCOMPARE(icon, QMessageBox::Critical);
  }

  void waitIsAnsweredByTheOtherForm() {
    QVERIFY(rt().openForm("Caller"));
    bool pickerWasShown = false;
    bool arrowWhileWaiting = false;
    // Armed before the click, which stays inside the wait until the Picker answers. The timer
    // fires in the nested loop and makes the second click from there.
    QTimer::singleShot(50, this, [&] {
      // Inside the nested loop: the Picker is open and in front, and takes clicks; the clerk
      // sees the arrow, not the waiting method's hourglass.
      FormObject* picker = rt().findByTitle("Picker");
      pickerWasShown = picker && win().subWindowOf(*picker)->isVisible() && rt().activeForm() == picker;
      arrowWhileWaiting = !QApplication::overrideCursor();
      click("Picker", "btnOK");
    });
    click("Caller", "btnPick");
    QVERIFY(pickerWasShown);
    QVERIFY(arrowWhileWaiting);
    QVERIFY(waitPointerBack_);                 // the hourglass again while the method goes on
    QVERIFY(!QApplication::overrideCursor());  // and gone once it has returned
    // The one entry also shows that the Picker was not closed.
    QCOMPARE(seen(), QString("wait ended P-42"));
    QCOMPARE((*rt().findByTitle("Caller"))["result"].value().asString(), std::string("P-42"));
    // The Picker hid itself and stays open; its window is hidden.
    FormObject* picker = rt().findByTitle("Picker");
    QVERIFY(picker && !picker->shown());
    QVERIFY(!win().subWindowOf(*picker)->isVisible());
    QCOMPARE(host_->desk().waitDepth(), 0);
  }

  void closeAllWhileWaitingClosesEveryFormThroughItsCloseEvent() {
    QVERIFY(rt().openForm("Desk"));
    QVERIFY(rt().openForm("Caller"));
    QTimer::singleShot(50, this, [&] {
      QAction* closeAll = menuItem(win().menuBar(), "&Window", "Close &All");
      QVERIFY(closeAll);
      closeAll->trigger();
    });
    click("Caller", "btnPick");
    // The awaited form's close ends the wait with no value; the waiting form closes after its
    // method has ended.
    for (const char* e : {"close Picker", "close About"})
      QVERIFY2(std::find(events_.begin(), events_.end(), e) != events_.end(), qPrintable(seen()));
    // Only the order of these two is checked; where the closes of the Picker and the About form
    // fall between them is left open.
    const auto ended = std::find(events_.begin(), events_.end(), "wait ended (none)");
    const auto callerClosed = std::find(events_.begin(), events_.end(), "close Caller");
    QVERIFY2(ended != events_.end() && callerClosed != events_.end() && ended < callerClosed, qPrintable(seen()));
    // Polled, so that work still queued in the event loop, such as the removal of the subwindows,
    // can finish.
    QTRY_VERIFY(rt().forms().empty());
    QTRY_VERIFY(win().mdiArea()->subWindowList().isEmpty());
    QCOMPARE(win().windowTitle(), QString("Host Again"));
  }

  void closingAFormsWindowRunsItsCloseEvent() {
    FormObject* asker = rt().openForm("Asker");
    QVERIFY(asker);
    QVERIFY(win().subWindowOf(*asker)->close() == false);  // the runtime closes it, not Qt
    // The handler has already run when close() returns, while the subwindow itself may go later
    // and is polled for below.
    QCOMPARE(seen(), QString("close Asker"));
    QVERIFY(!rt().findByTitle("Asker"));
    QTRY_VERIFY(win().mdiArea()->subWindowList().isEmpty());
  }

  void closingTheWaitingFormEndsItsWaitAndClosesIt() {
    QVERIFY(rt().openForm("Caller"));
    QTimer::singleShot(50, this, [&] {
      FormObject* caller = rt().findByTitle("Caller");
      QVERIFY(caller);
      win().subWindowOf(*caller)->close();  // the clerk clicks the window's close button
    });
    click("Caller", "btnPick");
    // The wait has to end first, because the waiting method still writes its result into a field
    // of the Caller. No "close Picker" appears.
    QCOMPARE(seen(), QString("wait ended (none), close Caller"));
    QVERIFY(!rt().findByTitle("Caller"));
    FormObject* picker = rt().findByTitle("Picker");
    QVERIFY(picker && picker->shown());  // the form it waited on stays
    QCOMPARE(host_->desk().waitDepth(), 0);
  }

  void formMenuIsTheMenuBarAndItsChoicesReachTheForm() {
    QCOMPARE(menuItem(win().menuBar(), "&File", "&Open Desktop Form") != nullptr, true);  // the host's own
    QVERIFY(rt().openForm("Desk"));
    QCOMPARE(win().windowTitle(), QString("Sample Application"));
    QVERIFY(!win().speedbar()->isVisible());
    QAction* customers = menuItem(win().menuBar(), "&File", "&Customer Browser");
    QAction* order = menuItem(win().menuBar(), "&File", "Enter an &Order");
    QVERIFY(customers && order);
    QVERIFY(!order->isEnabled());
    // The form's menu replaces the host's own, so the item found at the start of the test must be
    // gone although both menus are titled File.
    QVERIFY(!menuItem(win().menuBar(), "&File", "&Open Desktop Form"));
    customers->trigger();
    QCOMPARE(events_, std::vector<std::string>{"menu " + std::to_string(oe::runtime::UserMenu)});
    win().feed([] { oe::runtime::setMenuChoiceAttribute("Enter an &Order", oe::runtime::MenuEnabled); });
    // Looked up again, because the change of attribute may have rebuilt the bar and the earlier
    // pointer need not be the item now shown.
    order = menuItem(win().menuBar(), "&File", "Enter an &Order");
    QVERIFY(order && order->isEnabled());
  }

  void closingTheHostWindowClosesTheFormsFirst() {
    QVERIFY(rt().openForm("Desk"));
    QVERIFY(rt().openForm("Asker"));
    win().close();
    // The form opened last closes first.
    QCOMPARE(seen(), QString("close Asker, close About"));
    QVERIFY(rt().forms().empty());
    QCOMPARE(win().windowTitle(), QString("Host Again"));
    QTRY_VERIFY(!win().isVisible());
  }

  void waitPointerEndsWithTheInputAndStatusTextStays() {
    QVERIFY(rt().openForm("Desk"));
    click("About", "btnWork");
    QCOMPARE(win().statusText(), QString("Order number 7 taken."));
    QVERIFY(!QApplication::overrideCursor());
  }

  void editKeysAndSpeedbarAreRefusedWithAWordOnAFormThatNeverEdits() {
    FormObject* picker = rt().openForm("Picker");
    QVERIFY(picker);
    QVERIFY(win().speedbar()->isVisible());
    win().speedbarAction(oe::host::HostWindow::Speed::Edit)->trigger();
    QVERIFY(!picker->editing());
    QCOMPARE(win().statusText(), QString(oe::runtime::kNeverEdited));
    // Insert gets a different answer from Edit: the form is not in edit mode, whatever the reason.
    win().speedbarAction(oe::host::HostWindow::Speed::Insert)->trigger();
    QCOMPARE(win().statusText(), QString(oe::runtime::kNotEditing));
    // The keys say the same.
    win().setStatusText({});
    // The status line was emptied just before, so the text checked next must come from the key and
    // not from the speedbar.
    QTest::keyClick(win().windowHandle(), Qt::Key_F9);
    QCOMPARE(win().statusText(), QString(oe::runtime::kNeverEdited));
    QTest::keyClick(win().windowHandle(), Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(win().statusText(), QString(oe::runtime::kNotEditing));
  }
};

// Supplies main() with a QApplication and runs the private slots as tests, with init and cleanup
// around each. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_MAIN(DeskTest)
#include "desk_test.moc"
