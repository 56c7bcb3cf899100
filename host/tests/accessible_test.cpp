// What a screen reader reads on each form and what it can do there, through Qt's accessibility
// interfaces in this process (the AT-SPI bridge reads the same interfaces; accessible_atspi_test.py
// goes through a real bus), on the real forms over a real SQLite store with the sample data.
//
// - Every object a form shows is exposed with its role, named by what the form shows for it, with
//   its value; what is hidden (a page not shown, the Order form's lines before an order) is not.
// - The focus and values are announced as they change.
// - A typical order is done by the names alone: the reader's actions and text, no key or click.

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPushButton>
#include <QMainWindow>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "customers/patronview.h"
#include "desktop/frontdesk.h"
#include "engine/tcursor.h"
#include "host/form_view.h"
#include "host_shop.h"
#include "when_modal.h"
#include "library/switchboard.h"
#include "orders/orders.h"
#include "parts/stockview.h"

using oe::runtime::FormObject;

namespace {

// One exposed object as a reader lists it: "role name = value" (the value only where there is one).
QString line(QAccessibleInterface* a) {
  QString s = QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(a->role())) + " " +
              a->text(QAccessible::Name);
  const QString v = a->text(QAccessible::Value);
  if (!v.isEmpty()) s += " = " + v;
  return s;
}

// The children of a form's view, and for a table its headers and first row.
QStringList tree(QWidget* view) {
  QStringList out;
  QAccessibleInterface* form = QAccessible::queryAccessibleInterface(view);
  for (int i = 0; i < form->childCount(); ++i) {
    QAccessibleInterface* c = form->child(i);
    out << QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(c->role())) + " " +
               c->text(QAccessible::Name);
    if (QAccessibleTableInterface* t = c->tableInterface()) {
      QStringList heads;
      for (int col = 0; col < t->columnCount(); ++col) heads << t->columnDescription(col);
      out << "  columns: " + heads.join(" | ");
    }
  }
  return out;
}

// Every object below `a` (tables' cells included), depth first.
void walk(QAccessibleInterface* a, const std::function<void(QAccessibleInterface*)>& visit) {
  for (int i = 0; i < a->childCount(); ++i)
    if (QAccessibleInterface* c = a->child(i)) {
      visit(c);
      walk(c, visit);
    }
}

// The object of a form by its name (a table's headers and cells are not searched).
QAccessibleInterface* byName(QWidget* view, const QString& name) {
  QAccessibleInterface* form = QAccessible::queryAccessibleInterface(view);
  for (int i = 0; i < form->childCount(); ++i)
    if (QAccessibleInterface* c = form->child(i); c && c->text(QAccessible::Name) == name) return c;
  return nullptr;
}

}  // namespace

class AccessibleTest : public QObject {
  Q_OBJECT

  std::unique_ptr<oe::host::testing::HostShop> shop_;
  oe::host::Host* host_ = nullptr;
  QTimer* clerk_ = nullptr;
  QStringList answers_;                        // how the next questions are answered ("Yes", "No"); else Yes
  QStringList boxes_;                          // the text of every box the clerk saw
  std::function<void(const QString&)> onBox_;  // looks at the form behind a box before it is answered
  std::vector<std::string> parts_;             // part numbers with at least 20 on hand

  oe::runtime::Runtime& rt() { return host_->runtime(); }
  FormObject* form(const char* title) { return rt().findByTitle(title); }
  oe::host::FormView* view(const char* title) { return form(title) ? host_->window().viewOf(*form(title)) : nullptr; }
  oe::runtime::Object& at(const char* title, const char* path) { return (*form(title))[path]; }
  QString shown(const char* title, const char* path) { return QString::fromStdString(at(title, path).displayText()); }
  QAccessibleInterface* named(const char* title, const QString& name) {
    QCoreApplication::processEvents();
    return view(title) ? byName(view(title), name) : nullptr;
  }
  void open(const char* module, const char* title) {
    QVERIFY(rt().openForm(module));
    QTRY_VERIFY(view(title) && view(title)->isVisible());
  }
  // Through the runtime (not the reader): the SMI customers, and an order for the first of them.
  void takeOrderForSmi() {
    open("Patronview", "Customer Browser");
    if (QTest::currentTestFailed()) return;
    rt().type("smi");
    rt().key("Tab");
    FormObject* browser = form("Customer Browser");
    rt().input(*browser, [&] { (*browser)["btnOrder"].pushButton(); });
    QTRY_VERIFY(view("Order Form") && view("Order Form")->isVisible() && view("Order Form")->editor());
  }
  double orderNo() { return at("Order Form", "visbox.Orders.OrderNo").value().asNumber(); }

 private slots:
  void init() {
    shop_ = std::make_unique<oe::host::testing::HostShop>();
    QVERIFY(shop_->open(
        {150, 30}, {oe::library::registerSwitchboard, oe::desktop::registerFrontdesk, oe::customers::registerPatronview,
                    oe::parts::registerStockview, oe::orders::registerOrders}));
    host_ = &shop_->host();
    parts_ = shop_->partsInStock(2);
    QCOMPARE(parts_.size(), std::size_t(2));
    clerk_ = oe::host::testing::answerEveryBox(this, [this](QMessageBox& box) {
      boxes_ << box.text();
      if (onBox_) onBox_(box.text());
      if (!box.button(QMessageBox::Yes)) return QMessageBox::Ok;
      const bool no = !answers_.isEmpty() && answers_.takeFirst() == "No";
      return no ? QMessageBox::No : QMessageBox::Yes;
    });
  }
  void cleanup() {
    delete clerk_;
    shop_.reset();
    answers_.clear();
    boxes_.clear();
    onBox_ = nullptr;
    parts_.clear();
  }

  // Fault: every label, field and button was an unnamed filler; CustID, Total and Commission were
  // not there at all.
  void everyFormExposesWhatItShowsByName() {
    open("Frontdesk", "About Order Entry");
    open("Patronview", "Customer Browser");
    open("Stockview", "Parts Browser");
    takeOrderForSmi();
    if (QTest::currentTestFailed()) return;
    struct Case {
      const char* title;
      int page;
      QStringList shows;  // role and name, as a reader goes through the form
    };
    const Case cases[] = {
        {"About Order Entry",
         1,
         {"StaticText Order Entry Version 1.0 Sample application Shared tables Made in-house",
          "Graphic Order Entry Logo", "Button OK"}},
        // The focus is in Last Name: its editor is the field.
        {"Customer Browser",
         1,
         {"StaticText Customer Database", "EditableText Last Name (first 3 chars)", "Table Customers",
          "  columns: CustID | Customer Name | Phone1 | Zip", "Button More Info", "Button New", "Button Reset Defaults",
          "Button Take Order", "Button Locate Part"}},
        {"Customer Browser",
         2,
         {"EditableText CustID", "EditableText First Name", "EditableText Last Name", "EditableText Title",
          "EditableText Company", "EditableText Addr1", "EditableText Addr2", "EditableText Zip", "EditableText Phone1",
          "EditableText Phone2", "EditableText Emp ID", "EditableText Representative's First Name",
          "EditableText Representative's Last Name", "EditableText Region", "Button Done"}},
        {"Parts Browser",
         1,
         {"StaticText Parts Information Browser", "EditableText Part Search", "Button Locate", "Graphic Search Light",
          "Button Locate Next", "Table Parts", "  columns: PartNo | PartDesc | OnHand | Price", "Button More Info",
          "Button Cancel", "Button OK"}},
        // Each framed box is read whole, after its title: not MinOrd, Price, OnHand, Wholesale
        // across the two boxes side by side.
        {"Parts Browser",
         2,
         {"EditableText PartNo", "EditableText PartDesc", "StaticText Stock Information", "EditableText MinOrd",
          "EditableText OnHand", "EditableText BackOrd", "StaticText Pricing Information", "EditableText Price",
          "EditableText Wholesale", "StaticText Vendor Information", "EditableText Vendor No", "EditableText Company",
          "Button Done"}},
        // The focus is in the first line's PartNo: its editor follows the grid.
        {"Order Form",
         1,
         {"StaticText Order Form", "EditableText CustID", "EditableText Customer Name", "EditableText OrdDate",
          "EditableText OrderNo", "EditableText BillDate", "Table Order Lines",
          "  columns: Item # | PartNo/Desc | Description | Ordered | Shipped | Price | Total",
          "EditableText PartNo/Desc", "Button OK", "Button Locate Part", "EditableText This Sale's Commission",
          "StaticText Total:", "EditableText Total"}},
    };
    for (const Case& c : cases) {
      FormObject* f = form(c.title);
      QVERIFY(f);
      if (f->currentPage() != c.page) rt().input(*f, [&] { f->moveToPage(c.page); });
      QCoreApplication::processEvents();
      QCOMPARE(tree(view(c.title)), c.shows);
      // Nothing a clerk can reach is left unnamed: column headers and every object beside the cells.
      walk(QAccessible::queryAccessibleInterface(view(c.title)), [&](QAccessibleInterface* a) {
        if (a->role() != QAccessible::Cell && a->text(QAccessible::Name).trimmed().isEmpty())
          QFAIL(qPrintable(QString("%1 page %2: an unnamed object, role %3").arg(c.title).arg(c.page).arg(a->role())));
      });
    }

    // A field's value is what it shows; what the form fills in is read-only, a field to type into
    // is not.
    const QString custId = shown("Order Form", "visbox.Orders.CustID");
    QVERIFY(custId.startsWith("SMI"));
    const std::pair<QString, QString> values[] = {
        {"CustID", custId},
        {"Customer Name", shown("Order Form", "custName")},
        {"OrderNo", shown("Order Form", "visbox.Orders.OrderNo")},
        {"Total", shown("Order Form", "ordTotal")},
        {"This Sale's Commission", shown("Order Form", "thisCommission")},
    };
    for (const auto& [name, value] : values) {
      QAccessibleInterface* a = named("Order Form", name);
      QVERIFY2(a, qPrintable(name));
      QCOMPARE(a->text(QAccessible::Value), value);
      QVERIFY2(a->state().readOnly, qPrintable(name));
      QCOMPARE(a->textInterface() ? a->textInterface()->text(0, -1) : QString(), value);
    }
    QAccessibleInterface* partNo = named("Order Form", "PartNo/Desc");
    QVERIFY(partNo && partNo->state().focused && !partNo->state().readOnly);
    QCOMPARE(partNo->object(), view("Order Form")->editor());
    // The grid: a header per column, and the new line's cells.
    QAccessibleTableInterface* lines = named("Order Form", "Order Lines")->tableInterface();
    QCOMPARE(lines->columnCount(), 7);
    QCOMPARE(lines->rowCount(), 1);
    QCOMPARE(lines->cellAt(0, 0)->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Name),
             QString("Item #"));
  }

  // A button says the key that pushes it, as its tooltip does.
  void buttonsSayTheirKeys() {
    takeOrderForSmi();
    if (QTest::currentTestFailed()) return;
    const struct {
      const char* title;
      const char* button;
      QString key;
    } keys[] = {
        {"Customer Browser", "More Info", "Alt+C"},  {"Customer Browser", "New", "Alt+A"},
        {"Customer Browser", "Take Order", "Alt+O"}, {"Customer Browser", "Reset Defaults", ""},
        {"Order Form", "OK", "Ctrl+Enter"},          {"Order Form", "Locate Part", "Alt+L"},
    };
    for (const auto& k : keys) {
      QAccessibleInterface* b = named(k.title, k.button);
      QVERIFY2(b && b->actionInterface(), k.button);
      QCOMPARE(b->text(QAccessible::Accelerator), k.key);
      QCOMPARE(b->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
               k.key.isEmpty() ? QStringList() : QStringList{k.key});
    }
  }

  // Fault: what a reader wrote where the form takes no typing went nowhere without a word; it goes
  // as the clerk's keys go: a field the form fills in stays as it is, the Customer browser's list
  // sends the clerk to the details page.
  void writingWhereTheFormTakesNoTypingSaysWhy() {
    takeOrderForSmi();
    if (QTest::currentTestFailed()) return;
    const QString custId = shown("Order Form", "visbox.Orders.CustID");
    QAccessibleInterface* field = named("Order Form", "CustID");
    QVERIFY(field && field->editableTextInterface());
    field->editableTextInterface()->replaceText(0, field->textInterface()->characterCount(), "XYZ00001");
    QCoreApplication::processEvents();  // the reader's write goes in once its call has returned
    QCOMPARE(shown("Order Form", "visbox.Orders.CustID"), custId);
    QCOMPARE(field->text(QAccessible::Value), custId);
    // The Customer browser's list takes no typing either: its editor sends the clerk to the details.
    FormObject* browser = form("Customer Browser");
    rt().activate(*browser);
    rt().input(*browser, [&] { at("Customer Browser", "Customer.CustID").moveTo(); });
    QAccessibleInterface* cell = nullptr;
    QTRY_VERIFY((cell = named("Customer Browser", "CustID")) && cell->object());  // the editor
    cell->editableTextInterface()->replaceText(0, cell->textInterface()->characterCount(), "X");
    QTRY_COMPARE(host_->window().statusText(), QString("Customers are edited on the details page: press More Info."));
  }

  // Beside the forms: the status line, and the lookup list that Ctrl+Space puts up, are named too.
  void theStatusLineAndTheLookupListAreNamed() {
    takeOrderForSmi();
    if (QTest::currentTestFailed()) return;
    QCOMPARE(QAccessible::queryAccessibleInterface(host_->window().statusBar())->text(QAccessible::Name),
             QString("Status Line"));
    QString list;
    oe::host::testing::whenModal(this, [&](QWidget* box) {
      if (auto* t = box->findChild<QTableWidget*>())
        list = QAccessible::queryAccessibleInterface(t)->text(QAccessible::Name) + " / " + box->windowTitle();
    });
    QTest::keyClick(host_->window().windowHandle(), Qt::Key_Space, Qt::ControlModifier);
    QTRY_VERIFY(!list.isEmpty());
    const QString title = list.section(" / ", 1);
    QVERIFY(!title.isEmpty());
    QCOMPARE(list, title + " / " + title);
  }

  // Fault: while "Continue it?" was up, the blank Order form behind it exposed another order's line.
  void aBlankOrderFormExposesNothingOfAnyOrder() {
    takeOrderForSmi();
    if (QTest::currentTestFailed()) return;
    const double pending = orderNo();
    rt().type(parts_[0]);
    rt().key("Tab");
    rt().type("1");
    rt().key("Tab");
    answers_ << "No";  // "... has not been processed. Process it now?": it stays pending
    rt().closeForm(*form("Order Form"));
    QTRY_VERIFY(!form("Order Form"));
    QVERIFY(boxes_.join("\n").contains("has not been processed"));

    // Take Order again: a new, blank Order form asks about the pending order.
    QStringList behind;
    onBox_ = [&](const QString& text) {
      if (!text.contains("Continue it?") || !view("Order Form")) return;
      walk(QAccessible::queryAccessibleInterface(view("Order Form")),
           [&](QAccessibleInterface* a) { behind << line(a); });
    };
    answers_ << "No";
    FormObject* browser = form("Customer Browser");
    rt().input(*browser, [&] { (*browser)["btnOrder"].pushButton(); });
    QTRY_VERIFY(boxes_.join("\n").contains(QString("unprocessed order, %1").arg(pending)));
    QCOMPARE(behind, QStringList());
  }

  // The reader's focus is the clerk's: the one editor, named after each field Tab brings it to,
  // and a button that Tab stops at.
  void theFocusIsWhereTheClerksIs() {
    open("Patronview", "Customer Browser");
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(view("Customer Browser"));
    QStringList focused;
    for (int i = 0; i < 4; ++i) {
      QAccessibleInterface* f = reader->focusChild();
      focused << (f ? QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(f->role())) + " " +
                          f->text(QAccessible::Name) + (f->state().focused ? "" : " (not focused)")
                    : QString("nothing"));
      QTest::keyClick(host_->window().windowHandle(), Qt::Key_Tab);
    }
    QCOMPARE(focused, QStringList({"EditableText Last Name (first 3 chars)", "EditableText CustID", "Button More Info",
                                   "Button New"}));
    QCOMPARE(form("Customer Browser")->focus(), &at("Customer Browser", "btnResetDefaults"));
    QCOMPARE(reader->focusChild(), named("Customer Browser", "Reset Defaults"));
    QVERIFY(!named("Customer Browser", "New")->state().focused);
  }

  // Done when: a typical order through the accessibility tree alone, by the names it exposes.
  void aReaderTakesATypicalOrderByTheNames() {
    open("Patronview", "Customer Browser");
    if (QTest::currentTestFailed()) return;

    // The customer: three letters, into the list, the first SMI row, Take Order.
    QAccessibleInterface* lastName = named("Customer Browser", "Last Name (first 3 chars)");
    QVERIFY(lastName && lastName->editableTextInterface());
    lastName->editableTextInterface()->replaceText(0, lastName->textInterface()->characterCount(), "smi");
    QAccessibleInterface* customers = named("Customer Browser", "Customers");
    customers->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    QTRY_VERIFY(customers->tableInterface()->rowCount() > 0 &&
                customers->tableInterface()->cellAt(0, 0)->text(QAccessible::Name).startsWith("SMI"));
    const QString custId = customers->tableInterface()->cellAt(0, 0)->text(QAccessible::Name);
    QVERIFY(customers->tableInterface()->selectRow(0));
    named("Customer Browser", "Take Order")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY(named("Order Form", "PartNo/Desc"));
    QCOMPARE(named("Order Form", "CustID")->text(QAccessible::Value), custId);

    // Two lines: the part number typed, the focus into the line's Ordered cell, the quantity;
    // New Record starts the second line.
    const QString ordered[] = {"2", "3"};
    for (int i = 0; i < 2; ++i) {
      QAccessibleInterface* partNo = named("Order Form", "PartNo/Desc");
      QTRY_VERIFY((partNo = named("Order Form", "PartNo/Desc")));
      QTRY_VERIFY((partNo = named("Order Form", "PartNo/Desc")) && partNo->state().focused);
      partNo->editableTextInterface()->replaceText(0, partNo->textInterface()->characterCount(),
                                                   QString::fromStdString(parts_[static_cast<std::size_t>(i)]));
      QAccessibleTableInterface* grid = named("Order Form", "Order Lines")->tableInterface();
      QCOMPARE(grid->rowCount(), i + 1);
      QCOMPARE(grid->columnDescription(3), QString("Ordered"));
      grid->cellAt(i, 3)->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
      QAccessibleInterface* qty = nullptr;
      QTRY_VERIFY((qty = named("Order Form", "Ordered")) && qty->state().focused);
      qty->editableTextInterface()->replaceText(0, qty->textInterface()->characterCount(), ordered[i]);
      if (i == 0) named("Order Form", "Order Lines")->actionInterface()->doAction("New Record");
    }
    // OK processes the order; "Process this Order now?" is answered Yes.
    const double order = orderNo();
    named("Order Form", "OK")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY(boxes_.join("\n").contains("Process this Order now?"));
    oe::engine::Session s(shop_->store());
    oe::engine::TCursor orders(s, "Orders");
    auto processed = [&] { return orders.qlocate(oe::engine::Value(order)) && !orders.field("Processed").isBlank(); };
    QTRY_VERIFY(processed());
    QCOMPARE(QString::fromStdString(orders.field("CustID").asString()), custId);
    oe::engine::TCursor lines(s, "PartsOrd");
    for (int i = 0; i < 2; ++i) {
      QVERIFY(lines.qlocate({oe::engine::Value(order), oe::engine::Value(i + 1)}));
      QCOMPARE(lines.field("PartNo").asString(), parts_[static_cast<std::size_t>(i)]);
      QCOMPARE(QString::fromStdString(lines.field("Ordered").asString()), ordered[i]);
    }
  }
};

QTEST_MAIN(AccessibleTest)
#include "accessible_test.moc"
