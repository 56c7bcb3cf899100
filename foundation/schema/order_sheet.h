#pragma once
// An order as it goes on paper: what a printed order shows, read from the tables, with no
// formatting (the host renders it in the regional formats). Headless: engine only.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/value.h"

namespace oe::engine {
class Session;
}

namespace oe::schema {

struct OrderSheetLine {
  double lineItem = 0;
  std::string partNo, description;  // the description from PARTS ("" for a part not there)
  double ordered = 0, shipped = 0;
  double backordered = 0;  // Ordered - Shipped when positive, else 0
  double price = 0, total = 0;
};

struct OrderSheet {
  double orderNo = 0;
  std::string custId;
  // The customer as CUSTOMER holds it ("" where a field is blank or the customer is missing).
  std::string name, company, addr1, addr2, zip, phone;
  engine::Value ordDate, billDate;
  engine::Value processed;            // the day it was processed; blank: not processed
  std::vector<OrderSheetLine> lines;  // in line order; a blank line (schema::isBlankLine) is left out
  double total = 0;                   // the sum of the lines' Total, to the cent
};

// The order with that number; nullopt when ORDERS has none. Reads only.
std::optional<OrderSheet> readOrderSheet(engine::Session& session, double orderNo);

// The shop's heading at the top of the paper: the lines of shop-heading.txt in the data folder
// (the shop's name first, then its address and phone, as the shop writes them; at most 6 lines),
// else the application's title.
std::vector<std::string> shopHeading(const std::filesystem::path& dataDir);

// What the Order form hands the desk to print: the order under the shop's heading.
struct PrintedOrder {
  std::vector<std::string> heading;
  OrderSheet sheet;
};

}  // namespace oe::schema
