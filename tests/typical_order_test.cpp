// The typical order, through the real forms and the menu library, headless: the clerk opens the
// Customer browser from the menu, narrows the list to a last name, takes an order for the customer,
// enters a line and processes the order. Checked afterwards in the tables, on every store kind.

#include <gtest/gtest.h>

#include "engine/money.h"
#include "engine/tcursor.h"
#include "order_entry.h"
#include "orders/processing.h"
#include "data/data_model.h"
#include "runtime/menu.h"
#include "runtime/runtime.h"
#include "shop.h"
#include "test_clerk.h"

namespace oe {
namespace {

using engine::TCursor;
using runtime::FormObject;
using runtime::Object;

class TypicalOrder : public ::testing::TestWithParam<oe::testing::Kind> {
 protected:
  void SetUp() override {
    shop_ = std::make_unique<oe::testing::Shop>(GetParam());
    if (!shop_->ok()) GTEST_SKIP() << shop_->whyNot();
  }
  std::unique_ptr<oe::testing::Shop> shop_;
};

TEST_P(TypicalOrder, FromTheMenuToAProcessedOrder) {
  oe::testing::TestClerk clerk(shop_->store(), {registerOrderEntry});
  runtime::Runtime& rt = clerk.rt();

  ASSERT_NE(rt.openForm("Frontdesk"), nullptr);
  EXPECT_EQ(rt.title(), "Sample Order Entry Application");
  rt.menuChoice(runtime::UserMenu);  // &Customer Browser
  FormObject* browser = rt.findByTitle("Customer Browser");
  ASSERT_NE(browser, nullptr);

  // Three letters of a last name, and leaving the field: the list holds the SMI customers only.
  Object& lastName = (*browser)["lastName"];
  rt.focus(lastName);
  rt.editText(lastName, "smi");
  rt.focus((*browser)["Customer.CustID"]);
  auto& list = data::DataModel::of(*browser)->table("Customer");
  long smi = 0;
  {
    TCursor c(clerk.session(), "Customer");
    c.setFilter(engine::Value("SMI0"), engine::Value("SMI9"));
    smi = c.nRecords();
  }
  ASSERT_GT(smi, 0);
  EXPECT_EQ(list.nRecords(), smi);
  const std::string custId = (*browser)["Customer.CustID"].value().asString();
  EXPECT_EQ(custId.substr(0, 3), "SMI");

  long orderNo = 0;
  {
    TCursor counter(clerk.session(), "OrdNO");
    orderNo = static_cast<long>(counter.field(1).asNumber());
  }
  (*browser)["btnOrder"].pushButton();  // Take Order
  FormObject* order = rt.findByTitle("Order Form");
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(clerk.messages(), std::vector<std::string>{});
  EXPECT_EQ((*order)["visbox.Orders.OrderNo"].value().asNumber(), orderNo);
  EXPECT_EQ((*order)["visbox.Orders.CustID"].value().asString(), custId);

  // One line: a part the stock covers, so nothing is backordered.
  std::string partNo;
  double price = 0, onHand = 0;
  {
    TCursor parts(clerk.session(), "Parts");
    parts.scan([&](TCursor& p) {
      if (p.field("OnHand").asNumber() < 5) return true;
      partNo = p.field("PartNo").asString();
      price = p.field("Price").asNumber();
      onHand = p.field("OnHand").asNumber();
      return false;
    });
  }
  Object& part = (*order)["PartsOrd.PartNo"];
  rt.focus(part);
  rt.editText(part, partNo);
  Object& ordered = (*order)["PartsOrd.Ordered"];
  rt.focus(ordered);
  rt.editText(ordered, "4");
  rt.focus(part);
  EXPECT_EQ(clerk.messages(), std::vector<std::string>{});
  EXPECT_NEAR((*order)["visbox.ordTotal"].value().asNumber(), 4 * price, 1e-9);

  double commissionBefore = 0, rate = 0;
  std::string rep;
  {
    TCursor c(clerk.session(), "Customer");
    c.qlocate(engine::Value(custId));
    rep = c.field("EmpID").asString();
    TCursor r(clerk.session(), "Salesrep");
    r.qlocate(engine::Value(rep));
    commissionBefore = r.field("Commission").asNumber();
    rate = r.field("CommRate").asNumber();
  }
  clerk.desk().answer("Process Order", "Process this Order now?", "Yes");
  (*order)["visbox.btnDone"].pushButton();
  EXPECT_EQ(clerk.messages(), std::vector<std::string>{});

  // What the tables hold now, read by another clerk.
  engine::Session other(shop_->store());
  TCursor o(other, "Orders");
  ASSERT_TRUE(o.qlocate(engine::Value(static_cast<double>(orderNo))));
  EXPECT_EQ(o.field("CustID").asString(), custId);
  EXPECT_FALSE(o.field("Processed").isBlank());
  TCursor lines(other, "PartsOrd");
  lines.setFilter(engine::Value(static_cast<double>(orderNo)), engine::Value(static_cast<double>(orderNo)));
  ASSERT_EQ(lines.nRecords(), 1);
  EXPECT_EQ(lines.field("PartNo").asString(), partNo);
  EXPECT_EQ(lines.field("Shipped").asNumber(), 4);
  EXPECT_NEAR(lines.field("Total").asNumber(), 4 * price, 1e-9);
  TCursor r(other, "Salesrep");
  ASSERT_TRUE(r.qlocate(engine::Value(rep)));
  EXPECT_EQ(r.field("Commission").asNumber(),
            engine::roundMoney(commissionBefore + orders::saleCommission(rate, 4 * price)))
      << "credited to the cent";
  TCursor p(other, "Parts");
  ASSERT_TRUE(p.qlocate(engine::Value(partNo)));
  EXPECT_EQ(p.field("OnHand").asNumber(), onHand - 4) << "a line shipped in full takes its units off the stock";
  EXPECT_EQ(p.field("BackOrd").asNumber(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, TypicalOrder, ::testing::ValuesIn(engine::testing::storeKinds()),
                         engine::testing::kindName);

}  // namespace
}  // namespace oe
