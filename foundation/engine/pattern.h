#pragma once
// The pattern language of locatePattern: ".." stands for any run of characters, the empty run too;
// every other character, "%" and "_" included, stands for itself. A pattern matches a whole field
// value. With ignoreCase, ASCII letters match either case (other characters compare as they are, so
// both stores agree byte for byte).

#include <string>
#include <string_view>

namespace oe::engine {

bool matchPattern(std::string_view pattern, std::string_view text, bool ignoreCase);

// The same pattern as an SQL LIKE pattern with '\' as its escape character; with ignoreCase the
// pattern is lowered (ASCII), and the caller lowers the column the same way.
std::string toLikePattern(std::string_view pattern, bool ignoreCase);

std::string asciiLower(std::string_view s);

}  // namespace oe::engine
