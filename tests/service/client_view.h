// How the desktop program reads the service's answers, reduced to what these
// tests need: the marker cuts, the \u decoding and the field split. Kept
// independent of the program's own client code so the service is checked
// against the protocol, not against one implementation of it.
#pragma once

#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellora::service::test {

// The text between the first `start` and the next `end`, or "".
inline std::string cut(std::string_view text, std::string_view start, std::string_view end) {
    const std::size_t from = text.find(start);
    if (from == std::string_view::npos) {
        return {};
    }
    const std::size_t to = text.find(end, from + start.size());
    return to == std::string_view::npos ? std::string()
                                        : std::string(text.substr(from + start.size(), to - from - start.size()));
}

inline void append_utf8(std::string& out, char32_t code) {
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, code);
    out.append(bytes, static_cast<std::size_t>(length));
}

// Backslash escapes as a string literal reads them: \uXXXX (surrogate pairs
// joined), \r, \n, \t, and a backslash before any other character gives
// that character.
inline std::string decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char escape = text[++i];
        if (escape == 'u' && i + 4 < text.size()) {
            char32_t unit = static_cast<char32_t>(std::stoul(std::string(text.substr(i + 1, 4)), nullptr, 16));
            i += 4;
            if (unit >= 0xD800 && unit <= 0xDBFF && text.substr(i + 1, 2) == "\\u") {
                const auto low = static_cast<char32_t>(std::stoul(std::string(text.substr(i + 3, 4)), nullptr, 16));
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            }
            append_utf8(out, unit);
        } else {
            out += escape == 'r' ? '\r' : escape == 'n' ? '\n' : escape == 't' ? '\t' : escape;
        }
    }
    return out;
}

// Splits like the program: separators removed, an empty last piece dropped.
inline std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t hit = text.find(separator, start);
        if (hit == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            break;
        }
        pieces.emplace_back(text.substr(start, hit - start));
        start = hit + separator.size();
    }
    if (!pieces.empty() && pieces.back().empty()) {
        pieces.pop_back();
    }
    return pieces;
}

// The fields of a record answer as the program sees them: cut between the
// first "{\"" and the next "}", decoded, the closing quote of the last value
// removed, split at "\",\"" and each piece at "\":\"".
inline std::vector<std::pair<std::string, std::string>> record_fields(std::string_view answer) {
    std::string record = decode(cut(answer, "{\"", "}"));
    if (!record.empty()) {
        record.pop_back();
    }
    std::vector<std::pair<std::string, std::string>> fields;
    for (const std::string& piece : split(record, "\",\"")) {
        const std::vector<std::string> parts = split(piece, "\":\"");
        fields.emplace_back(parts.empty() ? std::string() : parts[0], parts.size() > 1 ? parts[1] : std::string());
    }
    return fields;
}

// The request bodies exactly as the program builds them (values already escaped).
inline std::string brand_request(std::string_view model) {
    return "{\"from\":\"md\",\"page\":\"1\",\"pagesize\":\"10\",\"model\":\"" + std::string(model) +
           "\",\"filed\":\"品牌\"}";
}

inline std::string record_request(std::string_view brand, std::string_view model) {
    return "{\"from\":\"" + std::string(brand) + "\",\"page\":\"1\",\"pagesize\":\"10\",\"model\":\"" +
           std::string(model) + "\",\"filed\":\"*\"}";
}

inline std::string info_request(std::string_view key) {
    return "{\"from\":\"info\",\"page\":\"1\",\"pagesize\":\"10\",\"编号\":\"tarnwel\",\"filed\":\"" +
           std::string(key) + "\"}";
}

} // namespace vellora::service::test
