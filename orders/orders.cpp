#include "orders/orders.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "button/button.h"
#include "desktop/menu_plumbing.h"
#include "engine/money.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "orders/processing.h"
#include "runtime/data/data_model.h"
#include "runtime/failure.h"
#include "runtime/feedback.h"
#include "runtime/value.h"
#include "schema/counter.h"

namespace oe::orders {

using namespace oe::runtime;  // NOLINT: the module reads like the form it builds
using button::Button;
using button::Face;
using data::DataModel;
using data::DmTable;
using engine::TCursor;

namespace {

// Storing a new line with a freshly counted number; past this the clerk is told.
constexpr int kNumberingAttempts = 20;

const char* const kProcessTitle = "Process Order";

class Orders : public FormModule {
 public:
  void build(FormObject& form) override {
    form_ = &form;
    form.setTitle(kOrdersTitle);
    form.setSize(9360, 6120);

    // ---- data model: ORDERS the master; the customer and the representative follow the header,
    // the lines follow the order and each line's part follows the line.
    DataModel& dm = DataModel::create(form);
    dm_ = &dm;
    DmTable& ORDERS = dm.master("ORDERS");
    orders_ = &ORDERS;
    DmTable& CUSTOMER = dm.oneToOne(ORDERS, "CustID", "CUSTOMER");
    DmTable& SALESREP = dm.oneToOne(CUSTOMER, "EmpID", "SALESREP");
    DmTable& PARTSORD = dm.oneToMany(ORDERS, "OrderNo", "PARTSORD");
    DmTable& PARTS = dm.oneToOne(PARTSORD, "PartNo", "PARTS");
    // The lookup rule of a line's part number: a PARTS key (or blank), and the part's price.
    dm.lookup(PARTSORD, "PartNo", "PARTS", {{"Price", "Price"}});

    // ---- objects, in the order of the tree: everything lies in `visbox`, hidden until the first
    // newOrder
    Object& visbox = form.page(1).box("visbox", Rect{0, 0, 9360, 6120});
    visbox.setVisible(false);

    auto shown = [&dm](Object& parent, const char* name, Rect r, const char* label, DmTable& t, const char* f,
                       const char* format) -> Object& {
      Object& o = parent.field(name, r, label);
      dm.bind(o, t, f);
      if (*format) o.setDisplayFormat(format);
      o.setColor(LightGray);
      return o;
    };

    // The lines grid; its record object is the line record. Headings are the columns' labels.
    Object& grid = visbox.box("PARTSORD", Rect{120, 1440, 9120, 3600});
    dm.frame(grid, PARTSORD);
    Object& lineRecord = grid.box("lineRecord", Rect{0, 0, 9120, 300});
    dm.record(lineRecord, PARTSORD);
    Object& LineItem = shown(lineRecord, "LineItem", Rect{0, 0, 800, 300}, "Item #", PARTSORD, "LineItem", "Integer");
    Object& PartNo = shown(lineRecord, "PartNo", Rect{800, 0, 1200, 300}, "PartNo/Desc", PARTSORD, "PartNo", "");
    Object& PartDesc = shown(lineRecord, "PartDesc", Rect{2000, 0, 2900, 300}, "", PARTS, "PartDesc", "");
    Object& Ordered = shown(lineRecord, "Ordered", Rect{4900, 0, 1000, 300}, "Ordered", PARTSORD, "Ordered", "Integer");
    Object& Shipped = shown(lineRecord, "Shipped", Rect{5900, 0, 1000, 300}, "Shipped", PARTSORD, "Shipped", "Integer");
    Object& Price = shown(lineRecord, "Price", Rect{6900, 0, 1100, 300}, "Price", PARTSORD, "Price", "Windows $");
    Object& Total = shown(lineRecord, "Total", Rect{8000, 0, 1120, 300}, "Total", PARTSORD, "Total", "Windows $");
    // The fields the clerk fills in.
    PartNo.setColor(White);
    Ordered.setColor(White);

    // The order header.
    Object& header = visbox.box("Orders", Rect{120, 120, 9120, 1200});
    dm.record(header, ORDERS);
    header.text("", Rect{0, 0, 9120, 360}, "Order Form");
    Object& CustID = shown(header, "CustID", Rect{0, 420, 2400, 300}, "CustID : ", ORDERS, "CustID", "");
    Object& custName = header.field("custName", Rect{2500, 420, 3600, 300});
    dm.calculated(custName, [&CUSTOMER] {
      return Value(CUSTOMER.get("FName").asString() + " " + CUSTOMER.get("LName").asString());
    });
    custName.setColor(LightGray);
    Object& OrdDate = shown(header, "OrdDate", Rect{6400, 420, 2700, 300}, "OrdDate : ", ORDERS, "OrdDate", "Windows Short");
    Object& OrderNo = shown(header, "OrderNo", Rect{0, 840, 2400, 300}, "OrderNo : ", ORDERS, "OrderNo", "Integer");
    Object& BillDate = shown(header, "BillDate", Rect{6400, 840, 2700, 300}, "BillDate : ", ORDERS, "BillDate", "Windows Short");

    // The bottom row.
    auto& btnDone = visbox.add<Button>("btnDone", Rect{120, 5280, 957, 594}, Face::Ok);
    auto& btnLocate1 = visbox.add<Button>("btnLocate1", Rect{1200, 5280, 957, 594}, Face::LocatePart);
    visbox.text("", Rect{6200, 5400, 700, 300}, "Total:");
    Object& ordTotal = visbox.field("ordTotal", Rect{6900, 5400, 2340, 300});
    dm.summing(ordTotal, PARTSORD, "Total");
    ordTotal.setDisplayFormat("Windows $");
    ordTotal.setColor(LightGray);
    Object& thisCommission = visbox.field("thisCommission", Rect{2400, 5400, 3600, 300}, "This Sale's Commission:");
    // No representative: no rate, so no commission (0).
    dm.calculated(thisCommission, [&SALESREP, &ordTotal] {
      return Value(saleCommission(SALESREP.get("CommRate").asNumber(), ordTotal.value().asNumber()));
    });
    thisCommission.setDisplayFormat("Windows $");
    thisCommission.setColor(LightGray);

    // ---- order creation
    header.method("getOrderNo", [&dm](const std::vector<Value>&) {
      setMouseShape(MouseWait);
      message("Generating new Order #...");
      const schema::Allocation n = schema::allocateNumber(dm.session(), "OrdNO", schema::kOrderNumberPolicy);
      if (!n.ok()) fail(1, "Sorry, could not get an order #");
      return Value(n.number);
    });

    header.method("newOrder", [&, this](const std::vector<Value>& args) {
      const Value cust = args.empty() ? Value() : args[0];
      WaitPointer busy;
      ORDERS.edit();
      const Value number = header.call("getOrderNo");

      // What the form showed before, to go back to when the new header cannot be stored.
      const bool wasVisible = visbox.visible();
      const std::vector<engine::Value> shownBefore =
          ORDERS.hasRecord() && !ORDERS.isNew() ? ORDERS.cursor().currentKey() : std::vector<engine::Value>{};
      ORDERS.edit();
      ORDERS.insertRecord();
      visbox.setVisible(true);
      delayScreenUpdates(true);
      ORDERS.set("OrderNo", number);
      if (!ORDERS.postRecord()) {
        // The header would be stored again on every later move and fail the same way: drop it.
        ORDERS.cursor().cancelRecord();
        if (shownBefore.empty() || !ORDERS.moveToKey(shownBefore)) ORDERS.home();
        visbox.setVisible(wasVisible);
        fail(1, "Here trap for unforseen duplicate keys");
      }
      dm.dmPut("Orders", "CustID", cust);
      ORDERS.set("OrdDate", Value(today()));
      ORDERS.set("BillDate", Value(today()));
      (*form_)["PartsOrd.PartNo"].moveTo();
      dm.unlockRecord(CustID);
      return Value();
    });

    // ---- lines
    lineRecord.onOpen([this](Event&) { isInserting_ = false; });

    // Line numbering. The frame raises the insert action on itself (typing into an empty grid,
    // moving past the last line) and a key raises it on a field of the line, so the frame and the
    // line record share the one method.
    auto numbering = [this, &form, &PARTSORD, &lineRecord, &LineItem](ActionEvent& ev) {
      if (!form.editing()) return;
      if (ev.id() != DataInsertRecord) return;
      if (isInserting_) return;
      isInserting_ = true;
      struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
      } reset{isInserting_};
      ev.doDefault();
      if (!PARTSORD.isNew()) return;  // the default made no line (no order to add it to)
      for (int attempt = 0; attempt < kNumberingAttempts; ++attempt) {
        TCursor tc(dm_->session());
        data::attach(tc, lineRecord);
        if (tc.isEmpty()) {
          PARTSORD.set("LineItem", Value(1));
        } else {
          tc.end();
          PARTSORD.set("LineItem", Value(tc.field("LineItem").asNumber() + 1));
        }
        if (dm_->tableOf(LineItem).postRecord()) return;
      }
      PARTSORD.cursor().cancelRecord();
      PARTSORD.end();
      msgStop("Order Form", "The new line could not be stored: its number was taken again and again by other "
                            "clerks. Press Insert to try once more.");
    };
    // The lines of a processed order stay as they were applied: a line added, changed or deleted
    // afterwards would never reach the stock.
    auto lineAction = [this, numbering](ActionEvent& ev) {
      if ((ev.id() == DataInsertRecord || ev.id() == DataDeleteRecord) && closedOrder(ev)) return;
      numbering(ev);
    };
    lineRecord.onAction(lineAction);
    grid.onAction(lineAction);

    Total.method("recalc", [&PARTSORD, &Shipped, &Price](const std::vector<Value>&) {
      PARTSORD.set("Total", Value(engine::roundMoney(Shipped.value().asNumber() * Price.value().asNumber())));
      return Value();
    });

    // What the form fills in itself is not typed over: a typed order number or line number would
    // part the lines from their order, a typed description would change the part itself, and a
    // typed price or total would no longer follow the part and the quantity. The form writes these
    // through its tables, which raises no change event.
    for (Object* filled : {&OrderNo, &CustID, &OrdDate, &BillDate, &LineItem, &PartDesc, &Price, &Total})
      filled->setReadOnly(true);
    for (Object* filled : {&OrderNo, &CustID, &OrdDate, &BillDate})
      filled->onChangeValue([](ValueEvent& ev) {
        ev.disableDefault();
        message("The order number, customer and dates are set when the order is started; they cannot be typed.");
      });
    for (Object* filled : {&LineItem, &PartDesc, &Price, &Total})
      filled->onChangeValue([](ValueEvent& ev) {
        ev.disableDefault();
        message("Item #, description, price and total are filled in by the form: type the part number and the "
                "quantity ordered.");
      });

    PartNo.onChangeValue([this, &Total](ValueEvent& ev) {
      if (closedOrder(ev)) return;
      ev.doDefault();
      Total.call("recalc");
    });
    PartNo.onAction([this, lineAction, &Total](ActionEvent& ev) {
      // Inserting and deleting are the line record's.
      if (ev.id() == DataInsertRecord || ev.id() == DataDeleteRecord) return lineAction(ev);
      if (ev.id() != DataLookUp) return;
      if (closedOrder(ev)) return;
      ev.doDefault();
      Total.call("recalc");
    });

    Ordered.onChangeValue([this, &dm, &Ordered, &Shipped](ValueEvent& ev) {
      if (closedOrder(ev)) return;
      double qty = 0;
      bool number = true;
      guarded([&] { qty = Number(ev.newValue()); },
              [&](const Failure&) {
                errorPop();
                number = false;
              });
      // A negative quantity would put stock back on processing: refused as a non-number is.
      if (!number || qty < 0) {
        beep();
        ev.setNewValue(Value(0));
        ev.doDefault();
        Ordered.moveTo();
        return;
      }
      // Stock can stand below zero (processing does not stop at zero): nothing of it can ship.
      const double stock = Max(0, dm.dmGet("parts.db", "OnHand").asNumber());
      if (qty > stock) {
        const std::string answer = msgQuestion(
            "Parts", "Quantity exceeds supply.  We have " + string(Value(stock)) + " units available.  Confirm backorder?");
        if (answer == "Yes") {
          ev.setNewValue(Value(qty));
          ev.doDefault();
          Shipped.setValue(Value(stock));
          return;
        }
        qty = stock;
      }
      ev.setNewValue(Value(qty));
      ev.doDefault();
      Shipped.setValue(Ordered.value());
    });

    // The clerk may ship less than ordered; never less than nothing or more than ordered, which
    // would put units back on the stock or take off units nobody ordered.
    Shipped.onChangeValue([this, &Total, &Ordered, &Shipped](ValueEvent& ev) {
      if (closedOrder(ev)) return;
      double qty = 0;
      bool number = true;
      guarded([&] { qty = Number(ev.newValue()); },
              [&](const Failure&) {
                errorPop();
                number = false;
              });
      if (!number || qty < 0 || qty > Ordered.value().asNumber()) {
        beep();
        message("Shipped must be a number from 0 to the quantity ordered.");
        ev.disableDefault();
        Shipped.moveTo();
        return;
      }
      ev.setNewValue(Value(qty));
      ev.doDefault();
      Total.call("recalc");
    });

    // Picking a part. A Parts browser that hid itself after an earlier pick is shown again, else
    // the clerk would wait on a window that cannot be seen.
    btnLocate1.onPushButton([&form] {
      Form parts;
      if (!parts.attach("Parts Browser")) parts.open("Stockview");
      parts.show();
      parts.bringToTop();
      const std::optional<Value> chosen = parts.wait();
      // Closed without an answer: the line keeps its part.
      if (chosen) form["PartsOrd.PartNo"].setValue(*chosen);
      form.bringToTop();
      active().postAction(FieldForward);
    });

    // ---- processing
    btnDone.onPushButton([&, this] { processOrder(ORDERS, header, grid, CustID); });
    // OK has no letter; Ctrl+Enter pushes it from anywhere on the form.
    form.onKeyPhysical(button::accelerators({{"Ctrl+Enter", &btnDone}}));

    plumbing_.attach(form, desktop::OrderItem::DisableOnArrival);
    plumbing_.openLibraryOnOpen(form, "Switchboard");
  }

 private:
  // True, with the clerk told and the event's default refused, when the order on the form has
  // been processed.
  bool closedOrder(Event& ev) {
    if (!orders_->hasRecord() || orders_->isNew() || !isProcessed(dm_->session(), orders_->get("OrderNo"))) return false;
    ev.disableDefault();
    message("This order has been processed; its lines cannot change any more. Start a new order for further parts.");
    return true;
  }

  void processOrder(DmTable& ORDERS, Object& header, Object& grid, Object& CustID) {
    if (!ORDERS.hasRecord() || ORDERS.isNew()) return;  // no order on the form
    const engine::Value orderNo = ORDERS.get("OrderNo");
    engine::Session& session = dm_->session();
    if (isProcessed(session, orderNo)) {
      msgInfo(kProcessTitle, "This order has been processed already; it is not processed again.");
      return;
    }
    if (msgQuestion(kProcessTitle, "Process this Order now?") != "Yes") return;
    message("Processing Order...");
    WaitPointer busy;
    dm_->unlockRecord(grid);  // the line being edited is stored before the scan
    if (orders::processOrder(session, orderNo, Runtime::current().desk()) != ProcessOutcome::Processed) return;
    dm_->unlockRecord(header);
    dm_->unlockRecord(CustID);
    Form parts;
    if (parts.attach("Parts Browser")) parts.close();
    message("Order " + string(orderNo) + " processed.");
    form_->formReturn(Value());
  }

  FormObject* form_ = nullptr;
  DataModel* dm_ = nullptr;
  DmTable* orders_ = nullptr;
  bool isInserting_ = false;  // a new line is being numbered
  desktop::MenuPlumbing plumbing_;  // `Library`, the handle of the menu library
};

}  // namespace

void registerOrders(Runtime& rt) {
  rt.registerForm(kOrdersName, [] { return std::make_unique<Orders>(); });
}

}  // namespace oe::orders
