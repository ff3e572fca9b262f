// UTF-8 well-formedness, one check for the desktop and the catalogue service.
#pragma once

#include <string_view>

namespace vellora {

// True when the bytes are well-formed UTF-8: no overlong form, no surrogate,
// nothing above U+10FFFF, no stray continuation byte, no sequence cut short.
bool is_valid_utf8(std::string_view bytes);

} // namespace vellora
