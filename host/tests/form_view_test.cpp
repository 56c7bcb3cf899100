// A form view alone, with no host window: it is made on a runtime's open form, and everything
// it asks of a window comes out as its signals (the clerk's input, runtime keys, Alt+letters no
// accelerator took); the Qt desk asks its window only through the callbacks it is attached with.

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>

#include "button/button.h"
#include "host/form_view.h"
#include "host/qt_desk.h"
#include "runtime/runtime.h"

using oe::button::Button;
using oe::button::Face;
using oe::host::FormView;
using oe::host::QtDesk;
using oe::runtime::FormObject;

class FormViewTest : public QObject {
  Q_OBJECT

  // What the window of a view would have been asked, in order.
  struct Asked {
    int inputs = 0;
    std::vector<std::string> keys;
    QString mnemonics;
  };

 private slots:
  void aViewIsDrivenWithoutAWindow() {
    QtDesk desk;
    oe::runtime::Runtime rt(desk);
    oe::runtime::Object* field = nullptr;
    int pushed = 0;
    rt.registerFormBuilder("Pad", [&](FormObject& f) {
      f.setTitle("Pad");
      f.setSize(4800, 2400);
      field = &f.page(1).field("PartID", {300, 200, 3000, 330}, "Part:");
      auto& ok = f.page(1).add<Button>("btnOk", oe::runtime::Rect{300, 900, 957, 594}, Face::Ok);
      ok.onPushButton([&] { ++pushed; });
      f.onKeyPhysical(oe::button::accelerators({{"O", &ok}}));
    });
    FormObject* form = rt.openForm("Pad");
    QVERIFY(form && field);

    std::uint64_t round = 1;
    FormView view(*form, round);
    Asked asked;
    // The window's part, as small as it gets: run the input, bring the view in line.
    connect(
        &view, &FormView::input, &view,
        [&](const std::function<void()>& run, bool) {
          ++asked.inputs;
          run();
          view.syncObjects(true, ++round);
        },
        Qt::DirectConnection);
    connect(
        &view, &FormView::keyPressed, &view,
        [&](const std::string& vChar, const std::string&) { asked.keys.push_back(vChar); }, Qt::DirectConnection);
    connect(
        &view, &FormView::unclaimedMnemonic, &view, [&](QChar letter) { asked.mnemonics += letter; },
        Qt::DirectConnection);
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QTRY_VERIFY(view.editor() && view.editor()->hasFocus());

    // Typing goes through the editor into the runtime as input: the field's edit text.
    QTest::keyClick(view.windowHandle(), 'a');
    QTest::keyClick(view.windowHandle(), 'b');
    QCOMPARE(field->editText().value_or("(none)"), std::string("ab"));
    QCOMPARE(asked.inputs, 2);
    // A runtime key passes the editor by and goes out to the window.
    QTest::keyClick(view.windowHandle(), Qt::Key_Tab);
    QTest::keyClick(view.windowHandle(), Qt::Key_F9);
    QCOMPARE(asked.keys, (std::vector<std::string>{"Tab", "F9"}));
    // Alt+letter goes to the form as input; the letter no accelerator took goes out as well.
    QTest::keyClick(view.windowHandle(), Qt::Key_O, Qt::AltModifier);
    QCOMPARE(pushed, 1);
    QCOMPARE(asked.mnemonics, QString());
    QTest::keyClick(view.windowHandle(), Qt::Key_Z, Qt::AltModifier);
    QCOMPARE(asked.mnemonics, QString("Z"));

    // Detached (the form left the open forms), the view asks nothing any more.
    view.detach();
    const int inputs = asked.inputs;
    QTest::keyClick(view.windowHandle(), Qt::Key_Tab);
    QTest::keyClick(view.windowHandle(), 'c');
    QCOMPARE(asked.inputs, inputs);
    QCOMPARE(asked.keys.size(), std::size_t{2});
  }

  // A field whose value cannot be read while the view draws it or places its editor (the
  // connection to the server went just then) is drawn blank, and the view says why on the status
  // line; nothing unwinds through Qt's painting.
  void aFieldThatCannotBeReadIsDrawnBlankAndSaysWhy() {
    struct Gone final : oe::runtime::FieldBinding {
      oe::runtime::Value read() const override { throw std::runtime_error("The connection to the server was lost."); }
      void write(const oe::runtime::Value&) override {}
    };
    QtDesk desk;
    oe::runtime::Runtime rt(desk);
    rt.registerFormBuilder("Pad", [&](FormObject& f) {
      f.setTitle("Pad");
      f.setSize(4800, 2400);
      f.page(1).field("Part", {300, 200, 3000, 330}, "Part:").bind(std::make_unique<Gone>());
      f.page(1).field("Other", {300, 700, 3000, 330}, "Other:").bind(std::make_unique<Gone>());
    });
    FormObject* form = rt.openForm("Pad");
    QVERIFY(form);
    std::uint64_t round = 1;
    FormView view(*form, round);
    QStringList said;
    connect(
        &view, &FormView::statusText, &view, [&](const QString& t) { said << t; }, Qt::DirectConnection);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.syncObjects(true, ++round);
    const QImage drawn = view.grab().toImage();
    QVERIFY(!drawn.isNull());
    QVERIFY(!said.isEmpty());
    QVERIFY2(said.front().contains("The connection to the server was lost."), qPrintable(said.front()));
  }

  // Each request of the runtime to the desk reaches the window through its own callback; a desk
  // attached with none of them does nothing for it.
  void theDeskAsksItsWindowThroughCallbacks() {
    QtDesk desk;
    std::vector<std::string> asked;
    desk.attach({nullptr, [&] { asked.push_back("repaint"); },
                 [&](const QString& text) { asked.push_back("status " + text.toStdString()); },
                 [&](oe::runtime::Arrangement how) {
                   asked.push_back(how == oe::runtime::Arrangement::Tile ? "tile" : "other");
                 },
                 [&](bool hold) { asked.push_back(hold ? "hold" : "resume"); }});
    desk.message("Saved.");
    desk.arrangeWindows(oe::runtime::Arrangement::Tile);
    desk.delayScreenUpdates(true);
    desk.delayScreenUpdates(false);
    // A wait brings the window in line first, then runs until its end.
    bool over = false;
    QTimer::singleShot(0, [&] { over = true; });
    desk.runUntil([&] { return over; });
    QCOMPARE(asked, (std::vector<std::string>{"status Saved.", "tile", "hold", "resume", "repaint"}));

    QtDesk bare;
    bare.attach({});
    bare.message("Nobody listens.");
    bare.arrangeWindows(oe::runtime::Arrangement::Cascade);
    bare.delayScreenUpdates(true);
  }
};

QTEST_MAIN(FormViewTest)
#include "form_view_test.moc"
