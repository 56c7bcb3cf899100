/*
 * Fills an order-entry store with a starting set of records. fillEmpty writes just the two
 * counters; fillSample writes vendors, employees, representatives, regions, parts, customers and a
 * few processed orders, then the counters, in one transaction. The orders draw on the customer
 * identifiers and part prices remembered while those tables were written, so the order of the
 * steps matters. Choices come from one generator with a fixed seed or from index arithmetic, not
 * from a clock. parseScale turns a text such as customers=500,parts=80 into the sizes that
 * fillSample takes.
 */
#include "schema/sample.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/store.h"
#include "engine/tcursor.h"

namespace oe::schema {

using engine::Date;
using engine::TCursor;
using engine::Value;

namespace {

struct Zip {
  const char* zip;
  const char* city;
  const char* state;
};
// Customers take these in turn by index modulo the table's size, so the list must hold at least
// one entry.
const Zip kZips[] = {
#include "schema/sample_zips.inc"
};

// Both ends belong to the range and are compared as text, character by character, not as numbers.
struct RegionDef {
  const char* minZip;
  const char* maxZip;
  const char* code;
};
// Upper ends run to nine digits so that nine-character zip codes of the range stay inside it.
const RegionDef kRegions[] = {
    {"00000", "199999999", "NE"}, {"20000", "299999999", "MA"}, {"30000", "399999999", "SE"},
    {"40000", "599999999", "GL"}, {"60000", "699999999", "CE"}, {"70000", "799999999", "SW"},
    {"80000", "899999999", "MT"}, {"90000", "999999999", "PC"},
};

struct Person {
  const char* empId;
  const char* first;
  const char* last;
  // Also decides whether fillSample writes a Salesrep record for this employee.
  const char* region;  // nullptr: not a sales representative
  // A fraction of the order total: 0.05 credits 10.00 on an order of 200.00. It goes unread when
  // region is null.
  double rate;
};
// Keep the entries in EmpID order: repFor takes the first one of a region as its representative.
// NE therefore goes to E1001 and not E1009, and GL to E1004 and not E1010.
const Person kEmployees[] = {
    {"E1001", "Margaret", "Olsen", "NE", 0.05},    {"E1002", "Daniel", "Reyes", "MA", 0.045},
    {"E1003", "Priya", "Natarajan", "SE", 0.05},   {"E1004", "Thomas", "Whitfield", "GL", 0.04},
    {"E1005", "Angela", "Brooks", "CE", 0.055},    {"E1006", "Victor", "Castillo", "SW", 0.05},
    {"E1007", "Helen", "Park", "MT", 0.06},        {"E1008", "Samuel", "Ortega", "PC", 0.05},
    {"E1009", "Rebecca", "Lindqvist", "NE", 0.04}, {"E1010", "Marcus", "Bell", "GL", 0.045},
    {"E2001", "Laura", "Kessler", nullptr, 0},     {"E2002", "Frank", "Delgado", nullptr, 0},
    {"E2003", "Nora", "Fitzgerald", nullptr, 0},   {"E2004", "Owen", "Mercer", nullptr, 0},
};

// The position gives the number: the first vendor is V1001, the second V1002. Append new names at
// the end, or the existing vendors change their numbers.
const char* const kVendors[] = {
    "Allied Fastener Supply",   "Keystone Industrial Co.", "Great Lakes Bearing",        "Summit Hardware Distributors",
    "Pacific Fittings Inc.",    "Cornerstone Tool & Die",  "Blue Ridge Electric Supply", "Harbor Valve Company",
    "Midland Belt & Hose",      "Northstar Abrasives",     "Prairie Pipe & Plumbing",    "Redwood Building Products",
    "Ironclad Chain Works",     "Lakeshore Casters",       "Granite State Fasteners",    "Copperline Supply",
    "Frontier Safety Products", "Riverbend Springs",       "Atlas Rivet Corp.",          "Evergreen Wire & Cable",
};

const char* const kFirst[] = {"James",   "Mary",    "Robert",    "Patricia", "John",        "Jennifer", "Michael",
                              "Linda",   "William", "Elizabeth", "David",    "Barbara",     "Richard",  "Susan",
                              "Joseph",  "Jessica", "Charles",   "Sarah",    "Christopher", "Karen",    "Paul",
                              "Nancy",   "Mark",    "Lisa",      "Steven",   "Betty",       "Andrew",   "Sandra",
                              "Kenneth", "Ashley",  "George",    "Donna"};
// Several names share their first three letters (SMI, JOH, BRO, MIL...), as real lists do.
const char* const kLast[] = {
    "Smith",    "Johnson",  "Williams", "Brown",    "Jones",    "Miller",   "Davis",    "Garcia",   "Rodriguez",
    "Wilson",   "Martinez", "Anderson", "Taylor",   "Thomas",   "Moore",    "Jackson",  "Martin",   "Lee",
    "Thompson", "White",    "Harris",   "Clark",    "Lewis",    "Robinson", "Walker",   "Young",    "Allen",
    "King",     "Wright",   "Scott",    "Hill",     "Green",    "Adams",    "Baker",    "Nelson",   "Carter",
    "Mitchell", "Roberts",  "Turner",   "Phillips", "Smithers", "Smiley",   "Johnston", "Browning", "Millard",
    "Milton",   "Campbell", "Parker",   "Evans",    "Edwards"};
// Drawn with std::size, as kFirst is, so either list can grow without a change elsewhere. A new
// length does change which entries the same draws pick.
const char* const kTitles[] = {
    "Purchasing Manager", "Plant Manager",     "Owner", "Maintenance Supervisor", "Buyer", "Operations Director",
    "Office Manager",     "Facilities Manager"};
// fillSample draws from this list with the literal 12, and from kCompanyB and kStreets with the
// literal 10. Shortening one of them without changing its literal would read past its end.
const char* const kCompanyA[] = {"Hillside", "Riverside",   "Northgate",   "Oakwood",  "Bayview",   "Pinecrest",
                                 "Lakeside", "Meadowbrook", "Stonebridge", "Fairview", "Westfield", "Brookhaven"};
const char* const kCompanyB[] = {"Machine Works",      "Builders",    "Property Services", "Manufacturing",
                                 "Plumbing & Heating", "Auto Repair", "Electric",          "Landscaping",
                                 "Fabrication",        "Hardware"};
const char* const kStreets[] = {"Oak Street",     "Maple Avenue",      "Industrial Parkway", "Main Street",
                                "Commerce Drive", "Elm Street",        "Harbor Road",        "Mill Road",
                                "Cedar Lane",     "Franklin Boulevard"};

// A small deterministic generator (LCG), so that every store of the same size is the same.
struct Rng {
  // The whole state. One instance serves a complete fill, so a draw added or removed anywhere
  // shifts the values of the draws that come after it.
  uint64_t s;
  uint32_t next() {
    // Unsigned 64-bit arithmetic wraps around, which serves as the generator's modulus.
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the upper 31 bits, because the low bits of such a generator repeat after short
    // periods.
    return static_cast<uint32_t>(s >> 33);
  }
  // Gives 0 to n - 1. n must be above zero, since it is the divisor.
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// Builds the catalogue of part names from patterns and sizes. The position in the result decides
// the PartNo that fillSample gives, so a pattern inserted in the middle renumbers the parts after
// it and pairs them with other prices.
std::vector<std::string> partDescriptions() {
  std::vector<std::string> d;
  // Each fmt must hold exactly one %s. A text longer than 63 characters would be cut by snprintf
  // rather than overflow the buffer.
  auto each = [&](const char* fmt, std::initializer_list<const char*> a) {
    char buf[64];
    for (const char* x : a) {
      std::snprintf(buf, sizeof buf, fmt, x);
      d.emplace_back(buf);
    }
  };
  // Each fmt must hold exactly two %s. The first list varies slowest: HEX BOLT 1/4-20 x 1, then
  // 1/4-20 x 1-1/2, and only after the last length 3/8-16 x 1.
  auto each2 = [&](const char* fmt, std::initializer_list<const char*> a, std::initializer_list<const char*> b) {
    char buf[64];
    for (const char* x : a)
      for (const char* y : b) {
        std::snprintf(buf, sizeof buf, fmt, x, y);
        d.emplace_back(buf);
      }
  };
  each("HEX BOLT %s", {"1/4-20", "5/16-18", "3/8-16", "7/16-14", "1/2-13", "5/8-11", "3/4-10"});
  each2("HEX BOLT %s x %s", {"1/4-20", "3/8-16", "1/2-13"}, {"1", "1-1/2", "2", "3"});
  each("HEX NUT %s", {"1/4-20", "5/16-18", "3/8-16", "7/16-14", "1/2-13", "5/8-11", "3/4-10"});
  each("LOCK WASHER %s", {"#10", "1/4", "5/16", "3/8", "1/2"});
  each("FLAT WASHER %s, ZINC", {"#10", "1/4", "5/16", "3/8", "1/2"});
  each2("CARRIAGE BOLT %s x %s", {"1/4-20", "5/16-18", "3/8-16", "1/2-13"}, {"2", "3", "4"});
  each("Anchor bolts, %s in", {"1/4", "3/8", "1/2", "5/8", "3/4"});
  each2("Lag screws, %s x %s in", {"1/4", "5/16", "3/8"}, {"2", "3", "4"});
  each2("Wood screws #%s x %s in", {"6", "8", "10", "12"}, {"1", "1-1/4", "2"});
  each("Machine screws %s, pan head", {"#4-40", "#6-32", "#8-32", "#10-24", "#10-32"});
  each2("SOCKET CAP SCREW M%s x %s", {"4", "5", "6", "8", "10"}, {"12", "20", "30"});
  each("Ball bearing %s, sealed", {"6200", "6201", "6202", "6203", "6204", "6205", "6300", "6301", "6302"});
  each("Pillow block bearing, %s in bore", {"1/2", "3/4", "1", "1-1/4"});
  each("V-belt %s", {"A26", "A30", "A35", "A42", "A48", "A55", "B38", "B46", "B55", "B64"});
  each("Hose clamp %s in, stainless", {"1/2-1", "3/4-1-3/4", "1-2", "2-3", "3-4"});
  each("Ball valve %s in, brass", {"1/4", "3/8", "1/2", "3/4", "1"});
  each("Gate valve %s in, bronze", {"1/2", "3/4", "1", "1-1/4", "1-1/2"});
  each("PVC ELBOW 90 DEG %s", {"1/2", "3/4", "1", "1-1/4", "2"});
  each("PVC TEE %s", {"1/2", "3/4", "1", "1-1/4", "2"});
  each("Copper pipe %s in x 10 ft, type L", {"1/2", "3/4", "1", "1-1/4"});
  each2("Pipe nipple %s x %s in, black", {"1/2", "3/4", "1"}, {"2", "4", "6"});
  each("Door hinge %s in, satin nickel", {"3", "3-1/2", "4"});
  each("Shelf bracket %s in, steel", {"6", "8", "10", "12"});
  each("Corner brace %s in, zinc", {"1", "2", "3", "4"});
  each("Cable ties %s in, black, 100 pack", {"4", "8", "11", "14"});
  each("Extension cord %s ft, 14 gauge", {"25", "50", "100"});
  each("Circuit breaker %sA, single pole", {"15", "20", "30"});
  each("Wire nuts, %s, 100 pack", {"yellow", "orange", "red", "blue"});
  each("Sandpaper %s grit, 9 x 11 in", {"60", "80", "120", "150", "220"});
  each("Drill bit %s in, HSS", {"1/16", "1/8", "3/16", "1/4", "5/16", "3/8", "7/16", "1/2"});
  each("Hole saw %s in, bi-metal", {"3/4", "1", "1-1/2", "2", "2-1/2"});
  each("O-RING %s NITRILE", {"-010", "-012", "-014", "-016", "-018", "-020", "-110", "-210"});
  each("Compression spring %s in OD", {"1/4", "3/8", "1/2", "3/4"});
  each("Caster %s in, swivel with brake", {"2", "3", "4", "5"});
  each("Proof coil chain %s in, per foot", {"3/16", "1/4", "5/16", "3/8"});
  each("Shackle %s in, galvanized", {"1/4", "3/8", "1/2", "5/8"});
  each("Turnbuckle %s in, hook and eye", {"1/4", "3/8", "1/2"});
  each("EYE BOLT %s", {"1/4-20", "5/16-18", "3/8-16", "1/2-13"});
  each("U-BOLT %s", {"1/4-20", "5/16-18", "3/8-16", "1/2-13"});
  each("Threaded rod %s x 36 in", {"1/4-20", "5/16-18", "3/8-16", "1/2-13", "5/8-11"});
  each("Pop rivets %s in, aluminum, 100 pack", {"1/8", "5/32", "3/16", "1/4"});
  each("Toggle bolts %s in", {"1/8", "3/16", "1/4"});
  each2("Concrete screws %s x %s in", {"3/16", "1/4"}, {"1-1/4", "1-3/4", "2-1/4"});
  each("Drywall screws #6 x %s in, 1 lb", {"1", "1-1/4", "1-5/8"});
  each("Roofing nails %s in, 5 lb", {"1", "1-1/4", "1-3/4"});
  each("Common nails %s, 5 lb", {"8d", "10d", "16d"});
  each("GREASE FITTING %s", {"1/4-28 STRAIGHT", "1/4-28 90 DEG", "1/8 NPT STRAIGHT"});
  each("Safety glasses, %s lens", {"clear", "gray", "amber"});
  each("Work gloves, leather palm, size %s", {"M", "L", "XL"});
  each("Padlock %s mm, laminated steel", {"40", "44", "50"});
  each("Duct tape %s in x 60 yd", {"2", "3"});
  each("Electrical tape 3/4 in x 60 ft, %s", {"black", "white", "red"});
  each("Teflon thread tape %s in", {"1/2", "3/4"});
  each("Spring pin %s, steel", {"1/8 x 1", "3/16 x 1", "1/4 x 1-1/2"});
  each("Cotter pins %s, 100 pack", {"1/16 x 1", "3/32 x 1-1/2", "1/8 x 2"});
  each("WING NUT %s", {"#10-24", "1/4-20", "5/16-18", "3/8-16"});
  each("Square key stock %s in x 12 in", {"1/8", "3/16", "1/4"});
  each("Set screws %s, cup point", {"#8-32", "#10-32", "1/4-20", "5/16-18"});
  each("Flange bolt %s, serrated", {"1/4-20", "5/16-18", "3/8-16"});
  each("Hex key set, %s, 9 piece", {"SAE", "metric"});
  each("Mending plate %s in, zinc", {"2", "3", "4", "6"});
  each("Sheet metal screws #%s x 3/4 in", {"6", "8", "10", "12"});
  each("Nylon insert lock nut %s", {"1/4-20", "5/16-18", "3/8-16", "1/2-13"});
  each("Rubber grommet %s in ID, 25 pack", {"1/4", "3/8", "1/2"});
  each("Fender washer %s x 1-1/4 in", {"1/4", "5/16", "3/8"});
  each("Spray lubricant %s oz", {"11", "16"});
  each("Utility knife blades, %s pack", {"10", "100"});
  each("Tarp strap %s in, rubber", {"15", "21", "31"});
  return d;
}

// Fasteners cost cents to a few dollars; valves, bearings and tools cost more.
double priceScale(const std::string& desc) {
  // The first word found decides, so the order of the entries counts where a description holds
  // several. The search minds case: "Hex key set, SAE, 9 piece" matches "set", but "Set screws"
  // does not.
  static const std::pair<const char*, double> kDear[] = {
      {"valve", 3.0},  {"bearing", 2.5}, {"breaker", 2.0}, {"cord", 2.0},   {"Hole saw", 1.8}, {"Padlock", 1.5},
      {"Caster", 1.2}, {"set", 1.5},     {"pipe", 2.0},    {"V-belt", 1.2}, {"Copper", 2.5}};
  for (const auto& [word, scale] : kDear)
    if (desc.find(word) != std::string::npos) return scale;
  // Reached when none of the words occurs: "Wire nuts, red, 100 pack" gets 0.6, "HEX NUT 1/2-13"
  // gets 0.3.
  return desc.find("pack") != std::string::npos ? 0.6 : 0.3;
}

// Pads n with zeros to at least width digits: "V", 4, 1001 gives V1001, and "(800) 555-", 4, 100
// gives (800) 555-0100. A longer number is not cut to the width. Prefix and digits together must
// fit in 31 characters.
std::string number(const char* prefix, int width, long n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%0*ld", prefix, width, n);
  return buf;
}

// Rounds an amount to two decimals, halves away from zero: 4.572 becomes 457.2, then 457, then
// 4.57.
double cents(double v) { return std::round(v * 100.0) / 100.0; }

// The block size for customer identifiers and the cap on the customer counter both rest on this,
// so the two stay in step.
constexpr int kMaxCustomerNumber = 99999;

// A last name for the large stores: its first three letters are the block's own (Qaa, Qab, ... then
// Raa ...), so no identifier of a block meets one of another.
std::string syntheticLastName(int block, int i) {
  static const char* const kEndings[] = {"son", "ley", "ton", "well", "man", "field", "wood", "ridge"};
  // Blocks count from 1 here, as block 0 uses kLast. Block 1 gives Qaa, block 2 Qab and block 27
  // Qba. Within parseScale's limit of 10,000,000 customers the block reaches at most 100, so the
  // names all begin with Q, which no name in kLast does.
  const int b = block - 1;
  std::string name;
  name += static_cast<char>('Q' + (b / 676) % 10);
  name += static_cast<char>('a' + (b / 26) % 26);
  name += static_cast<char>('a' + b % 26);
  return name + kEndings[i % 8];
}

// Writes one record through a cursor that its caller has already put in edit mode. Fields not
// named in the list are left unset here.
void put(TCursor& c, std::initializer_list<std::pair<const char*, Value>> fields) {
  c.insertRecord();
  for (const auto& [name, v] : fields) c.setField(name, v);
  // A refused key becomes an exception, which leaves the fill before its commit instead of going
  // on with a record missing.
  if (!c.postRecord())
    throw engine::Error(engine::ErrorCode::KeyViolation, "Sample data: duplicate key in " + c.tableName() + ".");
}

// Each counter gets the next number to hand out, which must lie ahead of the highest one in use:
// an empty store starts with customer 1 and order 1001.
void fillCounters(engine::Session& s, long nextCustomer, long nextOrder) {
  TCursor cn(s, "CustNo");
  cn.edit();
  put(cn, {{"CustNo", Value(static_cast<double>(nextCustomer))}});
  TCursor on(s, "OrdNO");
  on.edit();
  on.insertRecord();
  on.setField(1, Value(static_cast<double>(nextOrder)));
  on.postRecord();
}

// The representative of a zip code: the first region in table order whose range holds it, then the
// first representative (in key order) of that region.
std::string repFor(const std::string& zip) {
  // "45202" lies between "40000" and "599999999", so it falls in GL and gets E1004. Without the
  // long upper ends, "599991234" would sort after "59999" and drop out of its range.
  for (const auto& r : kRegions)
    if (zip >= r.minZip && zip <= r.maxZip)
      for (const auto& e : kEmployees)
        if (e.region && std::string(e.region) == r.code) return e.empId;
  // A zip code outside the ranges, an empty one included, has no representative. The caller then
  // stores an empty EmpID, and no commission is credited for that customer.
  return {};
}

}  // namespace

void fillEmpty(engine::Store& store) {
  engine::Session s(store);
  fillEmpty(s);
}

void fillEmpty(engine::Session& s) {
  // The counters become part of the store at the commit below; an exception before it skips the
  // commit.
  engine::Transaction tx(s);
  fillCounters(s, 1, 1001);
  tx.commit();
}

void fillSample(engine::Store& store, const SampleSize& size) {
  engine::Session s(store);
  fillSample(s, size);
}

void fillSample(engine::Session& s, const SampleSize& size) {
  // Spans the whole fill, so an exception on the way, such as a duplicate key from put, never
  // reaches the commit at the end.
  engine::Transaction tx(s);
  Rng rng{20261222};

  TCursor vendors(s, "Vendors");
  vendors.edit();
  const int nVendors = static_cast<int>(std::size(kVendors));
  for (int i = 0; i < nVendors; ++i)
    put(vendors,
        {{"VendNo", number("V", 4, 1001 + i)}, {"Company", kVendors[i]}, {"Phone", number("(800) 555-", 4, 100 + i)}});

  TCursor employees(s, "Employee");
  TCursor reps(s, "Salesrep");
  employees.edit();
  reps.edit();
  for (const auto& e : kEmployees) {
    put(employees, {{"EmpID", e.empId}, {"FName", e.first}, {"LName", e.last}});
    // Commission starts at zero and is raised by the orders further down, so this cursor stays
    // open and in edit mode until they are written.
    if (e.region) put(reps, {{"EmpID", e.empId}, {"Region", e.region}, {"CommRate", e.rate}, {"Commission", 0.0}});
  }

  TCursor region(s, "region");
  region.edit();
  for (const auto& r : kRegions) put(region, {{"MinZip", r.minZip}, {"MaxZip", r.maxZip}, {"Region", r.code}});

  const std::vector<std::string> descs = partDescriptions();
  TCursor parts(s, "Parts");
  parts.edit();
  std::vector<std::pair<std::string, double>> partPrices;
  for (int i = 0; i < size.parts; ++i) {
    std::string desc = descs[i % descs.size()];
    // Once the descriptions run out they repeat with a round number: the first part of the second
    // round ends in " #2". Cutting to 33 characters first leaves room for that suffix.
    if (i >= static_cast<int>(descs.size())) desc = desc.substr(0, 33) + " #" + std::to_string(i / descs.size() + 1);
    // The draw gives 0.25 to 15.24 before scaling, so a valve, at scale 3.0, costs between 0.75
    // and 45.72.
    const double price = cents(priceScale(desc) * (0.25 + rng.below(1500) / 100.0));
    // Numbers go up in steps of ten: 10010, 10020, 10030. They depend on i alone, so they are
    // distinct.
    const std::string partNo = number("", 5, 10010 + i * 10L);
    static const int kMin[] = {10, 25, 50, 100, 250};
    put(parts, {{"PartNo", partNo},
                {"VendNo", number("V", 4, 1001 + rng.below(nVendors))},
                {"PartDesc", desc},
                {"MinOrd", kMin[rng.below(5)]},
                {"OnHand", rng.below(600)},
                {"BackOrd", 0},
                {"Bin", number(rng.below(2) ? "A-" : "B-", 3, 1 + rng.below(240))},
                {"Price", price},
                {"Wholesale", cents(price * 0.62)}});
    // The orders below pick from the first 300 parts only, so a large store need not keep its
    // whole price list in memory.
    if (i < 300) partPrices.emplace_back(partNo, price);
  }

  TCursor customers(s, "Customer");
  customers.edit();
  const int nZips = static_cast<int>(std::size(kZips));
  std::vector<std::string> custIds;
  for (int i = 0; i < size.customers; ++i) {
    // Customer numbers are five digits, so a store holds at most 99,999 numbers of the counter. A
    // larger (benchmark) store goes on with made-up last names of other first letters, numbered
    // from 1 again within each block of 99,999: every identifier stays distinct.
    const int block = i / kMaxCustomerNumber;
    std::string last = kLast[i % std::size(kLast)];
    if (block > 0) last = syntheticLastName(block, i);
    // Needs a last name of at least three letters to give an identifier of eight characters; "Lee"
    // is just long enough.
    std::string prefix = last.substr(0, 3);
    for (char& ch : prefix) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string id = prefix + number("", 5, i % kMaxCustomerNumber + 1);
    const Zip& z = kZips[i % nZips];
    put(customers, {{"CustID", id},
                    {"EmpID", repFor(z.zip)},
                    {"FName", kFirst[rng.below(static_cast<int>(std::size(kFirst)))]},
                    {"LName", last},
                    {"Title", kTitles[rng.below(static_cast<int>(std::size(kTitles)))]},
                    {"Company", std::string(kCompanyA[rng.below(12)]) + " " + kCompanyB[rng.below(10)]},
                    {"Addr1", std::to_string(100 + rng.below(9800)) + " " + kStreets[rng.below(10)]},
                    {"Addr2", std::string(z.city) + ", " + z.state},
                    {"Zip", z.zip},
                    {"Phone1", number("(555) 555-0", 3, rng.below(1000))},
                    {"Phone2", Value()}});
    custIds.push_back(id);
  }

  // A few processed past orders, with their stock taken and commission credited.
  TCursor orders(s, "Orders");
  TCursor lines(s, "PartsOrd");
  orders.edit();
  lines.edit();
  // A store with fewer than five customers gets one order for each of them, and one without
  // customers gets none.
  const int nOrders = std::min<int>(5, static_cast<int>(custIds.size()));
  const Date day0 = Date::fromYmd(2026, 11, 2);
  // Without parts there is nothing to put on a line, so no order is written rather than one
  // without lines.
  for (int o = 0; o < nOrders && !partPrices.empty(); ++o) {
    const long orderNo = 1001 + o;
    // The steps of 37 spread the orders over the list: with 200 customers the fourth order goes to
    // index 111. The modulo keeps a small store in range, where one customer may get several
    // orders.
    const std::string& cust = custIds[(o * 37) % custIds.size()];
    const Date day{day0.days + o * 6};
    put(orders, {{"OrderNo", orderNo}, {"CustID", cust}, {"Processed", day}, {"OrdDate", day}, {"BillDate", day}});
    double total = 0;
    // Gives 1, 2, 3, 4 and again 1 lines, so every order has at least one.
    const int nLines = 1 + o % 4;
    for (int l = 1; l <= nLines; ++l) {
      const auto& [partNo, price] = partPrices[(o * 53 + l * 17) % partPrices.size()];
      const int qty = 2 + rng.below(20);
      // Lines go in as already processed: Shipped equals Ordered, Applied is 1, and Total is
      // Shipped times Price in whole cents, 7 at 4.57 giving 31.99. The own-record rules compare
      // these fields on insert, so change them together.
      put(lines, {{"OrderNo", orderNo},
                  {"LineItem", l},
                  {"PartNo", partNo},
                  {"Ordered", qty},
                  {"Shipped", qty},
                  {"Price", price},
                  {"Applied", 1},
                  {"Total", cents(qty * price)}});
      // Adds the rounded amounts, so the commission rests on the sum of the Total fields as
      // stored.
      total += cents(qty * price);
    }
    // Credit the customer's representative.
    TCursor c(s, "Customer");
    // The result needs no test: cust comes from custIds, which holds only identifiers posted above
    // in this same session.
    c.qlocate(Value(cust));
    const std::string rep = c.field("EmpID").asString();
    if (reps.qlocate(Value(rep))) {
      // Adds to what is there, because several orders can fall to one representative. The sum is
      // rounded each time, so the stored commission stays in whole cents.
      reps.setField("Commission",
                    cents(reps.field("Commission").asNumber() + reps.field("CommRate").asNumber() * total));
      reps.postRecord();
    }
  }

  // Comes last, when the numbers used are known: five orders end at 1005, so the next is 1006.
  // Beyond 99,999 customers the customer counter stays at 100000, as later blocks reuse the same
  // numbers. If a lack of parts left the orders out, the order counter still moves on, which keeps
  // it ahead.
  fillCounters(s, std::min(size.customers, kMaxCustomerNumber) + 1, 1001 + nOrders);
  vendors.close();
  employees.close();
  reps.close();
  region.close();
  parts.close();
  customers.close();
  orders.close();
  lines.close();
  tx.commit();
}

// Reads comma-separated key=number items. An empty text keeps the defaults of SampleSize, a
// repeated key takes its last value, and a comma at the end is accepted. An empty item between two
// commas is refused, and one bad item refuses the whole text.
SampleSize parseScale(const std::string& text) {
  SampleSize size;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(at, comma - at);
    const std::size_t eq = item.find('=');
    bool ok = eq != std::string::npos;
    long n = 0;
    if (ok) {
      const std::string v = item.substr(eq + 1);
      char* end = nullptr;
      n = std::strtol(v.c_str(), &end, 10);
      // The empty test is needed because strtol stops at the terminator of "" and would pass it as
      // 0. The test on end refuses "12x". A number too large for long comes back as the largest
      // long and fails the upper limit, which also keeps the casts to int in range.
      ok = !v.empty() && *end == '\0' && n >= 0 && n <= 10'000'000;
    }
    // A failed item gets an empty key, so it matches neither name and ends in the same error as an
    // unknown one.
    const std::string key = ok ? item.substr(0, eq) : "";
    if (ok && key == "customers")
      size.customers = static_cast<int>(n);
    else if (ok && key == "parts")
      size.parts = static_cast<int>(n);
    else
      throw engine::Error(
          engine::ErrorCode::BadValue,
          "--scale takes customers=N,parts=N (whole numbers up to 10000000); '" + item + "' is not understood.");
    // After the last item this lies one past the end of the text, which ends the loop.
    at = comma + 1;
  }
  return size;
}

}  // namespace oe::schema
