/*
 * Parses JSON text into JsonValue trees and encodes strings and string-valued objects in the
 * answer style. A Parser makes one pass over the text with a byte cursor. It picks each value's
 * kind from its first character, recurses into objects and arrays with a depth counter, and counts
 * every value against the limits. The first failure records its message with the cursor offset,
 * and each caller then returns false. utf8_sequence is the one UTF-8 decoder: the parser uses it
 * on raw string bytes, is_valid_utf8 on a whole text, and json_quote to walk code points while it
 * escapes them.
 */
#include "json.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace vellora::service {

namespace {

// Length of the UTF-8 sequence starting at text[pos] and its code point, or 0
// when the bytes there are not a valid sequence.
std::size_t utf8_sequence(std::string_view text, std::size_t pos, char32_t& code) {
    // Bytes are read as unsigned, so the range tests below compare values 0 to 255 rather than
    // negative chars.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // Leads 0xC0 and 0xC1 are refused because they could only start overlong forms of ASCII, and
    // leads from 0xF5 up would pass U+10FFFF. Example: C3 A9 gives code 0x03, then (0x03 << 6) |
    // 0x29 = 0xE9.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, so no byte past the end is read.
    if (pos + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        // Every byte after the lead must have the form 10xxxxxx, and it adds six bits to the code.
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // The minimum refuses overlong forms: E0 80 80 decodes to 0, which is below 0x800. Surrogates
    // are refused as well, so decoded text never carries one.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Appends one code point (never a surrogate) as UTF-8, encoded by ICU.
void append_utf8(std::string& out, char32_t code) {
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    // The macro writes without a bounds check. U8_MAX_LENGTH bytes hold any code point, and the
    // callers pass only values up to U+10FFFF that are not surrogates.
    U8_APPEND_UNSAFE(bytes, length, code);
    out.append(bytes, static_cast<std::size_t>(length));
}

// A UTF-16 unit as \uXXXX with lower-case hex digits.
void append_escape(std::string& out, unsigned unit) {
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(unit >> shift) & 0xF];
    }
}

// One parser serves one text. It keeps a reference to the limits, which parse_json keeps alive for
// the whole call.
class Parser {
public:
    Parser(std::string_view text, const JsonLimits& limits) : text_(text), limits_(limits) {}

    // White space may come before and after the one value. On failure the result may hold a partly
    // built tree, but ok stays false.
    JsonParseResult run() {
        JsonParseResult result;
        skip_space();
        if (!parse_value(result.value, 0)) {
            result.error = error_;
            return result;
        }
        skip_space();
        if (pos_ != text_.size()) {
            result.error = failure("unexpected text after the JSON value");
            return result;
        }
        result.ok = true;
        return result;
    }

private:
    std::string failure(const std::string& what) { return what + " at byte " + std::to_string(pos_); }

    // Only the first message is kept, so the error names the innermost point where parsing
    // stopped.
    bool fail(const std::string& what) {
        if (error_.empty()) {
            error_ = failure(what);
        }
        return false;
    }

    // Only JSON's four white-space bytes are skipped; any other byte, such as a form feed, ends
    // the skipping.
    void skip_space() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    bool consume_literal(std::string_view word) {
        // substr is clamped at the end of the text, so a truncated "tru" compares unequal instead
        // of reading past the end.
        if (text_.substr(pos_, word.size()) != word) {
            return fail("invalid literal");
        }
        pos_ += word.size();
        return true;
    }

    // values_ counts every value in the whole parse, and member names are not counted. Example:
    // {"a":[1,2]} counts 4: the object, the array, 1 and 2.
    bool parse_value(JsonValue& value, int depth) {
        if (depth > limits_.max_depth) {
            return fail("nesting deeper than " + std::to_string(limits_.max_depth) + " levels");
        }
        if (++values_ > limits_.max_values) {
            return fail("more than " + std::to_string(limits_.max_values) + " values");
        }
        if (pos_ >= text_.size()) {
            return fail("unexpected end of text");
        }
        // A byte that starts no structure, string or literal goes to parse_number, which refuses
        // anything that is not a digit or '-'.
        switch (text_[pos_]) {
        case '{':
            return parse_object(value, depth);
        case '[':
            return parse_array(value, depth);
        case '"':
            value.kind = JsonValue::Kind::String;
            return parse_string(value.text);
        case 't':
            value.kind = JsonValue::Kind::Boolean;
            value.boolean = true;
            return consume_literal("true");
        case 'f':
            value.kind = JsonValue::Kind::Boolean;
            // boolean keeps its default of false.
            return consume_literal("false");
        case 'n':
            value.kind = JsonValue::Kind::Null;
            return consume_literal("null");
        default:
            return parse_number(value);
        }
    }

    // The cursor is at '{'. Members keep their written order, and duplicate names are all kept;
    // find returns the first of them.
    bool parse_object(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::Object;
        ++pos_;
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        while (true) {
            skip_space();
            // A name is required after every comma, so {"a":1,} fails here.
            if (pos_ >= text_.size() || text_[pos_] != '"') {
                return fail("expected a member name");
            }
            std::string name;
            if (!parse_string(name)) {
                return false;
            }
            skip_space();
            if (pos_ >= text_.size() || text_[pos_] != ':') {
                return fail("expected ':'");
            }
            ++pos_;
            skip_space();
            JsonValue member;
            if (!parse_value(member, depth + 1)) {
                return false;
            }
            value.members.emplace_back(std::move(name), std::move(member));
            skip_space();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                return true;
            }
            return fail("expected ',' or '}'");
        }
    }

    // The cursor is at '['. A trailing comma, as in [1,], fails when parse_value reaches ']' and
    // parse_number reports an unexpected character.
    bool parse_array(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::Array;
        ++pos_;
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            skip_space();
            JsonValue item;
            if (!parse_value(item, depth + 1)) {
                return false;
            }
            value.items.push_back(std::move(item));
            skip_space();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return fail("expected ',' or ']'");
        }
    }

    // Reads exactly four hex digits in either case and advances the cursor past each one it reads.
    bool parse_hex4(unsigned& unit) {
        if (pos_ + 4 > text_.size()) {
            return fail("incomplete \\u escape");
        }
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            unit <<= 4;
            if (c >= '0' && c <= '9') {
                unit |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                unit |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                unit |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return fail("invalid hex digit in \\u escape");
            }
        }
        return true;
    }

    bool parse_unicode_escape(std::string& out) {
        unsigned unit = 0;
        if (!parse_hex4(unit)) {
            return false;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return fail("lone low surrogate in \\u escape");
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") {
                return fail("lone high surrogate in \\u escape");
            }
            pos_ += 2;
            unsigned low = 0;
            if (!parse_hex4(low)) {
                return false;
            }
            if (low < 0xDC00 || low > 0xDFFF) {
                return fail("high surrogate not followed by a low surrogate");
            }
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            return true;
        }
        append_utf8(out, unit);
        return true;
    }

    // The cursor is at the opening quote. Raw bytes are copied only once they form a valid UTF-8
    // sequence, and escapes are decoded into UTF-8.
    bool parse_string(std::string& out) {
        ++pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            // The size is checked before each character is added, so the failure comes once the
            // decoded string has grown past max_string_bytes.
            if (out.size() > limits_.max_string_bytes) {
                return fail("a string longer than " + std::to_string(limits_.max_string_bytes) + " bytes");
            }
            if (c == '"') {
                ++pos_;
                return true;
            }
            // JSON requires bytes below 0x20 to be escaped, so raw ones are refused.
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("control character in string");
            }
            if (c != '\\') {
                char32_t code = 0;
                const std::size_t length = utf8_sequence(text_, pos_, code);
                if (length == 0) {
                    return fail("invalid UTF-8 in string");
                }
                out.append(text_.substr(pos_, length));
                pos_ += length;
                continue;
            }
            // A backslash that is the last byte leaves the loop and is reported as an unterminated
            // string.
            if (++pos_ >= text_.size()) {
                break;
            }
            const char escape = text_[pos_++];
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                out += escape;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                if (!parse_unicode_escape(out)) {
                    return false;
                }
                break;
            default:
                // Steps back so that the reported offset points at the unknown escape letter.
                --pos_;
                return fail("invalid escape in string");
            }
        }
        return fail("unterminated string");
    }

    // Follows the JSON grammar: an optional '-', then either a single 0 or a run of digits, then
    // an optional fraction and an optional exponent. In "01", only "0" is taken, and the leftover
    // "1" fails in the caller.
    bool parse_number(JsonValue& value) {
        const std::size_t start = pos_;
        const auto digits = [&] {
            const std::size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                ++pos_;
            }
            return pos_ > from;
        };
        if (pos_ < text_.size() && text_[pos_] == '-') {
            ++pos_;
        }
        if (pos_ < text_.size() && text_[pos_] == '0') {
            ++pos_;
        } else if (!digits()) {
            // The cursor goes back to the start, so the offset points at the byte that begins no
            // value.
            pos_ = start;
            return fail("unexpected character");
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (!digits()) {
                return fail("digits expected after '.'");
            }
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
                ++pos_;
            }
            if (!digits()) {
                return fail("digits expected in exponent");
            }
        }
        value.kind = JsonValue::Kind::Number;
        // The number is kept as written and not converted, so "1.50" keeps its trailing zero.
        value.text = std::string(text_.substr(start, pos_ - start));
        return true;
    }

    std::string_view text_;
    const JsonLimits& limits_;
    std::size_t pos_ = 0;
    std::size_t values_ = 0;
    std::string error_;
};

} // namespace

const JsonValue* JsonValue::find(std::string_view key) const {
    // A linear scan in written order. A value that is not an object has no members, so it yields
    // nullptr.
    for (const auto& [name, value] : members) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

JsonParseResult parse_json(std::string_view text, const JsonLimits& limits) {
    return Parser(text, limits).run();
}

bool is_valid_utf8(std::string_view text) {
    // Every byte must belong to a valid sequence; empty text counts as valid.
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t code = 0;
        const std::size_t length = utf8_sequence(text, pos, code);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

std::string json_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t code = 0;
        std::size_t length = utf8_sequence(text, pos, code);
        if (length == 0) {
            code = 0xFFFD;
            length = 1;
        }
        pos += length;
        switch (code) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '{':
        case '}':
        case '%':
            append_escape(out, code);
            break;
        default:
            if (code < 0x20 || code >= 0x7F) {
                if (code >= 0x10000) {
                    const char32_t offset = code - 0x10000;
                    append_escape(out, 0xD800 + (offset >> 10));
                    append_escape(out, 0xDC00 + (offset & 0x3FF));
                } else {
                    append_escape(out, code);
                }
            } else {
                out += static_cast<char>(code);
            }
        }
    }
    out += '"';
    return out;
}

// Names and values are both quoted with json_quote and written in vector order, duplicates
// included; an empty vector gives {}.
std::string json_object(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += json_quote(members[i].first);
        out += ':';
        out += json_quote(members[i].second);
    }
    out += '}';
    return out;
}

} // namespace vellora::service
