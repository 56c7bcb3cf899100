#pragma once
// Text of a DBF table in its code page, named by the language-driver byte of the header, as UTF-8.
//
// Known single-byte code pages: 437, 850, 852, 866, 1250, 1251 and 1252, under the language-driver
// ids that name them. For any other id (0 included) only plain ASCII and well-formed UTF-8 read as
// text, since no other byte has a meaning that could be checked. In every code page the control
// characters (0x00-0x1F and 0x7F) and the positions the code page leaves undefined are not text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/xbase/dbf.h"

namespace oe::xbase {

// The code page a language-driver id names, or 0 when it names none this reader knows.
int codePageOf(uint8_t languageDriver);
// languageDriverOfCodePage and readableCodePages are declared in dbf.h.

// `bytes` as UTF-8, or empty when some byte is not text in `codePage` (0: plain ASCII or UTF-8);
// then `*badAt` (when given) is the offset of the first such byte.
std::optional<std::string> decodeText(int codePage, std::string_view bytes, size_t* badAt = nullptr);

}  // namespace oe::xbase
