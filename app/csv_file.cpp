#include "csv_file.h"

#include <csv.h>

#include <fstream>
#include <iterator>

namespace oe::admin {

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string q = "\"";
  for (char c : text) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string csvRecord(const std::vector<std::string>& fields) {
  std::string r;
  for (std::size_t i = 0; i < fields.size(); ++i) r += (i ? "," : "") + csvField(fields[i]);
  return r + "\r\n";
}

namespace {

// What libcsv's callbacks build: the records, and on which line each began. The input is fed one
// physical line at a time, so the line being fed is known when a record ends.
struct Reader {
  CsvFile file;
  std::vector<std::string> fields;
  long line = 0;           // the line being fed
  long recordStart = 0;    // the line the current record began on
  bool atBoundary = true;  // no byte of a record fed since the last one ended

  static void field(void* s, std::size_t len, void* data) {
    auto& r = *static_cast<Reader*>(data);
    r.fields.emplace_back(s ? static_cast<const char*>(s) : "", s ? len : 0);
  }
  static void record(int, void* data) {
    auto& r = *static_cast<Reader*>(data);
    r.file.records.push_back({r.recordStart, std::move(r.fields)});
    r.fields.clear();
    r.atBoundary = true;
  }
};

int keepSpaces(unsigned char) { return 0; }

}  // namespace

CsvFile readCsv(const std::filesystem::path& path) {
  Reader r;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    r.file.error = path.string() + " cannot be read: check its name and that you may read it.";
    return r.file;
  }
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  csv_parser p;
  csv_init(&p, CSV_STRICT | CSV_STRICT_FINI);
  csv_set_space_func(&p, keepSpaces);
  const auto fail = [&] {
    r.file.error = path.string() + " line " + std::to_string(r.line) + " is not CSV (" + csv_strerror(csv_error(&p)) +
                   "): a quote must open and close a whole field, and a quote inside one is written twice.";
    r.file.records.clear();
  };
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t nl = text.find('\n', at);
    const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    ++r.line;
    const bool blank = text.find_first_not_of("\r\n", at) >= end;
    if (r.atBoundary && !blank) {
      r.recordStart = r.line;
      r.atBoundary = false;
    }
    if (csv_parse(&p, text.data() + at, end - at, Reader::field, Reader::record, &r) != end - at) {
      fail();
      csv_free(&p);
      return r.file;
    }
    at = end;
  }
  if (csv_fini(&p, Reader::field, Reader::record, &r) != 0) fail();
  csv_free(&p);
  return r.file;
}

bool isUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (more < 0 || i + static_cast<std::size_t>(more) >= text.size()) return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

}  // namespace oe::admin
