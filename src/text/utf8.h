// UTF-8 well-formedness, one check for the desktop and the catalogue service.
#pragma once

#include <cstddef>
#include <string_view>

namespace vellora {

// True when the bytes are well-formed UTF-8: no overlong form, no surrogate,
// nothing above U+10FFFF, no stray continuation byte, no sequence cut short.
bool is_valid_utf8(std::string_view bytes);

// The length of the well-formed UTF-8 sequence that starts at text[pos], or 0
// when the bytes there are not one (by the same rules as is_valid_utf8).
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

} // namespace vellora
