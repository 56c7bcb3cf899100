#pragma once
// The xBase room's one failure: a DBF or MDX file that cannot be read as what it claims to be
// (truncated, oversized, garbled, pointing outside itself), or that cannot be written. The text
// names the file and what is wrong with it, so it can be shown to a user as it is.

#include <stdexcept>
#include <string>

namespace oe::xbase {

class FormatError : public std::runtime_error {
 public:
  FormatError(const std::string& file, const std::string& what) : std::runtime_error(file + ": " + what), file_(file) {}
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

}  // namespace oe::xbase
