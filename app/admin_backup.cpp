/*
 * Packs an embedded store and its zip-code table into a gzip-compressed tar archive, and unpacks
 * such an archive into a data folder that holds no store. Backing up copies the live store first,
 * archives that copy under a temporary name with a manifest of checksums last, and links the
 * result to its final name. Restoring checks the gzip stream, unpacks into a temporary folder,
 * compares a manifest rebuilt from the unpacked bytes with the archived one, tests the store and
 * moves the files into place. Failed steps throw StepError, and Leftovers clears temporary paths.
 */
#include "admin_backup.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <set>

#include "admin_commands.h"
#include "engine/error.h"
#include "engine/store_backup.h"
#include "schema/tables.h"

namespace oe::admin {

namespace fs = std::filesystem;

namespace {

// Entry names are part of the archive format: restore refuses an archive with any other name, so a
// change here makes existing backups unreadable.
constexpr const char* kStoreEntry = "orderentry.sqlite";
constexpr const char* kManifestEntry = "MANIFEST";
// Restore compares this title together with its newline, so a manifest headed "backup 10" does not
// pass for "backup 1".
constexpr const char* kManifestTitle = "orderentry-admin backup 1";
// restore lists these two by index in its set of accepted names, so a third entry must be added
// there as well.
const char* const kZipEntries[] = {"Zipcodes.dbf", "Zipcodes.mdx"};

// A failure of one step, with its text for the administrator.
struct StepError {
  // Has no final full stop: the handlers append ". No backup was written." or ". Nothing was
  // restored."
  std::string text;
};

// A full disk, an exhausted quota and a file over the size limit all count as lack of room.
bool noRoom(int e) { return e == ENOSPC || e == EDQUOT || e == EFBIG; }

// Paths removed (files, or folders with what they hold) when the scope ends, unless kept.
class Leftovers {
 public:
  void add(const fs::path& p) { paths_.push_back(p); }
  // Forgets the whole list, temporary paths included, so a caller that keeps its result must
  // remove its own scratch folder.
  void keep() { paths_.clear(); }
  // Uses the error_code form of remove_all, as an exception must not leave a destructor. A path
  // that was never created, such as an unused journal, is no error.
  ~Leftovers() {
    std::error_code ec;
    for (const auto& p : paths_) fs::remove_all(p, ec);
  }

 private:
  std::vector<fs::path> paths_;
};

// A new, empty file named after `base` plus a unique suffix; its descriptor (the caller closes it).
int makeTemp(const fs::path& base, const std::string& suffix, fs::path& made) {
  // mkstemp overwrites the six X's in place, so the name must be a writable buffer. Base
  // "/b/shop.tgz" with suffix ".store" gives "/b/shop.tgz.store-" plus six characters, in the same
  // folder as the base.
  std::string name = base.string() + suffix + "-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) throw StepError{"cannot create a file beside " + base.string() + ": " + std::strerror(errno)};
  made = name;
  return fd;
}

struct ArchiveWriterFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct ArchiveReaderFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string archiveFailure(archive* a, const fs::path& file) {
  // For a failed write libarchive passes on the system's errno, which lets a full disk be told
  // apart from other failures.
  const int e = archive_errno(a);
  if (noRoom(e)) return "There is no room left on the disk for " + file.string() + " (" + std::strerror(e) + ")";
  const char* why = archive_error_string(a);
  return file.string() + " could not be written: " + (why ? why : std::strerror(e));
}

// Why reading the archive failed. libarchive leaves its error text unset for some failures (an
// archive cut short in gzip's trailer is one), so there is always a text of our own.
std::string readFailure(archive* a) {
  const char* why = archive_error_string(a);
  if (why && *why) return why;
  return "it ends too soon; it may have been cut short when it was copied";
}

// Writes all of `size` bytes (a write may take fewer, with no error set); 0 or the errno.
int writeAll(int fd, const char* data, std::size_t size) {
  // Advances by what each write took: of 65536 bytes, a write of 40000 leaves 25536 for the next
  // round. An interrupted call took nothing and is repeated unchanged.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// What is wrong with the gzip stream of `file`, "" when it is whole: one member, its data, CRC-32 and
// length as the trailer records them, nothing after it. libarchive stops at the tar's end and does
// not read gzip's trailer, so a damaged or missing trailer would pass unseen without this.
std::string gzipProblem(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("it cannot be read: ") + std::strerror(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer and verify the CRC-32
  // and length itself.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return "zlib cannot be started";
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  // The inflated bytes are overwritten on each round, since only zlib's verdict on them is wanted.
  std::array<unsigned char, 1 << 16> in{}, out{};
  // Kept across reads, so that the next read and the code after the loop know whether the stream
  // has ended.
  int rc = Z_OK;
  for (;;) {
    const ssize_t n = ::read(fd, in.data(), in.size());
    if (n < 0) return std::string("it cannot be read: ") + std::strerror(errno);
    if (n == 0) break;
    // Catches extra bytes that arrive in a later read; the test after the inner loop catches those
    // in the same read as the stream's end. A second gzip member counts as extra bytes too.
    if (rc == Z_STREAM_END) return "it holds bytes after the end of its compressed data";
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(n);
    // One block of input can inflate to far more than the output buffer holds, so inflate is
    // called until the input is used up or the stream ends.
    while (z.avail_in > 0 && rc != Z_STREAM_END) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_DATA_ERROR) {
        const std::string why = z.msg ? z.msg : "";
        // These are zlib's own texts for a CRC-32 or length that differs from the trailer. The
        // data inflated without error, so the message speaks of the checksum.
        if (why == "incorrect data check" || why == "incorrect length check")
          return "its content does not match the checksum gzip recorded at its end";
        // The fixed part of a gzip header is ten bytes long; a failure before that many were
        // consumed means the file is of another kind, not a damaged archive.
        if (z.total_in < 10) return "it is not a gzip-compressed file";
        return "its compressed data is damaged";
      }
      // Z_BUF_ERROR only says that no progress was possible with the buffers given, so it is not
      // taken as damage.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return "its compressed data is damaged";
    }
    if (rc == Z_STREAM_END && z.avail_in > 0) return "it holds bytes after the end of its compressed data";
  }
  // Must come before the next test: an empty file leaves rc at Z_OK and would be reported as cut
  // short.
  if (z.total_in == 0) return "it is empty";
  if (rc != Z_STREAM_END) return "it ends too soon; it may have been cut short when it was copied";
  return "";
}

// The manifest's line for one file: CRC-32 (8 hex digits), size in bytes, name.
std::string manifestLine(unsigned long crc, unsigned long long size, const std::string& name) {
  // CRC 0x1a2b and size 512 for Zipcodes.dbf give "00001a2b 512 Zipcodes.dbf" and a newline.
  // Backup and restore both build their lines here, so they can be compared as plain text.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%08lx %llu ", crc, size);
  return buf + name + "\n";
}

// Writes only the entry's header. Tar stores the size ahead of the data, so the caller must know
// it now and then supply exactly that many bytes. `file` serves only for the error text.
void addEntry(archive* a, const std::string& name, la_int64_t size, int perm, const fs::path& file) {
  std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
  archive_entry_set_pathname(e.get(), name.c_str());
  archive_entry_set_size(e.get(), size);
  archive_entry_set_filetype(e.get(), AE_IFREG);
  archive_entry_set_perm(e.get(), perm);
  archive_entry_set_mtime(e.get(), std::time(nullptr), 0);
  if (archive_write_header(a, e.get()) != ARCHIVE_OK) throw StepError{archiveFailure(a, file)};
}

// Appends the file `from` to the archive as the top-level entry `name`; returns its manifest line.
std::string addFile(archive* a, const fs::path& from, const std::string& name, int perm, const fs::path& file) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw StepError{from.string() + " cannot be read: " + std::strerror(errno)};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};
  // Fixed before the first read because the header needs it; the count of bytes read is held
  // against it at the end.
  const auto size = fs::file_size(from);
  addEntry(a, name, static_cast<la_int64_t>(size), perm, file);
  std::array<char, 1 << 16> buf{};
  unsigned long crc = crc32(0, nullptr, 0);
  unsigned long long written = 0;
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) throw StepError{from.string() + " cannot be read: " + std::strerror(errno)};
    if (n == 0) break;
    // The return value is the number of bytes accepted, so a short count is a failure as much as a
    // negative one.
    if (archive_write_data(a, buf.data(), static_cast<size_t>(n)) != n) throw StepError{archiveFailure(a, file)};
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
    written += static_cast<unsigned long long>(n);
  }
  // A source that shrank after its size was taken would leave the entry shorter than its header
  // says.
  if (written != size) throw StepError{from.string() + " changed while it was being backed up"};
  return manifestLine(crc, written, name);
}

// Single quotes for a POSIX shell.
std::string shellQuote(const std::string& s) {
  std::string q = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

std::string pgDumpCommand(const engine::StoreConfig& config, const std::string& file) {
  // The custom format is one that pg_restore reads, as the restore advice printed by backup
  // requires.
  return "pg_dump --format=custom --file=" + shellQuote(file) + " --dbname=" + shellQuote(config.server);
}

int backup(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
           std::ostream& err) {
  // A leading dash is refused so that a mistyped option does not become a file name; such a file
  // can still be given as ./-name.
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    err << "usage: orderentry-admin backup FILE\n";
    return 2;
  }
  // Made absolute so that a bare name has a parent folder to test: "shop.tgz" in /b becomes
  // /b/shop.tgz with parent /b.
  const fs::path file = fs::absolute(args[0]);
  if (!config.embedded()) {
    err << "The store is on a PostgreSQL server; back it up with the server's own tool, pg_dump, as the owner role\n"
           "or a role that may read every table. No backup was written. The command:\n";
    // Only the command goes to `out`; the explanations go to `err`, so the command can be captured
    // by itself.
    out << pgDumpCommand(config, args[0]) << "\n";
    err << "It restores into a database prepared by db/shop-setup.sql with: pg_restore --no-owner --role=orderentry_owner "
           "--dbname=CONNINFO "
        << shellQuote(args[0]) << "\n";
    return 1;
  }
  engine::Store store(config, schema::catalog());
  if (!store.hasTables()) {
    err << "There is no store at " << store.describe() << " to back up.\n";
    return 1;
  }
  std::error_code ec;
  // An early refusal that spares the copying; the link at the end settles the matter if FILE
  // appears later.
  if (fs::exists(file, ec)) {
    err << file.string() << " exists already; nothing was written. Choose another name or remove it first.\n";
    return 1;
  }
  if (!fs::is_directory(file.parent_path(), ec)) {
    err << "The folder " << file.parent_path().string() << " does not exist; nothing was written.\n";
    return 1;
  }
  // Never told to keep anything here, so the store copy and the partial name are removed after
  // success as well as after failure.
  Leftovers leftovers;
  try {
    fs::path copy, partial;
    ::close(makeTemp(file, ".store", copy));
    // Registered before the copying starts, so a failure half-way removes the copy and the
    // rollback journal SQLite may put beside it.
    leftovers.add(copy);
    leftovers.add(copy.string() + "-journal");
    engine::backupEmbeddedStore(config, copy);

    const int fd = makeTemp(file, ".partial", partial);
    leftovers.add(partial);
    {
      std::unique_ptr<archive, ArchiveWriterFree> a(archive_write_new());
      archive_write_add_filter_gzip(a.get());
      // Plain ustar headers are used unless an entry needs a pax extension, for instance because
      // of its size.
      archive_write_set_format_pax_restricted(a.get());
      if (archive_write_open_fd(a.get(), fd) != ARCHIVE_OK) {
        ::close(fd);
        throw StepError{archiveFailure(a.get(), file)};
      }
      try {
        // The manifest grows in the order the entries are written, and restore relies on that
        // order. It goes in last because each checksum is known only once its file has been read.
        std::string manifest = std::string(kManifestTitle) + "\n" + addFile(a.get(), copy, kStoreEntry, 0660, file);
        for (const char* z : kZipEntries) {
          if (fs::exists(config.dataDir / z))
            manifest += addFile(a.get(), config.dataDir / z, z, 0644, file);
          else
            out << "note: " << (config.dataDir / z).string() << " is missing; the backup holds the store without it.\n";
        }
        addEntry(a.get(), kManifestEntry, static_cast<la_int64_t>(manifest.size()), 0644, file);
        if (archive_write_data(a.get(), manifest.data(), manifest.size()) != static_cast<la_ssize_t>(manifest.size()))
          throw StepError{archiveFailure(a.get(), file)};
        // Closed explicitly because the last compressed data and gzip's trailer are written here;
        // the deleter would discard an error such as a full disk.
        if (archive_write_close(a.get()) != ARCHIVE_OK) throw StepError{archiveFailure(a.get(), file)};
      } catch (...) {
        ::close(fd);
        throw;
      }
    }
    // Some write errors surface only at the sync. Its errno is saved because the close that
    // follows may overwrite it.
    const bool synced = ::fsync(fd) == 0;
    const int syncErr = errno;
    // close comes first in the condition so that the descriptor is closed even when the sync
    // failed. If both fail, the sync's error is the one reported.
    if (::close(fd) != 0 || !synced) {
      const int e = synced ? errno : syncErr;
      throw StepError{noRoom(e) ? "There is no room left on the disk for " + file.string()
                                : file.string() + " could not be written: " + std::strerror(e)};
    }
    // Both names then stand for the same file, so removing the partial name afterwards leaves FILE
    // intact. A hard link needs one file system, hence the temporary file beside FILE.
    if (::link(partial.c_str(), file.c_str()) != 0) {
      // link, not rename: a FILE that appeared meanwhile is never replaced.
      throw StepError{file.string() + " could not be made: " + std::strerror(errno)};
    }
  } catch (const StepError& e) {
    err << e.text << ". No backup was written.\n";
    return 1;
  } catch (const engine::Error& e) {
    err << e.what() << " No backup was written.\n";
    return 1;
  }
  out << "Backed up the " << store.describe() << " and the zip-code files there to " << file.string() << " ("
      << fs::file_size(file) << " bytes).\n";
  return 0;
}

int restore(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err) {
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    err << "usage: orderentry-admin restore FILE --data DIR\n";
    return 2;
  }
  if (!config.embedded()) {
    err << "restore makes an embedded store in a data folder; leave out --server (ORDERENTRY_SERVER). A server's dump\n"
           "is restored with pg_restore.\n";
    return 2;
  }
  const fs::path file = args[0];
  const fs::path dir = config.dataDir;
  const fs::path storeFile = config.databaseFile();
  std::error_code ec;
  // A write-ahead log without its database is refused too: SQLite finds the log by name and would
  // pair it with the restored store.
  for (const fs::path& p : {storeFile, fs::path(storeFile.string() + "-wal")})
    if (fs::exists(p, ec)) {
      err << "The data folder " << dir.string() << " holds a store already (" << p.filename().string()
          << "); restore only into a folder without one. Nothing was changed.\n";
      return 1;
    }
  // The whole archive is read once before anything is made, so that a damaged one leaves no trace.
  if (!fs::exists(file, ec)) {
    err << file.string() << " does not exist. Nothing was restored.\n";
    return 1;
  }
  if (const std::string problem = gzipProblem(file); !problem.empty()) {
    err << "The archive " << file.string() << " is damaged or is not a backup made by orderentry-admin (" << problem
        << "). Nothing was restored.\n";
    return 1;
  }
  // Noted before the folder is created: only a folder made by this run may be removed on failure.
  const bool dirWasThere = fs::exists(dir, ec);
  Leftovers leftovers;
  fs::path unpacked;
  try {
    fs::create_directories(dir, ec);
    if (ec) throw StepError{"The data folder " + dir.string() + " cannot be created: " + ec.message()};
    if (!dirWasThere) leftovers.add(dir);
    // Inside the data folder, so that the final moves are renames within one file system and not
    // copies.
    std::string tmpl = (dir / ".restore-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
      throw StepError{"cannot make a folder in " + dir.string() + ": " + std::strerror(errno)};
    unpacked = tmpl;
    leftovers.add(unpacked);

    std::unique_ptr<archive, ArchiveReaderFree> a(archive_read_new());
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    const std::string damaged =
        "The archive " + file.string() + " is damaged or is not a backup made by orderentry-admin";
    if (archive_read_open_filename(a.get(), file.c_str(), 1 << 16) != ARCHIVE_OK)
      throw StepError{fs::exists(file, ec) ? damaged + " (" + readFailure(a.get()) + ")"
                                           : file.string() + " does not exist"};
    // Serves twice: a repeated name is refused, and the moves at the end consult it for which
    // zip-code files the archive held.
    std::set<std::string> seen;
    const std::set<std::string> wanted = {kStoreEntry, kZipEntries[0], kZipEntries[1], kManifestEntry};
    std::string manifest, unpackedLines;
    for (;;) {
      archive_entry* e = nullptr;
      const int rc = archive_read_next_header(a.get(), &e);
      if (rc == ARCHIVE_EOF) break;
      if (rc != ARCHIVE_OK) throw StepError{damaged + " (" + readFailure(a.get()) + ")"};
      const std::string name = archive_entry_pathname(e) ? archive_entry_pathname(e) : "";
      // Only the three known names, never a path: nothing is written outside the folder.
      if (!wanted.count(name) || archive_entry_filetype(e) != AE_IFREG || !seen.insert(name).second)
        throw StepError{damaged + " (it holds \"" + name + "\", which a backup does not)"};
      if (name == kManifestEntry) {
        std::array<char, 4096> buf{};
        for (la_ssize_t n; (n = archive_read_data(a.get(), buf.data(), buf.size())) != 0;) {
          if (n < 0) throw StepError{damaged + " (" + readFailure(a.get()) + ")"};
          // Tested before appending, so the text can reach at most 65536 + 4096 = 69632 bytes
          // before a further block is refused.
          if (manifest.size() > 65536) throw StepError{damaged + " (its MANIFEST is far longer than a backup writes)"};
          manifest.append(buf.data(), static_cast<size_t>(n));
        }
        continue;
      }
      const fs::path to = unpacked / name;
      // A full disk is said as such wherever it shows: at the file's creation, a write or the sync.
      auto cannotWrite = [&](int e) {
        return noRoom(e) ? "There is no room left on the disk for the restore into " + dir.string() + " (" +
                               std::strerror(e) + ")"
                         : to.string() + " cannot be written: " + std::strerror(e);
      };
      const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, name == kStoreEntry ? 0660 : 0644);
      if (fd < 0) throw StepError{cannotWrite(errno)};
      std::array<char, 1 << 16> buf{};
      // Failures are collected, not thrown, until the descriptor is closed. The first one wins: a
      // later sync or close error does not replace it.
      std::string failure;
      unsigned long crc = crc32(0, nullptr, 0);
      unsigned long long size = 0;
      for (;;) {
        const la_ssize_t n = archive_read_data(a.get(), buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
          failure = damaged + " (" + readFailure(a.get()) + ")";
          break;
        }
        if (const int w = writeAll(fd, buf.data(), static_cast<size_t>(n)); w != 0) {
          failure = cannotWrite(w);
          break;
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
        size += static_cast<unsigned long long>(n);
      }
      unpackedLines += manifestLine(crc, size, name);
      if (failure.empty() && ::fsync(fd) != 0) failure = cannotWrite(errno);
      if (::close(fd) != 0 && failure.empty()) failure = cannotWrite(errno);
      if (!failure.empty()) throw StepError{failure};
    }
    // Each file as the backup wrote it (the tar format itself checks only its headers): the manifest
    // lists the files in the order they were written, so it must read as the files unpacked.
    const std::string title = std::string(kManifestTitle) + "\n";
    // rfind from position 0 tests only the start of the text. An archive without a manifest fails
    // here, as its text is empty.
    if (manifest.rfind(title, 0) != 0) throw StepError{damaged + " (its MANIFEST is missing or unreadable)"};
    if (manifest != title + unpackedLines) {
      // Stands when each unpacked line is in the manifest but the whole still differs, as when the
      // manifest lists a file the archive lacks or has another order.
      std::string which = "the list of files";
      for (std::size_t at = 0, end; at < unpackedLines.size(); at = end + 1) {
        end = unpackedLines.find('\n', at);
        const std::string line = unpackedLines.substr(at, end - at + 1);
        // The leading newline anchors the match at the start of a line; for the first file it is
        // the newline that ends the title.
        if (manifest.find("\n" + line) == std::string::npos) {
          // Takes the name after the last space: "00001a2b 512 Zipcodes.dbf" plus newline yields
          // "Zipcodes.dbf" plus newline, which pop_back strips. The search starts before the
          // newline.
          which = line.substr(line.rfind(' ', line.size() - 2) + 1, std::string::npos);
          which.pop_back();
          break;
        }
      }
      throw StepError{damaged + " (" + which + " does not match the checksum the backup recorded)"};
    }
    // A manifest can agree with the files and still list no store, so its presence is tested
    // separately.
    if (!seen.count(kStoreEntry)) throw StepError{damaged + " (it holds no " + std::string(kStoreEntry) + ")"};
    if (const std::string problem = engine::storeFileProblem(unpacked / kStoreEntry); !problem.empty())
      throw StepError{damaged + " (the store in it fails its integrity check: " + problem + ")"};
    {
      // The unpacked folder is opened as a data folder of its own. The block closes this store
      // before its file is moved.
      engine::Store check(engine::StoreConfig{unpacked, ""}, schema::catalog());
      if (!check.hasTables()) throw StepError{damaged + " (the store in it lacks tables of the shop)"};
    }
    // Into place: the zip-code files first, the store last, so that a store appears only complete.
    for (const char* z : kZipEntries)
      if (seen.count(z)) fs::rename(unpacked / z, dir / z);
    fs::rename(unpacked / kStoreEntry, storeFile);
  } catch (const StepError& e) {
    err << e.text << ". Nothing was restored.\n";
    return 1;
  } catch (const engine::Error& e) {
    err << e.what() << " Nothing was restored.\n";
    return 1;
  } catch (const fs::filesystem_error& e) {
    // The renames use the throwing forms of std::filesystem, so their failures arrive here and not
    // as StepError.
    err << e.what() << ". Nothing was restored.\n";
    return 1;
  }
  leftovers.keep();
  // keep() dropped this folder from the list as well, so it is removed by hand; failing to do so
  // does not undo the restore.
  fs::remove_all(unpacked, ec);
  out << "Restored " << file.string() << " into " << dir.string() << ". Checking it:\n";
  // The restored files stay in place whatever check finds; its result becomes the exit code.
  return check(config, {}, out, err);
}

}  // namespace oe::admin
