#pragma once
// A clerk at the real window over the test shop (host_shop.h) with the five real form modules:
// keys and mouse events delivered to the host window as Qt delivers them, every message box read
// and answered, and the store read back. A test class derives from it (beside QObject), calls
// openShop() in init and closeShop() in cleanup.

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "customers/patronview.h"
#include "desktop/frontdesk.h"
#include "engine/tcursor.h"
#include "host/form_view.h"
#include "host_shop.h"
#include "when_modal.h"
#include "library/switchboard.h"
#include "orders/orders.h"
#include "parts/stockview.h"

namespace oe::host::testing {

class ShopDriver {
 protected:
  std::unique_ptr<HostShop> shop_;
  Host* host_ = nullptr;
  engine::Store* store_ = nullptr;
  QTimer* clerk_answers_ = nullptr;
  // How the next questions are answered, in order ("Yes", "No", "Cancel"; none left: "No").
  QStringList answers_;
  QStringList boxes_;                 // "title: text" of every box the clerk saw
  std::function<void()> atEveryBox_;  // run as each box comes up, before it is answered
  std::vector<std::string> parts_;    // part numbers with at least 20 on hand

  runtime::Runtime& rt() { return host_->runtime(); }
  QWindow* window() { return host_->window().windowHandle(); }
  runtime::FormObject* form(const char* title) { return rt().findByTitle(title); }
  runtime::Object& at(const char* title, const char* path) { return (*form(title))[path]; }
  FormView* view(const char* title) { return host_->window().viewOf(*form(title)); }
  QLineEdit* editor() {
    runtime::FormObject* f = rt().activeForm();
    return f ? host_->window().viewOf(*f)->editor() : nullptr;
  }
  QString status() { return host_->window().statusText(); }
  runtime::Object* focusOf(const char* title) { return form(title)->focus(); }

  void type(const QString& text) {
    for (QChar c : text) QTest::keyClick(window(), c.toLatin1());
  }
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(window(), k, m); }
  QPoint centre(const char* title, const char* path) {
    QCoreApplication::processEvents();
    FormView* v = view(title);
    return v->mapTo(&host_->window(), v->pixelRect(at(title, path)).center());
  }
  void press(const char* title, const char* path) {
    const QPoint p = centre(title, path);
    QTest::mouseMove(window(), p);
    QTest::mousePress(window(), Qt::LeftButton, {}, p);
  }
  void release(const char* title, const char* path) {
    QTest::mouseRelease(window(), Qt::LeftButton, {}, centre(title, path));
  }
  // The centre of a cell of a form's table frame, in the host window's coordinates.
  QPoint cell(const char* title, int row, int column) {
    QCoreApplication::processEvents();
    auto* t = view(title)->findChild<QTableView*>();
    return t->viewport()->mapTo(&host_->window(), t->visualRect(t->model()->index(row, column)).center());
  }

  long customersStartingWith(const std::string& letters) {
    engine::Session s(*store_);
    engine::TCursor c(s, "Customer");
    c.setFilter(engine::Value(letters + "0"), engine::Value(letters + "9"));
    return c.nRecords();
  }
  // A stored line of an order, by line number.
  std::string line(double orderNo, int item, const char* field) {
    engine::Session s(*store_);
    engine::TCursor c(s, "PartsOrd");
    return c.qlocate({engine::Value(orderNo), engine::Value(item)}) ? c.field(field).asString() : "<none>";
  }
  long lines(double orderNo) {
    engine::Session s(*store_);
    engine::TCursor c(s, "PartsOrd");
    c.setFilter(engine::Value(orderNo), engine::Value(orderNo));
    return c.nRecords();
  }
  double orderNo() { return at("Order Form", "visbox.Orders.OrderNo").value().asNumber(); }
  double currentItem() { return at("Order Form", "PartsOrd.LineItem").value().asNumber(); }

  // From the Customer browser: the SMI customers, then an order by Alt+O. The Order form starts in
  // the first line's PartNo.
  void startOrder() {
    QVERIFY(form("Customer Browser"));
    QCOMPARE(focusOf("Customer Browser"), &at("Customer Browser", "lastName"));
    type("smi");
    key(Qt::Key_O, Qt::AltModifier);
    QVERIFY(form("Order Form"));
    QCOMPARE(rt().activeForm(), form("Order Form"));
    QCOMPARE(focusOf("Order Form"), &at("Order Form", "PartsOrd.PartNo"));
  }
  // Types a line into the order grid from its PartNo and Tabs on to the next line's PartNo.
  void enterLine(const std::string& part, const QString& ordered) {
    type(QString::fromStdString(part));
    key(Qt::Key_Tab);
    QCOMPARE(focusOf("Order Form"), &at("Order Form", "PartsOrd.Ordered"));
    type(ordered);
    key(Qt::Key_Tab);
    QCOMPARE(focusOf("Order Form"), &at("Order Form", "PartsOrd.Shipped"));
    key(Qt::Key_Tab);  // the last column: the next line
    QCOMPARE(focusOf("Order Form"), &at("Order Form", "PartsOrd.PartNo"));
  }

  // The shop, the window and the Customer browser open. `owner` parents the clerk's timer.
  void openShop(QObject* owner) {
    shop_ = std::make_unique<HostShop>();
    QVERIFY(shop_->open({150, 30}, {library::registerSwitchboard, desktop::registerFrontdesk,
                                    customers::registerPatronview, parts::registerStockview, orders::registerOrders}));
    host_ = &shop_->host();
    store_ = &shop_->store();
    parts_ = shop_->partsInStock(3);
    QCOMPARE(parts_.size(), std::size_t(3));
    // The clerk reads every box and answers it: questions as the test said, else OK.
    clerk_answers_ = answerEveryBox(owner, [this](QMessageBox& box) {
      if (atEveryBox_) atEveryBox_();
      boxes_ << box.windowTitle() + ": " + box.text();
      if (!box.button(QMessageBox::Yes)) return QMessageBox::Ok;
      const QString answer = answers_.isEmpty() ? QString("No") : answers_.takeFirst();
      if (answer == "Yes") return QMessageBox::Yes;
      return answer == "Cancel" && box.button(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::No;
    });
    QVERIFY(rt().openForm("Patronview"));
    QTRY_VERIFY(view("Customer Browser") && view("Customer Browser")->isVisible());
  }

  void closeShop() {
    QTest::mouseRelease(window(), Qt::LeftButton, {}, QPoint(5, 5));
    delete clerk_answers_;
    clerk_answers_ = nullptr;
    shop_.reset();
    answers_.clear();
    boxes_.clear();
    atEveryBox_ = nullptr;
    parts_.clear();
  }
};

}  // namespace oe::host::testing
