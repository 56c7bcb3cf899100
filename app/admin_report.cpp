/*
 * Lists the parts on backorder by vendor, as aligned text or as CSV. report checks the options and
 * the store, then backorders collects everything into a map keyed by vendor number, and writeText
 * or writeCsv prints that map. Both writers use the same rounded line values and vendor totals,
 * and add up the grand totals themselves as they go.
 */
#include "admin_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <map>
#include <ostream>

#include "csv_file.h"
#include "engine/money.h"
#include "engine/tcursor.h"
#include "schema/tables.h"

namespace oe::admin {

using engine::Session;
using engine::Store;
using engine::TCursor;
using engine::Value;

namespace {

// One part on backorder. The value is filled in after the other fields, as the rounded product of
// backOrd and wholesale.
struct Line {
  std::string partNo, desc;
  double backOrd = 0, onHand = 0, minOrd = 0, wholesale = 0, value = 0;
};

// The parts of one vendor number with their totals. known stays false when the number is blank or
// not in Vendors; name and phone are then empty.
struct Vendor {
  std::string name, phone;
  bool known = false;
  std::vector<Line> lines;
  double units = 0, value = 0;
};

// Numbers are written locale-free (a dot, no grouping, whatever the process's locale), so that a
// spreadsheet in any locale reads the CSV's numbers as numbers.
std::string money(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr);
}

// The shortest text that reads back as x: 0.333 stays 0.333, 12 is 12.
std::string exact(double x) {
  char buf[64];
  // Negative zero is replaced by plain zero, as to_chars would write it as "-0".
  const auto r = std::to_chars(buf, buf + sizeof buf, x == 0 ? 0.0 : x);
  return std::string(buf, r.ptr);
}

std::string quantity(double x) { return exact(x); }

// Columns of the text report are counted in characters (UTF-8 code points), not bytes.
std::size_t characters(const std::string& s) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "é" takes two bytes but
  // counts as one character.
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string pad(const std::string& s, std::size_t width) {
  const std::size_t n = characters(s);
  return n >= width ? s + " " : s + std::string(width - n, ' ');
}

// Puts a space in front even when s fills the column, so that a large number does not touch the
// one before it.
std::string right(const std::string& s, std::size_t width) {
  const std::size_t n = characters(s);
  return n >= width ? " " + s : std::string(width - n, ' ') + s;
}

// Vendor number -> the vendor's backordered parts, in part-number order.
std::map<std::string, Vendor> backorders(Store& store) {
  Session s(store);
  std::map<std::string, Vendor> byVendor;
  TCursor parts(s, "Parts");
  parts.scan([](const TCursor& p) { return p.field("BackOrd").asNumber() > 0; },
             [&](TCursor& p) {
               Line l{p.field("PartNo").asString(), p.field("PartDesc").asString(), p.field("BackOrd").asNumber(),
                      p.field("OnHand").asNumber(), p.field("MinOrd").asNumber(),   p.field("Wholesale").asNumber()};
               // Rounded per part before it is added up, so that the totals agree with the printed
               // lines: three parts worth 0.333 each show 0.33 and total 0.99, where unrounded
               // values would give 1.00.
               l.value = engine::roundMoney(l.backOrd * l.wholesale);
               // The first part of a vendor creates its entry. Parts with a blank VendNo gather
               // under the empty key, which writeText shows as "(none)".
               Vendor& v = byVendor[p.field("VendNo").asString()];
               v.units += l.backOrd;
               v.value += l.value;
               v.lines.push_back(std::move(l));
               return true;
             });
  TCursor vendors(s, "Vendors");
  for (auto& [no, v] : byVendor) {
    // Looked up once per vendor after the scan, not once per part. A successful qlocate leaves the
    // cursor on the vendor's record, from which the fields below are read.
    v.known = !no.empty() && vendors.qlocate(Value(no));
    if (v.known) {
      v.name = vendors.field("Company").asString();
      v.phone = vendors.field("Phone").asString();
    }
  }
  return byVendor;
}

void writeText(const std::map<std::string, Vendor>& byVendor, std::ostream& out) {
  out << "Backorders by vendor\n";
  if (byVendor.empty()) {
    out << "\nNo part has units on backorder.\n";
    return;
  }
  double units = 0, value = 0;
  std::size_t parts = 0;
  for (const auto& [no, v] : byVendor) {
    out << "\nVendor " << (no.empty() ? std::string("(none)") : no) << "  "
        << (v.known ? v.name : std::string("(not in VENDORS)"));
    if (!v.phone.empty()) out << "  phone " << v.phone;
    out << "\n  " << pad("PartNo", 10) << pad("Description", 41) << right("BackOrd", 9) << right("OnHand", 9)
        << right("MinOrd", 9) << right("Value", 14) << "\n";
    for (const Line& l : v.lines)
      out << "  " << pad(l.partNo, 10) << pad(l.desc, 41) << right(quantity(l.backOrd), 9)
          << right(quantity(l.onHand), 9) << right(quantity(l.minOrd), 9) << right(money(l.value), 14) << "\n";
    // The label spans the PartNo and Description columns (10 + 41 = 51), and the 18 blanks stand
    // for OnHand and MinOrd (9 + 9), so the totals fall under BackOrd and Value.
    out << "  " << pad("Total for " + (no.empty() ? std::string("no vendor") : no), 51) << right(quantity(v.units), 9)
        << std::string(18, ' ') << right(money(v.value), 14) << "\n";
    units += v.units;
    value += v.value;
    parts += v.lines.size();
  }
  out << "\n"
      << parts << " parts from " << byVendor.size() << " vendors, " << quantity(units)
      << " units on backorder, wholesale value " << money(value) << "\n";
}

void writeCsv(const std::map<std::string, Vendor>& byVendor, std::ostream& out) {
  auto row = [&](std::initializer_list<std::string> fields) {
    bool first = true;
    for (const std::string& f : fields) {
      out << (first ? "" : ",") << csvField(f);
      first = false;
    }
    out << "\r\n";
  };
  // Every row written below must have these eleven fields in this order, with empty strings where
  // a total has nothing to say. The Row column lets a reader pick out the "part" rows and not
  // count the totals twice.
  row({"Row", "VendNo", "Vendor", "Phone", "PartNo", "PartDesc", "BackOrd", "OnHand", "MinOrd", "Wholesale", "Value"});
  double units = 0, value = 0;
  for (const auto& [no, v] : byVendor) {
    // Wholesale as stored, unrounded: the Value (to the cent) must be seen to follow from it.
    for (const Line& l : v.lines)
      row({"part", no, v.name, v.phone, l.partNo, l.desc, quantity(l.backOrd), quantity(l.onHand), quantity(l.minOrd),
           exact(l.wholesale), money(l.value)});
    row({"vendor total", no, v.name, v.phone, "", "", quantity(v.units), "", "", "", money(v.value)});
    units += v.units;
    value += v.value;
  }
  // Written even when no part is on backorder; the output is then the header and a grand total of
  // 0 units and 0.00.
  row({"grand total", "", "", "", "", "", quantity(units), "", "", "", money(value)});
}

}  // namespace

int report(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
           std::ostream& err) {
  bool csv = false;
  if (args.empty() || args[0] != "backorders") {
    err << "usage: orderentry-admin report backorders [--csv]\n";
    return 2;
  }
  // Options are checked before the store is opened, so a mistyped one ends with status 2 whatever
  // state the store is in.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--csv") {
      csv = true;
    } else {
      err << "orderentry-admin report: unknown option '" << args[i] << "'\n";
      return 2;
    }
  }
  Store store(config, schema::catalog());
  if (!store.hasTables()) {
    err << "There is no store at " << store.describe() << ". Create one with: orderentry-admin init\n";
    return 1;
  }
  // The whole list is gathered before anything is printed, so an error while reading the store
  // leaves no half-written report.
  const auto byVendor = backorders(store);
  if (csv)
    writeCsv(byVendor, out);
  else
    writeText(byVendor, out);
  return 0;
}

}  // namespace oe::admin
