/*
 * Imports, reindexes, checks and inspects dBASE-style tables and their indexes for the admin
 * program. Import works on a copy of the source in memory: it settles layout and code page, picks
 * the zip field, refuses unreadable text, sets the index flags, builds and verifies the index, and
 * then swaps both files into the data folder. Reindex shares the field choice and index build but
 * writes the index alone. Both signal a refusal by throwing, and one wrapper turns that into a
 * message and exit code 1. The check returns its findings as a list, and the inspector prints a
 * table, its tags and, on request, their order or one record.
 */
#include "admin_xbase.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <iomanip>
#include <iostream>
#include <optional>
#include <ostream>

#include "engine/xbase/dbf.h"
#include "engine/xbase/mdx.h"
#include "engine/xbase/writer.h"
#include "progress_bar.h"

namespace oe::admin {

namespace fs = std::filesystem;
using xbase::FormatError;
using xbase::Index;
using xbase::Table;

namespace {

// Order is preference: the first of these names that the table has is taken. A table with both ZIP
// and POSTAL is indexed on ZIP unless --field says otherwise.
constexpr std::array<const char*, 9> kZipNames = {"ZIP",    "ZIPCODE",    "ZIP_CODE",    "ZIPCD",   "ZIP5",
                                                  "POSTAL", "POSTALCODE", "POSTAL_CODE", "POSTCODE"};

// The separator goes in only once the result holds text, so an empty list gives an empty string
// and one part comes back unchanged.
std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : sep) + p;
  return s;
}

// Returns the bytes so that callers can patch header bytes and parse the result again without
// touching the file. An empty file gives an empty vector; rejecting that is left to the parser.
std::vector<uint8_t> readWhole(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw FormatError(path.string(), std::string("cannot open: ") + std::strerror(errno));
  std::vector<uint8_t> bytes;
  std::array<uint8_t, 65536> buf{};
  size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) bytes.insert(bytes.end(), buf.data(), buf.data() + n);
  // The error flag is read before fclose, since the stream may not be used afterwards. A short
  // read alone does not tell an error from the end of the file.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw FormatError(path.string(), "cannot read");
  return bytes;
}

// Splits `args` into one file and options that take a value each, every one given at most once;
// false when the arguments are anything else.
bool fileAndOptions(const std::vector<std::string>& args, std::optional<std::string>& file,
                    std::initializer_list<std::pair<const char*, std::optional<std::string>*>> options) {
  // An option that comes last without a value, or a second time, is not taken by the inner loop
  // and falls through to the "--" test, which refuses it. The value itself is not looked at: in
  // "--field --codepage" the field name is "--codepage".
  for (size_t i = 0; i < args.size(); ++i) {
    bool taken = false;
    for (const auto& [name, value] : options)
      if (args[i] == name && i + 1 < args.size() && !*value) {
        *value = args[++i];
        // The index already stands on the value here, so the loop's own increment moves on to the
        // argument after it.
        taken = true;
        break;
      }
    if (taken) continue;
    if (file || args[i].rfind("--", 0) == 0) return false;
    file = args[i];
  }
  return file.has_value();
}

// Removes the named files (those still there) when it goes out of scope.
struct Cleanup {
  // A path that was renamed away is simply not found by unlink, and the result is ignored. Owners
  // therefore need not disarm this after success.
  std::vector<fs::path> paths;
  ~Cleanup() {
    for (const auto& p : paths) ::unlink(p.c_str());
  }
};

// Puts both new files in place, or leaves the folder as it was.
void install(const fs::path& newDbf, const fs::path& newMdx, const fs::path& dbf, const fs::path& mdx,
             const std::string& suffix) {
  // The old index needs no second name: if its rename fails it is still there.
  const fs::path oldDbf = dbf.parent_path() / (".Zipcodes.dbf.old" + suffix);
  // Declared before the link is made, so the second name goes away on each exit, by return or by
  // throw. After a restore it has already been renamed back and there is nothing left to remove.
  Cleanup backup{{oldDbf}};
  ::unlink(oldDbf.c_str());
  // A hard link keeps the old content reachable while the table's own name never disappears; the
  // later rename replaces only that name. ENOENT means there is no table yet, as on a first
  // import. The stale name is unlinked beforehand because link fails when its target exists.
  if (::link(dbf.c_str(), oldDbf.c_str()) != 0 && errno != ENOENT)
    throw FormatError(dbf.string(), std::string("cannot keep the old file: ") + std::strerror(errno));
  // Must be asked before the renames: it decides whether undoing means putting the old table back
  // or removing the new one.
  const bool hadDbf = fs::exists(oldDbf);
  if (::rename(newDbf.c_str(), dbf.c_str()) != 0)
    throw FormatError(dbf.string(), std::string("cannot put in place: ") + std::strerror(errno));
  if (::rename(newMdx.c_str(), mdx.c_str()) != 0) {
    // Saved at once, because the rename or unlink that undoes the table can overwrite errno, and
    // the message must give the cause of the index failure.
    int e = errno;
    if (hadDbf)
      ::rename(oldDbf.c_str(), dbf.c_str());
    else
      ::unlink(dbf.c_str());
    throw FormatError(mdx.string(), std::string("cannot put in place: ") + std::strerror(e));
  }
}

// A refusal that ends an import or a reindex: its text, a sentence or more without the closing
// "Nothing was ...".
struct Refused {
  // Not derived from std::exception, so a handler for those does not catch it. It has to be thrown
  // inside the work given to refusing, which has a handler of its own for it.
  std::string text;
};

std::string knownCodePages() {
  std::vector<std::string> pages;
  for (int cp : xbase::readableCodePages()) pages.push_back(std::to_string(cp));
  return join(pages, ", ");
}

// A zip code as the Customer browser takes one: five digits, optionally with the four of ZIP+4
// (12345-6789, 12345 6789 or 123456789).
bool isZipCode(std::string_view s) {
  // The length is tested first, so the loop never indexes past the end. For "1234", digits(0, 5)
  // fails at once because 4 < 0 + 5.
  auto digits = [&](size_t from, size_t n) {
    if (s.size() < from + n) return false;
    for (size_t i = from; i < from + n; ++i)
      if (s[i] < '0' || s[i] > '9') return false;
    return true;
  };
  if (!digits(0, 5)) return false;
  if (s.size() == 5) return true;
  if (s.size() == 9) return digits(5, 4);
  // "12345-6789" has 10 characters, a hyphen at position 5 and four digits from position 6, so it
  // passes. "12345-" has 6 and fails on length.
  return s.size() == 10 && (s[5] == '-' || s[5] == ' ') && digits(6, 4);
}

// Why `field` cannot carry the tag ZIP, or empty when it holds zip codes: a character field whose
// live values are zip codes (blank ones aside), at least one of them.
std::optional<std::string> notZipCodes(const Table& table, size_t field) {
  const auto& f = table.fields()[field];
  if (f.type != 'C')
    return "its field " + f.name + " is of type " + std::string(1, f.type) +
           ", and the tag ZIP needs a character (C) field, which keeps the leading zeros of codes such as 00501";
  if (f.length > 100) return "its field " + f.name + " is longer than the 100 characters an index key holds";
  // Blank and deleted records are passed over, so a column with nothing else would reach the end
  // without a complaint. This flag turns that case into a refusal.
  bool any = false;
  for (uint32_t r = 1; r <= table.recordCount(); ++r) {
    if (table.isDeleted(r)) continue;
    const std::string v = table.text(r, field);
    if (v.find_first_not_of(' ') == std::string::npos) continue;
    if (!isZipCode(v)) {
      // The stored bytes are the fallback: decoding the value for display can itself throw, and
      // that must not hide the real complaint about the field.
      std::string shown = v;
      try {
        shown = table.utf8Text(r, field);
      } catch (const FormatError&) {  // shown as stored; the text check names such a record
      }
      return "its field " + f.name + " does not hold zip codes (record " + std::to_string(r) + " holds '" + shown +
             "'), and the tag ZIP is what the Customer browser looks zip codes up in";
    }
    any = true;
  }
  if (!any) return "its field " + f.name + " holds no zip code";
  return std::nullopt;
}

// The live records whose text cannot be read in the table's code page, read as check and the
// Customer browser read them (every field but binary ones): how many, and what is wrong with the
// first ("record 3, field CITY: byte 0xE9 ...").
struct TextFault {
  // Counts records, not fields: the scan leaves a record at its first bad field, so one with two
  // unreadable fields adds 1.
  uint64_t records = 0;
  std::string first;
};
TextFault unreadableText(const Table& table) {
  TextFault fault;
  for (uint32_t r = 1; r <= table.recordCount(); ++r) {
    if (table.isDeleted(r)) continue;
    for (size_t f = 0; f < table.fields().size(); ++f) {
      if (table.fields()[f].binary) continue;
      try {
        (void)table.utf8Text(r, f);
      } catch (const FormatError& e) {
        // Cuts off the file name and the two characters after it, since callers name the file
        // themselves. With the file "a.dbf" the first 5 + 2 = 7 characters go. The increment
        // happens in the test, so only the first fault is kept.
        if (fault.records++ == 0) fault.first = std::string(e.what()).substr(e.file().size() + 2);
        break;
      }
    }
  }
  return fault;
}

// The field `name` names, refused when there is none or when two fields have that name.
size_t fieldByName(const Table& table, const std::string& file, const std::string& name, const char* role) {
  if (table.fieldsNamed(name) > 1)
    throw Refused{file + " has two fields named " + name + ", and the " + role +
                  " is picked by name, so it cannot be told which one to take"};
  // Dereferenced without a test: callers must have made sure that fieldIndex finds the name. The
  // duplicate check above does not cover a missing one.
  return *table.fieldIndex(name);
}

// Zero-based positions in the table's field list. Zero is also the starting value, but a missing
// CITY or STATE ends in a refusal, so a returned value is never such a placeholder.
struct ZipFields {
  size_t zip = 0, city = 0, state = 0;
};

// The fields of the zip-code table: ZIP given by --field, else (for a reindex) the C field the
// table marks as indexed when it holds zip codes, else the first of kZipNames; CITY and STATE by
// name. Throws Refused with what is wrong.
ZipFields zipFields(const Table& table, const std::string& file, const std::optional<std::string>& fieldName,
                    bool reindex) {
  std::optional<size_t> zip;
  if (fieldName) {
    if (!table.fieldIndex(*fieldName)) {
      std::vector<std::string> names;
      for (const auto& f : table.fields()) names.push_back(f.name);
      throw Refused{file + " has no field named " + *fieldName + " (its fields: " + join(names, ", ") + ")"};
    }
    zip = fieldByName(table, file, *fieldName, "zip-code field");
  } else {
    // An index flag alone is not trusted: a flagged field counts only when its values are zip
    // codes. The first such field wins, and without one the search by name below takes over.
    for (size_t i = 0; reindex && !zip && i < table.fields().size(); ++i)
      if (table.fields()[i].indexed && !notZipCodes(table, i)) zip = i;
    for (const char* name : kZipNames)
      if (!zip && table.fieldIndex(name)) zip = fieldByName(table, file, name, "zip-code field");
    if (!zip)
      throw Refused{file + " has no zip-code field: none is named " +
                    join(std::vector<std::string>(kZipNames.begin(), kZipNames.end()), ", ") +
                    ". Name it with --field NAME"};
  }
  // Faults are gathered rather than thrown one by one, so a single message names them together. A
  // duplicated field name is the exception and ends the search at once.
  std::vector<std::string> wrong;
  // In an empty character field "holds no zip code" would only repeat the "holds no records" added
  // further down, so it is left out. A field of the wrong type is reported even then.
  if (auto why = notZipCodes(table, *zip); why && (table.recordCount() > 0 || table.fields()[*zip].type != 'C'))
    wrong.push_back(*why);
  ZipFields z{*zip, 0, 0};
  for (const char* name : {"CITY", "STATE"}) {
    size_t& at = std::string_view(name) == "CITY" ? z.city : z.state;
    if (!table.fieldIndex(name)) {
      wrong.push_back("it has no field named " + std::string(name));
      continue;
    }
    at = fieldByName(table, file, name, std::string_view(name) == "CITY" ? "city field" : "state field");
    if (table.fields()[at].type != 'C')
      wrong.push_back("its field " + table.fields()[at].name + " is of type " +
                      std::string(1, table.fields()[at].type) + ", not a character (C) field");
  }
  if (table.recordCount() == 0) wrong.push_back("it holds no records");
  if (!wrong.empty()) throw Refused{file + " cannot be the zip-code table: " + join(wrong, "; ")};
  return z;
}

// The index of the zip-code table: tag ZIP on its zip field, checked before it is used.
std::vector<uint8_t> zipIndex(const Table& table, size_t zip, const std::string& file, std::ostream& err) {
  xbase::MdxOptions options;
  // The name the table gets in the data folder, not that of the file being imported.
  options.tableName = "Zipcodes";
  std::vector<uint8_t> mdx;
  {
    // The inner block ends the bar's lifetime before the check runs and before a refusal can be
    // written to the same stream.
    ProgressBar bar(err, "Building index");
    options.progress = [&](uint64_t done, uint64_t all) { bar.update(done, all); };
    mdx = xbase::buildMdx(table, {{"ZIP", table.fields()[zip].name, false}}, options);
  }
  // The finished bytes are read back through the ordinary index reader and compared with the
  // table, so nothing is returned that this reader would reject. The index was built with one tag,
  // hence at(0).
  Index check = Index::fromBytes("Zipcodes.mdx", mdx);
  xbase::TagCheck sound = xbase::checkTag(check, check.tags().at(0), &table);
  if (!sound.ok())
    throw Refused{"The index built for " + file + " does not check out (" + sound.problems.front() + ")"};
  return mdx;
}

// Runs `work` (which returns the exit code) and shows what ends it as a refusal, exit 1, with the
// closing `nothing` ("Nothing was imported.").
template <class Work>
int refusing(const std::string& file, std::ostream& err, const char* nothing, Work&& work) {
  // The work has to finish its own cleanup through destructors, since its exceptions end here.
  // Anything derived from std::exception becomes exit code 1 too, so a failed allocation is
  // reported like a bad file.
  try {
    return work();
  } catch (const Refused& r) {
    // Joins the two sentences with one full stop: "x has no field" becomes "x has no field.
    // Nothing was imported.", and a text that already ends in a full stop gets only the space.
    err << r.text << (!r.text.empty() && r.text.back() == '.' ? " " : ". ") << nothing << "\n";
  } catch (const FormatError& e) {
    err << e.what() << "\n" << nothing << "\n";
  } catch (const std::exception& e) {
    err << file << ": " << e.what() << "\n" << nothing << "\n";
  }
  return 1;
}

}  // namespace

int importZipcodes(const std::vector<std::string>& args, const fs::path& dataDir, std::ostream& out,
                   std::ostream& err) {
  const char* const nothing = "Nothing was imported.";
  std::optional<std::string> source, fieldName, codePageArg;
  if (!fileAndOptions(args, source, {{"--field", &fieldName}, {"--codepage", &codePageArg}})) {
    err << "usage: orderentry-admin import-zipcodes FILE.dbf [--field NAME] [--codepage N]\n";
    return 2;
  }
  // Bound here because inside the lambda below the name `source` stands for the parsed table.
  const std::string& file = *source;
  uint8_t driver = 0;
  if (codePageArg) {
    // Text that is no number leaves this at 0, which then goes through the same lookup as a number
    // would. A driver of 0 is the refusal, given as a usage error (exit 2) before the file is
    // opened.
    int cp = 0;
    try {
      cp = std::stoi(*codePageArg);
    } catch (const std::exception&) {}
    driver = xbase::languageDriverOfCodePage(cp);
    if (driver == 0) {
      err << "--codepage " << *codePageArg << " is not a code page this program reads; it reads " << knownCodePages()
          << ". Nothing was imported.\n";
      return 2;
    }
  }
  return refusing(file, err, nothing, [&] {
    std::vector<uint8_t> bytes = readWhole(file);
    const Table source = Table::fromBytes(file, bytes);
    // A table of another layout becomes a dBASE III table of the fields that one can hold.
    std::vector<std::string> leftOut;
    const bool converted = source.layout() != xbase::Layout::dBase;
    if (converted) {
      xbase::DbfOptions options;
      // The code page named by the user comes first, then the driver matching the source's own
      // code page. If neither gives one, the source's driver byte is carried over as it is.
      options.languageDriver = driver != 0 ? driver : xbase::languageDriverOfCodePage(source.codePage());
      if (options.languageDriver == 0) options.languageDriver = source.languageDriver();
      bytes = xbase::convertToDbase(source, options, &leftOut);
    } else if (driver != 0) {
      // Header byte 29 is the language driver. Changing it alters how the text is decoded, not the
      // record bytes.
      bytes[29] = driver;
    }
    // Parsed again because the bytes may have changed: the text check below must decode with the
    // driver just set, and field positions must be those of the converted table, which can have
    // fewer fields.
    const Table table = Table::fromBytes(file, bytes);
    const ZipFields z = zipFields(table, file, fieldName, false);
    // Every record is read here as check and the Customer browser will read it.
    if (const TextFault bad = unreadableText(table); bad.records > 0)
      throw Refused{file + " cannot be imported: " + std::to_string(bad.records) +
                    (bad.records == 1 ? " record holds" : " records hold") + " bytes that are no text in " +
                    (table.codePage() != 0
                         ? "code page " + std::to_string(table.codePage()) + ", the one it names"
                         : std::string("plain ASCII or UTF-8, read where a file names no code page")) +
                    "; the first: " + bad.first +
                    ". If its text is in another code page, name that with --codepage N (" + knownCodePages() + ")"};
    if (!fs::is_directory(dataDir))
      throw Refused{"The data folder " + dataDir.string() + " does not exist; run orderentry-admin init first"};

    // Mark the production index in the copy: header byte 28, and the index flag of the zip field
    // only, since the new index holds that one tag.
    bytes[28] |= 0x01;
    // Field descriptors are 32 bytes each and start at offset 32, with the flag in the last byte.
    // Field 0 has it at 32 + 31 = 63, field 2 at 32 + 64 + 31 = 127. This offset holds only for
    // the dBASE layout, which the conversion above guarantees.
    for (size_t i = 0; i < table.fields().size(); ++i) bytes[32 + 32 * i + 31] = (i == z.zip) ? 0x01 : 0x00;
    // The index is built from exactly the bytes that will be written, flags included.
    const Table copy = Table::fromBytes(file, bytes);
    const std::vector<uint8_t> mdx = zipIndex(copy, z.zip, file, err);

    // The process ID keeps two imports running at once from using the same hidden names. The files
    // lie in the data folder itself because rename does not work across file systems.
    const std::string suffix = "-" + std::to_string(::getpid());
    const fs::path newDbf = dataDir / (".Zipcodes.dbf.new" + suffix);
    const fs::path newMdx = dataDir / (".Zipcodes.mdx.new" + suffix);
    // In place before the first write, so a half-written file is removed when a write throws.
    // After a successful install both names are already gone.
    Cleanup temps{{newDbf, newMdx}};
    ::unlink(newDbf.c_str());
    ::unlink(newMdx.c_str());
    xbase::writeNewFile(newDbf, bytes);
    xbase::writeNewFile(newMdx, mdx);
    install(newDbf, newMdx, dataDir / "Zipcodes.dbf", dataDir / "Zipcodes.mdx", suffix);

    out << "Imported " << copy.recordCount() << " zip codes from " << file << " into "
        << (dataDir / "Zipcodes.dbf").string() << ", indexed by tag ZIP on field " << copy.fields()[z.zip].name
        << " in " << (dataDir / "Zipcodes.mdx").string() << ".\n";
    if (converted)
      out << "Note: " << file << " is a " << xbase::layoutName(source.layout())
          << " table; it was written as a dBASE III table"
          << (leftOut.empty() ? "" : " without the fields " + join(leftOut, ", ")) << ".\n";
    // The high bit of the first header byte marks a memo file: 0x83 has it, 0x03 does not. These
    // are the bytes written, so for a converted table this looks at the new header.
    if ((bytes[0] & 0x80) != 0)
      out << "Note: " << file << " has a memo file; it was not copied, and memo fields will read empty.\n";
    return 0;
  });
}

// Takes no file name, so the shared argument splitter, which demands one, is not used. With no
// arguments the zip field is found from the table itself.
int reindexZipcodes(const std::vector<std::string>& args, const fs::path& dataDir, std::ostream& out,
                    std::ostream& err) {
  const char* const nothing = "Nothing was changed.";
  std::optional<std::string> fieldName;
  if (args.size() == 2 && args[0] == "--field") {
    fieldName = args[1];
  } else if (!args.empty()) {
    err << "usage: orderentry-admin reindex-zipcodes [--field NAME]\n";
    return 2;
  }
  const fs::path dbf = dataDir / "Zipcodes.dbf";
  if (!fs::exists(dbf)) {
    err << "There is no " << dbf.string() << " to index. Import one with: orderentry-admin import-zipcodes FILE.dbf\n";
    return 1;
  }
  const std::string file = dbf.string();
  return refusing(file, err, nothing, [&] {
    // Only the index is written: the table keeps every byte, its index flags too.
    const Table table = Table::fromBytes(file, readWhole(dbf));
    const ZipFields z = zipFields(table, file, fieldName, true);
    // The argument is evaluated first: the index is built and checked in memory before the old one
    // is touched, so a refusal in zipIndex leaves that in place.
    xbase::writeFileReplacing(dataDir / "Zipcodes.mdx", zipIndex(table, z.zip, file, err));
    out << "Rebuilt " << (dataDir / "Zipcodes.mdx").string() << " from the " << table.recordCount() << " records of "
        << file << ", tag ZIP on field " << table.fields()[z.zip].name << ".\n";
    return 0;
  });
}

// An empty list means that nothing was found wrong. Unreadable text does not stop the check, so
// table and index faults can be reported together; a missing file, an unreadable table or an
// unusable tag ends it early.
std::vector<std::string> checkZipcodes(const fs::path& dataDir) {
  const fs::path dbf = dataDir / "Zipcodes.dbf", mdx = dataDir / "Zipcodes.mdx";
  std::vector<std::string> problems;
  if (!fs::exists(dbf) || !fs::exists(mdx)) {
    problems.push_back("The zip-code files Zipcodes.dbf and Zipcodes.mdx are not in " + dataDir.string() + ".");
    return problems;
  }
  const std::string reimport = " Put a sound table in place with: orderentry-admin import-zipcodes FILE.dbf";
  const std::string reindex = " Rebuild the index with: orderentry-admin reindex-zipcodes";
  std::optional<Table> table;
  try {
    table = Table::open(dbf);
  } catch (const FormatError& e) {
    problems.push_back(std::string(e.what()) + "." + reimport);
    return problems;
  }
  // Every live record reads as text in the table's code page.
  if (const TextFault bad = unreadableText(*table); bad.records > 0)
    problems.push_back(std::to_string(bad.records) + " records of " + dbf.string() +
                       " hold bytes that are no text, the first: " + bad.first + "." + reimport);
  // The index holds every record once, in key order, each under the key its record holds, and
  // those keys are the zip codes.
  try {
    Index index = Index::open(mdx);
    if (!index.selectTag("ZIP")) {
      problems.push_back(mdx.string() + " has no tag ZIP." + reindex);
      return problems;
    }
    const xbase::TagInfo& tag = *index.selectedTag();
    // The key expression is taken as a plain field name. A tag on a computed expression such as
    // UPPER(ZIP) names no field and is reported with advice to rebuild.
    const auto field = table->fieldIndex(tag.expression);
    std::optional<std::string> notZip;
    if (!field)
      notZip = "it is built on " + tag.expression + ", which is no field of " + dbf.string();
    else if (table->fieldsNamed(tag.expression) > 1)
      notZip = "it is built on " + tag.expression + ", the name of two fields";
    else
      notZip = notZipCodes(*table, *field);
    if (notZip) {
      problems.push_back(mdx.string() + ": the tag ZIP is built on " + tag.expression + ": " + *notZip + "." + reindex);
      return problems;
    }
    xbase::TagCheck c = xbase::checkTag(index, tag, &*table);
    if (!c.ok())
      problems.push_back(mdx.string() + " does not match " + dbf.string() + ": " + c.problems.front() +
                         (c.problems.size() > 1 ? " (and more)" : "") + "." + reindex);
  } catch (const FormatError& e) {
    problems.push_back(std::string(e.what()) + "." + reindex);
  }
  return problems;
}

namespace {

// Extensions are tried in the order .mdx, .MDX, .Mdx, because names may be case-sensitive and old
// tables often come in capitals. Position 0 is the dot, so position 1 is the letter raised for the
// third form.
std::optional<fs::path> indexBeside(const fs::path& dbf, const char* kind = "mdx") {
  const std::string lower = std::string(".") + kind;
  std::string upper = lower, title = lower;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  title[1] = upper[1];
  for (const std::string& ext : {lower, upper, title}) {
    fs::path p = dbf;
    p.replace_extension(ext);
    if (fs::exists(p)) return p;
  }
  return std::nullopt;
}

std::string yesNo(bool b) { return b ? "yes" : "no"; }

// Width of a column that holds these texts (UTF-8 counted by characters), at least `least`.
size_t widthOf(const std::vector<std::string>& texts, size_t least) {
  size_t w = least;
  for (const auto& t : texts) {
    size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a two-byte letter
    // such as é counts as one.
    for (unsigned char c : t) n += (c & 0xC0) != 0x80 ? 1 : 0;
    // The extra 1 keeps a space before the next column: with a least width of 12, a name of 12
    // characters gives 13.
    w = std::max(w, n + 1);
  }
  return w;
}

// Pads by characters, where std::setw would count bytes and shift the columns after an accented
// name. Text that is too long is returned whole.
std::string padded(const std::string& text, size_t width) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return text + std::string(width > n ? width - n : 0, ' ');
}

void printStructure(const Table& t, std::ostream& out) {
  const auto d = t.lastUpdate();
  std::vector<std::string> names;
  for (size_t i = 0; i < t.fields().size(); ++i) names.push_back(t.utf8Name(i));
  const size_t w = widthOf(names, 12);
  // Widths last for one output, but base and fill stay until reset, so each is put back before the
  // plain numbers. The int casts make small integers print as numbers: version 3 shows as 0x03.
  out << "Table " << t.fileName() << "\n"
      << "  version 0x" << std::hex << std::uppercase << std::setfill('0') << std::setw(2) << int(t.version()) << " ("
      << xbase::layoutName(t.layout()) << "), language driver 0x" << std::setw(2) << int(t.languageDriver()) << std::dec
      << std::setfill(' ') << (t.languageDriverName().empty() ? "" : " " + t.languageDriverName())
      << (t.codePage() != 0 ? " (code page " + std::to_string(t.codePage()) + ")" : "") << ", last update " << d.year
      << "-" << std::setw(2) << std::setfill('0') << d.month << "-" << std::setw(2) << d.day << std::setfill(' ')
      << ", production index " << yesNo(t.hasProductionIndex()) << "\n"
      << "  " << t.recordCount() << " records of " << t.recordLength() << " bytes, header " << t.headerLength()
      << " bytes, " << t.fields().size() << " fields\n";
  if (t.fields().empty()) return;
  out << "  #  " << padded("field", w) << "type  length  decimals  indexed\n";
  for (size_t i = 0; i < t.fields().size(); ++i) {
    const auto& f = t.fields()[i];
    out << "  " << std::left << std::setw(3) << i + 1 << padded(names[i], w) << std::setw(6) << f.type << std::right
        << std::setw(6) << int(f.length) << std::setw(10) << int(f.decimals) << "  " << yesNo(f.indexed) << "\n";
  }
}

}  // namespace

// Exit code 2 is for wrong usage, 1 for a refused file, an unsound tag or a tag or key that is not
// found, and 0 otherwise.
int inspectXbase(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> file, tagName, seekKey;
  if (!fileAndOptions(args, file, {{"--tag", &tagName}, {"--seek", &seekKey}})) {
    err << "usage: orderentry-admin inspect FILE.dbf [--tag NAME] [--seek KEY]\n";
    return 2;
  }
  try {
    Table table = Table::open(*file);
    printStructure(table, out);
    auto mdxPath = indexBeside(*file);
    if (!mdxPath) {
      out << "No index file beside it (" << fs::path(*file).replace_extension(".mdx").string() << ").\n";
      if (auto cdx = indexBeside(*file, "cdx"))
        out << "Its index " << cdx->string() << " is a compound index (CDX), which this program does not read.\n";
      if (tagName || seekKey) {
        err << "--tag and --seek need an index file.\n";
        return 1;
      }
      return 0;
    }
    Index index = Index::open(*mdxPath);
    out << "Index " << index.fileName() << ": table " << index.tableName() << ", blocks of " << index.blockSize()
        << " bytes, " << index.tags().size() << " tags\n"
        << "  tag         type  length  unique  expression / FOR\n";
    // Remembered to the end: one unsound tag makes the exit code 1 even when the listing or lookup
    // asked for succeeds.
    bool sound = true;
    for (size_t t = 0; t < index.tags().size(); ++t) {
      xbase::TagCheck c = xbase::checkTag(index, index.tags()[t], &table);
      // A tag that is out of order in bytes but sound in another writer's order is read in that one.
      std::optional<xbase::Collation> found;
      if (!c.ok() && (found = xbase::findCollation(index, index.tags()[t], &table)) &&
          *found != xbase::Collation::bytes) {
        // The order found is set on the index itself, so the listing and the seek further down use
        // it too. The tag is then checked again, and its result replaces the failed one.
        index.setCollation(index.tags()[t].name, *found);
        c = xbase::checkTag(index, index.tags()[t], &table);
      }
      const auto& tag = index.tags()[t];
      out << "  " << std::left << std::setw(12) << tag.name << std::setw(6) << tag.keyType << std::right << std::setw(6)
          << tag.keyLength << "  " << std::left << std::setw(6) << yesNo(tag.unique) << std::right << "  "
          << tag.expression << (tag.descending ? " (descending)" : "")
          << (tag.forClause.empty() ? "" : " FOR " + tag.forClause) << "\n";
      if (c.ok()) {
        out << "    sound: " << c.keys << " keys in " << c.nodes << " nodes, depth " << c.depth
            << (tag.collation == xbase::Collation::bytes
                    ? ""
                    : std::string("; sorted in ") + xbase::collationName(tag.collation) + ", not byte order")
            << "\n";
      } else {
        sound = false;
        for (const auto& p : c.problems) out << "    problem: " << p << "\n";
      }
    }
    if (tagName || seekKey) {
      if (!tagName) {
        // With --seek alone the tag can be left out only when there is exactly one to choose from.
        if (index.tags().size() != 1) {
          err << "--seek needs --tag NAME: " << index.fileName() << " has " << index.tags().size() << " tags.\n";
          return 2;
        }
        tagName = index.tags()[0].name;
      }
      if (!index.selectTag(*tagName)) {
        std::vector<std::string> names;
        for (const auto& t : index.tags()) names.push_back(t.name);
        err << index.fileName() << " has no tag " << *tagName << " (its tags: " << join(names, ", ") << ").\n";
        return 1;
      }
    }
    // --tag alone lists record numbers in key order. Together with --seek it only selects where to
    // look, and the listing is left out.
    if (tagName && !seekKey) {
      out << "Records in " << index.selectedTag()->name << " order:\n";
      index.forEach([&](uint32_t recno, std::string_view) {
        out << recno << "\n";
        return true;
      });
    }
    if (seekKey) {
      auto hit = index.seek(*seekKey, table);
      if (!hit) {
        out << "'" << *seekKey << "' is not in tag " << index.selectedTag()->name << ".\n";
        return 1;
      }
      out << "Record " << *hit << " ('" << *seekKey << "' in tag " << index.selectedTag()->name << "):\n";
      for (size_t i = 0; i < table.fields().size(); ++i) {
        std::string shown;
        try {
          // A field without a displayable value shows its type instead. Text that cannot be
          // decoded is caught field by field, so the rest of the record is still printed.
          shown = table.value(*hit, i).value_or("(" + std::string(1, table.fields()[i].type) + " field, not shown)");
        } catch (const FormatError& e) {
          shown = "(no text: " + std::string(e.what()).substr(e.file().size() + 2) + ")";
        }
        out << "  " << std::left << std::setw(12) << table.utf8Name(i) << std::right << shown << "\n";
      }
    }
    return sound ? 0 : 1;
  } catch (const FormatError& e) {
    err << "refused: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace oe::admin
