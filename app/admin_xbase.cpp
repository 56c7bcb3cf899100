/*
 * Imports, reindexes, checks and inspects xBase tables and their MDX indexes, chiefly for the
 * zip-code lookup. Import and reindex share takeZipTable, which reads the table into memory,
 * settles on the zip field, builds the index and checks it against the table; only then does it
 * write temporary files in the data folder, and install renames them into place. A table refused
 * before that point leaves the folder untouched. The same checkTag test serves all of the
 * commands, and a FormatError from the readers becomes a message or an entry in the problem list.
 */
#include "admin_xbase.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// The order is a ranking: a table with both ZIP and POSTCODE is indexed on ZIP.
constexpr std::array<const char*, 9> kZipNames = {"ZIP",    "ZIPCODE",    "ZIP_CODE",    "ZIPCD",   "ZIP5",
                                                  "POSTAL", "POSTALCODE", "POSTAL_CODE", "POSTCODE"};

// The separator goes in only once `s` holds text, so A and B give "A, B" and an empty list gives
// an empty string.
std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : sep) + p;
  return s;
}

// Returns the raw bytes and not a parsed table, because takeZipTable changes a few header bytes
// and writes the rest back as it was read. An empty file gives an empty vector; Table::fromBytes
// is left to judge it.
std::vector<uint8_t> readWhole(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw FormatError(path.string(), std::string("cannot open: ") + std::strerror(errno));
  std::vector<uint8_t> bytes;
  std::array<uint8_t, 65536> buf{};
  size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) bytes.insert(bytes.end(), buf.data(), buf.data() + n);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart and must
  // be asked before fclose ends the stream.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw FormatError(path.string(), "cannot read");
  return bytes;
}

// Removes the named files (those still there) when it goes out of scope.
struct Cleanup {
  std::vector<fs::path> paths;
  ~Cleanup() {
    // The result of unlink is ignored: a file that was renamed into place no longer exists under
    // this name, and that is the normal course.
    for (const auto& p : paths) ::unlink(p.c_str());
  }
};

// Puts both new files in place, or leaves the folder as it was.
void install(const fs::path& newDbf, const fs::path& newMdx, const fs::path& dbf, const fs::path& mdx,
             const std::string& suffix) {
  // The old index needs no second name: if its rename fails it is still there.
  const fs::path oldDbf = dbf.parent_path() / (".Zipcodes.dbf.old" + suffix);
  // Declared before the link is made, so the second name goes away on every way out, the throws
  // included.
  Cleanup backup{{oldDbf}};
  ::unlink(oldDbf.c_str());
  // A hard link gives the old table a second name without copying it, and the table stays
  // available under its own name until the rename below replaces it. ENOENT means that there is no
  // table yet, as on a first import, and is no error.
  if (::link(dbf.c_str(), oldDbf.c_str()) != 0 && errno != ENOENT)
    throw FormatError(dbf.string(), std::string("cannot keep the old file: ") + std::strerror(errno));
  // The link can exist only if there was an old table, so this records which way to undo a failed
  // second rename.
  const bool hadDbf = fs::exists(oldDbf);
  if (::rename(newDbf.c_str(), dbf.c_str()) != 0)
    throw FormatError(dbf.string(), std::string("cannot put in place: ") + std::strerror(errno));
  if (::rename(newMdx.c_str(), mdx.c_str()) != 0) {
    // Saved first, because the calls that undo the first rename may set errno themselves.
    int e = errno;
    // The new table must not stay beside the old index, which was built over other records. So the
    // old table is renamed back over it, or the new one is removed if there was none before.
    if (hadDbf)
      ::rename(oldDbf.c_str(), dbf.c_str());
    else
      ::unlink(dbf.c_str());
    throw FormatError(mdx.string(), std::string("cannot put in place: ") + std::strerror(e));
  }
}

// What import-zipcodes and reindex-zipcodes share: `file` is taken into the data folder as
// Zipcodes.dbf (for a reindex it is that file itself) and Zipcodes.mdx is built over it.
int takeZipTable(const std::string& file, const std::optional<std::string>& fieldName, bool reindex,
                 const fs::path& dataDir, std::ostream& out, std::ostream& err) {
  // Closes each refusal below. It holds because no Zipcodes file is replaced before install, the
  // last step that can refuse.
  const char* const nothing = reindex ? "Nothing was changed." : "Nothing was imported.";
  try {
    // For a reindex this file is also the one replaced at the end. It is held in memory as a
    // whole, so the rename cannot disturb what is being read.
    std::vector<uint8_t> bytes = readWhole(file);
    Table table = Table::fromBytes(file, bytes);

    // The zip field, then the fields the lookup reads.
    std::optional<size_t> zip;
    // A field named by the user is binding: if the table lacks it, the command lists the fields
    // there are and does not fall back on the usual names.
    if (fieldName) {
      zip = table.fieldIndex(*fieldName);
      if (!zip) {
        std::vector<std::string> names;
        for (const auto& f : table.fields()) names.push_back(f.name);
        err << file << " has no field named " << *fieldName << " (its fields: " << join(names, ", ")
            << "). " << nothing << "\n";
        return 1;
      }
    } else {
      // A reindex keeps to the field the table marks as indexed (import marks the zip field only).
      for (size_t i = 0; reindex && !zip && i < table.fields().size(); ++i)
        if (table.fields()[i].indexed && table.fields()[i].type == 'C') zip = i;
      // Has an effect only while no field is chosen, so one found by its index mark is kept. The
      // first listed name that the table has ends the search.
      for (const char* name : kZipNames)
        if (!zip && (zip = table.fieldIndex(name))) break;
      if (!zip) {
        err << file << " has no zip-code field: none is named "
            << join(std::vector<std::string>(kZipNames.begin(), kZipNames.end()), ", ")
            << ". Name it with --field NAME. " << nothing << "\n";
        return 1;
      }
    }
    // Faults are gathered and reported together, so a user learns from one run everything that the
    // file needs.
    std::vector<std::string> missing;
    // Dereferencing `zip` is sound here because both branches above return when no field was
    // found.
    const auto& zf = table.fields()[*zip];
    if (zf.type != 'C')
      missing.push_back("the zip-code field " + zf.name + " must be a character (C) field, not type " +
                        std::string(1, zf.type));
    else if (zf.length > 100)
      missing.push_back("the zip-code field " + zf.name + " is longer than the 100 characters an index key holds");
    for (const char* name : {"CITY", "STATE"}) {
      auto f = table.fieldIndex(name);
      if (!f)
        missing.push_back("a field named " + std::string(name));
      else if (table.fields()[*f].type != 'C')
        missing.push_back("the field " + table.fields()[*f].name + " must be a character (C) field");
    }
    if (table.recordCount() == 0) missing.push_back("at least one record");
    if (!missing.empty()) {
      err << file << " cannot be the zip-code table; it needs " << join(missing, "; ") << ". " << nothing << "\n";
      return 1;
    }
    // Tested before the index is built, so a missing folder costs no wait.
    if (!fs::is_directory(dataDir)) {
      err << "The data folder " << dataDir.string() << " does not exist; run orderentry-admin init first. "
          << nothing << "\n";
      return 1;
    }

    // Mark the production index in the copy: header byte 28, and the index flag of the zip field
    // only, since the new index holds that one tag.
    bytes[28] |= 0x01;
    // Field descriptors take 32 bytes each after a 32-byte header, and the flag is the last byte
    // of each: for the second field, i = 1, that is 32 + 32 + 31 = 95. Flags of other fields are
    // cleared, or they would claim tags that the new index does not have.
    for (size_t i = 0; i < table.fields().size(); ++i) bytes[32 + 32 * i + 31] = (i == *zip) ? 0x01 : 0x00;
    // Parsed again from the changed bytes, so the index is built over and checked against exactly
    // what will be written. `zf` still refers into `table`, which must therefore outlive the
    // build.
    Table copy = Table::fromBytes(file, bytes);

    xbase::MdxOptions options;
    options.tableName = "Zipcodes";
    std::vector<uint8_t> mdx;
    {
      // The enclosing block destroys the bar before anything else is written to err.
      ProgressBar bar(err, "Building index");
      // The callback holds a reference to `bar`, while `options` outlives it; after this block
      // `options` must not be used for another build.
      options.progress = [&](uint64_t done, uint64_t all) { bar.update(done, all); };
      // The tag is called ZIP whatever the field's name is, because checkZipcodes selects it by
      // that name.
      mdx = xbase::buildMdx(copy, {{"ZIP", zf.name, false}}, options);
    }
    // The finished bytes are read back as an index and compared with the table, so a faulty build
    // is refused while the old files are still in place.
    Index check = Index::fromBytes("Zipcodes.mdx", mdx);
    xbase::TagCheck sound = xbase::checkTag(check, check.tags().at(0), &copy);
    if (!sound.ok()) {
      err << "The index built for " << file << " does not check out (" << sound.problems.front()
          << "). " << nothing << "\n";
      return 1;
    }

    // The process id keeps the temporary names of two simultaneous runs apart. The files lie in
    // the data folder itself because rename cannot cross from one file system to another.
    const std::string suffix = "-" + std::to_string(::getpid());
    const fs::path newDbf = dataDir / (".Zipcodes.dbf.new" + suffix);
    const fs::path newMdx = dataDir / (".Zipcodes.mdx.new" + suffix);
    // Set up before the first write, so a half-written file is removed if a write throws. The
    // unlinks that follow clear leftovers of an earlier run that had the same process id.
    Cleanup temps{{newDbf, newMdx}};
    ::unlink(newDbf.c_str());
    ::unlink(newMdx.c_str());
    // Both files are written in full before either is renamed, so a full disk shows while the old
    // pair is still in place.
    xbase::writeNewFile(newDbf, bytes);
    xbase::writeNewFile(newMdx, mdx);
    install(newDbf, newMdx, dataDir / "Zipcodes.dbf", dataDir / "Zipcodes.mdx", suffix);

    if (reindex)
      out << "Rebuilt " << (dataDir / "Zipcodes.mdx").string() << " from the " << copy.recordCount()
          << " records of " << file << ", tag ZIP on field " << zf.name << ".\n";
    else
      out << "Imported " << copy.recordCount() << " zip codes from " << file << " into "
        << (dataDir / "Zipcodes.dbf").string() << ", indexed by tag ZIP on field " << zf.name << " in "
        << (dataDir / "Zipcodes.mdx").string() << ".\n";
    // The top bit of byte 0 marks a table with a memo file. This is only a note: the import has
    // succeeded and the exit code stays 0.
    if ((bytes[0] & 0x80) != 0)
      out << "Note: " << file << " has a memo file; it was not copied, and memo fields will read empty.\n";
    return 0;
  } catch (const FormatError& e) {
    err << e.what() << "\n" << nothing << "\n";
    return 1;
  } catch (const std::exception& e) {
    err << file << ": " << e.what() << "\n" << nothing << "\n";
    return 1;
  }
}

}  // namespace

// Takes one file and at most one --field NAME, in either order. A second file, a repeated --field,
// one without a name or an unknown option sets `bad`, and the usage text follows before any file
// is read.
int importZipcodes(const std::vector<std::string>& args, const fs::path& dataDir, std::ostream& out,
                   std::ostream& err) {
  std::optional<std::string> source, fieldName;
  bool bad = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--field" && i + 1 < args.size() && !fieldName)
      fieldName = args[++i];
    else if (!source && args[i].rfind("--", 0) != 0)
      source = args[i];
    else
      bad = true;
  }
  if (!source || bad) {
    err << "usage: orderentry-admin import-zipcodes FILE.dbf [--field NAME]\n";
    return 2;
  }
  return takeZipTable(*source, fieldName, false, dataDir, out, err);
}

// Accepts no arguments or exactly --field NAME. The table in the data folder is both source and
// destination, so the table file is replaced as well as the index, with its index marks set
// afresh.
int reindexZipcodes(const std::vector<std::string>& args, const fs::path& dataDir, std::ostream& out,
                    std::ostream& err) {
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
  return takeZipTable(dbf.string(), fieldName, true, dataDir, out, err);
}

// Returns one text for each problem found, and an empty list when there is none. A missing file,
// an unreadable table or an absent tag ends the check, since later tests need them; damaged text
// does not, so the index is still tested.
std::vector<std::string> checkZipcodes(const fs::path& dataDir) {
  const fs::path dbf = dataDir / "Zipcodes.dbf", mdx = dataDir / "Zipcodes.mdx";
  std::vector<std::string> problems;
  if (!fs::exists(dbf) || !fs::exists(mdx)) {
    problems.push_back("The zip-code files Zipcodes.dbf and Zipcodes.mdx are not in " + dataDir.string() + ".");
    return problems;
  }
  // Two remedies, because the index can be rebuilt from the table but the table cannot be rebuilt
  // from the index.
  const std::string reimport = " Put a sound table in place with: orderentry-admin import-zipcodes FILE.dbf";
  const std::string reindex = " Rebuild the index with: orderentry-admin reindex-zipcodes";
  // Opened in a try block of its own, so a fault in the table leads to the advice to import, while
  // a FormatError from the index part below leads to the advice to reindex. The optional keeps the
  // table alive for both parts.
  std::optional<Table> table;
  try {
    table = Table::open(dbf);
  } catch (const FormatError& e) {
    problems.push_back(std::string(e.what()) + "." + reimport);
    return problems;
  }
  // Every live record reads as text in the table's code page.
  uint64_t damaged = 0;
  std::string first;
  // Record numbers start at 1, so the last one equals the record count.
  for (uint32_t r = 1; r <= table->recordCount(); ++r) {
    if (table->isDeleted(r)) continue;
    for (size_t f = 0; f < table->fields().size(); ++f) {
      try {
        (void)table->utf8Text(r, f);
      } catch (const FormatError& e) {
        // Only the first message is kept. The break then leaves the record, so one with three
        // damaged fields counts once.
        if (damaged++ == 0) first = e.what();
        break;
      }
    }
  }
  if (damaged > 0)
    problems.push_back(std::to_string(damaged) + " records of " + dbf.string() + " hold bytes that are no text, the first: " +
                       first + "." + reimport);
  // The index holds every record once, in key order, each under the key its record holds.
  try {
    Index index = Index::open(mdx);
    if (!index.selectTag("ZIP")) {
      problems.push_back(mdx.string() + " has no tag ZIP." + reindex);
      return problems;
    }
    // selectTag has succeeded, so selectedTag() can be dereferenced. Passing the table makes the
    // check compare the keys with the records as well.
    xbase::TagCheck c = xbase::checkTag(index, *index.selectedTag(), &*table);
    if (!c.ok())
      problems.push_back(mdx.string() + " does not match " + dbf.string() + ": " + c.problems.front() +
                         (c.problems.size() > 1 ? " (and more)" : "") +
                         "." + reindex);
  } catch (const FormatError& e) {
    problems.push_back(std::string(e.what()) + "." + reindex);
  }
  return problems;
}

namespace {

// Tries the extension in three spellings, since file names may be case-sensitive, and returns the
// first that exists; a spelling such as .mDx is not found.
std::optional<fs::path> indexBeside(const fs::path& dbf) {
  for (const char* ext : {".mdx", ".MDX", ".Mdx"}) {
    fs::path p = dbf;
    p.replace_extension(ext);
    if (fs::exists(p)) return p;
  }
  return std::nullopt;
}

std::string yesNo(bool b) { return b ? "yes" : "no"; }

void printStructure(const Table& t, std::ostream& out) {
  const auto d = t.lastUpdate();
  // The base and the fill character stay in force on the stream until they are changed, hence the
  // return to decimal and to blanks, without which later numbers would come out wrong. The width
  // holds for one item only and is set each time; a month of 3 prints as 03.
  out << "Table " << t.fileName() << "\n"
      << "  version 0x" << std::hex << std::uppercase << std::setfill('0') << std::setw(2) << int(t.version())
      << ", language driver 0x" << std::setw(2) << int(t.languageDriver()) << std::dec << std::setfill(' ')
      << ", last update " << d.year << "-" << std::setw(2) << std::setfill('0') << d.month << "-" << std::setw(2)
      << d.day << std::setfill(' ') << ", production index " << yesNo(t.hasProductionIndex()) << "\n"
      << "  " << t.recordCount() << " records of " << t.recordLength() << " bytes, header " << t.headerLength()
      << " bytes\n"
      << "  #  field       type  length  decimals  indexed\n";
  for (size_t i = 0; i < t.fields().size(); ++i) {
    const auto& f = t.fields()[i];
    out << "  " << std::left << std::setw(3) << i + 1 << std::setw(12) << f.name << std::setw(6) << f.type
        << std::right << std::setw(6) << int(f.length) << std::setw(10) << int(f.decimals) << "  "
        << yesNo(f.indexed) << "\n";
  }
}

}  // namespace

// Prints the table's structure, then each tag with the result of its check, and then either the
// record order of a tag or the record sought. Output comes as the work proceeds, so what was
// printed before a late refusal stands. A repeated --tag or --seek replaces the earlier value.
int inspectXbase(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> file, tagName, seekKey;
  bool bad = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--tag" && i + 1 < args.size())
      tagName = args[++i];
    else if (args[i] == "--seek" && i + 1 < args.size())
      seekKey = args[++i];
    else if (!file && args[i].rfind("--", 0) != 0)
      file = args[i];
    else
      bad = true;
  }
  if (!file || bad) {
    err << "usage: orderentry-admin inspect FILE.dbf [--tag NAME] [--seek KEY]\n";
    return 2;
  }
  try {
    Table table = Table::open(*file);
    printStructure(table, out);
    auto mdxPath = indexBeside(*file);
    if (!mdxPath) {
      out << "No index file beside it (" << fs::path(*file).replace_extension(".mdx").string() << ").\n";
      // A table without an index can still be inspected with exit code 0; it is an error only when
      // an option needs the index.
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
    // Gathers the verdict over all tags: a faulty one is listed with its problems, the others are
    // still checked, and only the final return turns it into the exit code.
    bool sound = true;
    for (const auto& tag : index.tags()) {
      xbase::TagCheck c = xbase::checkTag(index, tag, &table);
      out << "  " << std::left << std::setw(12) << tag.name << std::setw(6) << tag.keyType << std::right
          << std::setw(6) << tag.keyLength << "  " << std::left << std::setw(6) << yesNo(tag.unique) << std::right
          << "  " << tag.expression << (tag.descending ? " (descending)" : "")
          << (tag.forClause.empty() ? "" : " FOR " + tag.forClause) << "\n";
      if (c.ok()) {
        out << "    sound: " << c.keys << " keys in " << c.nodes << " nodes, depth " << c.depth << "\n";
      } else {
        sound = false;
        for (const auto& p : c.problems) out << "    problem: " << p << "\n";
      }
    }
    if (tagName || seekKey) {
      // A key sought without a tag can only mean the one tag there is. With several the choice
      // would be a guess, so this counts as wrong usage, exit code 2.
      if (!tagName) {
        if (index.tags().size() != 1) {
          err << "--seek needs --tag NAME: " << index.fileName() << " has " << index.tags().size() << " tags.\n";
          return 2;
        }
        tagName = index.tags()[0].name;
      }
      // Selects the tag that forEach, seek and selectedTag() work on below, so it must come before
      // them.
      if (!index.selectTag(*tagName)) {
        std::vector<std::string> names;
        for (const auto& t : index.tags()) names.push_back(t.name);
        err << index.fileName() << " has no tag " << *tagName << " (its tags: " << join(names, ", ") << ").\n";
        return 1;
      }
    }
    if (tagName && !seekKey) {
      out << "Records in " << index.selectedTag()->name << " order:\n";
      index.forEach([&](uint32_t recno, std::string_view) {
        out << recno << "\n";
        // Returning true carries the walk on to the next key.
        return true;
      });
    }
    if (seekKey) {
      auto hit = index.seek(*seekKey, table);
      // A key that is not found gives exit code 1, so a script can test for it without reading the
      // output.
      if (!hit) {
        out << "'" << *seekKey << "' is not in tag " << index.selectedTag()->name << ".\n";
        return 1;
      }
      out << "Record " << *hit << " ('" << *seekKey << "' in tag " << index.selectedTag()->name << "):\n";
      for (size_t i = 0; i < table.fields().size(); ++i)
        out << "  " << std::left << std::setw(12) << table.fields()[i].name << std::right << table.text(*hit, i)
            << "\n";
    }
    // A successful lookup does not hide a faulty index: a problem in any tag gives 1 even when the
    // record was found.
    return sound ? 0 : 1;
  } catch (const FormatError& e) {
    err << "refused: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace oe::admin
