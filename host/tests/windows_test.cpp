// The forms' windows in the host window: a window made larger than its form (enlarged or
// maximised) draws all of itself; Tile and Cascade keep the windows within the workspace, Tile
// without overlap; the Window drop-down lists the shown forms with the active one checked, and
// Ctrl+F6 / Ctrl+Shift+F6 go round them; a saved place larger than the screen is fitted to it;
// the application's Exit ends the program after the host's own title is back.

#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "host/form_view.h"
#include "host/host.h"
#include "host/tests/when_modal.h"
#include "runtime/feedback.h"

using oe::runtime::FormObject;

namespace {

constexpr oe::runtime::Color kFormColour{200, 220, 160};
constexpr oe::runtime::Color kBoxColour{20, 40, 160};

QMenu* dropDown(QMenuBar* bar, const QString& title) {
  for (QAction* m : bar->actions())
    if (m->text() == title && m->menu()) return m->menu();
  return nullptr;
}

// Every form hands the application's Exit on, as the forms hand their menu commands to one library:
// it asks, then closes the desktop form first and one other form by their titles.
void exitCommand(oe::runtime::MenuEvent& ev) {
  if (ev.isPreFilter() || ev.id() != oe::runtime::UserMenu + 3) return;
  if (oe::runtime::msgQuestion("Exit", "Exit this application?") != "Yes") return;
  for (const char* title : {"Desk", "Alpha"}) {
    oe::runtime::Form other;
    if (other.attach(title)) other.close();
  }
}

QAction* item(QMenuBar* bar, const QString& title, const QString& text) {
  if (QMenu* m = dropDown(bar, title))
    for (QAction* a : m->actions())
      if (a->text() == text) return a;
  return nullptr;
}

// The items after the drop-down's last separator, each as "text" or "text (checked)".
QStringList windowList(QMenuBar* bar) {
  QStringList out;
  QMenu* m = dropDown(bar, "&Window");
  if (!m) return {"no Window drop-down"};
  for (QAction* a : m->actions()) {
    if (a->isSeparator()) {
      out.clear();
      continue;
    }
    out << a->text() + (a->isChecked() ? " (checked)" : "");
  }
  return out;
}

}  // namespace

class WindowsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<oe::host::Host> host_;

  oe::runtime::Runtime& rt() { return host_->runtime(); }
  oe::host::HostWindow& win() { return host_->window(); }
  QMdiSubWindow* sub(const char* title) { return win().subWindowOf(*rt().findByTitle(title)); }

  // Forms of the size of the application's browsers (624 x 408 pixels), coloured, with a box
  // in the lower right corner of their area.
  void registerForm(const char* title) {
    rt().registerFormBuilder(title, [title](FormObject& f) {
      f.setTitle(title);
      f.setSize(9360, 6120);
      f.setColor(kFormColour);
      f.onMenuAction(exitCommand);
      f.page(1).box("corner", {8360, 5620, 1000, 500}).setColor(kBoxColour);
    });
  }

  void openForms(std::initializer_list<const char*> titles) {
    for (const char* t : titles) QVERIFY(rt().openForm(t));
    QCoreApplication::processEvents();
  }

  void whenModal(std::function<void(QWidget*)> answer) { oe::host::testing::whenModal(this, std::move(answer)); }

 private slots:
  void init() {
    host_ = std::make_unique<oe::host::Host>();
    for (const char* t : {"Alpha", "Beta", "Gamma", "Delta"}) registerForm(t);
    // A desktop form as the application has one: it puts up the menu; its close gives the host
    // its own title back.
    rt().registerFormBuilder("Desk", [this](FormObject& f) {
      f.setTitle("Desk");
      f.setSize(3000, 1500);
      f.onOpen([&f](oe::runtime::Event& ev) {
        if (ev.isPreFilter()) return;
        f.setDesktopForm(true);
        oe::runtime::Application().setTitle("Sample Application");
        oe::runtime::PopUpMenu file;
        file.addText("E&xit", 0, oe::runtime::UserMenu + 3);
        file.addText("&Nothing", 0, oe::runtime::UserMenu + 4);
        oe::runtime::Menu menu;
        menu.addPopUp("&File", file);
        file.empty();
        file.addText("&Tile", 0, oe::runtime::MenuWindowTile);
        file.addText("&Cascade", 0, oe::runtime::MenuWindowCascade);
        file.addText("Close &All", 0, oe::runtime::MenuWindowCloseAll);
        menu.addPopUp("&Window", file);
        menu.show();
      });
      f.onMenuAction(exitCommand);
      f.onClose([](oe::runtime::Event& ev) {
        if (!ev.isPreFilter()) oe::runtime::Application().setTitle(oe::host::kHostTitle);
      });
    });
    win().resize(1280, 900);
    win().show();
    QVERIFY(QTest::qWaitForWindowExposed(&win()));
  }

  void cleanup() { host_.reset(); }

  void enlargedOrMaximisedWindowDrawsTheFormAtItsPlaceAndTheRestInItsColour_data() {
    QTest::addColumn<bool>("maximise");
    QTest::newRow("enlarged by the clerk") << false;
    QTest::newRow("maximised") << true;
  }

  void enlargedOrMaximisedWindowDrawsTheFormAtItsPlaceAndTheRestInItsColour() {
    QFETCH(bool, maximise);
    openForms({"Alpha"});
    QMdiSubWindow* s = sub("Alpha");
    if (maximise)
      s->showMaximized();
    else
      s->resize(s->size() + QSize(300, 250));
    QCoreApplication::processEvents();
    oe::host::FormView* view = win().viewOf(*rt().findByTitle("Alpha"));
    QVERIFY(view->width() >= 624 + 250 && view->height() >= 408 + 200);
    const QImage shot = view->grab().toImage();
    const QColor form(kFormColour.r, kFormColour.g, kFormColour.b);
    const QColor box(kBoxColour.r, kBoxColour.g, kBoxColour.b);
    QCOMPARE(shot.pixelColor(600, 395), box);  // the form's own area at its place
    for (QPoint p : {QPoint(700, 100), QPoint(100, 500), QPoint(view->width() - 3, view->height() - 3)})
      QCOMPARE(shot.pixelColor(p), form);  // beyond it, the form's colour
  }

  void tileAndCascadeKeepEveryShownWindowWithinTheWorkspace_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("forms");
    for (int n : {2, 3, 4}) {
      QTest::newRow(qPrintable(QString("tile %1").arg(n))) << "&Tile" << n;
      QTest::newRow(qPrintable(QString("cascade %1").arg(n))) << "&Cascade" << n;
    }
  }

  void tileAndCascadeKeepEveryShownWindowWithinTheWorkspace() {
    QFETCH(QString, how);
    QFETCH(int, forms);
    openForms({"Desk"});
    rt().findByTitle("Desk")->hide();  // a hidden form takes no place
    const char* titles[] = {"Alpha", "Beta", "Gamma", "Delta"};
    for (int i = 0; i < forms; ++i) QVERIFY(rt().openForm(titles[i]));
    sub("Alpha")->showMaximized();  // a maximised one is arranged too
    QCoreApplication::processEvents();
    QAction* arrange = item(win().menuBar(), "&Window", how);
    QVERIFY(arrange);
    arrange->trigger();
    QCoreApplication::processEvents();

    const QRect workspace = win().mdiArea()->viewport()->rect();
    std::vector<QRect> placed;  // front to back
    std::vector<QMdiSubWindow*> subs;
    for (FormObject* f : rt().forms())
      if (f->shown()) subs.push_back(win().subWindowOf(*f));
    QCOMPARE(int(subs.size()), forms);
    for (QMdiSubWindow* s : subs) {
      const QString title = s->windowTitle();
      QVERIFY(!s->isMaximized());
      QVERIFY2(workspace.contains(s->geometry()), qPrintable(title + " lies outside the workspace"));
      placed.push_back(s->geometry());
    }
    QVERIFY(!sub("Desk")->isVisible());
    if (how == "&Tile") {
      for (int i = 0; i < forms; ++i)
        for (int j = i + 1; j < forms; ++j)
          QVERIFY2(!placed[i].intersects(placed[j]),
                   qPrintable(subs[i]->windowTitle() + " overlaps " + subs[j]->windowTitle()));
    } else {
      // Each title bar shows below the one behind it, the window as large as its form where there
      // is room; the active form stays in front.
      for (int i = 0; i + 1 < forms; ++i) QVERIFY(placed[i].top() > placed[i + 1].top());
      QCOMPARE(win().mdiArea()->activeSubWindow(), subs.front());
      QCOMPARE(placed.back().size(), subs.back()->sizeHint());
    }
  }

  void windowMenuListsTheShownFormsAndCtrlF6GoesRoundThem() {
    openForms({"Desk", "Alpha", "Beta", "Gamma"});
    rt().findByTitle("Desk")->hide();
    QCoreApplication::processEvents();
    QCOMPARE(windowList(win().menuBar()), (QStringList{"&1 Alpha", "&2 Beta", "&3 Gamma (checked)"}));

    QWindow* w = win().windowHandle();
    const struct {
      Qt::KeyboardModifiers mods;
      const char* active;
    } steps[] = {{Qt::ControlModifier, "Alpha"},  // wraps round to the first
                 {Qt::ControlModifier, "Beta"},
                 {Qt::ControlModifier | Qt::ShiftModifier, "Alpha"},  // back
                 {Qt::ControlModifier | Qt::ShiftModifier, "Gamma"}};
    for (const auto& step : steps) {
      QTest::keyClick(w, Qt::Key_F6, step.mods);
      QCOMPARE(QString::fromStdString(rt().activeForm()->title()), QString(step.active));
      QCOMPARE(win().mdiArea()->activeSubWindow(), sub(step.active));
    }

    QAction* beta = item(win().menuBar(), "&Window", "&2 Beta");
    QVERIFY(beta);
    beta->trigger();
    QCOMPARE(QString::fromStdString(rt().activeForm()->title()), QString("Beta"));
    QCOMPARE(windowList(win().menuBar()), (QStringList{"&1 Alpha", "&2 Beta (checked)", "&3 Gamma"}));
    rt().closeForm(*rt().findByTitle("Alpha"));
    QCoreApplication::processEvents();
    QCOMPARE(windowList(win().menuBar()).size(), 2);
  }

  void statusMessageIsNeverCutByTheKeyHints_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hints");
    QTest::newRow("short: the hints stay") << "Order 7 processed." << true;
    QTest::newRow("long: the hints give way")
        << "There are no customers which match your criteria. Resetting to full scope, then start a new order."
        << false;
  }

  void statusMessageIsNeverCutByTheKeyHints() {
    QFETCH(QString, text);
    QFETCH(bool, hints);
    // A form with a field: the status line hints its keys.
    rt().registerFormBuilder("Fields", [](FormObject& f) {
      f.setTitle("Fields");
      f.setSize(3000, 1500);
      f.page(1).field("name", {300, 300, 2000, 300}, "Name:");
    });
    openForms({"Fields"});
    win().resize(720, 700);
    QCoreApplication::processEvents();
    win().setStatusText(text);
    QCoreApplication::processEvents();
    auto* hint = win().findChild<QLabel*>("keyHints");
    QVERIFY(hint);
    QCOMPARE(hint->isVisible(), hints);
    QLabel* message = nullptr;
    for (QLabel* l : win().statusBar()->findChildren<QLabel*>())
      if (l->text() == text) message = l;
    QVERIFY(message);
    QVERIFY2(message->width() >= message->fontMetrics().horizontalAdvance(text),
             qPrintable(QString("%1 pixels for a text of %2")
                            .arg(message->width())
                            .arg(message->fontMetrics().horizontalAdvance(text))));
    win().setStatusText("");
    QCoreApplication::processEvents();
    QVERIFY(hint->isVisible());  // back once the room is there
  }

  void editModeIsShownOnTheStatusLineAndInTheTitle() {
    openForms({"Alpha"});
    auto* mode = win().findChild<QLabel*>("modeWord");
    QVERIFY(mode);
    QVERIFY(!mode->isVisible());
    QTest::keyClick(win().windowHandle(), Qt::Key_F9);
    QVERIFY(rt().findByTitle("Alpha")->editing());
    QVERIFY(mode->isVisible());
    QCOMPARE(mode->text(), QString(oe::host::kEditModeWord));
    QCOMPARE(sub("Alpha")->windowTitle(), QString("Alpha - Edit mode"));
    QCOMPARE(windowList(win().menuBar()), QStringList{"&1 Alpha (checked)"});  // the form's own title
    QTest::keyClick(win().windowHandle(), Qt::Key_F9);
    QVERIFY(!mode->isVisible());
    QCOMPARE(sub("Alpha")->windowTitle(), QString("Alpha"));
  }

  void savedPlaceLargerThanTheScreenIsFittedToIt() {
    // A place saved on a larger screen (or at a smaller scale factor) than this one.
    QWidget elsewhere;
    elsewhere.setGeometry(300, 200, 1536, 1080);
    const QByteArray saved = elsewhere.saveGeometry();
    win().hide();
    win().restorePlace(saved);
    win().show();
    QVERIFY(QTest::qWaitForWindowExposed(&win()));
    const QRect avail = win().screen()->availableGeometry();
    QVERIFY2(avail.contains(win().frameGeometry()), qPrintable(QString("window %1,%2 %3x%4 on a screen of %5x%6")
                                                                   .arg(win().frameGeometry().x())
                                                                   .arg(win().frameGeometry().y())
                                                                   .arg(win().frameGeometry().width())
                                                                   .arg(win().frameGeometry().height())
                                                                   .arg(avail.width())
                                                                   .arg(avail.height())));
  }

  // Closing the main window while a form refuses its close leaves the program running with that
  // form; closing the form afterwards does not end the program by surprise.
  void aFormThatRefusesToCloseEndsTheQuitting() {
    bool refuse = true;
    rt().registerFormBuilder("Stubborn", [&refuse](FormObject& f) {
      f.setTitle("Stubborn");
      f.setSize(3000, 1500);
      f.onClose([&refuse](oe::runtime::Event& ev) {
        if (!ev.isPreFilter() && refuse) ev.disableDefault();
      });
    });
    openForms({"Alpha", "Stubborn"});
    win().close();
    QCoreApplication::processEvents();
    QVERIFY(win().isVisible());
    QVERIFY(rt().findByTitle("Stubborn"));
    QVERIFY2(rt().findByTitle("Alpha"), "a form that stays open keeps the others open");
    refuse = false;
    rt().closeForm(*rt().findByTitle("Stubborn"));
    QTest::qWait(50);
    QVERIFY2(win().isVisible(), "the refused close ended the quitting");
  }

  void exitAcceptedByTheDesktopFormEndsTheProgram_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("ends");
    QTest::newRow("Exit, Yes: the program ends") << "E&xit"
                                                 << "Yes" << true;
    QTest::newRow("Exit, No: nothing changes") << "E&xit"
                                               << "No" << false;
    QTest::newRow("another command of the application") << "&Nothing"
                                                        << "" << false;
    QTest::newRow("Close All closes the windows only") << "Close &All"
                                                       << "" << false;
  }

  void exitAcceptedByTheDesktopFormEndsTheProgram() {
    QFETCH(QString, command);
    QFETCH(QString, answer);
    QFETCH(bool, ends);
    openForms({"Desk", "Alpha", "Beta"});
    sub("Beta")->showMaximized();  // a maximised form's title shows in the host's
    QCoreApplication::processEvents();
    QCOMPARE(win().windowTitle(), QString("Sample Application - [Beta]"));
    if (!answer.isEmpty())
      whenModal([answer](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        box->button(answer == "Yes" ? QMessageBox::Yes : QMessageBox::No)->click();
      });
    QAction* a = item(win().menuBar(), command == "Close &All" ? "&Window" : "&File", command);
    QVERIFY(a);
    QStringList titles;
    connect(&win(), &QWidget::windowTitleChanged, this, [&titles](const QString& t) { titles << t; });
    a->trigger();
    if (!ends) {
      QTest::qWait(50);
      QVERIFY(win().isVisible());
      return;
    }
    // The desktop form's close gave the host its own title back before the window went.
    QVERIFY(!titles.isEmpty());
    QVERIFY2(titles.back().startsWith(oe::host::kHostTitle), qPrintable(titles.join(" | ")));
    QTRY_VERIFY(!win().isVisible());
    QVERIFY(rt().forms().empty());  // Beta, which Exit does not name, closed with the window
  }
};

QTEST_MAIN(WindowsTest)
#include "windows_test.moc"
