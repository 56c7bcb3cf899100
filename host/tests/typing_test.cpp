// Typing as a clerk types, through the real host window with the real forms on a real SQLite
// store with the sample data: key and mouse events delivered to the window, as Qt delivers them.
//
// - What was typed is committed before anything else acts: Up, PageUp, Ctrl+Home, Insert, an
//   accelerator, a button press. A press whose commit asked a question is not pushed.
// - The focused field is a real line editor: caret, selection, clipboard, undo, Esc, the size of
//   the field said in the clerk's words, no typing into what the form fills in.
// - The keyboard reaches everything: Tab stops at the buttons, Space pushes, Ctrl+Enter is the
//   Order form's OK, the order grid's Tab, Down and Insert, the pick going on to Ordered.

#include <QApplication>
#include <QClipboard>

#include "button/button.h"
#include "shop_driver.h"

using oe::runtime::FormObject;
using oe::runtime::Object;

class TypingTest : public QObject, oe::host::testing::ShopDriver {
  Q_OBJECT

 private slots:
  void init() { openShop(this); }
  void cleanup() { closeShop(); }

  // Fault: the typed value travelled to the row the cursor moved to and was stored there.
  void recordMoveKeysCommitTheTypedValueToItsOwnLine() {
    startOrder();
    if (QTest::currentTestFailed()) return;
    enterLine(parts_[0], "2");
    enterLine(parts_[1], "4");
    key(Qt::Key_Up);
    QCOMPARE(currentItem(), 2.0);
    const double order = orderNo();
    const std::pair<Qt::Key, Qt::KeyboardModifiers> moves[] = {
        {Qt::Key_Up, Qt::NoModifier}, {Qt::Key_PageUp, Qt::NoModifier}, {Qt::Key_Home, Qt::ControlModifier}};
    for (auto [k, mods] : moves) {
      key(Qt::Key_Tab);  // line 2's Ordered
      QCOMPARE(focusOf("Order Form"), &at("Order Form", "PartsOrd.Ordered"));
      type("5");
      QCOMPARE(editor()->text(), QString("5"));  // Tab selected the 4: the 5 replaced it
      key(k, mods);
      QCOMPARE(currentItem(), 1.0);
      QCOMPARE(line(order, 2, "Ordered"), std::string("5"));
      QCOMPARE(line(order, 1, "Ordered"), std::string("2"));
      QCOMPARE(editor()->text(), QString("2"));  // line 1's own quantity
      key(Qt::Key_Down);
      QCOMPARE(currentItem(), 2.0);
      key(Qt::Key_Tab, Qt::ShiftModifier);  // back to line 2's PartNo
    }
    // A half-typed part number is not carried onto a new line: Insert commits it first, and the
    // lookup check refuses it, so no line is added and the text stays to be mended.
    const long stored = lines(order);  // lines 1 and 2, and the blank line 3 that Tab started
    type("10");
    key(Qt::Key_Insert);
    QCOMPARE(boxes_.size(), 1);
    QVERIFY2(boxes_.first().contains("is not a PartNo of PARTS"), qPrintable(boxes_.first()));
    QCOMPARE(currentItem(), 2.0);
    QCOMPARE(lines(order), stored);
    QCOMPARE(editor()->text(), QString("10"));
    QCOMPARE(focusOf("Order Form"), &at("Order Form", "PartsOrd.PartNo"));
    QCOMPARE(line(order, 2, "PartNo"), parts_[1]);
    // Esc gives the field its stored value back; Insert now starts line 3, in PartNo.
    key(Qt::Key_Escape);
    QCOMPARE(editor()->text(), QString::fromStdString(parts_[1]));
    key(Qt::Key_Tab);
    key(Qt::Key_Insert);
    QCOMPARE(lines(order), stored + 1);
    QCOMPARE(currentItem(), double(stored + 1));
    QCOMPARE(focusOf("Order Form"), &at("Order Form", "PartsOrd.PartNo"));
  }

  // Fault: an accelerator acted on the text before it was committed.
  void anAcceleratorActsOnWhatWasTyped() {
    QCOMPARE(customersStartingWith("QQX"), 0L);
    answers_ << "Yes";  // "Create a new Customer?"
    type("qqx");
    key(Qt::Key_A, Qt::AltModifier);
    QCOMPARE(boxes_, QStringList{"Sorry: There are no customers which match your criteria. Create a new Customer?"});
    QCOMPARE(customersStartingWith("QQX"), 1L);  // the question's Yes made the one customer; Alt+A was answered by it
    FormObject* browser = form("Customer Browser");
    QCOMPARE(browser->currentPage(), 2);
    // A first name typed on the details page, then Alt+A: it is this customer's, not the next one's.
    const std::string first = at("Customer Browser", "custBox.CustID").value().asString();
    QTest::mouseClick(window(), Qt::LeftButton, {}, centre("Customer Browser", "custBox.FName"));
    type("Ann");
    key(Qt::Key_A, Qt::AltModifier);
    const std::string second = at("Customer Browser", "custBox.CustID").value().asString();
    QVERIFY(second != first);
    QCOMPARE(customersStartingWith("QQX"), 2L);
    oe::engine::Session s(*store_);
    oe::engine::TCursor c(s, "Customer");
    QVERIFY(c.qlocate(oe::engine::Value(first)));
    QCOMPARE(c.field("FName").asString(), std::string("Ann"));
    QVERIFY(c.qlocate(oe::engine::Value(second)));
    QCOMPARE(c.field("FName").asString(), std::string());
  }

  // The list takes no typing, yet Tab reaches it and Down chooses another customer.
  void takeOrderByAltOIsForTheCustomerChosenWithTheKeys() {
    type("smi");
    key(Qt::Key_Tab);  // the search; it keeps the cursor in its field
    key(Qt::Key_Tab);
    QCOMPARE(focusOf("Customer Browser"), &at("Customer Browser", "Customer.CustID"));
    const std::string first = at("Customer Browser", "Customer.CustID").value().asString();
    key(Qt::Key_Down);
    const std::string second = at("Customer Browser", "Customer.CustID").value().asString();
    QCOMPARE(QString::fromStdString(second).left(3), QString("SMI"));
    QVERIFY(second != first);
    key(Qt::Key_O, Qt::AltModifier);
    QVERIFY(form("Order Form"));
    QCOMPARE(at("Order Form", "visbox.Orders.CustID").value().asString(), second);
  }

  // Fault: the release went to the question box; the button stayed pressed, and driven as press
  // then release it was pushed as well.
  void aButtonWhoseCommitAsksIsNotPushedAndIsDrawnUp_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<long>("customers");
    QTest::newRow("Yes: the question's own New makes the one customer") << "Yes" << 1L;
    QTest::newRow("No: no customer") << "No" << 0L;
  }
  void aButtonWhoseCommitAsksIsNotPushedAndIsDrawnUp() {
    QFETCH(QString, answer);
    QFETCH(long, customers);
    type("zzq");
    answers_ << answer;
    press("Customer Browser", "btnAddCust");
    release("Customer Browser", "btnAddCust");
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(customersStartingWith("ZZQ"), customers);
    auto& button = static_cast<oe::button::Button&>(at("Customer Browser", "btnAddCust"));
    QVERIFY(!button.btnIsDown());
    QVERIFY(button.btnUp().visible());
    QVERIFY(view("Customer Browser")->widgetOf(button.btnUp())->isVisible() ||
            form("Customer Browser")->currentPage() == 2);
  }

  // Fault: editing only appended and backspaced.
  void theFocusedFieldIsALineEditor() {
    // The search field: Tab selects, a click places the caret, the keys of any line editor work.
    QLineEdit* e = editor();
    QVERIFY(e && QApplication::focusWidget() == e);
    type("Qzq");
    key(Qt::Key_Tab);
    // Leaving committed "QZQ": the search asked whether to make a customer (No), and the search
    // keeps the cursor in its field, its text selected.
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(focusOf("Customer Browser"), &at("Customer Browser", "lastName"));
    QCOMPARE(editor()->text(), QString("QZQ"));
    QCOMPARE(editor()->selectedText(), QString("QZQ"));
    type("Quixote");
    QCOMPARE(editor()->text(), QString("Quixote"));  // typing replaced the selection
    key(Qt::Key_Home);
    key(Qt::Key_Right);
    key(Qt::Key_Delete);
    QCOMPARE(editor()->text(), QString("Qixote"));
    key(Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(editor()->selectedText(), QString("ixote"));
    key(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("ixote"));
    key(Qt::Key_End);
    key(Qt::Key_Insert, Qt::ShiftModifier);  // pastes; Insert alone would be a new record
    QCOMPARE(editor()->text(), QString("Qixoteixote"));
    key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor()->text(), QString("Qixote"));
    QCOMPARE(QString::fromStdString(at("Customer Browser", "lastName").editText().value_or("")), QString("Qixote"));
    key(Qt::Key_Escape);  // the stored value back
    QCOMPARE(editor()->text(), QString("QZQ"));
    QVERIFY(!at("Customer Browser", "lastName").editText());

    // A field holds what its table field holds, and says so in the clerk's words.
    answers_ << "Yes";
    type("zzq");
    key(Qt::Key_Tab);  // a new customer: the details page, in edit mode
    QCOMPARE(form("Customer Browser")->currentPage(), 2);
    QTest::mouseClick(window(), Qt::LeftButton, {}, centre("Customer Browser", "custBox.LName"));
    QCOMPARE(editor()->text(), QString("Zzq"));
    QCOMPARE(editor()->cursorPosition(), 3);  // the click lay right of the text
    // A click into the text places the caret there; a double click selects the word.
    const QPoint start = editor()->mapTo(&host_->window(), QPoint(3, editor()->height() / 2));
    QTest::mouseMove(window(), start);
    QTest::mouseClick(window(), Qt::LeftButton, {}, start);
    QCOMPARE(editor()->cursorPosition(), 0);
    QTest::mouseDClick(window(), Qt::LeftButton, {}, start);
    QCOMPARE(editor()->selectedText(), QString("Zzq"));
    key(Qt::Key_A, Qt::ControlModifier);
    type("Abcdefghijklmnopqrstuvwxy");
    QCOMPARE(editor()->text(), QString("Abcdefghijklmnopqrst"));
    QCOMPARE(status(), QString("Last Name holds at most 20 characters"));

    // What the form fills in takes no typing and shows no caret.
    QTest::mouseClick(window(), Qt::LeftButton, {}, centre("Customer Browser", "repBox.Region"));
    QCOMPARE(focusOf("Customer Browser"), &at("Customer Browser", "repBox.Region"));
    QVERIFY(editor()->isReadOnly());
    const QString region = editor()->text();
    type("x");
    QCOMPARE(editor()->text(), region);
  }

  void aFormThatNeverEditsTakesNoTypingAndSaysWhy() {
    QVERIFY(rt().openForm("Stockview"));
    QTest::mouseMove(window(), cell("Parts Browser", 0, 1));
    QTest::mouseClick(window(), Qt::LeftButton, {}, cell("Parts Browser", 0, 1));
    QCOMPARE(focusOf("Parts Browser"), &at("Parts Browser", "PARTS.PartDesc"));
    QVERIFY(editor() && editor()->isReadOnly());
    const QString before = editor()->text();
    type("x");
    QCOMPARE(editor()->text(), before);
    QCOMPARE(status(), QString(oe::runtime::kNeverEdited));
    key(Qt::Key_F9);
    QVERIFY(!form("Parts Browser")->editing());
    QCOMPARE(status(), QString(oe::runtime::kNeverEdited));
  }

  // Fault: buttons out of the Tab order and on no key; Tab on the details page never reached Done.
  void theDetailsPageIsTabbedFromTheFirstFieldToDone() {
    key(Qt::Key_M, Qt::AltModifier);  // no such accelerator: nothing
    key(Qt::Key_C, Qt::AltModifier);  // More Info
    QCOMPARE(form("Customer Browser")->currentPage(), 2);
    QStringList seen;
    for (int i = 0; i < 12; ++i) {
      seen << QString::fromStdString(focusOf("Customer Browser")->name());
      key(Qt::Key_Tab);
    }
    // CustID and Emp ID take no typing (made by New, following the zip code): Tab passes them by.
    QCOMPARE(seen, (QStringList{"FName", "LName", "Title", "Company", "Addr1", "Addr2", "Zip", "Phone1", "Phone2",
                                "btnDone", "FName", "LName"}));
    for (int i = 0; i < 3; ++i) key(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focusOf("Customer Browser"), &at("Customer Browser", "btnDone"));
    key(Qt::Key_Space);
    QCOMPARE(form("Customer Browser")->currentPage(), 1);
  }

  // Fault: after "You have entered an invalid zipcode" the focus was in Phone1 with its text
  // selected, and the zip code typed again went over the phone number.
  void aRefusedZipCodeKeepsTheFocusInZip() {
    key(Qt::Key_C, Qt::AltModifier);  // More Info
    key(Qt::Key_F9);
    QVERIFY(form("Customer Browser")->editing());
    for (int i = 0; i < 6; ++i) key(Qt::Key_Tab);
    Object& Zip = at("Customer Browser", "custBox.Zip");
    QCOMPARE(focusOf("Customer Browser"), &Zip);
    const QString phone = QString::fromStdString(at("Customer Browser", "custBox.Phone1").value().asString());
    const QString zip = editor()->text();
    QVERIFY(zip.size() >= 5);
    key(Qt::Key_End);
    for (int i = 0; i < zip.size(); ++i) key(Qt::Key_Backspace);
    type("00000");
    key(Qt::Key_Tab);
    QTRY_COMPARE(boxes_, QStringList{"Error: You have entered an invalid zipcode"});
    QCOMPARE(focusOf("Customer Browser"), &Zip);
    QCOMPARE(editor()->text(), QString("00000"));
    key(Qt::Key_End);
    for (int i = 0; i < 5; ++i) key(Qt::Key_Backspace);
    type(zip);
    key(Qt::Key_Tab);
    QCOMPARE(focusOf("Customer Browser"), &at("Customer Browser", "custBox.Phone1"));
    QCOMPARE(QString::fromStdString(Zip.value().asString()), zip);
    QCOMPARE(QString::fromStdString(at("Customer Browser", "custBox.Phone1").value().asString()), phone);
    QCOMPARE(boxes_.size(), 1);
  }

  // Fault: on an empty customer table the details page took typing it could not store, said to
  // press Insert (refused on this form), and the pending text blocked every button until Esc.
  void anEmptyCustomerTableSaysToPressNewAndItsButtonsWork() {
    {
      oe::engine::Session s(*store_);
      oe::engine::TCursor c(s, "Customer");
      c.edit();
      while (c.hasRecord()) c.deleteRecord();
    }
    QTest::mouseClick(window(), Qt::LeftButton, {}, centre("Customer Browser", "btnResetDefaults"));
    key(Qt::Key_C, Qt::AltModifier);  // More Info
    QCOMPARE(form("Customer Browser")->currentPage(), 2);
    QCOMPARE(status(), QString("There is no customer yet: press New to add one."));
    key(Qt::Key_F9);
    QCOMPARE(focusOf("Customer Browser"), &at("Customer Browser", "custBox.FName"));
    type("Ann");
    QCOMPARE(status(), QString("There is no customer yet: press New to add one."));
    QCOMPARE(editor()->text(), QString());
    QTest::mouseClick(window(), Qt::LeftButton, {}, centre("Customer Browser", "btnDone"));
    QCOMPARE(form("Customer Browser")->currentPage(), 1);
    QVERIFY(boxes_.isEmpty());
    QTest::mouseClick(window(), Qt::LeftButton, {}, centre("Customer Browser", "btnAddCust"));
    QCOMPARE(form("Customer Browser")->currentPage(), 2);
    QCOMPARE(at("Customer Browser", "custBox.CustID").value().asString(), std::string("00151"));
  }

  void theOrderIsTakenWithTheKeyboardAlone() {
    startOrder();
    if (QTest::currentTestFailed()) return;
    enterLine(parts_[0], "1");
    QCOMPARE(currentItem(), 2.0);  // Tab from line 1's last column started line 2, in PartNo
    // Locate Part by Shift+Tab (out of the grid, the line stays) and Space; in the Parts browser,
    // Tab to OK and Space. The pick goes on to Ordered.
    QStringList pickSteps;
    auto* inWait = new QTimer(this);
    connect(inWait, &QTimer::timeout, this, [&, inWait] {
      // Inside the wait: the Parts browser is in front.
      if (host_->desk().waitDepth() == 0) return;
      inWait->stop();
      inWait->deleteLater();
      pickSteps << QString::fromStdString(rt().activeForm()->title());
      for (int i = 0; i < 12 && focusOf("Parts Browser") != &at("Parts Browser", "btnOK"); ++i) key(Qt::Key_Tab);
      pickSteps << QString::fromStdString(focusOf("Parts Browser")->name());
      key(Qt::Key_Space);
    });
    inWait->start(10);
    key(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focusOf("Order Form"), &at("Order Form", "visbox.btnLocate1"));
    QCOMPARE(currentItem(), 2.0);
    key(Qt::Key_Space);
    QCOMPARE(pickSteps, (QStringList{"Parts Browser", "btnOK"}));
    QCOMPARE(rt().activeForm(), form("Order Form"));
    QVERIFY(!at("Order Form", "PartsOrd.PartNo").isBlank());
    QCOMPARE(focusOf("Order Form"), &at("Order Form", "PartsOrd.Ordered"));
    type("1");
    // Ctrl+Enter is OK: the order is processed.
    answers_ << "Yes";
    key(Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(boxes_, QStringList{"Process Order: Process this Order now?"});
    QCOMPARE(line(orderNo(), 2, "Ordered"), std::string("1"));
    oe::engine::Session s(*store_);
    oe::engine::TCursor o(s, "Orders");
    QVERIFY(o.qlocate(oe::engine::Value(orderNo())));
    QVERIFY(!o.field("Processed").isBlank());
  }

  // Fault: a click on another cell of the line being typed (its part number not committed yet)
  // moved to the row of the line's old key: the first line of a new order, and a new line not
  // stored yet, lost the focus to a further blank line.
  void aClickOnTheLineBeingTypedStaysOnThatLine() {
    startOrder();
    if (QTest::currentTestFailed()) return;
    const double order = orderNo();
    for (int item = 1; item <= 2; ++item) {
      type(QString::fromStdString(parts_[static_cast<std::size_t>(item - 1)]));
      const QPoint ordered = cell("Order Form", item - 1, 3);
      QTest::mouseMove(window(), ordered);
      QTest::mouseClick(window(), Qt::LeftButton, {}, ordered);
      QCOMPARE(focusOf("Order Form"), &at("Order Form", "PartsOrd.Ordered"));
      QCOMPARE(currentItem(), double(item));
      // The first line is stored when it is left; the next was stored by the Insert that made it.
      QCOMPARE(lines(order), long(item == 1 ? 0 : item));
      type("2");
      if (item == 1) key(Qt::Key_Insert);
    }
    QCOMPARE(at("Order Form", "PartsOrd.PartNo").value().asString(), parts_[1]);
    QCOMPARE(line(order, 1, "PartNo"), parts_[0]);
    QVERIFY2(boxes_.isEmpty(), qPrintable(boxes_.join("\n")));
  }
};

QTEST_MAIN(TypingTest)
#include "typing_test.moc"
