#pragma once
// Shared by the xBase tests: a temporary folder that removes itself, and the fixture folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace oe::xbase::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "oe-xbase-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}
inline void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b.at(at + i) = uint8_t(v >> (8 * i));
}
inline void set16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b.at(at) = uint8_t(v);
  b.at(at + 1) = uint8_t(v >> 8);
}

inline std::filesystem::path fixtureDir() { return OE_XBASE_FIXTURES; }
// Other writers' tables kept in the project (fixtures/peer, with their licence).
inline std::filesystem::path peerFixtureDir() { return OE_XBASE_PEER_FIXTURES; }

// Under CI=true the shared sample files must be there.
inline bool ciRequiresFixtures() {
  const char* ci = std::getenv("CI");
  return ci && std::string_view(ci) == "true";
}

}  // namespace oe::xbase::testing

// Skips the test when the shared sample files are not there (they are outside the project);
// under CI=true their absence is a failure, as a missing PostgreSQL test server is.
#define OE_REQUIRE_FIXTURES()                                                                    \
  do {                                                                                           \
    if (!std::filesystem::is_directory(::oe::xbase::testing::fixtureDir())) {                    \
      if (::oe::xbase::testing::ciRequiresFixtures())                                            \
        GTEST_FAIL() << "sample xBase files not found in " << ::oe::xbase::testing::fixtureDir() \
                     << "; CI=true needs them";                                                  \
      GTEST_SKIP() << "sample xBase files not found in " << ::oe::xbase::testing::fixtureDir()   \
                   << "; these tests need them";                                                 \
    }                                                                                            \
  } while (0)
