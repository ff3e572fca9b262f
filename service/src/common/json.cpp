#include "common/json.h"

#include "text/utf8.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace vellora::service {

namespace {

// `text` with each byte that is not part of a valid UTF-8 sequence replaced by
// U+FFFD, so the encoder never meets one.
std::string valid_utf8(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = utf8_sequence_length(text, pos);
        out += length == 0 ? std::string_view("\xEF\xBF\xBD") : text.substr(pos, length);
        pos += length == 0 ? 1 : length;
    }
    return out;
}

// Writes texts as JSON strings onto the end of `out` with the library's own
// string encoder (the serializer its dump() uses), so that a list of texts needs no document built around it
// (the store and the protocol write one per field of every lookup and every
// imported row). UTF-8 is kept; quote, backslash and control characters are
// escaped.
class TextWriter {
public:
    explicit TextWriter(std::string& out)
        : out_(out), encoder_(nlohmann::detail::output_adapter<char, std::string>(out), ' ') {}

    void text(std::string_view text) {
        const bool valid = is_valid_utf8(text);
        // Most texts hold nothing to escape; they are copied as they are.
        if (valid && std::none_of(text.begin(), text.end(), [](char c) {
                return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
            })) {
            out_ += '"';
            out_ += text;
            out_ += '"';
            return;
        }
        std::string& held = text_.get_ref<std::string&>();
        held = valid ? std::string(text) : valid_utf8(text);
        encoder_.dump(text_, false, false, 0);
    }

    void put(char c) { out_ += c; }

private:
    std::string& out_;
    Json text_ = std::string();
    nlohmann::detail::serializer<Json> encoder_;
};

// A UTF-16 unit as \uXXXX with lower-case hex digits.
void append_escape(std::string& out, unsigned unit) {
    constexpr char hex[] = "0123456789abcdef";
    const char escape[] = {'\\',           'u', hex[(unit >> 12) & 0xF], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF],
                           hex[unit & 0xF]};
    out.append(escape, sizeof escape);
}

// The encoder's output (valid UTF-8) in the protocol's style: inside strings,
// every character from U+007F up as \uXXXX (a surrogate pair beyond U+FFFF),
// and "/", "{", "}" and "%" escaped; the structure's own braces stay.
std::string protocol_style(const std::string& encoded) {
    std::string out;
    out.reserve(encoded.size() * 2);
    bool in_string = false;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const auto byte = static_cast<unsigned char>(encoded[i]);
        if (byte == '"') {
            in_string = !in_string;
        }
        if (!in_string || (byte < 0x7F && byte != '/' && byte != '{' && byte != '}' && byte != '%' && byte != '\\')) {
            out += static_cast<char>(byte);
        } else if (byte == '\\') {
            out += encoded[i];
            out += encoded[++i];
        } else if (byte == '/') {
            out += "\\/";
        } else if (byte < 0x80) {
            append_escape(out, byte);
        } else {
            const std::size_t length = utf8_sequence_length(encoded, i);
            if (length == 0) {
                append_escape(out, 0xFFFD);
                continue;
            }
            char32_t code = byte & (0xFF >> (length + 1));
            for (std::size_t k = 1; k < length; ++k) {
                code = (code << 6) | (static_cast<unsigned char>(encoded[i + k]) & 0x3F);
            }
            i += length - 1;
            if (code >= 0x10000) {
                append_escape(out, 0xD800 + ((code - 0x10000) >> 10));
                append_escape(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                append_escape(out, code);
            }
        }
    }
    return out;
}

// A text refused for going beyond the caller's limits.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Why the library refused a text, without the exception's name. For a
// syntax error: what was wrong and the byte offset where the piece of text
// it could not read starts (the library names the piece and the offset after
// it); the piece itself is left out, as it may be the client's own bytes.
std::string reason(const Json::exception& refusal, std::size_t after = 0) {
    std::string_view what = refusal.what();
    what.remove_prefix(std::min(what.size(), what.find("] ") + 2));
    if (!what.starts_with("parse error")) {
        return std::string(what.substr(0, what.find(" parsing '")));
    }
    what.remove_prefix(std::min(what.size(), what.find(" - ") + 3));
    constexpr std::string_view read_marker = "; last read: '";
    const std::size_t read_at = what.find(read_marker);
    if (read_at == std::string_view::npos) {
        return std::string(what) + " at byte " + std::to_string(after - std::min<std::size_t>(after, 1));
    }
    const std::string_view rest = what.substr(read_at + read_marker.size());
    const std::size_t expected_at = rest.find("; expected");
    const std::string_view piece = rest.substr(0, std::min(rest.size(), expected_at) - 1);
    const std::size_t blanks = std::min(piece.size(), piece.find_first_not_of(" \t\r\n"));
    const std::size_t start = after - std::min(after, piece.size() - blanks);
    return std::string(what.substr(0, read_at)) +
           std::string(expected_at == std::string_view::npos ? "" : rest.substr(expected_at)) + " at byte " +
           std::to_string(start);
}

// Holds a parse to the caller's limits as the parser reports what it read,
// and refuses an object that names a member twice.
class Guard {
public:
    explicit Guard(const JsonLimits& limits) : limits_(limits) {}

    // A value at `depth` (0 for the whole text); `text` when it is a string.
    void value(std::size_t depth, const std::string* text = nullptr) {
        if (depth > static_cast<std::size_t>(limits_.max_depth)) {
            throw Refused("nesting deeper than " + std::to_string(limits_.max_depth) + " levels");
        }
        if (++values_ > limits_.max_values) {
            throw Refused("more than " + std::to_string(limits_.max_values) + " values");
        }
        if (text) {
            check_size(*text);
        }
    }

    void open_object() { names_.emplace_back(); }
    void close_object() { names_.pop_back(); }

    void key(const std::string& name) {
        check_size(name);
        if (!names_.back().add(name)) {
            throw Refused("the member \"" + name + "\" appears twice");
        }
    }

private:
    void check_size(const std::string& text) const {
        if (text.size() > limits_.max_string_bytes) {
            throw Refused("a string longer than " + std::to_string(limits_.max_string_bytes) + " bytes");
        }
    }

    // The member names of one object: a short list searched in order, as
    // most objects have few members, and a set once it grows long.
    class Names {
    public:
        // False when `name` was there already.
        bool add(const std::string& name) {
            if (few_.size() < 16) {
                if (std::find(few_.begin(), few_.end(), name) != few_.end()) {
                    return false;
                }
                few_.push_back(name);
                return true;
            }
            if (many_.empty()) {
                many_.insert(few_.begin(), few_.end());
            }
            return many_.insert(name).second;
        }

    private:
        std::vector<std::string> few_;
        std::set<std::string, std::less<>> many_;
    };

    const JsonLimits& limits_;
    std::size_t values_ = 0;
    // The member names of each object being read, innermost last.
    std::vector<Names> names_;
};

// Runs a parse; why the text was refused, or "" when it was not.
template <typename Parse> std::string refusal_of(Parse parse) {
    try {
        parse();
    } catch (const Json::parse_error& refusal) {
        return reason(refusal, refusal.byte);
    } catch (const Json::exception& refusal) {
        return reason(refusal);
    } catch (const Refused& refusal) {
        return refusal.what();
    }
    return {};
}

// Reads the members of the top-level object into TextMembers as the parser
// reads them, under the guard's limits.
class MembersReader {
public:
    MembersReader(const JsonLimits& limits, TextMembers& out) : guard_(limits), out_(out) {}

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(Json::number_integer_t) { return scalar(); }
    bool number_unsigned(Json::number_unsigned_t) { return scalar(); }
    bool number_float(Json::number_float_t, const std::string&) { return scalar(); }
    bool binary(Json::binary_t&) { return scalar(); }
    bool string(std::string& text) {
        guard_.value(depth_, &text);
        if (depth_ == 1) {
            out_.members.emplace_back(std::move(name_), std::move(text));
        }
        return true;
    }
    bool start_object(std::size_t) {
        out_.is_object = out_.is_object || depth_ == 0;
        open();
        guard_.open_object();
        return true;
    }
    bool key(std::string& name) {
        guard_.key(name);
        if (depth_ == 1) {
            name_ = std::move(name);
        }
        return true;
    }
    bool end_object() {
        guard_.close_object();
        --depth_;
        return true;
    }
    bool start_array(std::size_t) {
        open();
        return true;
    }
    bool end_array() {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const Json::exception& refusal) {
        out_.error = reason(refusal, position);
        return false;
    }

private:
    // A value that is no text; a member of the top-level object is kept as such.
    bool scalar() {
        guard_.value(depth_);
        if (depth_ == 1) {
            out_.members.emplace_back(std::move(name_), std::nullopt);
        }
        return true;
    }

    void open() {
        scalar();
        ++depth_;
    }

    Guard guard_;
    TextMembers& out_;
    std::size_t depth_ = 0;
    std::string name_;
};

// Collects the pairs of an array of two-text arrays as the parser reads them.
class TextPairsReader {
public:
    std::vector<std::pair<std::string, std::string>> pairs;

    bool null() { return item(); }
    bool boolean(bool) { return item(); }
    bool number_integer(Json::number_integer_t) { return item(); }
    bool number_unsigned(Json::number_unsigned_t) { return item(); }
    bool number_float(Json::number_float_t, const std::string&) { return item(); }
    bool binary(Json::binary_t&) { return item(); }
    bool string(std::string& text) {
        if (depth_ == 2 && items_ < 2) {
            (items_ == 0 ? first_ : second_) = std::move(text);
            texts_ += 1;
        }
        return item();
    }
    bool start_object(std::size_t) {
        item();
        ++depth_;
        return true;
    }
    bool key(std::string&) { return true; }
    bool end_object() {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) {
        item();
        if (++depth_ == 2) {
            items_ = 0;
            texts_ = 0;
        }
        return true;
    }
    bool end_array() {
        if (depth_-- == 2 && items_ == 2 && texts_ == 2) {
            pairs.emplace_back(std::move(first_), std::move(second_));
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const Json::exception&) {
        pairs.clear();
        return false;
    }

private:
    // Counts a value as an item of the pair being read.
    bool item() {
        items_ += depth_ == 2 ? 1 : 0;
        return true;
    }

    int depth_ = 0;
    int items_ = 0;
    int texts_ = 0;
    std::string first_;
    std::string second_;
};

} // namespace

JsonParseResult parse_json(std::string_view text, const JsonLimits& limits) {
    using Event = Json::parse_event_t;
    Guard guard(limits);
    const Json::parser_callback_t check = [&guard](int depth, Event event, Json& parsed) {
        switch (event) {
        case Event::key:
            guard.key(parsed.get_ref<const std::string&>());
            break;
        case Event::object_start:
            guard.value(static_cast<std::size_t>(depth));
            guard.open_object();
            break;
        case Event::object_end:
            guard.close_object();
            break;
        case Event::array_start:
            guard.value(static_cast<std::size_t>(depth));
            break;
        case Event::array_end:
            break;
        case Event::value:
            guard.value(static_cast<std::size_t>(depth),
                        parsed.is_string() ? &parsed.get_ref<const std::string&>() : nullptr);
            break;
        }
        return true;
    };
    JsonParseResult result;
    result.error = refusal_of([&] {
        result.value = Json::parse(text.begin(), text.end(), check);
        result.ok = true;
    });
    return result;
}

const std::string* TextMembers::text(std::string_view key, bool& wrong_type) const {
    for (const auto& [name, value] : members) {
        if (name == key) {
            wrong_type = wrong_type || !value;
            return value ? &*value : nullptr;
        }
    }
    return nullptr;
}

bool TextMembers::has(std::string_view key) const {
    return std::any_of(members.begin(), members.end(), [key](const auto& member) { return member.first == key; });
}

TextMembers read_text_members(std::string_view text, const JsonLimits& limits) {
    TextMembers result;
    MembersReader reader(limits, result);
    // A syntax error is said through the reader, a limit by an exception.
    if (std::string refused = refusal_of([&] { result.ok = Json::sax_parse(text.begin(), text.end(), &reader); });
        !refused.empty()) {
        result.error = std::move(refused);
    }
    result.ok = result.ok && result.error.empty();
    return result;
}

const std::string* text_member(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto member = object.find(key);
    return member != object.end() && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
}

std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_quote(std::string_view text) {
    std::string out;
    TextWriter(out).text(text);
    return protocol_style(out);
}

std::string json_object(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out = "{";
    TextWriter writer(out);
    for (const auto& [name, value] : members) {
        writer.text(name);
        writer.put(':');
        writer.text(value);
        writer.put(',');
    }
    if (members.empty()) {
        out += '}';
    } else {
        out.back() = '}';
    }
    return protocol_style(out);
}

std::vector<std::pair<std::string, std::string>> read_text_pairs(std::string_view text) {
    TextPairsReader reader;
    Json::sax_parse(text.begin(), text.end(), &reader);
    return std::move(reader.pairs);
}

} // namespace vellora::service
