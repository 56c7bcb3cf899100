/*
 * Provides the whole-file byte images that readers work on. map() and own() both end with data_
 * and size_ set, so a reader need not know where the bytes come from; mapping_ is set only by
 * map() and tells the destructor whether there is anything to unmap.
 */
#include "engine/xbase/file_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace oe::xbase::detail {

std::shared_ptr<const FileImage> FileImage::map(const std::filesystem::path& path) {
  std::shared_ptr<FileImage> image(new FileImage);
  image->name_ = path.string();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FormatError(image->name_, std::string("cannot open: ") + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FormatError(image->name_, "not a regular file");
  }
  image->size_ = size_t(st.st_size);
  // mmap refuses a length of 0, so an empty file keeps data_ null and size_ 0.
  if (image->size_ > 0) {
    void* m = ::mmap(nullptr, image->size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (m == MAP_FAILED) {
      // close() may overwrite errno, so it is saved first.
      int e = errno;
      ::close(fd);
      throw FormatError(image->name_, std::string("cannot map: ") + std::strerror(e));
    }
    image->mapping_ = m;
    image->data_ = static_cast<const uint8_t*>(m);
  }
  ::close(fd);
  return image;
}

std::shared_ptr<const FileImage> FileImage::own(std::string name, std::vector<uint8_t> bytes) {
  std::shared_ptr<FileImage> image(new FileImage);
  image->name_ = std::move(name);
  image->owned_ = std::move(bytes);
  // Taken after the move, since the pointer must refer to the vector the image itself holds.
  image->data_ = image->owned_.data();
  image->size_ = image->owned_.size();
  return image;
}

FileImage::~FileImage() {
  if (mapping_ != nullptr) ::munmap(mapping_, size_);
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace oe::xbase::detail
