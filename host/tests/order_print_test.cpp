// Ctrl+P on the Order form through the real host window: Qt's print dialog comes up for the order
// the form shows, and printing to a PDF file puts the order on paper, the line still being typed
// included (the form's records are stored first). Read back with pdftotext.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QStandardPaths>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "customers/patronview.h"
#include "desktop/frontdesk.h"
#include "engine/store.h"
#include "host/host.h"
#include "host_shop.h"
#include "library/switchboard.h"
#include "orders/orders.h"
#include "parts/stockview.h"
#include "data/clerk.h"
#include "runtime/menu.h"
#include "schema/sample.h"
#include "schema/tables.h"

using oe::runtime::FormObject;

class OrderPrintTest : public QObject {
  Q_OBJECT

  oe::host::testing::HostShop shop_;
  oe::host::Host* host_ = nullptr;

  oe::runtime::Runtime& rt() { return host_->runtime(); }
  void typeInto(oe::runtime::Object& field, const std::string& text, oe::runtime::Object& next) {
    rt().focus(field);
    rt().editText(field, text);
    rt().focus(next);
  }
  // Presses Ctrl+P; `answer` gets the print dialog that came up (nullptr: none within a second).
  void pressCtrlP(const std::function<void(QPrintDialog*)>& answer) {
    int tries = 0;
    bool answered = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
      auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
      if (!dialog && ++tries < 100) return;
      poll.stop();
      answered = true;
      answer(dialog);
    });
    poll.start(10);
    host_->window().activateWindow();  // the print dialog, when it closes, does not give it back offscreen
    QVERIFY(QTest::qWaitForWindowActive(&host_->window()));
    QTest::keyClick(host_->window().windowHandle(), Qt::Key_P, Qt::ControlModifier);
    QTRY_VERIFY(answered);
  }

 private slots:
  void init() {
    QVERIFY(
        shop_.open({}, {oe::library::registerSwitchboard, oe::desktop::registerFrontdesk,
                        oe::customers::registerPatronview, oe::parts::registerStockview, oe::orders::registerOrders}));
    host_ = &shop_.host();
  }

  void cleanup() { shop_.close(); }

  void ctrlPPrintsTheOrderOnTheFormWithTheLineBeingTyped() {
    if (QProcess::execute("pdftotext", {"-v"}) != 0) {
      if (qgetenv("CI") == "true") QFAIL("CI=true needs pdftotext (poppler-utils)");
      QSKIP("no pdftotext here (poppler-utils)");
    }
    QVERIFY(rt().openForm("Frontdesk"));
    rt().menuChoice(oe::runtime::UserMenu);  // &Customer Browser
    FormObject* browser = rt().findByTitle("Customer Browser");
    QVERIFY(browser);
    bool none = false;
    pressCtrlP([&](QPrintDialog* d) {
      none = d == nullptr;
      if (d) d->reject();
    });
    QVERIFY2(none, "Ctrl+P prints only on the Order form");

    (*browser)["btnOrder"].pushButton();
    FormObject* order = rt().findByTitle("Order Form");
    QVERIFY(order);
    const std::string number = (*order)["visbox.Orders.OrderNo"].value().asString();
    auto& partNo = (*order)["PartsOrd.PartNo"];
    typeInto(partNo, "10010", (*order)["PartsOrd.Ordered"]);
    typeInto((*order)["PartsOrd.Ordered"], "7", partNo);
    host_->window().sync();

    const QString pdf = QDir(shop_.path()).filePath("order.pdf");
    QString title;
    pressCtrlP([&](QPrintDialog* d) {
      QVERIFY(d);
      title = d->windowTitle();
      d->printer()->setOutputFormat(QPrinter::PdfFormat);
      d->printer()->setOutputFileName(pdf);
      d->done(QDialog::Accepted);
    });
    QCOMPARE(title, QString::fromStdString("Print Order No. " + number));
    QTRY_VERIFY(host_->window().statusText().contains("was printed"));
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(text.waitForFinished(30000));
    const QString t = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(t.contains(QString::fromStdString("Order No. " + number)), qPrintable(t));
    QVERIFY2(t.contains("UNPROCESSED"), qPrintable(t));
    QVERIFY2(t.contains(QRegularExpression("\\n\\s*10010 .* 7 ")), qPrintable(t));

    // Cancelled: nothing printed, and the status line says so. (Fault: the dialog proposed a file
    // in the working folder or the home folder, not in the clerk's documents.)
    QFile::remove(pdf);
    QString proposed;
    pressCtrlP([&](QPrintDialog* d) {
      QVERIFY(d);
      proposed = d->printer()->outputFileName();
      if (auto* field = d->findChild<QLineEdit*>("filename"); field && proposed.isEmpty()) proposed = field->text();
      d->reject();
    });
    QCOMPARE(QFileInfo(proposed).absolutePath(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    QCOMPARE(QFileInfo(proposed).fileName(), QString::fromStdString("Order No. " + number + ".pdf"));
    QTRY_VERIFY(host_->window().statusText().contains("was not printed"));
    QVERIFY(!QFile::exists(pdf));
  }
};

QTEST_MAIN(OrderPrintTest)
#include "order_print_test.moc"
