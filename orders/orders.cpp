#include "orders/orders.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "button/button.h"
#include "forms/menu_plumbing.h"
#include "engine/money.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "orders/processing.h"
#include "data/data_model.h"
#include "runtime/display_format.h"
#include "runtime/failure.h"
#include "runtime/feedback.h"
#include "runtime/value.h"
#include "schema/counter.h"
#include "schema/order_sheet.h"
#include "schema/rules.h"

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

// A quantity the clerk types: a whole number of units within these bounds.
constexpr double kMostUnits = 99999;

// A quantity as typed: a whole number from 0 to kMostUnits, else nullopt.
std::optional<double> wholeQuantity(const Value& typed) {
  double qty = 0;
  bool number = true;
  guarded([&] { qty = Number(typed); },
          [&](const Failure&) {
            errorPop();
            number = false;
          });
  if (!number || qty < 0 || qty > kMostUnits || qty != static_cast<double>(static_cast<long>(qty))) return std::nullopt;
  return qty;
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

class Orders : public FormModule {
 public:
  void build(FormObject& form) override {
    form_ = &form;
    form.setTitle(kOrdersTitle);
    form.setSize(9360, 6120);
    const Tables tables = buildTables(form);

    // ---- objects, in the order of the tree: everything lies in `visbox`, hidden until the first
    // newOrder
    Object& visbox = form.page(1).box("visbox", Rect{0, 0, 9360, 6120});
    visbox.setVisible(false);
    visbox_ = &visbox;
    const Line line = buildLines(visbox, tables);
    const Header header = buildHeader(visbox, tables);
    const BottomRow bottom = buildBottomRow(visbox, tables);

    // ---- event methods
    attachOrderCreation(header, visbox);
    const std::function<void(ActionEvent&)> lineAction = attachLineActions(form, line);
    attachFilledIn(header, line);
    attachQuantities(line, lineAction);
    attachPartPick(form, bottom.btnLocate1);
    attachProcessing(form, bottom.btnDone, bottom.btnLocate1);

    plumbing_.attach(form, forms::OrderItem::DisableOnArrival);
    plumbing_.openLibraryOnOpen(form, "Switchboard");
  }

 private:
  // What build() makes, handed to the steps that attach the event methods. The references are to
  // the form's own tables and objects and stay valid as long as the form.
  struct Tables {
    DmTable& ORDERS;
    DmTable& CUSTOMER;
    DmTable& SALESREP;
    DmTable& PARTSORD;
    DmTable& PARTS;
  };
  struct Line {
    Object& grid;
    Object& record;
    Object& LineItem;
    Object& PartNo;
    Object& PartDesc;
    Object& Ordered;
    Object& Shipped;
    Object& Price;
    Object& Total;
  };
  struct Header {
    Object& box;
    Object& CustID;
    Object& OrdDate;
    Object& OrderNo;
    Object& BillDate;
  };
  struct BottomRow {
    Button& btnDone;
    Button& btnLocate1;
  };

  // ---- data model: ORDERS the master; the customer and the representative follow the header,
  // the lines follow the order and each line's part follows the line.
  Tables buildTables(FormObject& form) {
    DataModel& dm = DataModel::create(form);
    dm_ = &dm;
    DmTable& ORDERS = dm.master("ORDERS");
    orders_ = &ORDERS;
    DmTable& CUSTOMER = dm.oneToOne(ORDERS, "CustID", "CUSTOMER");
    DmTable& SALESREP = dm.oneToOne(CUSTOMER, "EmpID", "SALESREP");
    DmTable& PARTSORD = dm.oneToMany(ORDERS, "OrderNo", "PARTSORD");
    lines_ = &PARTSORD;
    DmTable& PARTS = dm.oneToOne(PARTSORD, "PartNo", "PARTS");
    parts_ = &PARTS;
    // The lookup rule of a line's part number: a PARTS key (or blank), and the part's price.
    dm.lookup(PARTSORD, "PartNo", "PARTS", {{"Price", "Price"}});
    return {ORDERS, CUSTOMER, SALESREP, PARTSORD, PARTS};
  }

  // The lines grid; its record object is the line record. Headings are the columns' labels.
  Line buildLines(Object& visbox, const Tables& t) {
    DataModel& dm = *dm_;
    Object& grid = visbox.box("PARTSORD", Rect{120, 1440, 9120, 3600});
    grid_ = &grid;
    dm.frame(grid, t.PARTSORD);
    grid.setAccessibleName("Order Lines");
    Object& lineRecord = grid.box("lineRecord", Rect{0, 0, 9120, 300});
    dm.record(lineRecord, t.PARTSORD);
    Object& LineItem =
        dm.boundField(lineRecord, "LineItem", Rect{0, 0, 800, 300}, "Item #", t.PARTSORD, "LineItem", "Integer");
    Object& PartNo = dm.boundField(lineRecord, "PartNo", Rect{800, 0, 1200, 300}, "PartNo/Desc", t.PARTSORD, "PartNo");
    Object& PartDesc = dm.boundField(lineRecord, "PartDesc", Rect{2000, 0, 2900, 300}, "", t.PARTS, "PartDesc");
    Object& Ordered =
        dm.boundField(lineRecord, "Ordered", Rect{4900, 0, 1000, 300}, "Ordered", t.PARTSORD, "Ordered", "Integer");
    Object& Shipped =
        dm.boundField(lineRecord, "Shipped", Rect{5900, 0, 1000, 300}, "Shipped", t.PARTSORD, "Shipped", "Integer");
    Object& Price =
        dm.boundField(lineRecord, "Price", Rect{6900, 0, 1100, 300}, "Price", t.PARTSORD, "Price", "Windows $");
    Object& Total =
        dm.boundField(lineRecord, "Total", Rect{8000, 0, 1120, 300}, "Total", t.PARTSORD, "Total", "Windows $");
    // The fields the clerk fills in are white, the others light gray.
    for (Object* o : {&LineItem, &PartDesc, &Shipped, &Price, &Total}) o->setColor(LightGray);
    PartNo.setColor(White);
    PartDesc.setAccessibleName("Description");
    Ordered.setColor(White);
    return {grid, lineRecord, LineItem, PartNo, PartDesc, Ordered, Shipped, Price, Total};
  }

  // The order header.
  Header buildHeader(Object& visbox, const Tables& t) {
    DataModel& dm = *dm_;
    DmTable& ORDERS = t.ORDERS;
    DmTable& CUSTOMER = t.CUSTOMER;
    Object& header = visbox.box("Orders", Rect{120, 120, 9120, 1200});
    header_ = &header;
    dm.record(header, ORDERS);
    header.text("", Rect{0, 0, 9120, 360}, "Order Form");
    Object& CustID = dm.boundField(header, "CustID", Rect{0, 420, 2400, 300}, "CustID : ", ORDERS, "CustID");
    custId_ = &CustID;
    Object& custName = header.field("custName", Rect{2500, 420, 3600, 300});
    dm.calculated(custName, [&CUSTOMER] {
      return Value(CUSTOMER.get("FName").asString() + " " + CUSTOMER.get("LName").asString());
    });
    custName.setColor(LightGray);
    custName.setAccessibleName("Customer Name");
    Object& OrdDate =
        dm.boundField(header, "OrdDate", Rect{6400, 420, 2700, 300}, "OrdDate : ", ORDERS, "OrdDate", "Windows Short");
    Object& OrderNo =
        dm.boundField(header, "OrderNo", Rect{0, 840, 2400, 300}, "OrderNo : ", ORDERS, "OrderNo", "Integer");
    Object& BillDate = dm.boundField(header, "BillDate", Rect{6400, 840, 2700, 300}, "BillDate : ", ORDERS, "BillDate",
                                     "Windows Short");
    for (Object* o : {&CustID, &OrdDate, &OrderNo, &BillDate}) o->setColor(LightGray);
    return {header, CustID, OrdDate, OrderNo, BillDate};
  }

  // The bottom row: OK, Locate Part, the sale's commission and the order's total.
  BottomRow buildBottomRow(Object& visbox, const Tables& t) {
    DataModel& dm = *dm_;
    DmTable& SALESREP = t.SALESREP;
    auto& btnDone = visbox.add<Button>("btnDone", Rect{120, 5280, 957, 594}, Face::Ok);
    auto& btnLocate1 = visbox.add<Button>("btnLocate1", Rect{1200, 5280, 957, 594}, Face::LocatePart);
    visbox.text("", Rect{6200, 5400, 700, 300}, "Total:");
    Object& ordTotal = visbox.field("ordTotal", Rect{6900, 5400, 2340, 300});
    dm.summing(ordTotal, t.PARTSORD, "Total");
    ordTotal.setDisplayFormat("Windows $");
    ordTotal.setColor(LightGray);
    ordTotal.setAccessibleName("Total");
    Object& thisCommission = visbox.field("thisCommission", Rect{2400, 5400, 3600, 300}, "This Sale's Commission:");
    // No representative: no rate, so no commission (0).
    dm.calculated(thisCommission, [&SALESREP, &ordTotal] {
      return Value(saleCommission(SALESREP.get("CommRate").asNumber(), ordTotal.value().asNumber()));
    });
    thisCommission.setDisplayFormat("Windows $");
    thisCommission.setColor(LightGray);
    return {btnDone, btnLocate1};
  }

  // ---- order creation
  void attachOrderCreation(const Header& h, Object& visbox) {
    DataModel& dm = *dm_;
    DmTable& ORDERS = *orders_;
    Object& header = h.box;
    Object& CustID = h.CustID;
    header.method("getOrderNo", [this, &dm](const std::vector<Value>&) {
      setMouseShape(MouseWait);
      message("Generating new Order #...");
      // A number taken for an order that was not started (a pending one was continued instead).
      if (spareNumber_) {
        const Value n = *spareNumber_;
        spareNumber_.reset();
        if (withNumber_) withNumber_->send();
        return n;
      }
      // The counter's cursor is kept from one order to the next; after a failure the next order
      // starts with a new one.
      if (!counter_) counter_ = std::make_unique<TCursor>(dm.session(), "OrdNO");
      schema::Allocation n;
      try {
        n = schema::allocateNumber(*counter_, schema::kOrderNumberPolicy, {}, {}, withNumber_);
      } catch (...) {
        counter_.reset();
        throw;
      }
      if (!n.ok()) fail(1, "Sorry, could not get an order #");
      return Value(n.number);
    });

    header.method("newOrder", [this, &dm, &ORDERS, &header, &CustID, &visbox](const std::vector<Value>& args) {
      const Value cust = args.empty() ? Value() : args[0];
      // The order on the form is left first; the clerk may choose to stay on it. What the clerk
      // typed and has not committed (a commit refused by a lost connection) is committed first, as
      // leaving the field would; refused again, the clerk stays on the order with it.
      if (!Runtime::current().commitPending(*form_)) return Value();
      const Value left = leftOrderNo();
      if (!leaveOrder()) return Value();
      // The customer's first pending order is sought in the round trip of the order number's step:
      // the number is taken before the clerk is asked, and kept for the next order when the clerk
      // continues a pending one.
      TCursor pending(dm.session(), "Orders");
      engine::Batch withNumber;
      const std::size_t firstPending = cust.isBlank() ? 0 : withNumber.locate(pending, pendingOf(cust));
      withNumber_ = cust.isBlank() ? nullptr : &withNumber;
      Value number;
      try {
        number = header.call("getOrderNo");
      } catch (...) {
        withNumber_ = nullptr;
        throw;
      }
      withNumber_ = nullptr;
      if (!cust.isBlank() && continuePending(cust, left, pending, withNumber.found(firstPending))) {
        spareNumber_ = number;
        return Value();
      }
      WaitPointer busy;
      ORDERS.edit();

      // What the form showed before, to go back to when the new header cannot be stored.
      const bool wasVisible = visbox.visible();
      const std::vector<engine::Value> shownBefore =
          ORDERS.hasRecord() && !ORDERS.isNew() ? ORDERS.cursor().currentKey() : std::vector<engine::Value>{};
      ORDERS.edit();
      ORDERS.insertRecord();
      visbox.setVisible(true);
      delayScreenUpdates(true);
      ORDERS.set("OrderNo", number);
      // The header is stored whole, with its customer and days, in one write.
      dm.dmPut("Orders", "CustID", cust);
      ORDERS.set("OrdDate", Value(today()));
      ORDERS.set("BillDate", Value(today()));
      if (!ORDERS.postRecord()) {
        // The header would be stored again on every later move and fail the same way: drop it.
        ORDERS.cursor().cancelRecord();
        if (shownBefore.empty() || !ORDERS.moveToKey(shownBefore)) ORDERS.home();
        visbox.setVisible(wasVisible);
        fail(1, "Here trap for unforseen duplicate keys");
      }
      entered_ = number;
      lastNumbered_ = std::pair{number, 0.0};  // a new order has no lines yet
      (*form_)["PartsOrd.PartNo"].moveTo();
      dm.unlockRecord(CustID);
      return Value();
    });
  }

  // ---- lines: numbering a new line, deleting one; returns the line record's action method,
  // which the part number passes inserting and deleting on to.
  std::function<void(ActionEvent&)> attachLineActions(FormObject& form, const Line& l) {
    DmTable& PARTSORD = *lines_;
    Object& lineRecord = l.record;
    Object& LineItem = l.LineItem;
    Object& PartNo = l.PartNo;
    Object& PartDesc = l.PartDesc;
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
      const Value orderNo = PARTSORD.get("OrderNo");
      // The first line of an order this form started is not stored yet: no other clerk is offered
      // an order without lines, so none can number or process a line of it meanwhile. It is stored
      // when the clerk leaves it with something typed into it, and dropped when left blank; its
      // number is no typing of the clerk's.
      if (noLineStored(orderNo)) {
        PARTSORD.cursor().setField("LineItem", engine::Value(1.0));
        lastNumbered_ = std::pair{orderNo, 1.0};
        return;
      }
      for (int attempt = 0; attempt < kNumberingAttempts; ++attempt) {
        // The number after the last line this form numbered on the order; after the last stored
        // line when the form knows none or another clerk took that number.
        double next = 1;
        if (attempt == 0 && lastNumbered_ && lastNumbered_->first == orderNo) {
          next = lastNumbered_->second + 1;
        } else {
          TCursor tc(dm_->session());
          data::attach(tc, lineRecord);
          next = tc.end() ? tc.field("LineItem").asNumber() + 1 : 1;
        }
        PARTSORD.set("LineItem", Value(next));
        // The line is stored with its lock taken for the form: the part and the quantity typed
        // next need no attempt of their own, and no processing can apply the line meanwhile.
        if (dm_->tableOf(LineItem).postRecordLocked()) {
          lastNumbered_ = std::pair{orderNo, next};
          return;
        }
        lastNumbered_.reset();
      }
      PARTSORD.cursor().cancelRecord();
      PARTSORD.end();
      msgStop("Order Form",
              "The new line could not be stored: its number was taken again and again by other "
              "clerks. Press Insert to try once more.");
    };
    // The lines of a processed order stay as they were applied: a line added, changed or deleted
    // afterwards would never reach the stock.
    auto lineAction = [this, numbering, &PartNo, &PartDesc](ActionEvent& ev) {
      dropKeptAppliedLine();
      if (ev.id() >= DataBeginRecord && ev.id() <= DataNextRow) return leaveLine(ev);
      // While the form holds a line of the order locked and not applied, no processing can mark the
      // order (it stops at a line another clerk holds) unless that line came after the processing's
      // read, and then a further line reaches no stock either: Insert needs no look at the order.
      const bool looks = ev.id() == DataDeleteRecord || (ev.id() == DataInsertRecord && !holdsUnappliedLine());
      if (looks && closedOrder(ev)) return;
      if (ev.id() == DataDeleteRecord && lines_->hasRecord()) {
        const bool stored = !lines_->isNew();
        if (stored && appliedLine(ev)) return;
        const std::string part = PartNo.value().asString();
        const std::string what = part.empty() ? "" : " (" + part + " " + PartDesc.value().asString() + ")";
        // A new line not stored yet with nothing typed into it has nothing to lose: no question.
        if ((stored || !currentLineBlank()) &&
            msgQuestion("Delete", "Delete line " + string(lines_->get("LineItem")) + what + "?") != "Yes") {
          ev.disableDefault();
          return;
        }
        if (!stored) {
          const double item = lines_->get("LineItem").asNumber();
          ev.doDefault();
          numberFreed(item);
          return;
        }
        lastNumbered_.reset();  // the last number comes free again with its line
      }
      if (ev.id() == DataInsertRecord) forgetBlankNewLine();
      const auto blank = ev.id() == DataInsertRecord ? blankLine() : std::nullopt;
      numbering(ev);
      if (blank && lines_->hasRecord() && lines_->cursor().currentKey() != *blank) removeLeftLine(*blank);
    };
    lineRecord.onAction(lineAction);
    l.grid.onAction(lineAction);
    return lineAction;
  }

  // What the form fills in itself is not typed over: a typed order number or line number would
  // part the lines from their order, a typed description would change the part itself, and a
  // typed price or total would no longer follow the part and the quantity. The form writes these
  // through its tables, which raises no change event.
  void attachFilledIn(const Header& h, const Line& l) {
    for (Object* filled :
         {&h.OrderNo, &h.CustID, &h.OrdDate, &h.BillDate, &l.LineItem, &l.PartDesc, &l.Price, &l.Total})
      filled->setReadOnly(true);
    for (Object* filled : {&h.OrderNo, &h.CustID, &h.OrdDate, &h.BillDate})
      filled->onChangeValue([](ValueEvent& ev) {
        ev.disableDefault();
        message("The order number, customer and dates are set when the order is started; they cannot be typed.");
      });
    for (Object* filled : {&l.LineItem, &l.PartDesc, &l.Price, &l.Total})
      filled->onChangeValue([](ValueEvent& ev) {
        ev.disableDefault();
        message(
            "Item #, description, price and total are filled in by the form: type the part number and the "
            "quantity ordered.");
      });
  }

  // ---- the quantities of a line, and its total
  void attachQuantities(const Line& l, const std::function<void(ActionEvent&)>& lineAction) {
    DmTable& PARTSORD = *lines_;
    Object& PartNo = l.PartNo;
    Object& Ordered = l.Ordered;
    Object& Shipped = l.Shipped;
    Object& Price = l.Price;
    Object& Total = l.Total;
    Total.method("recalc", [&PARTSORD, &Shipped, &Price](const std::vector<Value>&) {
      PARTSORD.set("Total", Value(engine::roundMoney(Shipped.value().asNumber() * Price.value().asNumber())));
      return Value();
    });

    // A new part on a line that has a quantity is checked against its own stock, as a typed
    // quantity is: the line never ships more than the new part has.
    auto partChanged = [this, &Total, &PartNo, &Ordered, &Shipped] {
      Total.call("recalc");
      const double ordered = Ordered.value().asNumber();
      if (ordered <= 0) return;
      const std::optional<std::pair<double, double>> checked = checkQuantity(ordered, PartNo);
      if (!checked) {
        Shipped.setValue(Value(0));
        message("Type the part number: the quantity is checked against its stock.");
        return;
      }
      const auto [o, sh] = *checked;
      if (o != ordered) lines_->set("Ordered", Value(o));
      Shipped.setValue(Value(sh));
    };
    // The quantity check runs when the line's part changes, and only then: the same part set again
    // (typed, chosen from the list, picked in the Parts browser) keeps the quantities the clerk
    // settled, a confirmed backorder with them.
    PartNo.onChangeValue([this, &PartNo, &Total, partChanged](ValueEvent& ev) {
      if (refused(ev)) return;
      // Blanks around a part number are no part of it.
      if (ev.newValue().isText()) ev.setNewValue(Value(trimmed(ev.newValue().asString())));
      const Value before = PartNo.value();
      ev.doDefault();
      if (PartNo.value() == before) {
        Total.call("recalc");
        return;
      }
      partChanged();
    });
    // The list puts the clerk's choice into the field as typed text (nothing when cancelled); its
    // commit is the part's change, checked there.
    PartNo.onAction([this, lineAction, &Total](ActionEvent& ev) {
      // Inserting, deleting and moving to another line are the line record's.
      if (ev.id() == DataInsertRecord || ev.id() == DataDeleteRecord ||
          (ev.id() >= DataBeginRecord && ev.id() <= DataNextRow))
        return lineAction(ev);
      if (ev.id() != DataLookUp) return;
      if (refused(ev)) return;
      ev.doDefault();
      Total.call("recalc");
    });

    Ordered.onChangeValue([this, &PartNo, &Ordered, &Shipped](ValueEvent& ev) {
      if (refused(ev)) return;
      const std::optional<double> qty = wholeQuantity(ev.newValue());
      // Not a number, a fraction, below zero or past the bound: 0, and the cursor stays. Shipped
      // follows down to it: a line never ships more than it orders.
      if (!qty) {
        beep();
        message("The quantity ordered must be a whole number from 0 to 99,999.");
        ev.setNewValue(Value(0));
        ev.doDefault();
        if (Shipped.value().asNumber() > 0) Shipped.setValue(Value(0));
        Ordered.moveTo();
        return;
      }
      const std::optional<std::pair<double, double>> checked = checkQuantity(*qty, PartNo);
      // Without a part there is no stock to check against: the part comes first.
      if (!checked) {
        message("Type the part number first, then the quantity ordered.");
        ev.setNewValue(Value(0));
        ev.doDefault();
        Shipped.setValue(Value(0));
        PartNo.moveTo();
        return;
      }
      const auto [ordered, shipped] = *checked;
      ev.setNewValue(Value(ordered));
      ev.doDefault();
      Shipped.setValue(Value(shipped));
    });

    // The clerk may ship less than ordered; never less than nothing, more than ordered or more than
    // the part has on hand, which would put units back on the stock, take off units nobody ordered
    // or ship units that are not there. A larger quantity is refused with the limit it passed, and
    // the typed text stays to be mended.
    Shipped.onChangeValue([this, &Total, &Ordered, &Shipped](ValueEvent& ev) {
      if (refused(ev)) return;
      const std::optional<double> qty = wholeQuantity(ev.newValue());
      if (!qty) {
        beep();
        message("Shipped must be a whole number from 0 to the quantity ordered.");
        ev.disableDefault();
        Shipped.moveTo();
        return;
      }
      if (const std::string why = shippedRefusal(*qty, Ordered.value().asNumber()); !why.empty()) fail(1, why);
      ev.setNewValue(Value(*qty));
      ev.doDefault();
      Total.call("recalc");
    });
  }

  // Picking a part. A Parts browser that hid itself after an earlier pick is shown again, else
  // the clerk would wait on a window that cannot be seen.
  // The part goes to the line that asked for it: while the clerk picks, the form may have moved
  // to another line or another order (Take Order), and the part must not land there.
  void attachPartPick(FormObject& form, Button& btnLocate1) {
    DmTable& ORDERS = *orders_;
    btnLocate1.onPushButton([this, &form, &ORDERS] {
      if (!ORDERS.hasRecord() || ORDERS.isNew()) return;  // no order on the form yet
      const Value orderNo = ORDERS.get("OrderNo");
      const bool onLine = lines_->hasRecord() && !lines_->isNew();
      const std::vector<engine::Value> line =
          onLine ? std::vector<engine::Value>{lines_->get("OrderNo"), lines_->get("LineItem")}
                 : std::vector<engine::Value>{};
      Form parts;
      parts.bringUp("Parts Browser", "Stockview");
      const std::optional<Value> chosen = parts.wait("Pick a part in the Parts Browser, or Cancel");
      if (form.closed()) return;
      // Closed without an answer: the line keeps its part. A part that cannot be put into the line
      // (the connection lost meanwhile, the clerk told) still gives the clerk this form back.
      try {
        if (chosen) putPicked(*chosen, orderNo, onLine, line);
      } catch (...) {
        form.bringToTop();
        throw;
      }
      form.bringToTop();
      // Pushed from the keyboard, the button itself has the focus: the cursor goes on from the
      // part number it filled in, as it does when the button was clicked from the line.
      if (active().isButton()) form["PartsOrd.PartNo"].moveTo();
      active().postAction(FieldForward);
    });
  }

  // ---- processing
  void attachProcessing(FormObject& form, Button& btnDone, Button& btnLocate1) {
    btnDone.onPushButton([this] { processOrder(true); });
    // Closing the form (its window, Close All, Exit) leaves the order on it.
    form.onClose([this](Event& ev) {
      if (ev.isPreFilter()) return;
      if (!leaveOrder()) ev.disableDefault();
    });
    // OK has no letter: Ctrl+Enter pushes it from anywhere on the form; Locate Part is Alt+L.
    // Ctrl+P prints the order. F9 on a processed order: it stays read-only, the clerk told why.
    form.onKeyPhysical(
        [this, keys = button::accelerators({{"Ctrl+Enter", &btnDone}, {"L", &btnLocate1}})](KeyEvent& ev) {
          if (ev.vChar() == "F9" && form_->showsReadOnly() && orders_->hasRecord()) {
            ev.disableDefault();
            message("Order " + string(orders_->get("OrderNo")) +
                    " has been processed; it cannot be edited. Take Order in the Customer Browser starts a new order.");
            return;
          }
          if (ev.vChar() != "Ctrl+P" || ev.isPreFilter()) return keys(ev);
          ev.disableDefault();
          printOrder();
        });
  }

  // The order on the form, printed as it is stored: what the clerk typed is stored first, as
  // leaving the form would store it. The status line says how it went.
  void printOrder() {
    const Value number = visbox_->visible() ? (*form_)["Orders.OrderNo"].value() : Value();
    const double orderNo = number.toNumber().value_or(0);
    if (orderNo <= 0) return message("There is no order on the form to print.");
    const std::string name = "Order No. " + string(Value(orderNo));
    std::string why;
    dropKeptAppliedLine();
    if (!dm_->storeForClose(why)) return message(name + " was not printed: " + why);
    std::optional<schema::OrderSheet> sheet = schema::readOrderSheet(dm_->session(), orderNo);
    if (!sheet) return message(name + " is not stored; nothing was printed.");
    const std::vector<std::string> heading = schema::shopHeading(dm_->session().store().config().dataDir);
    switch (print(PrintJob{name, schema::PrintedOrder{heading, std::move(*sheet)}})) {
      case PrintOutcome::Printed: return message(name + " was printed.");
      case PrintOutcome::Cancelled: return message(name + " was not printed.");
      case PrintOutcome::Refused: return message(name + " could not be printed: the printer refused it.");
    }
  }

  // The quantity check of a line for `qty` units of the part `PartNo` shows: when the part has
  // fewer on hand, the clerk is asked whether the rest is backordered ("Yes": all ordered, the
  // stock shipped) or not (the line cut down to the stock). Returns the quantities ordered and
  // shipped; nullopt when units are asked of a line without a part, which has no stock to check
  // against (nothing is asked then).
  std::optional<std::pair<double, double>> checkQuantity(double qty, const Object& PartNo) {
    if (qty > 0 && PartNo.isBlank()) return std::nullopt;
    const double stock = onHand();
    if (qty <= stock) return std::pair{qty, qty};
    if (msgQuestion("Parts", "Quantity exceeds supply.  We have " + string(Value(stock)) +
                                 " units available.  Confirm backorder?") == "Yes")
      return std::pair{qty, stock};
    return std::pair{stock, stock};
  }

  // What the line's part has on hand, as much as can ship: stock can stand below zero (processing
  // does not stop at zero), and nothing of it can ship. A line without a part has none. The stock is
  // the one the form read with the line's part (its part number typed, or the line shown), with no
  // read of its own: a stock another clerk changed since is met by OK, which reads every part under
  // its lock.
  double onHand() {
    const Value partNo = lines_->get("PartNo");
    if (partNo.isBlank()) return 0;
    if (parts_->hasRecord() && parts_->get("PartNo") == partNo) return Max(0, parts_->get("OnHand").asNumber());
    TCursor part(dm_->session(), "Parts");
    return part.qlocate(partNo) ? Max(0, part.field("OnHand").asNumber()) : 0;
  }

  // Why `shipped` units cannot ship on the current line ordering `ordered`, or empty when they
  // can: a line ships no more than it orders, nor more than its part has on hand.
  std::string shippedRefusal(double shipped, double ordered) {
    const double stock = onHand();
    if (shipped <= ordered && shipped <= stock) return {};
    if (stock < ordered) return "We have " + string(Value(stock)) + " units available.";
    return "Shipped cannot be more than the " + string(Value(ordered)) + " units ordered.";
  }

  // Puts a picked part into the line that asked for it (`line`, or a new line when none was
  // current) of order `orderNo`, when that order is still the form's.
  void putPicked(const Value& partNo, const Value& orderNo, bool onLine, const std::vector<engine::Value>& line) {
    DmTable& ORDERS = *orders_;
    if (!ORDERS.hasRecord() || ORDERS.isNew() || !(ORDERS.get("OrderNo") == orderNo)) {
      message("The part picked was not put into any line: order " + string(orderNo) +
              " is no longer the one on the Order form.");
      return;
    }
    const bool still = lines_->hasRecord() && !lines_->isNew() && lines_->cursor().currentKey() == line;
    if (onLine && !still && !lines_->moveToKey(line)) {
      message("The part picked was not put into any line: the line that asked for it is gone.");
      return;
    }
    (*form_)["PartsOrd.PartNo"].setValue(partNo);
  }

  // The order is processed, or the current line is applied: the change is refused (clerk told).
  // A stored line that is not applied needs no look at the order: a processing applies every line
  // it read before it marks the order, so a line can stand unapplied in a processed order only when
  // it was added after that read, and such a line reaches no stock whatever it holds (Insert,
  // Delete and OK look at the order and tell the clerk).
  bool refused(Event& ev) {
    if (!lines_->hasRecord() || lines_->isNew()) return closedOrder(ev);
    if (!lineApplied()) return false;
    return closedOrder(ev) || refuseApplied(ev);
  }

  // Whether the order on the form has been processed, as the store had it when the clerk's action
  // first asked: one clerk action (a change of a line's field, a record action) and the changes it
  // makes in turn (a quantity sets Shipped, a new part runs the quantity check) read it once.
  bool orderProcessed() {
    const std::optional<Value> processed = dm_->storedField("Orders", {orders_->get("OrderNo")}, "Processed");
    return processed && !processed->isBlank();
  }

  // True, with the clerk told and the event's default refused, when the current line has been
  // applied to its part's stock by a processing that stopped at a later line: changing it would
  // part the line from what the stock and, later, the commission took from it.
  bool appliedLine(Event& ev) { return lines_->hasRecord() && !lines_->isNew() && lineApplied() && refuseApplied(ev); }
  // Refuses the event's default for the current line, applied already (clerk told); true.
  bool refuseApplied(Event& ev) {
    ev.disableDefault();
    message("Line " + string(lines_->get("LineItem")) +
            " is applied to the stock already; it cannot change any more. Press OK to finish the order.");
    return true;
  }

  // Whether the current stored line is applied to the stock. A line this form holds locked (with a
  // change of its not yet stored, or stored by the form itself with its lock) was read or written
  // when the lock was taken: no processing can apply it meanwhile, so what the form holds is the
  // store's; another line is read, once in the clerk's action.
  bool lineApplied() {
    if (lines_->isModified() || lines_->isLocked()) return lines_->get("Applied").asNumber() == 1;
    const std::optional<Value> applied =
        dm_->storedField("PartsOrd", {lines_->get("OrderNo"), lines_->get("LineItem")}, "Applied");
    return applied && applied->asNumber() == 1;
  }

  // A line that names no part and no quantity holds nothing of the order: it is removed when the
  // clerk leaves it (for another line, OK, another order), so that it is neither processed nor
  // printed. The key of the current line when it is such a line (stored, not applied).
  std::optional<std::vector<engine::Value>> blankLine() {
    if (!lines_->hasRecord() || lines_->isNew() || lines_->get("Applied").asNumber() == 1) return std::nullopt;
    if (!currentLineBlank()) return std::nullopt;
    return lines_->cursor().currentKey();
  }
  // A new line not stored yet that is blank (a refused quantity set it to 0) is dropped when
  // left, as a stored blank line is removed.
  void forgetBlankNewLine() {
    if (lines_->hasRecord() && lines_->isNew() && currentLineBlank()) lines_->forgetTyping();
  }
  bool currentLineBlank() {
    return schema::isBlankLine(lines_->get("PartNo").asString(), lines_->get("Ordered").asNumber(),
                               lines_->get("Shipped").asNumber());
  }
  // A move to another line: the blank line left behind is removed.
  void leaveLine(ActionEvent& ev) {
    // The new first line, not stored yet, is the order's only line: a move other than past it has
    // nowhere to go, and would drop the line.
    if (ev.id() != DataNextRow && lines_->hasRecord() && lines_->isNew() && noLineStored(orders_->get("OrderNo"))) {
      ev.disableDefault();
      return;
    }
    forgetBlankNewLine();
    const auto blank = blankLine();
    if (!blank) return;
    ev.doDefault();
    if (!lines_->hasRecord() || lines_->cursor().currentKey() != *blank) removeLeftLine(*blank);
  }
  // Removes the line of `key`, left by the form, when it is still blank and not applied.
  void removeLeftLine(const std::vector<engine::Value>& key) {
    TCursor line(dm_->session(), "PartsOrd");
    line.edit();
    if (!line.qlocate(key) || !line.lockRecord()) return;
    if (schema::isBlankLine(line.field("PartNo").asString(), line.field("Ordered").asNumber(),
                            line.field("Shipped").asNumber()) &&
        line.field("Applied").asNumber() != 1) {
      line.deleteRecord();
      numberFreed(key.at(1).asNumber());
    }
    line.endEdit();
  }
  // The new line numbered `item` went unstored: its number comes free again.
  void numberFreed(double item) {
    if (lastNumbered_ && lastNumbered_->second == item)
      --lastNumbered_->second;
    else
      lastNumbered_.reset();
  }
  // The current line, left by OK or by leaving the order, is removed when blank.
  void removeBlankCurrentLine() {
    if (lines_->hasRecord() && lines_->isNew() && currentLineBlank()) {
      const double item = lines_->get("LineItem").asNumber();
      lines_->cursor().cancelRecord();  // never stored: nothing to remove
      numberFreed(item);
      return;
    }
    if (blankLine()) {
      lines_->deleteRecord();
      lastNumbered_.reset();
    }
  }

  // A line kept through a lost connection over another clerk's change that is applied now (that
  // clerk processed the order): what was typed into it is dropped before anything stores it, never
  // written over the applied line (clerk told).
  void dropKeptAppliedLine() {
    if (!lines_->isKept() || lines_->get("Applied").asNumber() != 1) return;
    const Value item = lines_->get("LineItem");
    lines_->dropKept();
    msgInfo("Order Form", "Line " + string(item) +
                              " was processed by another clerk while the connection to the server was lost; what "
                              "you typed into it was dropped.");
  }

  // The current line is stored, held locked by the form and not applied.
  bool holdsUnappliedLine() { return lines_->hasRecord() && !lines_->isNew() && lines_->isLocked() && !lineApplied(); }

  // True, with the clerk told and the event's default refused, when the order on the form has
  // been processed. An order this form started and gave no line yet is not read: no other clerk
  // is offered an order without lines, so none can have processed it.
  bool closedOrder(Event& ev) {
    if (!orders_->hasRecord() || orders_->isNew()) return false;
    const Value orderNo = orders_->get("OrderNo");
    if (noLineStored(orderNo)) return false;
    if (!orderProcessed()) return false;
    ev.disableDefault();
    message("This order has been processed; its lines cannot change any more. Start a new order for further parts.");
    return true;
  }

  // Whether `orderNo` is an order this form started of which no line is stored yet: it has none,
  // or only the new first line the form holds unstored.
  bool noLineStored(const Value& orderNo) {
    if (!(entered_ == orderNo) || !lastNumbered_ || !(lastNumbered_->first == orderNo)) return false;
    if (lastNumbered_->second == 0) return true;
    return lastNumbered_->second == 1 && lines_->hasRecord() && lines_->isNew() &&
           lines_->get("LineItem").asNumber() == 1;
  }

  // Processes the order on the form, asking first when `ask`; true when it is processed now.
  bool processOrder(bool ask) {
    DmTable& ORDERS = *orders_;
    if (!ORDERS.hasRecord() || ORDERS.isNew()) return false;  // no order on the form
    const engine::Value orderNo = ORDERS.get("OrderNo");
    dropKeptAppliedLine();
    removeBlankCurrentLine();
    // The line being edited is stored first (it is one of the lines processed), in the round trip
    // that reads the order with its customer and lines, for whether it is processed and for the
    // processing.
    engine::Batch batch;
    OrderRead stored(dm_->session(), orderNo, ORDERS.get("CustID"), batch);
    lines_->unlockRecord(batch);
    stored.answered(batch);
    if (!stored.found()) return false;  // removed by another clerk: nothing to process
    if (stored.processed()) {
      msgInfo(kProcessTitle, "This order has been processed already; it is not processed again.");
      return false;
    }
    if (ask && msgQuestion(kProcessTitle, "Process this Order now?") != "Yes") return false;
    message("Processing Order...");
    WaitPointer busy;
    if (stored.process(Runtime::current().desk()) != ProcessOutcome::Processed) return false;
    // A processed order stays processed: leaving it later has nothing to ask and nothing to read.
    entered_ = Value();
    dm_->unlockRecord(*header_);
    dm_->unlockRecord(*custId_);
    Form parts;
    if (parts.attach("Parts Browser")) parts.close();
    // The processed order stays on the form to be read; its lines cannot change any more.
    form_->setShowsReadOnly(true);
    message("Order " + string(orderNo) + " processed.");
    form_->formReturn(Value());
    return true;
  }

  // The number of the order this form started or continued, while the form still shows it;
  // blank when there is none.
  Value leftOrderNo() const {
    if (entered_.isBlank() || !orders_->hasRecord() || orders_->isNew()) return Value();
    return orders_->get("OrderNo") == entered_ ? entered_ : Value();
  }

  // Leaving the order on the form (closing the form, starting another order). An order with lines
  // that is not processed is not left behind unnoticed: the clerk processes it now (Yes, as OK
  // does), leaves it pending (No), or stays on it (Cancel: false). An order without lines is
  // removed; its number stays used.
  bool leaveOrder() {
    const Value orderNo = leftOrderNo();
    if (orderNo.isBlank()) return true;
    engine::Session& session = dm_->session();
    {
      // Gone (removed by another clerk) or processed: nothing to ask.
      TCursor o(session, "Orders");
      if (!o.qlocate(orderNo) || !o.field("Processed").isBlank()) return true;
    }
    dropKeptAppliedLine();
    removeBlankCurrentLine();
    dm_->unlockRecord(*grid_);  // the line being edited is stored, and counts
    TCursor lines(session, "PartsOrd");
    lines.setFilter(orderNo, orderNo);
    if (!lines.hasRecord()) {
      removeOrder(orderNo);
      return true;
    }
    const std::string answer =
        msgYesNoCancel("Order Form", "Order " + string(orderNo) + " has not been processed. Process it now?");
    if (answer == "Cancel") return false;
    if (answer == "Yes") return processOrder(false);  // stopped: the clerk stays on it
    return true;
  }

  // Removes the order left without lines; one another clerk holds (or has given lines meanwhile)
  // stays as it is.
  void removeOrder(const Value& orderNo) {
    entered_ = Value();
    TCursor o(dm_->session(), "Orders");
    o.edit();
    if (!o.qlocate(orderNo) || !o.lockRecord()) return;
    TCursor lines(dm_->session(), "PartsOrd");
    lines.setFilter(orderNo, orderNo);
    if (lines.hasRecord()) {
      o.unlockRecord();
      return;
    }
    o.deleteRecord();
    o.endEdit();
  }

  // The customer's orders not processed yet, found by the store through the customer's index,
  // never a walk over every order nor over the customer's processed ones.
  static TCursor::FieldValues pendingOf(const Value& cust) {
    return {{"CustID", cust}, {"Processed", engine::Value()}};
  }

  // Offers the customer's newest order that is not processed and has lines (not the one just
  // left); true when the clerk continues it: the form then shows it as it was left. `orders`
  // stands on the customer's first pending order when `at`.
  bool continuePending(const Value& cust, const Value& left, TCursor& orders, bool at) {
    TCursor lines(dm_->session(), "PartsOrd");
    std::optional<engine::Value> found;
    engine::Value day;
    const TCursor::FieldValues pending = pendingOf(cust);
    for (; at; at = orders.locateNext(pending)) {
      if (orders.field("OrderNo") == left) continue;
      lines.setFilter(orders.field("OrderNo"), orders.field("OrderNo"));
      if (lines.hasRecord()) {
        found = orders.field("OrderNo");
        day = orders.field("OrdDate");
      }
    }
    if (!found) return false;
    const std::string when =
        day.isBlank() ? "" : " of " + displayText(day, kFormatShortDate, Runtime::current().regional());
    if (msgQuestion("Order Form", "Customer " + cust.asString() + " has an unprocessed order, " + string(*found) +
                                      when + ". Continue it?") != "Yes")
      return false;
    orders_->edit();
    if (!orders_->moveToKey({*found})) return false;
    entered_ = *found;
    visbox_->setVisible(true);
    (*form_)["PartsOrd.PartNo"].moveTo();
    message("Order " + string(*found) + " continued.");
    return true;
  }

  FormObject* form_ = nullptr;
  DataModel* dm_ = nullptr;
  DmTable* orders_ = nullptr;
  DmTable* lines_ = nullptr;
  DmTable* parts_ = nullptr;  // the current line's part
  Object* header_ = nullptr;
  Object* grid_ = nullptr;
  Object* custId_ = nullptr;
  Object* visbox_ = nullptr;
  Value entered_;  // the order this form started or continued last
  // The order and the number of the last line this form numbered on it (0: it started the order).
  std::optional<std::pair<Value, double>> lastNumbered_;
  std::unique_ptr<TCursor> counter_;     // on the order counter, kept between orders
  std::optional<Value> spareNumber_;     // an order number taken and not used: the next order's
  engine::Batch* withNumber_ = nullptr;  // steps of newOrder's, sent with the number's first attempt
  bool isInserting_ = false;             // a new line is being numbered
  forms::MenuPlumbing plumbing_;         // `Library`, the handle of the menu library
};

}  // namespace

void registerOrders(Runtime& rt) {
  rt.registerForm(kOrdersName, [] { return std::make_unique<Orders>(); });
}

}  // namespace oe::orders
