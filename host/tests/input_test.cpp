// Clerk input through the real host window: mouse events delivered to the window (hit test,
// implicit grab, no Enter/Leave during a press) drive the bitmap push button through its
// transition table; Alt+letter reaches the form's accelerators while plain letters type into
// the focused field; the key map names keys as the runtime expects.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTest>

#include "button/button.h"
#include "host/form_view.h"
#include "host/host.h"
#include "host/key_map.h"

using oe::button::Button;
using oe::button::Face;
using oe::runtime::FormObject;

namespace {

// Names the button's state from two facts, whether it is down and whether its up picture is
// visible. Down with the picture hidden is "held"; down with it visible is "outside", the pointer
// having been dragged off. Not down with the picture hidden fits no valid state and gives
// "broken", which matches no expected value.
std::string state(const Button& b) {
  if (!b.btnIsDown() && b.btnUp().visible()) return "up";
  if (b.btnIsDown() && !b.btnUp().visible()) return "held";
  if (b.btnIsDown() && b.btnUp().visible()) return "outside";
  return "broken";
}

}  // namespace

class InputTest : public QObject {
  Q_OBJECT

  std::unique_ptr<oe::host::Host> host_;
  // This and the pointers below belong to the host's form. The builder or init sets them afresh
  // for each test, and they are not to be used once the host is reset.
  FormObject* form_ = nullptr;
  Button* a_ = nullptr;
  Button* b_ = nullptr;
  oe::runtime::Object* field_ = nullptr;
  // What the push actions recorded, in order: the button's letter and its state at the moment the
  // action ran. "A:up" therefore also shows that the button had come up before its action started.
  std::vector<std::string> actions_;

  QWindow* window() { return host_->window().windowHandle(); }
  oe::host::FormView* view() { return host_->window().viewOf(*form_); }
  // A point of the form (pixels of its view) in the host window's coordinates.
  QPoint at(QPoint inView) { return view()->mapTo(&host_->window(), inView); }
  QPoint over(const oe::runtime::Object& o) { return at(view()->pixelRect(o).center()); }
  // A point that has to stay clear of both buttons and the field; moving or enlarging them in the
  // builder means checking it again.
  QPoint empty() { return at(QPoint(250, 120)); }
  // Asks the Qt widget, where state() asks the runtime object, so a test can tell whether the
  // screen follows the runtime.
  bool upShown(const Button& b) { return view()->widgetOf(b.btnUp())->isVisible(); }

 private slots:
  void init() {
    host_ = std::make_unique<oe::host::Host>();
    host_->runtime().registerFormBuilder("Pad", [this](FormObject& f) {
      f.setTitle("Pad");
      f.setSize(4800, 2400);
      // The buttons share a top and a height but do not touch: A ends at 300 + 957 = 1257 and B
      // begins at 1800. A drag from one to the other really leaves the first.
      a_ = &f.page(1).add<Button>("btnA", oe::runtime::Rect{300, 900, 957, 594}, Face::Ok);
      b_ = &f.page(1).add<Button>("btnB", oe::runtime::Rect{1800, 900, 957, 594}, Face::Cancel);
      a_->onPushButton([this] { actions_.push_back("A:" + state(*a_)); });
      b_->onPushButton([this] { actions_.push_back("B:" + state(*b_)); });
      field_ = &f.page(1).field("PartID", {300, 200, 3000, 330}, "Part:");
      // Takes the button pointers by value, so it has to come after both buttons are made.
      f.onKeyPhysical(oe::button::accelerators({{"A", a_}, {"B", b_}}));
    });
    host_->window().resize(1000, 700);
    host_->window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&host_->window()));
    form_ = host_->runtime().openForm("Pad");
    QVERIFY(form_);
    QTRY_VERIFY(view() && view()->isVisible());
    QTest::mouseMove(window(), empty());
  }

  void cleanup() {
    // QTest keeps one button state for the whole process: never leave a button held.
    QTest::mouseRelease(window(), Qt::LeftButton, {}, empty());
    // Ends the form and its buttons. The action list belongs to the test object, which lives
    // through all test functions, so it is emptied by hand.
    host_.reset();
    actions_.clear();
  }

  // Each row: where the press begins, where the pointer goes while held, where it is released;
  // the states of A seen after each move, and the actions that ran.
  void buttonTransitions_data() {
    // The moves and statesOfA columns go together by position: after moves[i], A must be in
    // statesOfA[i]. Both lists of a row need the same length.
    QTest::addColumn<QString>("press");
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<QString>("release");
    QTest::addColumn<QStringList>("statesOfA");
    QTest::addColumn<QStringList>("actions");
    QTest::newRow("press and release over the button runs it once, looking up")
        << "A" << QStringList{} << "A" << QStringList{} << QStringList{"A:up"};
    QTest::newRow("drag off shows the up picture; release off runs nothing")
        << "A" << QStringList{"off"} << "off" << QStringList{"outside"} << QStringList{};
    QTest::newRow("drag off and back shows the down picture again; release over runs once")
        << "A" << QStringList{"off", "A"} << "A" << QStringList{"outside", "held"} << QStringList{"A:up"};
    QTest::newRow("press on A released over B runs neither")
        << "A" << QStringList{"B"} << "B" << QStringList{"outside"} << QStringList{};
    // Starts off the buttons, so A must stay "up" even while the pointer is over it with the mouse
    // button held.
    QTest::newRow("a press that began on the page never changes A")
        << "off" << QStringList{"A"} << "A" << QStringList{"up"} << QStringList{};
  }

  void buttonTransitions() {
    QFETCH(QString, press);
    QFETCH(QStringList, moves);
    QFETCH(QString, release);
    QFETCH(QStringList, statesOfA);
    QFETCH(QStringList, actions);
    // A and B name the buttons; another word, such as "off", means the empty point.
    auto point = [&](const QString& where) { return where == "A" ? over(*a_) : where == "B" ? over(*b_) : empty(); };

    QTest::mouseMove(window(), point(press));
    QTest::mousePress(window(), Qt::LeftButton, {}, point(press));
    if (press == "A") {
      QCOMPARE(state(*a_), std::string("held"));
      QVERIFY(!upShown(*a_));  // the down picture shows at once
    }
    for (qsizetype i = 0; i < moves.size(); ++i) {
      QTest::mouseMove(window(), point(moves[i]));
      QCOMPARE(QString::fromStdString(state(*a_)), statesOfA[i]);
      // The widget on screen must agree with the runtime after each move, and B must stay up even
      // with the pointer over it, since the press belongs to where it began.
      QCOMPARE(upShown(*a_), a_->btnUp().visible());
      QCOMPARE(state(*b_), std::string("up"));
    }
    QTest::mouseMove(window(), point(release));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, point(release));
    QStringList ran;
    for (const std::string& s : actions_) ran << QString::fromStdString(s);
    QCOMPARE(ran, actions);
    // Whatever the path was, the release leaves both buttons up, in the runtime and on the screen.
    QCOMPARE(state(*a_), std::string("up"));
    QCOMPARE(state(*b_), std::string("up"));
    QVERIFY(upShown(*a_));
    QVERIFY(upShown(*b_));
  }

  void altLetterCommitsTheTypedTextThenPushesTheButtonWithoutPressingIt() {
    QTest::mouseMove(window(), over(*field_));
    QTest::mouseClick(window(), Qt::LeftButton, {}, over(*field_));
    QCOMPARE(form_->focus(), field_);
    QCOMPARE(QApplication::focusWidget(), view()->editor());
    // Both letters typed here are also accelerators, so the empty action list below shows that
    // without Alt they go into the field and push nothing.
    QTest::keyClick(window(), 'b');
    QTest::keyClick(window(), 'A', Qt::ShiftModifier);
    QCOMPARE(QString::fromStdString(field_->editText().value_or("<none>")), QString("bA"));
    QVERIFY(actions_.empty());

    QTest::keyClick(window(), Qt::Key_B, Qt::AltModifier);
    // The action ran with the button up: the accelerator pushes it without passing through "held".
    QCOMPARE(actions_, std::vector<std::string>{"B:up"});
    QVERIFY(upShown(*b_));
    // The typed text was committed before the accelerator acted; the letter typed nothing.
    QCOMPARE(QString::fromStdString(field_->value().asString()), QString("bA"));
    // No edit is pending any more: the text has moved from the field's edit text to its value,
    // while the editor goes on showing it.
    QVERIFY(!field_->editText());
    QCOMPARE(view()->editor()->text(), QString("bA"));
  }

  void altLetterNoAcceleratorTakesOpensTheMenu_data() {
    // An empty string leaves the field alone, "-" clicks into it without typing, and other text is
    // typed after the click.
    QTest::addColumn<QString>("typed");
    QTest::newRow("nothing focused") << "";
    QTest::newRow("in a field, nothing typed") << "-";
    QTest::newRow("in a field, with typed text") << "ab";
  }

  void altLetterNoAcceleratorTakesOpensTheMenu() {
    QFETCH(QString, typed);
    if (!typed.isEmpty()) {
      QTest::mouseMove(window(), over(*field_));
      QTest::mouseClick(window(), Qt::LeftButton, {}, over(*field_));
      QCOMPARE(form_->focus(), field_);
      for (QChar ch : typed == "-" ? QString() : typed) QTest::keyClick(window(), ch.toLatin1());
    }
    // W is neither A nor B, so no accelerator takes it and it must reach the menu bar as the
    // mnemonic of &Window, even with typed text pending in the field.
    QTest::keyClick(window(), Qt::Key_W, Qt::AltModifier);
    QVERIFY(actions_.empty());
    QAction* active = host_->window().menuBar()->activeAction();
    QVERIFY2(active, "no drop-down opened");
    QCOMPARE(active->text(), QString("&Window"));
  }

  void tabAndF9ReachTheRuntimeAndTabStopsAtEveryButton() {
    QTest::keyClick(window(), Qt::Key_F9);
    QVERIFY(form_->editing());
    QVERIFY(host_->window().speedbarAction(oe::host::HostWindow::Speed::Edit)->isChecked());
    // In the order of the form, and round again; Qt takes none of it.
    // The form opened on its first stop, button A.
    QCOMPARE(form_->focus(), a_);
    // Three Tabs starting from A: to B, to the field, and back to A. The round ends on A, which is
    // why Space and Enter below log "A:up" twice.
    const std::vector<oe::runtime::Object*> order{b_, field_, a_};
    for (oe::runtime::Object* next : order) {
      QTest::keyClick(window(), Qt::Key_Tab);
      QCOMPARE(form_->focus(), next);
      // The form's focus is the runtime's own, so this checks separately that Qt has not moved its
      // focus out of the view.
      QVERIFY(view()->holdsFocus());
    }
    // Space and Enter push the focused button.
    QTest::keyClick(window(), Qt::Key_Space);
    QTest::keyClick(window(), Qt::Key_Return);
    QCOMPARE(actions_, (std::vector<std::string>{"A:up", "A:up"}));
  }

  void keyMap_data() {
    // The first three columns make the key event and the next three are what the map should
    // return. Where mapped is false, those three are fillers that keyMap does not compare.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("vChar");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("toForm");
    QTest::addColumn<bool>("mapped");
    // Held as int because the column is declared int, and QFETCH needs the stored type to match.
    const int none = Qt::NoModifier;
    QTest::newRow("letter types itself, named upper case") << int(Qt::Key_A) << none << "a"
                                                           << "A"
                                                           << "a" << false << true;
    QTest::newRow("digit") << int(Qt::Key_7) << none << "7"
                           << "7"
                           << "7" << false << true;
    // Upper-casing has to work beyond ASCII, with the name and the text both compared as UTF-8.
    QTest::newRow("non-ASCII letter") << int(Qt::Key_Eacute) << none << "é"
                                      << "É"
                                      << "é" << false << true;
    QTest::newRow("Alt+letter aims at the form") << int(Qt::Key_C) << int(Qt::AltModifier) << ""
                                                 << "C"
                                                 << "" << true << true;
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, and the map has to turn it back into
    // the name with the modifier.
    QTest::newRow("Backtab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << ""
                             << "Shift+Tab"
                             << "" << false << true;
    // The event carries "\r" as its text, but the map must return no typed text, or Enter would
    // put a control character into the field.
    QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "\r"
                                         << "Enter"
                                         << "" << false << true;
    QTest::newRow("Ctrl+Delete deletes a record") << int(Qt::Key_Delete) << int(Qt::ControlModifier) << ""
                                                  << "Ctrl+Delete"
                                                  << "" << false << true;
    QTest::newRow("Insert alone is a new record") << int(Qt::Key_Insert) << none << ""
                                                  << "Insert"
                                                  << "" << false << true;
    // The same key as the row above, but with Shift it must stay unmapped so that the editor gets
    // it.
    QTest::newRow("Shift+Insert pastes in the editor") << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << ""
                                                       << ""
                                                       << "" << false << false;
    QTest::newRow("Ctrl+Enter aims at the form (the Order form's OK)")
        << int(Qt::Key_Return) << int(Qt::ControlModifier) << "\r"
        << "Ctrl+Enter"
        << "" << true << true;
    // The event's text is a blank, yet nothing may be typed: with Ctrl the key is a command.
    QTest::newRow("Ctrl+Space is lookup help") << int(Qt::Key_Space) << int(Qt::ControlModifier) << " "
                                               << "Ctrl+Space"
                                               << "" << false << true;
    QTest::newRow("Ctrl+letter keeps its Qt meaning") << int(Qt::Key_C) << int(Qt::ControlModifier) << "\x03"
                                                      << ""
                                                      << "" << false << false;
    QTest::newRow("a function key the forms do not use") << int(Qt::Key_F5) << none << ""
                                                         << ""
                                                         << "" << false << false;
  }

  void keyMap() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, vChar);
    QFETCH(QString, typed);
    QFETCH(bool, toForm);
    QFETCH(bool, mapped);
    // Built by hand and given straight to the map, so neither the window nor the focus affects the
    // result.
    const QKeyEvent ev(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    const auto k = oe::host::mapKey(ev);
    QCOMPARE(k.has_value(), mapped);
    // An unmapped key has no result to look into, and the line above has already checked that this
    // was expected.
    if (!k) return;
    QCOMPARE(QString::fromStdString(k->vChar), vChar);
    QCOMPARE(QString::fromStdString(k->text), typed);
    QCOMPARE(k->toForm, toForm);
  }
};

QTEST_MAIN(InputTest)
#include "input_test.moc"
