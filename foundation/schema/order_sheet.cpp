/*
 * Gathers what a printed order shows: a heading from a text file, and the order with its customer,
 * lines and part descriptions from the tables. Only a missing order yields no sheet; a missing
 * customer or part leaves its texts empty, so the order can still be printed.
 */
#include "schema/order_sheet.h"

#include <fstream>

#include "engine/money.h"
#include "engine/tcursor.h"
#include "schema/rules.h"

namespace oe::schema {

using engine::TCursor;
using engine::Value;

namespace {
constexpr const char* kApplicationTitle = "Sample Order Entry Application";
constexpr std::size_t kHeadingLines = 6;
}  // namespace

std::vector<std::string> shopHeading(const std::filesystem::path& dataDir) {
  std::vector<std::string> lines;
  std::ifstream in(dataDir / "shop-heading.txt");
  // The size is tested before the read, so reading stops after six kept lines. A file that cannot
  // be opened gives no lines, and the title below stands in.
  for (std::string line; lines.size() < kHeadingLines && std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines before the first text are skipped without counting towards the six; blank lines
    // further down are kept and do count.
    if (lines.empty() && line.empty()) continue;
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) lines.push_back(kApplicationTitle);
  return lines;
}

std::optional<OrderSheet> readOrderSheet(engine::Session& session, double orderNo) {
  TCursor orders(session, "Orders");
  if (!orders.qlocate(Value(orderNo))) return std::nullopt;
  OrderSheet sheet;
  sheet.orderNo = orderNo;
  sheet.custId = orders.field("CustID").asString();
  sheet.ordDate = orders.field("OrdDate");
  sheet.billDate = orders.field("BillDate");
  sheet.processed = orders.field("Processed");

  TCursor customer(session, "Customer");
  if (!sheet.custId.empty() && customer.qlocate(Value(sheet.custId))) {
    const std::string first = customer.field("FName").asString(), last = customer.field("LName").asString();
    // The space goes in only when both names are there, so a lone first or last name has no stray
    // blank beside it.
    sheet.name = first.empty() ? last : last.empty() ? first : first + " " + last;
    sheet.company = customer.field("Company").asString();
    sheet.addr1 = customer.field("Addr1").asString();
    sheet.addr2 = customer.field("Addr2").asString();
    sheet.zip = customer.field("Zip").asString();
    sheet.phone = customer.field("Phone1").asString();
  }

  TCursor lines(session, "PartsOrd"), parts(session, "Parts");
  // The same number as lower and upper bound keeps the scan to this order's lines.
  lines.setFilter(Value(orderNo), Value(orderNo));
  double sum = 0;
  lines.scan([&](TCursor& l) {
    OrderSheetLine line;
    line.lineItem = l.field("LineItem").asNumber();
    line.partNo = l.field("PartNo").asString();
    line.ordered = l.field("Ordered").asNumber();
    line.shipped = l.field("Shipped").asNumber();
    if (isBlankLine(line.partNo, line.ordered, line.shipped)) return true;  // nothing of the order
    if (!line.partNo.empty() && parts.qlocate(Value(line.partNo)))
      line.description = parts.field("PartDesc").asString();
    // Ordered 10 and shipped 7 leave 3 on back order; shipped 10 leaves 0.
    line.backordered = line.ordered > line.shipped ? line.ordered - line.shipped : 0;
    line.price = l.field("Price").asNumber();
    line.total = l.field("Total").asNumber();
    sum += line.total;
    sheet.lines.push_back(std::move(line));
    return true;
  });
  // Rounded once after adding, so binary remainders of the single totals do not show in the sum.
  sheet.total = engine::roundMoney(sum);
  return sheet;
}

}  // namespace oe::schema
