/*
 * Extracts and decodes text in UTF-8 strings. replace_all, text_between and texts_between cut
 * pieces out between markers. decode_unicode_escapes reads text as the body of a single-quoted
 * JScript literal, then applies unescape(). When that yields nothing, it reads the bytes as
 * UTF-16LE through unicode_bytes_to_text. Positions given by callers are 1-based.
 */
#include "net/text_extract.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace vellora {

namespace {

constexpr char16_t kReplacement = u'?';

// Only ASCII letters are folded, so case-insensitive matching leaves other bytes, including UTF-8
// sequences, compared as they are.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A start past the end gives npos. An empty marker matches at from, including from equal to the
// text size.
std::size_t find_marker(std::string_view text, std::string_view marker, std::size_t from, bool ignore_case) {
    if (from > text.size()) {
        return std::string_view::npos;
    }
    if (!ignore_case) {
        return text.find(marker, from);
    }
    const auto hit = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), marker.begin(),
                                 marker.end(), [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
    if (hit == text.end() && !marker.empty()) {
        return std::string_view::npos;
    }
    return static_cast<std::size_t>(hit - text.begin());
}

// Caller positions are 1-based; any value of 1 or less, including 0 and negatives, starts at the
// first byte.
std::size_t zero_based(int start_position) {
    return start_position <= 1 ? 0 : static_cast<std::size_t>(start_position - 1);
}

int hex_value(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

// The value of count hex digits at text[at], or -1 when they are not all there.
int hex_run(const std::u16string& text, std::size_t at, std::size_t count) {
    // A run that would pass the end counts as absent. The result is at most 0xFFFF for the four
    // digits used here.
    if (at + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int digit = hex_value(text[at + i]);
        if (digit < 0) {
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

bool is_octal(char16_t c) {
    return c >= u'0' && c <= u'7';
}

// Decodes UTF-8 by hand. Any invalid lead byte, truncated sequence, bad continuation byte,
// overlong form, value above 0x10FFFF or surrogate value becomes one "?" and decoding resumes at
// the next byte.
std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
            minimum = 0x10000;
        }
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // The minimum check rejects overlong forms: C0 80 gives code 0, which is below 0x80, so it
        // is invalid.
        valid = valid && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            units.push_back(kReplacement);
            ++i;
            continue;
        }
        // Values from 0x10000 upward are split into a surrogate pair; 0x10000 becomes D800 DC00.
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return units;
}

// UTF-16 to UTF-8 through ICU; a surrogate without its partner becomes "?".
std::string utf16_to_utf8(const std::u16string& units) {
    if (units.empty()) {
        return std::string();
    }
    // Each UTF-16 unit needs at most three UTF-8 bytes, and a pair needs four for two units, so
    // this buffer is always large enough.
    std::string out(units.size() * 3, '\0');
    std::int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &length, units.data(),
                       static_cast<std::int32_t>(units.size()), u'?', nullptr, &status);
    if (U_FAILURE(status)) {
        return std::string();
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// The control character a one-letter escape such as \n stands for; 0 when the
// letter is not one of them.
char16_t control_escape(char16_t letter) {
    constexpr std::pair<char16_t, char16_t> kEscapes[] = {
        {u'b', u'\b'}, {u't', u'\t'}, {u'n', u'\n'}, {u'v', u'\v'}, {u'f', u'\f'}, {u'r', u'\r'},
    };
    for (const auto& [escape, meaning] : kEscapes) {
        if (letter == escape) {
            return meaning;
        }
    }
    return 0;
}

// The value of the text as the body of a single-quoted JScript string literal;
// nothing when the literal is invalid.
std::optional<std::u16string> string_literal_value(const std::u16string& body) {
    // Reads the body the way a JScript single-quoted literal is read. A raw CR or LF, or a
    // trailing lone backslash, makes the whole literal invalid.
    std::u16string value;
    value.reserve(body.size());
    std::size_t i = 0;
    while (i < body.size()) {
        const char16_t c = body[i];
        if (c == u'\r' || c == u'\n') {
            return std::nullopt;
        }
        if (c != u'\\') {
            value.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= body.size()) {
            return std::nullopt;
        }
        const char16_t escaped = body[i + 1];
        i += 2;
        if (const char16_t control = control_escape(escaped)) {
            value.push_back(control);
            continue;
        }
        switch (escaped) {
        case u'x': {
            // "\x" without two hex digits gives a plain "x", and the following text is read as
            // ordinary characters.
            const int code = hex_run(body, i, 2);
            if (code < 0) {
                value.push_back(u'x');
            } else {
                value.push_back(static_cast<char16_t>(code));
                i += 2;
            }
            break;
        }
        default:
            if (is_octal(escaped)) {
                // Up to three digits from 0-3, up to two from 4-7: at most 255.
                const std::size_t max_digits = escaped <= u'3' ? 3 : 2;
                // "\101" gives 65 and "\477" gives 39 followed by "7". A non-octal letter such as
                // "\8" or "\q" gives the letter itself.
                int code = escaped - u'0';
                for (std::size_t digits = 1; digits < max_digits && i < body.size() && is_octal(body[i]); ++digits) {
                    code = code * 8 + (body[i] - u'0');
                    ++i;
                }
                value.push_back(static_cast<char16_t>(code));
            } else {
                value.push_back(escaped);
            }
            break;
        }
    }
    return value;
}

// JScript's unescape(): "%uXXXX" and "%XX"; any other "%" stays.
std::u16string unescape(const std::u16string& text) {
    // "%u0041" and "%41" both give "A". A "%u" without four hex digits falls back to the two-digit
    // form, and if that fails too, the "%" is kept as it is.
    std::u16string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == u'%') {
            if (i + 1 < text.size() && text[i + 1] == u'u') {
                const int code = hex_run(text, i + 2, 4);
                if (code >= 0) {
                    result.push_back(static_cast<char16_t>(code));
                    i += 6;
                    continue;
                }
            }
            const int code = hex_run(text, i + 1, 2);
            if (code >= 0) {
                result.push_back(static_cast<char16_t>(code));
                i += 3;
                continue;
            }
        }
        result.push_back(text[i]);
        ++i;
    }
    return result;
}

} // namespace

// Replaces non-overlapping matches from left to right; an empty from returns the text unchanged.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return std::string(text);
    }
    std::string result;
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(from, start);
        if (found == std::string_view::npos) {
            break;
        }
        result.append(text.substr(start, found - start));
        result.append(to);
        start = found + from.size();
    }
    result.append(text.substr(start));
    return result;
}

std::string text_between(std::string_view text, std::string_view start_marker, std::string_view end_marker,
                         int start_position, bool ignore_case) {
    constexpr std::string_view kQuoteWord = "#引号";
    // The marker word kQuoteWord stands for a double quote in both markers, so callers can pass
    // markers that contain quotes.
    const std::string start = replace_all(start_marker, kQuoteWord, "\"");
    const std::string end = replace_all(end_marker, kQuoteWord, "\"");
    const std::size_t start_found = find_marker(text, start, zero_based(start_position), ignore_case);
    if (start_found == std::string_view::npos) {
        return std::string();
    }
    // The end marker is searched only after the start marker, and "" comes back when either marker
    // is missing.
    const std::size_t content = start_found + start.size();
    const std::size_t end_found = find_marker(text, end, content, ignore_case);
    if (end_found == std::string_view::npos) {
        return std::string();
    }
    return std::string(text.substr(content, end_found - content));
}

TextList texts_between(std::string_view text, std::string_view start_marker, std::string_view end_marker,
                       int start_position) {
    TextList found_texts;
    std::size_t from = zero_based(start_position);
    while (true) {
        const std::size_t start_found = find_marker(text, start_marker, from, false);
        if (start_found == std::string_view::npos) {
            break;
        }
        const std::size_t content = start_found + start_marker.size();
        const std::size_t end_found = find_marker(text, end_marker, content, false);
        if (end_found == std::string_view::npos) {
            break;
        }
        found_texts.emplace_back(text.substr(content, end_found - content));
        // The next search starts one marker past the previous start, not past the end marker, so
        // an end marker can also serve as the next start. An empty start marker advances by one
        // byte so the loop still moves forward.
        from = start_found + std::max<std::size_t>(start_marker.size(), 1);
    }
    return found_texts;
}

std::string decode_unicode_escapes(std::string_view text) {
    constexpr std::string_view kLineBreakWord = "{$}";
    constexpr std::string_view kRightQuote = "\u2019";
    // Raw CRLF would make the literal invalid, so each one is hidden as kLineBreakWord and
    // restored at the end; a single leading "\r" is dropped.
    std::string prepared = replace_all(text, "\r\n", kLineBreakWord);
    if (!prepared.empty() && prepared.front() == '\r') {
        prepared.erase(0, 1);
    }
    prepared = replace_all(prepared, "\\u", "%u");
    // Apostrophes are swapped for U+2019 during decoding and swapped back afterwards.
    prepared = replace_all(prepared, "'", kRightQuote);

    std::string decoded;
    if (const auto literal = string_literal_value(utf8_to_utf16(prepared))) {
        decoded = utf16_to_utf8(unescape(*literal));
    }
    // An invalid literal, or one that decodes to nothing, falls back to reading the prepared bytes
    // as UTF-16LE.
    if (decoded.empty()) {
        decoded = unicode_bytes_to_text(prepared);
    }
    return replace_all(replace_all(decoded, kRightQuote, "'"), kLineBreakWord, "\r\n");
}

std::string unicode_bytes_to_text(std::string_view bytes) {
    // A leading FF FE byte-order mark is skipped. Bytes are then paired low byte first, and an odd
    // trailing byte is dropped.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        bytes.remove_prefix(2);
    }
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return utf16_to_utf8(units);
}

} // namespace vellora
