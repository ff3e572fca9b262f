/*
 * Picks the interface language code from the system locale, and shows texts in traditional
 * characters unless that code is "SC", using one shared OpenCC converter. shown_text asks
 * texts_are_converted, which reads the locale afresh on each call. to_traditional then locks the
 * converter and returns the input unchanged when the handle or a conversion fails. On success it
 * copies the converted buffer and frees it.
 */
#include "app/language.h"

#include "platform/platform.h"
#include "text/text_util.h"

#include <opencc/opencc.h>

#include <mutex>

namespace vellora {

namespace {

constexpr const char* kOpenCCConfig = "s2tw.json";

// The OpenCC converter is opened once and kept; its conversions are
// serialised because the C interface gives no thread-safety promise.
struct Converter {
    std::mutex mutex;
    opencc_t handle = reinterpret_cast<opencc_t>(-1);
};

Converter& converter() {
    // Built once, on first use, by the static initialiser, and never deleted.
    static Converter* instance = [] {
        auto* made = new Converter;
        made->handle = opencc_open(kOpenCCConfig);
        return made;
    }();
    return *instance;
}

// A handle equal to the -1 value or to null counts as not opened, and conversions then return the
// text unchanged.
bool usable(opencc_t handle) {
    return handle != reinterpret_cast<opencc_t>(-1) && handle != nullptr;
}

} // namespace

std::string ui_language_code() {
    const std::string id = format_int(platform().system_locale_id());
    if (id == "2052") {
        return "SC";
    }
    if (id == "1028") {
        return "TC";
    }
    if (id == "1041") {
        return "JP";
    }
    return "ERROR";
}

std::string to_traditional(std::string_view text) {
    if (text.empty()) {
        return std::string();
    }
    Converter& c = converter();
    std::lock_guard lock(c.mutex);
    if (!usable(c.handle)) {
        return std::string(text);
    }
    char* converted = opencc_convert_utf8(c.handle, text.data(), text.size());
    if (converted == nullptr) {
        return std::string(text);
    }
    // The converted buffer is copied before the library frees it.
    std::string result(converted);
    opencc_convert_utf8_free(converted);
    return result;
}

bool texts_are_converted() {
    return ui_language_code() != "SC";
}

std::string shown_text(std::string_view text) {
    return texts_are_converted() ? to_traditional(text) : std::string(text);
}

} // namespace vellora
