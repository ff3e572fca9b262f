// The service's JSON: values are nlohmann::ordered_json, so object members
// keep their written order (records are answered field by field in the order
// the data file gives). Parsing untrusted text goes through parse_json, which
// bounds what a hostile text can make it build. Answers are written two ways:
// the admin API's plain JSON, and the catalogue protocol's style, which the
// client cuts apart by hand (every non-ASCII character as \uXXXX, "/" as "\/").
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellora::service {

using Json = nlohmann::ordered_json;

struct JsonParseResult {
    bool ok = false;
    Json value;
    // Why parsing failed, with the byte offset where it did.
    std::string error;
};

// What a parse may build, so that hostile input can exhaust neither the stack
// nor memory. The defaults suit the data files; requests get far less.
struct JsonLimits {
    int max_depth = 64;
    // Values of any kind (objects, arrays and their members counted singly).
    std::size_t max_values = 4'000'000;
    // Bytes of one decoded string or member name.
    std::size_t max_string_bytes = 1 << 20;
};

// Parses one JSON text (RFC 8259) with surrounding white space. Strings must be
// valid UTF-8. A text that goes beyond `limits`, or an object that names a
// member twice, is refused. Never throws.
JsonParseResult parse_json(std::string_view text, const JsonLimits& limits = {});

// The members of an object as the catalogue protocol reads a request: each
// member of the top level with its text, or nothing when it is no text. Read
// straight from the text with no document built, since the protocol reads one
// per lookup, under the same limits and refusals as parse_json.
struct TextMembers {
    bool ok = false;
    // Whether the text is an object at all.
    bool is_object = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> members;
    std::string error;

    // The text of member `key`: nullptr when absent, and `wrong_type` set when
    // it is present but no text.
    const std::string* text(std::string_view key, bool& wrong_type) const;
    bool has(std::string_view key) const;
};

TextMembers read_text_members(std::string_view text, const JsonLimits& limits);

// The member `key` of `object` when it is a text; nullptr when `object` is no
// object, or has no such member, or it is no text.
const std::string* text_member(const Json& object, std::string_view key);

// The admin API's JSON: UTF-8 kept as it is, quote, backslash and control
// characters escaped; a byte that is not valid UTF-8 becomes U+FFFD.
std::string json_text(const Json& value);

// `text` (UTF-8) as one quoted string in the catalogue protocol's answer
// style: as json_text, but every non-ASCII character as \uXXXX with lower-case
// hex (surrogate pairs beyond U+FFFF), "/" as "\/", and "{", "}" and "%" as
// \u007b, \u007d and \u0025, so that neither the client's cut at the first
// "}" nor its percent-unescaping can break a value. Each byte that is not
// valid UTF-8 becomes \ufffd.
std::string json_quote(std::string_view text);

// An object of string members in the given order, in the protocol's answer style.
std::string json_object(const std::vector<std::pair<std::string, std::string>>& members);

// Pairs of texts written as one array of two-text arrays, [["型号","L1"],["品牌","浪琴"]]
// (how an older catalogue database kept a model's fields), read straight into
// pairs with no document in between; nothing when `text` is not JSON, and an
// item that is not a pair of texts is left out.
std::vector<std::pair<std::string, std::string>> read_text_pairs(std::string_view text);

} // namespace vellora::service
