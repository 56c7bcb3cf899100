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

// What libcsv's callbacks build: each record in turn, and the line it began on. The input is fed
// one physical line at a time, so the line being fed is known when a record ends. A record's
// strings are kept from one record to the next, so that reading allocates little.
struct Reader {
  explicit Reader(const std::function<void(const CsvRecord&, double)>& e) : each(e) {}
  const std::function<void(const CsvRecord&, double)>& each;
  double size = 1;         // bytes of the file
  double fed = 0;          // bytes fed so far
  CsvRecord record;        // the record being read
  std::size_t fields = 0;  // its fields read so far; the strings after them are spares
  long line = 0;           // the line being fed
  bool atBoundary = true;  // no byte of a record fed since the last one ended

  static void field(void* s, std::size_t len, void* data) {
    auto& r = *static_cast<Reader*>(data);
    const char* text = s ? static_cast<const char*>(s) : "";
    if (r.fields < r.record.fields.size())
      r.record.fields[r.fields].assign(text, s ? len : 0);
    else
      r.record.fields.emplace_back(text, s ? len : 0);
    ++r.fields;
  }
  static void ended(int, void* data) {
    auto& r = *static_cast<Reader*>(data);
    r.record.fields.resize(r.fields);
    r.each(r.record, r.fed / r.size);
    r.fields = 0;
    r.atBoundary = true;
  }
};

int keepSpaces(unsigned char) { return 0; }

}  // namespace

std::string eachCsvRecord(const std::filesystem::path& path,
                          const std::function<void(const CsvRecord&, double read)>& each) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return path.string() + " cannot be read: check its name and that you may read it.";
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  Reader r(each);
  r.size = text.empty() ? 1.0 : static_cast<double>(text.size());
  csv_parser p;
  csv_init(&p, CSV_STRICT | CSV_STRICT_FINI);
  csv_set_space_func(&p, keepSpaces);
  const auto fail = [&] {
    const std::string why = path.string() + " line " + std::to_string(r.line) + " is not CSV (" +
                            csv_strerror(csv_error(&p)) +
                            "): a quote must open and close a whole field, and a quote inside one is written twice.";
    csv_free(&p);
    return why;
  };
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t nl = text.find('\n', at);
    const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    ++r.line;
    const bool blank = text.find_first_not_of("\r\n", at) >= end;
    if (r.atBoundary && !blank) {
      r.record.line = r.line;
      r.atBoundary = false;
    }
    r.fed = static_cast<double>(end);
    if (csv_parse(&p, text.data() + at, end - at, Reader::field, Reader::ended, &r) != end - at) return fail();
    at = end;
  }
  if (csv_fini(&p, Reader::field, Reader::ended, &r) != 0) return fail();
  csv_free(&p);
  return {};
}

CsvFile readCsv(const std::filesystem::path& path) {
  CsvFile file;
  file.error = eachCsvRecord(path, [&](const CsvRecord& r, double) { file.records.push_back(r); });
  if (!file.error.empty()) file.records.clear();
  return file;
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
