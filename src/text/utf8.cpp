#include "text/utf8.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace vellora {

// ICU's U8_NEXT is as strict as the standard's table of well-formed sequences
// and decodes in a few branches, so a text is checked in one pass.
bool is_valid_utf8(std::string_view bytes) {
    int32_t at = 0;
    const auto length = static_cast<int32_t>(bytes.size());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    while (at < length) {
        UChar32 c = 0;
        U8_NEXT(data, at, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

} // namespace vellora
