/*
 * Converts between UTF-8 and GBK (code page windows-936) with ICU, and measures, cuts and compares
 * UTF-8 text by its GBK bytes. Every public routine goes through convert with this thread's pair
 * of converters, and each conversion starts from reset converter state.
 */
#include "text/gbk.h"

#include <unicode/ucnv.h>

#include <memory>
#include <vector>

namespace vellora {

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// One converter per thread: ICU converters keep state and are not shared.
UConverter* gbk_converter() {
    thread_local ConverterPtr converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        ConverterPtr made(ucnv_open("windows-936", &status));
        if (U_SUCCESS(status)) {
            UErrorCode sub_status = U_ZERO_ERROR;
            // Characters without a GBK form become a single "?".
            ucnv_setSubstChars(made.get(), "?", 1, &sub_status);
        }
        return made;
    }();
    return converter.get();
}

UConverter* utf8_converter() {
    thread_local ConverterPtr converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        return ConverterPtr(ucnv_open("UTF-8", &status));
    }();
    return converter.get();
}

std::string convert(UConverter* to, UConverter* from, std::string_view text) {
    if (text.empty() || to == nullptr || from == nullptr) {
        return std::string();
    }
    // Starts at twice the input size plus 16 bytes; on overflow the buffer doubles and the whole
    // conversion restarts.
    std::string out(text.size() * 2 + 16, '\0');
    while (true) {
        // The resets are needed because an overflowed attempt leaves partial state in both
        // converters.
        ucnv_resetToUnicode(from);
        ucnv_resetFromUnicode(to);
        UErrorCode status = U_ZERO_ERROR;
        char* target = out.data();
        const char* source = text.data();
        ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, text.data() + text.size(), nullptr, nullptr,
                       nullptr, nullptr, true, true, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(out.size() * 2, '\0');
            continue;
        }
        // Any other failure gives an empty string, as do empty input and a converter that did not
        // open.
        if (U_FAILURE(status)) {
            return std::string();
        }
        out.resize(static_cast<std::size_t>(target - out.data()));
        return out;
    }
}

} // namespace

std::string utf8_to_gbk(std::string_view utf8) {
    return convert(gbk_converter(), utf8_converter(), utf8);
}

std::string gbk_to_utf8(std::string_view gbk) {
    return convert(utf8_converter(), gbk_converter(), gbk);
}

std::size_t gbk_length(std::string_view utf8) {
    return utf8_to_gbk(utf8).size();
}

std::string gbk_prefix(std::string_view utf8, std::size_t max_bytes) {
    std::size_t bytes = 0;
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::size_t next = at + 1;
        while (next < utf8.size() && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80) {
            ++next;
        }
        // Each character is converted alone to get its GBK width. Example: "3月7日" with max_bytes 5
        // takes 1+2+1 bytes, then stops before 日 because it would make 6, giving "3月7".
        const std::size_t width = utf8_to_gbk(utf8.substr(at, next - at)).size();
        if (bytes + width > max_bytes) {
            break;
        }
        bytes += width;
        at = next;
    }
    return std::string(utf8.substr(0, at));
}

int gbk_compare(std::string_view a, std::string_view b) {
    const std::string ga = utf8_to_gbk(a);
    const std::string gb = utf8_to_gbk(b);
    // std::string compares bytes as unsigned, so the order is that of the GBK codes; the result is
    // folded to -1, 0 or 1.
    const int c = ga.compare(gb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace vellora
