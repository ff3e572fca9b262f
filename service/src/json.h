// The small JSON layer of the catalogue service: a parser that keeps object
// members in their written order (records are answered field by field in
// the order the data file gives) and an encoder that writes answers the way
// the client expects them (every non-ASCII character as \uXXXX, "/" as "\/").
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellora::service {

struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    // The decoded text of a string, or the literal text of a number.
    std::string text;
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    bool is_string() const { return kind == Kind::String; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
    // The first member named `key`, or nullptr (also for non-objects).
    const JsonValue* find(std::string_view key) const;
};

struct JsonParseResult {
    bool ok = false;
    JsonValue value;
    // Why parsing failed, with the byte offset where it did.
    std::string error;
};

// What a parse may build, so that hostile input can exhaust neither the stack
// nor memory. The defaults suit the data files; requests get far less.
struct JsonLimits {
    int max_depth = 64;
    // Values of any kind (objects, arrays and their members counted singly).
    std::size_t max_values = 4'000'000;
    // Bytes of one decoded string.
    std::size_t max_string_bytes = 1 << 20;
};

// Parses one JSON text (RFC 8259) with surrounding white space. Strings must be
// valid UTF-8; \u escapes (surrogate pairs included) become UTF-8. A text that
// goes beyond `limits` is refused.
JsonParseResult parse_json(std::string_view text, const JsonLimits& limits = {});

// `text` (UTF-8) as a quoted JSON string in the service's answer style: quote,
// backslash and control characters escaped, "/" as "\/", every non-ASCII
// character as \uXXXX with lower-case hex (surrogate pairs beyond U+FFFF), and
// "{", "}" and "%" as \u007b, \u007d and \u0025 so that neither the client's
// cut at the first "}" nor its percent-unescaping can break a value. A byte
// that is not valid UTF-8 becomes \ufffd.
std::string json_quote(std::string_view text);

// An object of string members in the given order, in the answer style.
std::string json_object(const std::vector<std::pair<std::string, std::string>>& members);

// Validates UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

} // namespace vellora::service
