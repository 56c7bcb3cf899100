#include "admin_csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <tuple>
#include <unordered_set>

#include "csv_file.h"
#include "engine/bulk_insert.h"
#include "engine/error.h"
#include "engine/lock_attempts.h"
#include "engine/tcursor.h"
#include "progress_bar.h"
#include "schema/counter.h"
#include "schema/rules.h"
#include "schema/tables.h"

namespace oe::admin {

using engine::FieldDef;
using engine::FieldType;
using engine::Session;
using engine::TableDef;
using engine::TCursor;
using engine::Value;

namespace {

constexpr std::size_t kMostNamed = 50;  // bad rows named in a refusal

// Exact and locale-free: the shortest text that reads back as the same double, without an
// exponent for the amounts and quantities a shop has.
std::string numberText(double x) {
  char buf[400];
  const auto fmt = std::fabs(x) < 1e15 ? std::chars_format::fixed : std::chars_format::general;
  const auto r = std::to_chars(buf, buf + sizeof buf, x == 0 ? 0.0 : x, fmt);
  return std::string(buf, r.ptr);
}

std::string fieldText(const Value& v) {
  if (v.isNumber()) return numberText(v.number());
  return v.asString();  // a text as it is, a day as YYYY-MM-DD, a blank empty
}

std::string trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

// The value of `text` for the field, or why it cannot be one (empty `why` on success). An empty
// text is a blank. Numbers are written with a point and no grouping, whatever the locale.
Value toValue(const FieldDef& f, const std::string& text, std::string& why) {
  why.clear();
  if (f.type == FieldType::Alpha) {
    if (!isUtf8(text)) {
      why = "is not UTF-8 text: save the file as UTF-8";
      return {};
    }
    const std::size_t n = engine::characterCount(text);
    if (n > static_cast<std::size_t>(f.size))
      why = "holds at most " + std::to_string(f.size) + " characters, this one has " + std::to_string(n);
    return Value(text);
  }
  const std::string t = trimmed(text);
  if (t.empty()) return {};
  if (f.type == FieldType::Date) {
    if (const auto d = engine::Date::parseIso(t)) return Value(*d);
    why = "'" + t + "' is not a day written YYYY-MM-DD";
    return {};
  }
  double x = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), x);  // 1234.5, or 1e+20 as export writes it
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(x)) {
    why = "'" + t + "' is not a number: write it with a point and without grouping, as 1234.5";
    return {};
  }
  if (f.type == FieldType::Short && (x != std::floor(x) || x < -32768 || x > 32767)) {
    why = "'" + t + "' is not a whole number from -32768 to 32767";
    return {};
  }
  return Value(x);
}

// The field a rule's violation is about, in the table imported.
std::string ruleField(const schema::Violation& v, const TableDef& t) {
  static const std::map<std::string, std::string> fields = {
      {"line-applied-mark", "Applied"},
      {"line-shipped-within-ordered", "Shipped"},
      {"line-total", "Total"},
      {"applied-line-names-part", "PartNo"},
      {"customer-rep-known", "EmpID"},
      {"customer-rep-of-region", "EmpID"},
      {"rep-is-employee", "EmpID"},
      {"part-vendor-known", "VendNo"},
      {"order-customer-known", "CustID"},
      {"line-order-known", "OrderNo"},
      {"line-part-known", "PartNo"},
      {"processed-order-lines-applied", "Processed"},
      {"partly-processed-order", "Processed"},
      {"region-has-rep", "Region"},
      {"counter-one-record", ""},
      {"regions-cover-zips", "MinZip"},
  };
  if (v.rule->name == "money-whole-cents") return v.detail.substr(0, v.detail.find(' '));
  const auto f = fields.find(v.rule->name);
  if (f == fields.end() || f->second.empty()) return t.fields.front().name;
  return f->second;
}

// How a record is named in a rule's violation: "PARTS P1", "PARTSORD 1008/2".
std::string recordName(const TableDef& t, const std::vector<Value>& f) {
  std::string k = t.name;
  for (int i = 0; i < t.keyFields; ++i) k += (i ? "/" : " ") + f[static_cast<std::size_t>(i)].asString();
  return k;
}

// The last five characters of a customer identifier as its number, -1 when they are not digits.
long customerNumber(const std::string& id) {
  if (id.size() < 5) return -1;
  long n = 0;
  for (char c : id.substr(id.size() - 5)) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Moves a counter past `highest` when it is not ahead of it already, under its lock (attempts as
// a clerk's: a clerk may be taking a number); what it did, for the report.
std::string advanceCounter(Session& s, const char* table, double highest) {
  TCursor c(s, table);
  c.edit();
  if (!c.hasRecord()) {
    c.insertRecord();
  } else if (!engine::attemptLock([&] { return c.lockRecord(); }, schema::kOrderNumberPolicy.attempts).locked) {
    throw engine::Error(
        engine::ErrorCode::RecordLocked,
        std::string("The counter ") + table + " stayed locked by a clerk; nothing was imported. Import again.");
  }
  if (c.field(1).asNumber() > highest) return {};
  c.setField(1, Value(highest + 1));
  c.postRecord();
  c.endEdit();
  return std::string(table) + " hands out " + numberText(highest + 1) + " next.\n";
}

// The keys of a file's rows with their lines: a sorted list, which costs far less than a hash
// table of as many keys, and is sorted already when the file comes in key order (an export's).
// twice() and lineOf() once every key was added.
class KeyLines {
 public:
  void add(std::string name, long line) {
    if (!keys_.empty() && name <= keys_.back().first) sorted_ = false;
    keys_.emplace_back(std::move(name), line);
  }
  // Each key given again: its name, its line and the line it first stood on.
  std::vector<std::tuple<std::string, long, long>> twice() {
    sort();
    std::vector<std::tuple<std::string, long, long>> out;
    for (std::size_t i = 1, first = 0; i < keys_.size(); ++i) {
      if (keys_[i].first != keys_[first].first)
        first = i;
      else
        out.emplace_back(keys_[i].first, keys_[i].second, keys_[first].second);
    }
    return out;
  }
  // The line a key first stands on; 0 when no row has it.
  long lineOf(const std::string& name) {
    sort();
    const auto at = std::lower_bound(keys_.begin(), keys_.end(), std::pair<std::string, long>(name, 0));
    return at != keys_.end() && at->first == name ? at->second : 0;
  }

 private:
  void sort() {
    if (!sorted_) std::sort(keys_.begin(), keys_.end());
    sorted_ = true;
  }
  std::vector<std::pair<std::string, long>> keys_;
  bool sorted_ = true;
};

struct Problem {
  long line = 0;  // 0: not one row's
  std::string text;
};

void tellRefusal(std::vector<Problem> problems, const std::string& file, std::ostream& err) {
  std::stable_sort(problems.begin(), problems.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  std::set<long> rows;
  for (const Problem& p : problems) rows.insert(p.line);
  for (std::size_t i = 0; i < problems.size() && i < kMostNamed; ++i)
    err << file << (problems[i].line ? " line " + std::to_string(problems[i].line) : std::string()) << ": "
        << problems[i].text << "\n";
  if (problems.size() > kMostNamed) err << "... and " << problems.size() - kMostNamed << " more.\n";
  err << "The file was refused (" << problems.size() << (problems.size() == 1 ? " problem" : " problems")
      << "); nothing was changed. Mend the rows named and import it again.\n";
}

std::string joined(const std::vector<std::string>& items) {
  std::string s;
  for (const std::string& i : items) s += (s.empty() ? "" : ", ") + i;
  return s;
}

std::string tableNames() {
  std::vector<std::string> names;
  for (const TableDef& t : schema::catalog().tables()) names.push_back(t.name);
  return joined(names);
}

}  // namespace

int exportTable(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err) {
  std::string table, file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--csv" && i + 1 < args.size())
      file = args[++i];
    else if (table.empty() && args[i].rfind("--", 0) != 0)
      table = args[i];
    else
      table.clear(), i = args.size();
  }
  if (table.empty()) {
    err << "usage: orderentry-admin export TABLE [--csv FILE]\n";
    return 2;
  }
  const bool zipcodes = engine::equalsIgnoreCase(table, "Zipcodes") || engine::equalsIgnoreCase(table, "Zipcodes.dbf");
  if (!zipcodes && !schema::catalog().find(table)) {
    err << "There is no table " << table << ". The tables are " << tableNames() << " and Zipcodes.\n";
    return 2;
  }
  engine::Store store(config, schema::catalog());
  if (!zipcodes && !store.hasTables()) {
    err << "There is no store at " << store.describe() << ". Create one with: orderentry-admin init\n";
    return 1;
  }
  Session s(store);
  TCursor c(s, zipcodes ? "Zipcodes.dbf" : table);
  std::ofstream to;
  if (!file.empty()) {
    to.open(file, std::ios::binary | std::ios::trunc);
    if (!to) {
      err << file << " cannot be written: check the folder and that you may write there.\n";
      return 1;
    }
  }
  std::ostream& csv = file.empty() ? out : to;
  const TableDef& t = c.tableDef();
  std::vector<std::string> row;
  for (const FieldDef& f : t.fields) row.push_back(f.name);
  csv << csvRecord(row);
  long records = 0;
  const long total = file.empty() ? 0 : c.nRecords();
  ProgressBar bar(err, "Exporting " + t.name);
  c.scan([&](TCursor& r) {
    for (std::size_t i = 0; i < t.fields.size(); ++i) row[i] = fieldText(r.field(static_cast<int>(i) + 1));
    csv << csvRecord(row);
    if (total) bar.update(static_cast<uint64_t>(++records), static_cast<uint64_t>(total));
    return true;
  });
  csv.flush();
  if (!csv) {
    err << (file.empty() ? std::string("standard output") : file)
        << " could not be written whole (is the disk full?).\n";
    return 1;
  }
  if (!file.empty()) out << "Exported " << total << " records of " << t.name << " to " << file << ".\n";
  return 0;
}

int importTable(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err) {
  bool dryRun = false, replace = false;
  std::vector<std::string> names;
  for (const std::string& a : args) {
    if (a == "--dry-run")
      dryRun = true;
    else if (a == "--replace")
      replace = true;
    else
      names.push_back(a);
  }
  if (names.size() != 2 || names[0].rfind("--", 0) == 0 || names[1].rfind("--", 0) == 0) {
    err << "usage: orderentry-admin import TABLE FILE [--dry-run] [--replace]\n";
    return 2;
  }
  const std::string& file = names[1];
  const TableDef* found = schema::catalog().find(names[0]);
  if (!found) {
    if (engine::equalsIgnoreCase(names[0], "Zipcodes") || engine::equalsIgnoreCase(names[0], "Zipcodes.dbf"))
      err << "The zip-code table is taken in as a DBF file: orderentry-admin import-zipcodes FILE.dbf\n";
    else
      err << "There is no table " << names[0] << ". The tables are " << tableNames() << ".\n";
    return 2;
  }
  const TableDef& t = *found;
  engine::Store store(config, schema::catalog());
  if (!store.hasTables()) {
    err << "There is no store at " << store.describe() << ". Create one with: orderentry-admin init --empty\n";
    return 1;
  }
  // The header: each column a field of the table, once; the key fields (all fields of an unkeyed
  // table) present.
  std::vector<std::string> header;
  std::vector<int> column;
  std::vector<std::string> unknown, twice, missing;
  std::vector<bool> present(t.fields.size(), false);
  const auto readHeader = [&](const std::vector<std::string>& names) {
    header = names;
    column.assign(header.size(), -1);
    for (std::size_t i = 0; i < header.size(); ++i) {
      const int f = t.fieldIndex(trimmed(header[i]));
      if (f < 0)
        unknown.push_back("'" + header[i] + "'");
      else if (present[static_cast<std::size_t>(f)])
        twice.push_back(t.fields[static_cast<std::size_t>(f)].name);
      else
        present[static_cast<std::size_t>(f)] = true, column[i] = f;
    }
    for (std::size_t f = 0; f < t.fields.size(); ++f)
      if (!present[f] && (!t.keyed() || static_cast<int>(f) < t.keyFields)) missing.push_back(t.fields[f].name);
    return unknown.empty() && twice.empty() && missing.empty();
  };

  Session s(store);
  // Keys the store holds already.
  std::unordered_set<std::string> stored;
  if (t.keyed()) {
    TCursor c(s, t.name);
    std::vector<Value> f(static_cast<std::size_t>(t.keyFields));
    c.scan([&](TCursor& r) {
      for (int k = 0; k < t.keyFields; ++k) f[static_cast<std::size_t>(k)] = r.field(k + 1);
      stored.insert(recordName(t, f));
      return true;
    });
  }
  // A customer whose zip code lies in no region gets no representative from it.
  const int zipField = engine::equalsIgnoreCase(t.name, "CUSTOMER") ? t.fieldIndex("Zip") : -1;
  std::vector<std::pair<std::string, std::string>> regions;
  if (zipField >= 0) {
    TCursor g(s, "region");
    g.scan([&](TCursor& r) {
      regions.emplace_back(r.field("MinZip").asString(), r.field("MaxZip").asString());
      return true;
    });
  }

  // The rules across tables that the rows touch, asked of the records written and of the orders
  // their lines decide (of the whole store for a region, a representative or a counter, which
  // every customer or order reaches): what the import breaks anew refuses it. What was broken
  // before it is check's to report, not the import's.
  const bool byRecord = schema::checkedByRecord(t);
  std::set<std::pair<std::string, std::string>> before;
  const auto brokenBefore = [&](const std::vector<schema::Violation>& found) {
    for (const schema::Violation& v : found)
      if (v.rule->severity == schema::Severity::Fault) before.emplace(v.rule->name, v.record);
  };
  if (!byRecord) brokenBefore(schema::checkStore(s));

  // Each row on its own as it is read (types and sizes, the record's own rules, a key the store
  // holds), written in chunks as long as no row was refused, all in one transaction: a refused
  // file is rolled back whole. The keys within the file are checked once every row is read.
  struct Row {
    long line;
    std::vector<Value> fields;
  };
  constexpr std::size_t kChunk = 1000;
  std::vector<Row> chunk;
  std::vector<Problem> problems;
  std::vector<schema::Violation> broken;  // what the records written break
  KeyLines keys;
  std::map<std::string, long> regionLine;  // a region's code, the line it stands on
  const int regionField = engine::equalsIgnoreCase(t.name, "region") ? t.fieldIndex("Region") : -1;
  const int orderField = t.name == "ORDERS" || t.name == "PARTSORD" ? t.fieldIndex("OrderNo") : -1;
  std::vector<double> orders;  // the orders the rows are, or are lines of
  std::set<double> ordersSeen;
  std::vector<Value> highest;  // the record of the highest order or customer number
  double highestNumber = -1;
  std::string keyTaken;  // a key a clerk stored while the file was written
  long added = 0, replaced = 0, withoutLines = 0;
  std::string counters;
  engine::Transaction tx(s);
  TCursor c(s, t.name);
  c.edit();
  // An unkeyed table replaced: its records are rewritten in their order (keeping their row
  // numbers, which its checksum counts), the rest inserted or deleted.
  long old = replace && !t.keyed() ? c.nRecords() : 0;
  bool onOld = old > 0 && c.home();
  // New records go in bulk; a record replaced is rewritten through the cursor.
  engine::BulkInsert fresh(s, t.name);
  const auto writeChunk = [&] {
    if (!problems.empty() || !keyTaken.empty()) return chunk.clear();  // refused: the rows are only checked
    if (orderField >= 0) {
      std::vector<double> first;  // orders met for the first time, as they were before the import
      for (const Row& row : chunk)
        if (const double no = row.fields[static_cast<std::size_t>(orderField)].asNumber(); ordersSeen.insert(no).second)
          first.push_back(no);
      if (byRecord && !first.empty()) brokenBefore(schema::checkOrders(s, first));
      orders.insert(orders.end(), first.begin(), first.end());
    }
    std::vector<std::vector<Value>> records, was;  // the records as written, and those replaced as they were
    std::vector<bool> isNew;
    for (Row& row : chunk) {
      const bool existing = !stored.empty() && stored.count(recordName(t, row.fields));
      const bool rewritten = existing || onOld;
      if (rewritten) {
        if (existing) {
          c.moveToKey({row.fields.begin(), row.fields.begin() + t.keyFields});
          std::vector<Value>& w = was.emplace_back();
          for (std::size_t f = 0; f < t.fields.size(); ++f) w.push_back(c.field(static_cast<int>(f) + 1));
          for (std::size_t f = static_cast<std::size_t>(t.keyFields); f < t.fields.size(); ++f)
            if (present[f]) c.setField(static_cast<int>(f) + 1, row.fields[f]);
        } else {
          for (std::size_t f = 0; f < t.fields.size(); ++f) c.setField(static_cast<int>(f) + 1, row.fields[f]);
          --old;
        }
        if (!c.postRecord())
          throw engine::Error(engine::ErrorCode::KeyViolation,
                              recordName(t, row.fields) + " could not be stored: its key is taken.");
        for (std::size_t f = 0; f < t.fields.size(); ++f) row.fields[f] = c.field(static_cast<int>(f) + 1);
        ++replaced;
        if (onOld) onOld = old > 0 && c.nextRecord();
      } else {
        ++added;
      }
      const double number = t.name == "ORDERS"     ? row.fields[0].asNumber()
                            : t.name == "CUSTOMER" ? double(customerNumber(row.fields[0].asString()))
                                                   : -1;
      if (number > highestNumber) highestNumber = number, highest = row.fields;
      isNew.push_back(!rewritten);
      records.push_back(std::move(row.fields));
    }
    if (byRecord) {
      brokenBefore(schema::checkRecords(s, t, was));
      for (schema::Violation& v : schema::checkRecords(s, t, records)) broken.push_back(std::move(v));
    }
    try {
      for (std::size_t i = 0; i < records.size(); ++i)
        if (isNew[i]) fresh.add(std::move(records[i]));
    } catch (const engine::Error& e) {
      if (e.code() != engine::ErrorCode::KeyViolation) throw;
      keyTaken = e.what();
    }
    chunk.clear();
  };

  bool headerRead = false, headerGood = false;
  ProgressBar bar(err, "Importing " + t.name);
  const std::string csvError = eachCsvRecord(file, [&](const CsvRecord& rec, double read) {
    if (!headerRead) {
      headerRead = true;
      headerGood = readHeader(rec.fields);
      return;
    }
    if (!headerGood) return;
    bar.update(static_cast<uint64_t>(read * 1000), 1000);
    if (rec.fields.size() != header.size()) {
      problems.push_back({rec.line, "the row has " + std::to_string(rec.fields.size()) + " fields, the header " +
                                        std::to_string(header.size()) +
                                        " (a field with a comma or a line break must be quoted)"});
      return;
    }
    Row row{rec.line, std::vector<Value>(t.fields.size())};
    bool good = true;
    for (std::size_t i = 0; i < header.size(); ++i) {
      const FieldDef& f = t.fields[static_cast<std::size_t>(column[i])];
      std::string why;
      row.fields[static_cast<std::size_t>(column[i])] = toValue(f, rec.fields[i], why);
      if (!why.empty()) problems.push_back({rec.line, f.name + " " + why + "."}), good = false;
    }
    for (int k = 0; k < t.keyFields; ++k)
      if (row.fields[static_cast<std::size_t>(k)].isBlank())
        problems.push_back(
            {rec.line, t.fields[static_cast<std::size_t>(k)].name + " is blank; every record needs one."}),
            good = false;
    if (!good) return;
    for (const schema::Violation& v : schema::checkRecord(t, row.fields))
      problems.push_back({rec.line, ruleField(v, t) + ": " + v.rule->words + " (" + v.detail + "). " + v.rule->repair}),
          good = false;
    if (t.keyed()) {
      std::string name = recordName(t, row.fields);
      if (!replace && stored.count(name))
        problems.push_back({rec.line, t.fields.front().name + ": " + name +
                                          " is in the store already (import with --replace to rewrite it)."}),
            good = false;
      keys.add(std::move(name), rec.line);
    }
    if (zipField >= 0) {
      const std::string zip = row.fields[static_cast<std::size_t>(zipField)].asString();
      if (engine::characterCount(zip) >= 5 && std::none_of(regions.begin(), regions.end(), [&](const auto& g) {
            return g.first <= zip && zip <= g.second;
          }))
        problems.push_back({rec.line, "Zip: " + zip + " lies in no region; import the regions (region) first, or " +
                                          "add a range that holds it."}),
            good = false;
    }
    if (regionField >= 0)
      regionLine.emplace("region " + row.fields[static_cast<std::size_t>(regionField)].asString(), rec.line);
    if (!good) return;
    chunk.push_back(std::move(row));
    if (chunk.size() == kChunk) writeChunk();
  });
  if (!csvError.empty()) {
    err << csvError << " Nothing was changed.\n";
    return 1;
  }
  if (!headerRead) {
    err << file << " is empty: it needs a header row of " << t.name << "'s field names. Nothing was changed.\n";
    return 1;
  }
  if (!headerGood) {
    if (!unknown.empty())
      err << file << " line 1: " << joined(unknown) << (unknown.size() == 1 ? " is not a field" : " are not fields")
          << " of " << t.name << ".\n";
    if (!twice.empty()) err << file << " line 1: " << joined(twice) << " stands in the header more than once.\n";
    if (!missing.empty()) err << file << " line 1: the column " << joined(missing) << " is missing; it is required.\n";
    std::vector<std::string> all;
    for (const FieldDef& f : t.fields) all.push_back(f.name);
    err << "The fields of " << t.name << " are " << joined(all) << ". Nothing was changed.\n";
    return 1;
  }
  for (const auto& [name, line, first] : keys.twice())
    problems.push_back({line, t.fields.front().name + ": " + name + " stands on line " + std::to_string(first) +
                                  " already; a key is given once."});
  writeChunk();
  try {
    if (problems.empty() && keyTaken.empty()) fresh.flush();
  } catch (const engine::Error& e) {
    if (e.code() != engine::ErrorCode::KeyViolation) throw;
    keyTaken = e.what();
  }
  if (problems.empty() && !keyTaken.empty()) problems.push_back({0, keyTaken + " A clerk stored it meanwhile."});
  if (!problems.empty()) {
    tellRefusal(std::move(problems), file, err);
    return 1;  // the transaction is rolled back
  }
  for (c.end(); old > 0; --old) c.deleteRecord();  // from the last, standing on the one before
  c.endEdit();
  if (t.name == "ORDERS" && highestNumber >= 0) counters += advanceCounter(s, "OrdNO", highestNumber);
  if (t.name == "CUSTOMER" && highestNumber >= 0) counters += advanceCounter(s, "CustNo", highestNumber);

  // The line of a record a rule names: by its key, or a region by its code.
  const auto lineOf = [&](const std::string& record) -> long {
    if (const long line = keys.lineOf(record)) return line;
    const auto g = regionLine.find(record);
    return g == regionLine.end() ? 0 : g->second;
  };
  if (byRecord) {
    if (!highest.empty())
      for (schema::Violation& v : schema::checkCounters(s, t, {highest})) broken.push_back(std::move(v));
    // Asked as though no clerk were at work, so that an order imported without lines is told of.
    const auto clerks = t.name == "ORDERS" ? schema::ClerksAtWork::None : schema::ClerksAtWork::Maybe;
    for (schema::Violation& v : schema::checkOrders(s, orders, clerks)) broken.push_back(std::move(v));
  } else {
    broken = schema::checkStore(s);
  }
  for (const schema::Violation& v : broken) {
    if (v.rule->severity != schema::Severity::Fault || before.count({v.rule->name, v.record})) continue;
    // Orders come before their lines: an order imported without lines waits for them.
    if (v.rule->name == "order-without-lines" && t.name == "ORDERS") {
      ++withoutLines;
      continue;
    }
    if (const long line = lineOf(v.record); line == 0)
      problems.push_back({0, v.text() + " " + v.rule->repair});
    else
      problems.push_back({line, ruleField(v, t) + ": " + v.rule->words + " (" + v.detail + "). " + v.rule->repair});
  }
  if (!problems.empty()) {
    tellRefusal(std::move(problems), file, err);
    return 1;  // the transaction is rolled back
  }
  if (!dryRun) tx.commit();
  out << (dryRun ? "Would import " : "Imported ") << added + replaced
      << (added + replaced == 1 ? " record" : " records") << " into " << t.name << " (" << added << " new, " << replaced
      << " replaced)" << (dryRun ? "; nothing was changed (--dry-run).\n" : ".\n") << (dryRun ? "" : counters);
  if (withoutLines)
    out << withoutLines << (withoutLines == 1 ? " order" : " orders")
        << " not processed yet have no lines: import their lines into PARTSORD next (orderentry-admin finish-orders "
           "removes orders left without lines).\n";
  return 0;
}

}  // namespace oe::admin

namespace oe::admin {

int receive(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err) {
  if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
    err << "usage: orderentry-admin receive FILE\n";
    return 2;
  }
  const std::string& file = args[0];
  engine::Store store(config, schema::catalog());
  if (!store.hasTables()) {
    err << "There is no store at " << store.describe() << ". Create one with: orderentry-admin init\n";
    return 1;
  }
  const CsvFile csv = readCsv(file);
  if (!csv.error.empty() || csv.records.empty()) {
    err << (csv.error.empty()
                ? file + " is empty: it needs a header row PartNo,Quantity (VendNo and NoteNo may follow)."
                : csv.error)
        << " Nothing was received.\n";
    return 1;
  }
  // The columns: PartNo and Quantity, and VendNo and NoteNo where the note has them.
  const std::vector<std::string> known = {"PartNo", "Quantity", "VendNo", "NoteNo"};
  std::vector<int> at(known.size(), -1);
  const std::vector<std::string>& header = csv.records.front().fields;
  std::vector<std::string> unknown;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const auto k = std::find_if(known.begin(), known.end(),
                                [&](const std::string& n) { return engine::equalsIgnoreCase(n, trimmed(header[i])); });
    if (k == known.end() || at[static_cast<std::size_t>(k - known.begin())] >= 0)
      unknown.push_back("'" + header[i] + "'");
    else
      at[static_cast<std::size_t>(k - known.begin())] = static_cast<int>(i);
  }
  if (!unknown.empty() || at[0] < 0 || at[1] < 0) {
    err << file << " line 1: a delivery note has the columns PartNo and Quantity, and may have VendNo and NoteNo";
    if (!unknown.empty())
      err << "; " << joined(unknown) << (unknown.size() == 1 ? " is" : " are") << " not one of them";
    err << ". Nothing was received.\n";
    return 1;
  }

  struct Line {
    long line;
    std::string partNo;
    double quantity;
  };
  std::vector<Line> lines;
  std::vector<Problem> problems;
  std::string noteNo;
  Session s(store);
  TCursor parts(s, "Parts");
  for (std::size_t r = 1; r < csv.records.size(); ++r) {
    const CsvRecord& rec = csv.records[r];
    if (rec.fields.size() != header.size()) {
      problems.push_back({rec.line, "the row has " + std::to_string(rec.fields.size()) + " fields, the header " +
                                        std::to_string(header.size())});
      continue;
    }
    const auto cell = [&](int k) {
      return at[k] < 0 ? std::string() : trimmed(rec.fields[static_cast<std::size_t>(at[k])]);
    };
    if (at[3] >= 0) {
      if (cell(3).empty() || (!noteNo.empty() && cell(3) != noteNo))
        problems.push_back({rec.line, "NoteNo: every line of a note carries its number, the same on each"});
      else
        noteNo = cell(3);
    }
    std::string why;
    const Value q = toValue({"Quantity", FieldType::Number, 0}, cell(1), why);
    if (why.empty() && (q.isBlank() || q.number() < 1 || q.number() != std::floor(q.number())))
      why = "'" + cell(1) + "' is not a whole number of units, at least 1";
    if (!why.empty()) problems.push_back({rec.line, "Quantity " + why + "."});
    const std::string partNo = cell(0);
    if (!parts.qlocate(Value(partNo))) {
      problems.push_back({rec.line, "PartNo: " + (partNo.empty() ? std::string("blank") : partNo) +
                                        " is not in PARTS; add the part first (orderentry-admin import PARTS FILE)."});
      continue;
    }
    const std::string vendor = parts.field("VendNo").asString();
    if (!cell(2).empty() && cell(2) != vendor)
      problems.push_back(
          {rec.line, "VendNo: part " + partNo + " comes from vendor " + vendor + ", not " + cell(2) + "."});
    if (why.empty()) lines.push_back({rec.line, partNo, q.number()});
  }
  if (noteNo.empty()) noteNo = std::filesystem::path(file).stem().string();
  const std::size_t noteSize = static_cast<std::size_t>(schema::catalog().find("DELIVERY")->fields.front().size);
  if (engine::characterCount(noteNo) > noteSize || !isUtf8(noteNo))
    problems.push_back({0, "the note's number '" + noteNo + "' is longer than " + std::to_string(noteSize) +
                               " characters; give it a NoteNo column with its number"});
  if (lines.empty() && problems.empty()) problems.push_back({0, "the note has no lines"});
  TCursor notes(s, "Delivery");
  if (notes.qlocate(Value(noteNo))) {
    err << "Delivery note " << noteNo << " was received on " << notes.field("Received").asString()
        << " already; nothing was received. A note is taken in once.\n";
    return 1;
  }
  if (!problems.empty()) {
    tellRefusal(std::move(problems), file, err);
    return 1;
  }

  // Every line under its part's lock, kept until the note is committed as a whole.
  std::vector<std::string> booked;
  double units = 0;
  {
    engine::Transaction tx(s);
    parts.edit();
    for (const Line& l : lines) {
      engine::TCursor::KeyLock got = engine::TCursor::KeyLock::Refused;
      engine::attemptLock(
          [&] {
            engine::Batch batch;
            const std::size_t step = batch.lock(parts, {Value(l.partNo)});
            batch.send();
            got = batch.locked(step);
            return got != engine::TCursor::KeyLock::Refused;
          },
          40);
      if (got != engine::TCursor::KeyLock::Locked) {
        err << file << " line " << l.line << ": PARTS " << l.partNo
            << (got == engine::TCursor::KeyLock::Missing ? " was removed meanwhile" : " is held by a clerk")
            << "; nothing of the note was received. Receive it again in a moment.\n";
        return 1;
      }
      const double onHand = parts.field("OnHand").asNumber(), backOrd = parts.field("BackOrd").asNumber();
      const double owed = std::min(std::max(backOrd, 0.0), l.quantity);
      parts.setField("OnHand", Value(onHand + l.quantity));
      parts.setField("BackOrd", Value(backOrd - owed));
      if (!parts.postRecord())
        throw engine::Error(engine::ErrorCode::Internal, "PARTS " + l.partNo + " could not be stored.");
      booked.push_back("  " + l.partNo + ": OnHand " + numberText(onHand) + " -> " + numberText(onHand + l.quantity) +
                       ", BackOrd " + numberText(backOrd) + " -> " + numberText(backOrd - owed) + "\n");
      units += l.quantity;
    }
    parts.endEdit();
    notes.edit();
    notes.insertRecord();
    notes.setField("NoteNo", Value(noteNo));
    notes.setField("Received", Value(engine::Date::today()));
    notes.setField("Lines", Value(static_cast<double>(lines.size())));
    notes.setField("Units", Value(units));
    if (!notes.postRecord()) {
      err << "Delivery note " << noteNo << " was received by someone else just now; nothing was received again.\n";
      return 1;
    }
    notes.endEdit();
    tx.commit();
  }
  out << "Received delivery note " << noteNo << ": " << lines.size() << (lines.size() == 1 ? " line, " : " lines, ")
      << numberText(units) << " units.\n";
  for (const std::string& b : booked) out << b;
  out << "orderentry-admin report backorders shows what is still owed.\n";
  return 0;
}

}  // namespace oe::admin
