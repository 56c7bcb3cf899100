// The embedded store on a disk that is full: a write is refused with "the disk holding DIR is
// full; nothing was stored", nothing of it is stored, reads go on, and writes work again once there
// is room. The disk is a small tmpfs mounted for the test (root only), filled to the last byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/store.h"
#include "engine/tcursor.h"
#include "store_fixture.h"

namespace oe::engine::testing {
namespace {

namespace fs = std::filesystem;

void addItems(Session& s, int from, int count) {
  Transaction tx(s);
  TCursor c(s, "Items");
  c.edit();
  for (int i = from; i < from + count; ++i) {
    c.insertRecord();
    c.setField("ItemNo", Value(std::to_string(100000 + i)));
    c.setField("Descr", Value(std::string(40, char('A' + i % 26))));
    c.setField("Qty", Value(i));
    if (!c.postRecord()) throw Error(ErrorCode::KeyViolation, "duplicate item");
  }
  tx.commit();
}

// Writes a file until the file system has no byte left.
void fillUp(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::vector<char> chunk(65536, 'x');
  for (size_t size = chunk.size(); size > 0; size /= 2)
    while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {}
  ::close(fd);
}

TEST(DiskFull, AWriteIsRefusedWithNothingStoredAndReadsGoOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "a full disk is tested on a small tmpfs, which only root can mount";
  char pattern[] = "/tmp/oe-disk-full-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=2m") != 0) {
    const std::string why = std::strerror(errno);
    fs::remove(dir);
    GTEST_SKIP() << "cannot mount a tmpfs for the full disk here: " << why;
  }
  struct Unmount {
    fs::path dir;
    ~Unmount() {
      ::umount2(dir.c_str(), MNT_DETACH);
      std::error_code ec;
      fs::remove(dir, ec);
    }
  } unmount{dir};
  const std::string full = "the disk holding " + dir.string() + " is full; nothing was stored";

  StoreConfig config;
  config.dataDir = dir;
  Store store(config, testCatalog());
  store.createTables(true);
  {
    Session s(store);
    addItems(s, 0, 10);
    Session other(store);
    EXPECT_EQ(TCursor(other, "Items").nRecords(), 10);

    fillUp(dir / "filler");
    try {
      addItems(s, 10, 2000);
      ADD_FAILURE() << "the writes were taken on a full disk";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), full);
    }
    TCursor c(s, "Items");
    EXPECT_EQ(c.nRecords(), 10) << "nothing of the refused writes is stored, and reads go on";
    EXPECT_EQ(c.field("Descr").asString(), std::string(40, 'A'));
    EXPECT_EQ(TCursor(other, "Items").nRecords(), 10) << "another clerk reads on too";
  }
  // With every clerk gone (and room to fold the log into the store), the disk full again: one who
  // starts now cannot even make SQLite's shared-memory file, and is told why.
  fs::remove(dir / "filler");
  {
    Session s(store);
    EXPECT_EQ(TCursor(s, "Items").nRecords(), 10);
  }
  ASSERT_FALSE(fs::exists(dir / "orderentry.sqlite-shm"));
  fillUp(dir / "filler");
  try {
    Session late(store);
    addItems(late, 10, 1);
    ADD_FAILURE() << "a write was taken on a full disk";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), full);
  }

  fs::remove(dir / "filler");
  Session s(store);
  addItems(s, 10, 20);
  EXPECT_EQ(TCursor(s, "Items").nRecords(), 30) << "with room again, writes are stored";
}

}  // namespace
}  // namespace oe::engine::testing
