#include "customers/patronview.h"

#include <memory>
#include <optional>
#include <string>

#include "button/button.h"
#include "forms/menu_plumbing.h"
#include "engine/tcursor.h"
#include "data/data_model.h"
#include "runtime/failure.h"
#include "runtime/feedback.h"
#include "runtime/value.h"
#include "schema/counter.h"

namespace oe::customers {

using namespace oe::runtime;  // NOLINT: the module reads like the form it builds
using button::Button;
using button::Face;
using data::DataModel;
using data::DmTable;
using data::RecordView;
using engine::TCursor;

namespace {

// What the clerk sees when the counter cannot be had or its number cannot be used.
const char* const kCounterLocked =
    "Someone else has the Order # record locked for more than 5 seconds.  Network problem?";
const char* const kNoNumberLeft = "No five-digit customer number is left: the customer counter stands at ";
// Status-line words for what the list and Insert do not do in this form.
const char* const kEditOnDetails = "Customers are edited on the details page: press More Info.";
const char* const kUseNew = "Customers are added with New, which numbers them from the counter.";
const char* const kNoCustomerYet = "There is no customer yet: press New to add one.";

// A customer number must fit the five digits of the identifier.
constexpr schema::Accepted kFiveDigits{0, 99999};

// The orders that name the customer. ORDERS is keyed by order number: a customer without orders
// costs one search, the count a walk over the orders.
long ordersOf(engine::Session& session, const std::string& custId) {
  TCursor orders(session, "Orders");
  if (!orders.locate("CustID", Value(custId))) return 0;
  long n = 0;
  orders.scan([&custId](const TCursor& o) { return o.field("CustID").asString() == custId; },
              [&n](TCursor&) {
                ++n;
                return true;
              });
  return n;
}

// Ctrl+Delete on the current customer: a customer with orders stays (the orders would point at
// no one); another goes after the clerk's Yes. Either way nobody holds the record afterwards.
void deleteCustomer(DataModel& dm, DmTable& Customer) {
  if (!Customer.hasRecord()) return;
  const std::string custId = Customer.get("CustID").asString();
  auto keptForOrders = [&] {
    const long n = ordersOf(dm.session(), custId);
    if (n > 0) msgStop("Sorry", custId + " has " + std::to_string(n) + (n == 1 ? " order" : " orders") + " and stays");
    return n > 0;
  };
  if (!keptForOrders()) {
    std::string name = Customer.get("FName").asString();
    const std::string last = Customer.get("LName").asString();
    name += (name.empty() || last.empty() ? "" : " ") + last;
    if (!name.empty()) name = " (" + name + ")";
    // Counted again after the answer: another clerk may have taken an order meanwhile.
    if (msgQuestion("Delete", "Delete customer " + custId + name + "?") == "Yes" && !keptForOrders()) {
      Customer.deleteRecord();
      return;
    }
  }
  Customer.unlockRecord();
}

class Patronview : public FormModule {
 public:
  void build(FormObject& form) override {
    form.setTitle(kPatronviewTitle);
    form.setSize(9360, 6120);

    // ---- data model: CUSTOMER the master; its representative and the representative's employee
    // record are linked for display only.
    DataModel& dm = DataModel::create(form);
    // The table frame `Customer` shows the master: its filter, record count and current record are
    // the master's, so the methods name the master after the frame.
    DmTable& Customer = dm.master("CUSTOMER");
    // Customers come from New alone: typing on an empty table makes none, and says so.
    Customer.setNoRecordText(kNoCustomerYet);
    DmTable& SALESREP = dm.oneToOne(Customer, "EmpID", "SALESREP");
    DmTable& EMPLOYEE = dm.oneToOne(SALESREP, "EmpID", "EMPLOYEE");

    const Browse browse = buildBrowsePage(form, dm, Customer);
    const Details details = buildDetailsPage(form, dm, Customer, SALESREP, EMPLOYEE);

    attachSearch(form, Customer, browse);
    attachNew(form, dm, Customer, browse.lastName, browse.btnAddCust);
    attachRecordActions(form, dm, Customer, browse.frame, details.custBox);
    attachZipRule(dm, details);
    attachPageMoves(form, dm, browse.btnCustInfo, details);
    attachHandOffs(Customer, browse);

    form.onKeyPhysical(
        button::accelerators({{"C", &browse.btnCustInfo}, {"A", &browse.btnAddCust}, {"O", &browse.btnOrder}}));

    plumbing_.attach(form, forms::OrderItem::EnableOnFocus);
  }

 private:
  // What build() makes, handed to the steps that attach the event methods. The references are to
  // the form's own objects and stay valid as long as the form.
  struct Browse {
    Object& lastName;
    Object& frame;
    Button& btnCustInfo;
    Button& btnAddCust;
    Button& btnResetDefaults;
    Button& btnOrder;
    Button& btnLocatePart;
  };
  struct Details {
    Object& custBox;
    Object& CustID;
    Object& Addr2;
    Object& Zip;
    Object& EmpID;
    Button& btnDone;
  };

  // ---- page 1, the browse page
  static Browse buildBrowsePage(FormObject& form, DataModel& dm, DmTable& Customer) {
    Object& browse = form.page(1);
    browse.text("", Rect{240, 120, 8880, 360}, "Customer Database");
    Object& lastName = browse.field("lastName", Rect{240, 600, 3900, 300}, "Last Name (first 3 chars):");
    Object& frame = browse.box("Customer", Rect{240, 1080, 8880, 3840});
    dm.frame(frame, Customer);
    frame.setAccessibleName("Customers");
    // The columns' labels are their header texts.
    dm.boundField(frame, "CustID", Rect{0, 0, 1300, 300}, "CustID", Customer, "CustID");
    dm.calculated(frame.field("FName", Rect{1300, 0, 3700, 300}, "Customer Name"), Customer, [](const RecordView& c) {
      return Value(c.get("FName").asString() + " " + c.get("LName").asString());
    });
    dm.boundField(frame, "Phone1", Rect{5000, 0, 2300, 300}, "Phone1", Customer, "Phone1");
    dm.boundField(frame, "Zip", Rect{7300, 0, 1500, 300}, "Zip", Customer, "Zip");
    // The list is for choosing a customer: its columns take no typing, so the details page's rules
    // (the zip-code rule above all) are the only way a customer's fields change.
    for (const auto& column : frame.children()) column->setReadOnly(true);
    frame.onKeyPhysical([](KeyEvent& ev) {
      if (!ev.text().empty() || ev.vChar() == "Backspace" || ev.vChar() == "Delete") message(kEditOnDetails);
    });

    auto button = [&browse](const char* name, int slot, Face face) -> Button& {
      return browse.add<Button>(name, Rect{240 + slot * 1980, 5160, 957, 594}, face);
    };
    Button& btnCustInfo = button("btnCustInfo", 0, Face::MoreInfo);
    Button& btnAddCust = button("btnAddCust", 1, Face::New);
    Button& btnResetDefaults = button("btnResetDefaults", 2, Face::ResetDefaults);
    Button& btnOrder = button("btnOrder", 3, Face::TakeOrder);
    Button& btnLocatePart = button("btnLocatePart", 4, Face::LocatePart);
    return {lastName, frame, btnCustInfo, btnAddCust, btnResetDefaults, btnOrder, btnLocatePart};
  }

  // ---- page 2, the details page
  static Details buildDetailsPage(FormObject& form, DataModel& dm, DmTable& Customer, DmTable& SALESREP,
                                  DmTable& EMPLOYEE) {
    Object& details = form.page(2);
    Object& custBox = details.box("custBox", Rect{240, 120, 8880, 4800});
    custBox.setOutlined(true);
    auto row = [](int n) { return 200 + (n - 1) * 400; };
    Object& CustID = dm.boundField(custBox, "CustID", Rect{200, row(1), 2800, 300}, "CustID : ", Customer, "CustID");
    CustID.setReadOnly(true);  // made by New; the customer's orders refer to it
    dm.boundField(custBox, "FName", Rect{200, row(2), 4000, 300}, "First Name: ", Customer, "FName");
    dm.boundField(custBox, "LName", Rect{4400, row(2), 4000, 300}, "Last Name : ", Customer, "LName");
    dm.boundField(custBox, "Title", Rect{200, row(3), 8200, 300}, "Title : ", Customer, "Title");
    dm.boundField(custBox, "Company", Rect{200, row(4), 8200, 300}, "Company : ", Customer, "Company");
    dm.boundField(custBox, "Addr1", Rect{200, row(5), 8200, 300}, "Addr1 : ", Customer, "Addr1");
    Object& Addr2 = dm.boundField(custBox, "Addr2", Rect{200, row(6), 5400, 300}, "Addr2 : ", Customer, "Addr2");
    Object& Zip = dm.boundField(custBox, "Zip", Rect{5800, row(6), 2600, 300}, "Zip : ", Customer, "Zip");
    dm.boundField(custBox, "Phone1", Rect{200, row(7), 4000, 300}, "Phone1 : ", Customer, "Phone1");
    dm.boundField(custBox, "Phone2", Rect{200, row(8), 4000, 300}, "Phone2 : ", Customer, "Phone2");
    Object& repBox = custBox.box("repBox", Rect{200, 3480, 8480, 1100});
    repBox.setOutlined(true);
    Object& EmpID = dm.boundField(repBox, "EmpID", Rect{200, 400, 2600, 300}, "Emp ID : ", Customer, "EmpID");
    Object& FName1 = dm.boundField(repBox, "FName1", Rect{2900, 400, 1800, 300}, "", EMPLOYEE, "FName");
    Object& LName1 = dm.boundField(repBox, "LName1", Rect{4800, 400, 1800, 300}, "", EMPLOYEE, "LName");
    Object& Region = dm.boundField(repBox, "Region", Rect{6700, 400, 1600, 300}, "Region", SALESREP, "Region");
    // Emp ID follows the zip code (the zip code rule sets it); the name and region follow Emp ID.
    for (Object* shown : {&EmpID, &FName1, &LName1, &Region}) shown->setReadOnly(true);
    FName1.setAccessibleName("Representative's First Name");
    LName1.setAccessibleName("Representative's Last Name");
    Button& btnDone = details.add<Button>("btnDone", Rect{240, 5160, 957, 594}, Face::Done);

    // The representative's name and region show the linked records; nothing in this form writes
    // to those tables, so an edit typed there is put back.
    for (Object* shown : {&FName1, &LName1, &Region})
      shown->onChangeValue([](ValueEvent& ev) {
        ev.disableDefault();
        message("The representative's name and region follow Emp ID; change the zip code instead.");
      });
    return {custBox, CustID, Addr2, Zip, EmpID, btnDone};
  }

  // ---- opening, the search and Reset Defaults
  void attachSearch(FormObject& form, DmTable& Customer, const Browse& b) {
    Object& lastName = b.lastName;
    Button& btnAddCust = b.btnAddCust;
    form.onOpen([this, &Customer](Event& ev) {
      if (ev.isPreFilter()) return;
      ev.doDefault();
      Customer.setFilter();
      plumbing_.openLibrary("Switchboard");
    });

    lastName.onSetFocus([&lastName](Event&) { lastName.action(EditEnterFieldView); });

    lastName.onChangeValue([&lastName, &Customer, &btnAddCust](ValueEvent& ev) {
      const std::string text = upper(ev.newValue().asString());
      if (isBlank(Value(text))) {
        ev.setNewValue(Value(text));
        ev.doDefault();
        Customer.setFilter();
        lastName.moveTo();
        return;
      }
      if (runtime::size(text) < 3) {
        ev.setNewValue(Value(text));
        ev.doDefault();
        msgInfo("Sorry", "I need the first three letters of the last name");
        lastName.moveTo();
        return;
      }
      const std::string three = substr(text, 1, 3);
      ev.setNewValue(Value(three));
      ev.doDefault();
      Customer.setFilter(Value(three + "0"), Value(three + "9"));
      lastName.moveTo();
      if (Customer.isEmpty()) {
        if (msgQuestion("Sorry", "There are no customers which match your criteria. Create a new Customer?") == "Yes") {
          // The list ends on the new customer or, when New cannot make one, on everyone, as after No.
          try {
            btnAddCust.pushButton();
          } catch (...) {
            Customer.setFilter();
            throw;
          }
          if (Customer.isEmpty()) Customer.setFilter();
        } else {
          message("Resetting to full scope...");
          Customer.setFilter();
        }
      }
    });

    b.btnResetDefaults.onPushButton([&Customer] { Customer.setFilter(); });
  }

  // ---- New
  static void attachNew(FormObject& form, DataModel& dm, DmTable& Customer, Object& lastName, Button& btnAddCust) {
    btnAddCust.onPushButton([&form, &dm, &Customer, &lastName] {
      TCursor customers(dm.session(), "Customer");
      customers.edit();
      // The counter's lock is held only for its read and increment; the number, once taken, is
      // never given again, also when the customer cannot be made below.
      std::optional<WaitPointer> busy;  // while another clerk holds the counter
      const schema::Allocation n = schema::allocateNumber(dm.session(), "CustNo", schema::kCustomerNumberPolicy,
                                                          kFiveDigits, [&busy] { busy.emplace(); });
      if (n.outcome == schema::Allocation::Outcome::Locked) fail(1, kCounterLocked);
      if (n.outcome == schema::Allocation::Outcome::Refused)
        fail(1, kNoNumberLeft + std::to_string(n.number) + ". No customer was created.");

      const std::string letters = lastName.value().asString();
      const std::string custId = letters + format(Value(static_cast<double>(n.number)), "w5,ez");
      customers.insertRecord();
      customers.setField("CustID", Value(custId));
      customers.setField("LName", Value(format(Value(letters), "CC")));
      if (!customers.postRecord()) {
        customers.cancelRecord();
        msgStop("Error", "The customer " + custId +
                             " could not be created: a customer with this identifier exists already. "
                             "Press New again for the next number.");
        return;
      }
      customers.setFilter(Value(custId), Value(custId));
      Customer.resync(customers);
      form.moveToPage(2);
      Customer.edit();
    });
  }

  // ---- record actions, in the list and on the details page alike: a customer comes only from
  // New (its identifier from the counter) and goes only through deleteCustomer.
  static void attachRecordActions(FormObject& form, DataModel& dm, DmTable& Customer, Object& frame, Object& custBox) {
    auto recordActions = [&form, &dm, &Customer](ActionEvent& ev) {
      if (ev.id() == DataInsertRecord) {
        ev.disableDefault();
        message(kUseNew);
      } else if (ev.id() == DataDeleteRecord && form.editing()) {
        ev.disableDefault();
        deleteCustomer(dm, Customer);
      }
    };
    frame.onAction(recordActions);
    custBox.onAction(recordActions);
  }

  // ---- the zip code rule: the city and state, and the representative of the zip code's region
  static void attachZipRule(DataModel& dm, const Details& d) {
    Object& Zip = d.Zip;
    Object& Addr2 = d.Addr2;
    Object& EmpID = d.EmpID;
    Zip.onChangeValue([&dm, &Zip, &Addr2, &EmpID](ValueEvent& ev) {
      ev.doDefault();
      const std::string zip = Zip.value().asString();
      // A refused zip code keeps the focus, so that the clerk mends it where it stands.
      if (runtime::size(zip) < 5) {
        msgStop("Sorry", "Not enough digits in your zipcode ");
        Zip.moveTo();
        return;
      }
      TCursor zips(dm.session(), "Zipcodes.dbf");
      if (!zips.switchIndex("Zipcodes.mdx", "ZIP")) fail(1, "Error Switching Index");
      bool known = false;
      {
        WaitPointer busy;
        known = zips.qlocate(Value(zip));
      }
      if (!known) {
        msgStop("Error", "You have entered an invalid zipcode");
        Zip.moveTo();
        return;
      }
      if (Addr2.isBlank()) Addr2.setValue(Value(zips.field("City").asString() + ", " + zips.field("State").asString()));

      // The region: the first in table order whose range holds the zip code, both ends included.
      TCursor region(dm.session(), "region");
      std::string code;
      bool inRegion = false;
      region.scan([&zip](const TCursor& r) { return r.field("MinZip").asString() <= zip; },
                  [&](TCursor& r) {
                    if (r.field("MaxZip").asString() < zip) return true;
                    code = r.field("Region").asString();
                    inRegion = true;
                    return false;
                  });
      if (!inRegion) {
        msgStop("Error", "The zipcode " + zip + " lies in no sales region, so no sales representative was assigned.");
        return;
      }
      TCursor reps(dm.session(), "Salesrep");
      if (!reps.locate("Region", Value(code))) {
        msgStop("Error", "The sales region " + code + " has no sales representative, so none was assigned.");
        return;
      }
      EmpID.setValue(reps.field("EmpID"));
      // The cursors close in reverse order of opening: Salesrep, region, the zip codes.
    });
  }

  // ---- between the pages
  static void attachPageMoves(FormObject& form, DataModel& dm, Button& btnCustInfo, const Details& d) {
    Object& CustID = d.CustID;
    btnCustInfo.onPushButton([&form, &dm, &CustID] {
      form.moveToPage(2);
      if (!dm.tableOf(CustID).hasRecord()) message(kNoCustomerYet);
    });
    d.btnDone.onPushButton([&form, &dm, &CustID] {
      dm.unlockRecord(CustID);
      dm.tableOf(CustID).endEdit();
      form.moveToPage(1);
    });
  }

  // ---- hand-offs
  static void attachHandOffs(DmTable& Customer, const Browse& b) {
    Object& frame = b.frame;
    b.btnOrder.onPushButton([&frame, &Customer] {
      Customer.unlockRecord();
      if (Customer.isEmpty()) {
        msgStop("Hey!", "You need to select a Customer first!");
        Customer.setFilter();
        return;
      }
      Form orders;
      orders.attachOrOpen("Order Form", "Orders");
      orders.call("visbox.Orders", "newOrder", {frame["CustID"].value()});
      orders.show();
      orders.bringToTop();
    });

    // A Parts browser that hid itself after handing back a part is shown again, else the button
    // would seem to do nothing.
    b.btnLocatePart.onPushButton([] {
      Form parts;
      parts.bringUp("Parts Browser", "Stockview");
    });
  }

  forms::MenuPlumbing plumbing_;  // `l`, the handle of the menu library
};

}  // namespace

void registerPatronview(Runtime& rt) {
  rt.registerForm(kPatronviewName, [] { return std::make_unique<Patronview>(); });
}

}  // namespace oe::customers
