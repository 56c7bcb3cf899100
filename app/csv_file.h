#pragma once
// CSV files of the admin commands, as RFC 4180 writes them: UTF-8, fields separated by commas,
// a field quoted (inner quotes doubled) when it holds a comma, a quote, a CR or an LF, records
// ended by CRLF. Reading goes through libcsv (strict mode), which keeps spaces as they are.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace oe::admin {

// One field as RFC 4180 writes it.
std::string csvField(const std::string& text);
// Fields joined into one record, CRLF included.
std::string csvRecord(const std::vector<std::string>& fields);

// One record of a CSV file and the line it starts on (1: the first line of the file); a quoted
// field with line breaks makes a record span several lines.
struct CsvRecord {
  long line = 0;
  std::vector<std::string> fields;
};

struct CsvFile {
  std::vector<CsvRecord> records;  // the header row first; blank lines hold no record
  std::string error;               // why the file could not be read as CSV; empty when it could
};

// Reads the whole file (a UTF-8 byte-order mark at its start is dropped). A file that cannot be
// opened, or that is not CSV (a quote left open, a quote inside an unquoted field), gives `error`
// naming the file and the line.
CsvFile readCsv(const std::filesystem::path& file);

// readCsv one record at a time, for a file too large to hold twice over: `each` is given every
// record in order (the header row first) with the part of the file read so far (0 to 1); what it
// keeps of a record it copies. Returns the error readCsv would give (the records before the fault
// were given already), empty when the file was read to its end.
std::string eachCsvRecord(const std::filesystem::path& file,
                          const std::function<void(const CsvRecord&, double read)>& each);

// The text is valid UTF-8.
bool isUtf8(const std::string& text);

}  // namespace oe::admin
