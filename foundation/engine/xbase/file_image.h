#pragma once
// Internal: the bytes of a whole file, read-only, either memory-mapped or owned. Readers index into
// it only through the checked helpers below.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/xbase/format_error.h"

namespace oe::xbase::detail {

class FileImage {
 public:
  // Maps the file read-only. Throws FormatError when it cannot be opened. The file must not be
  // truncated in place while mapped; our writers replace files by renaming, never in place.
  static std::shared_ptr<const FileImage> map(const std::filesystem::path& path);
  static std::shared_ptr<const FileImage> own(std::string name, std::vector<uint8_t> bytes);

  FileImage(const FileImage&) = delete;
  FileImage& operator=(const FileImage&) = delete;
  ~FileImage();

  const std::string& name() const { return name_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool has(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

 private:
  FileImage() = default;
  std::string name_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  void* mapping_ = nullptr;
  std::vector<uint8_t> owned_;
};

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Text of a NUL-padded name field of at most `max` bytes.
inline std::string cString(const uint8_t* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

bool equalsIgnoreCase(std::string_view a, std::string_view b);

// "0x1B"
inline std::string hexByte(uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{'0', 'x', kDigits[b >> 4], kDigits[b & 15]};
}

}  // namespace oe::xbase::detail
