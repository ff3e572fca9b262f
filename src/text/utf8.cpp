#include "text/utf8.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace vellora {

namespace {

// ICU counts in int32_t; a longer text is checked a window at a time.
constexpr std::size_t window = std::size_t{1} << 30;
// The longest well-formed sequence.
constexpr int32_t longest_sequence = 4;

} // namespace

// ICU's U8_NEXT is as strict as the standard's table of well-formed sequences
// and decodes in a few branches, so a text is checked in one pass.
bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data() + pos);
        const bool last = bytes.size() - pos <= window;
        const auto length = static_cast<int32_t>(std::min(bytes.size() - pos, window));
        // Before the last window, a sequence may start only where it can end
        // inside this one; the next window starts where this one stopped.
        const int32_t stop = last ? length : length - longest_sequence;
        int32_t at = 0;
        while (at < stop) {
            UChar32 c = 0;
            U8_NEXT(data, at, length, c);
            if (c < 0) {
                return false;
            }
        }
        pos += static_cast<std::size_t>(at);
    }
    return true;
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
    const auto* data = reinterpret_cast<const uint8_t*>(text.data() + pos);
    const auto length = static_cast<int32_t>(std::min(text.size() - pos, std::size_t{longest_sequence}));
    int32_t at = 0;
    UChar32 c = 0;
    U8_NEXT(data, at, length, c);
    return c < 0 ? 0 : static_cast<std::size_t>(at);
}

} // namespace vellora
