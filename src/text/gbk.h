// GBK (code page 936) measurements and conversions. Texts are UTF-8 inside the
// program; wherever behaviour depends on GBK bytes (widths, byte limits, text
// order, config.ini on disk) it is measured or converted here explicitly.
#pragma once

#include "text/utf8.h"

#include <string>
#include <string_view>

namespace vellora {

// UTF-8 to GBK bytes; a character GBK cannot hold becomes "?".
std::string utf8_to_gbk(std::string_view utf8);
// GBK bytes to UTF-8; an invalid byte sequence becomes U+FFFD.
std::string gbk_to_utf8(std::string_view gbk);
// The length in bytes of the text once encoded in GBK.
std::size_t gbk_length(std::string_view utf8);
// The longest prefix of the text whose GBK encoding has at most max_bytes
// bytes; a character is never split.
std::string gbk_prefix(std::string_view utf8, std::size_t max_bytes);
// Orders two texts by their GBK encodings, byte by byte, unsigned, a prefix
// first. Negative, zero or positive like strcmp.
int gbk_compare(std::string_view a, std::string_view b);

} // namespace vellora
