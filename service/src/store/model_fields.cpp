#include "store/model_fields.h"

#include "common/json.h"
#include "store/sqlite_db.h"

#include <sqlite3.h>

namespace vellora::service {
namespace {

// The first byte of every blob, so that a later layout can be told apart.
constexpr char layout_mark = '\x01';

// Lengths are written 7 bits a byte, low bits first, the top bit saying that more follow.
void put_length(std::string& out, std::size_t length) {
    while (length >= 0x80) {
        out.push_back(static_cast<char>((length & 0x7f) | 0x80));
        length >>= 7;
    }
    out.push_back(static_cast<char>(length));
}

// Reads the text at `at` and moves past it; nothing when the blob ends before it does.
std::optional<std::string_view> take_text(std::string_view stored, std::size_t& at) {
    std::size_t length = 0;
    for (int shift = 0;; shift += 7) {
        if (at >= stored.size() || shift > 28) {
            return std::nullopt;
        }
        const auto byte = static_cast<unsigned char>(stored[at++]);
        length |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    if (length > stored.size() - at) {
        return std::nullopt;
    }
    const std::string_view text = stored.substr(at, length);
    at += length;
    return text;
}

// Calls `visit(name, value)` for each pair until it returns false.
template <typename Visit> void for_each_pair(std::string_view stored, Visit&& visit) {
    if (stored.empty() || stored.front() != layout_mark) {
        return;
    }
    std::size_t at = 1;
    while (at < stored.size()) {
        const std::optional<std::string_view> name = take_text(stored, at);
        const std::optional<std::string_view> value = name ? take_text(stored, at) : std::nullopt;
        if (!value || !visit(*name, *value)) {
            return;
        }
    }
}

std::string_view argument_bytes(sqlite3_value* value) {
    const void* bytes = sqlite3_value_blob(value);
    return bytes
               ? std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_value_bytes(value)))
               : std::string_view();
}

void model_field_function(sqlite3_context* context, int, sqlite3_value** arguments) {
    const std::string_view name(reinterpret_cast<const char*>(sqlite3_value_text(arguments[1])),
                                static_cast<std::size_t>(sqlite3_value_bytes(arguments[1])));
    if (const std::optional<std::string_view> value = stored_field(argument_bytes(arguments[0]), name)) {
        sqlite3_result_text(context, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_result_null(context);
    }
}

void fields_from_json_function(sqlite3_context* context, int, sqlite3_value** arguments) {
    const std::string_view json(reinterpret_cast<const char*>(sqlite3_value_text(arguments[0])),
                                static_cast<std::size_t>(sqlite3_value_bytes(arguments[0])));
    const std::vector<Field> fields = read_text_pairs(json);
    if (fields.empty() && json != "[]") {
        sqlite3_result_error(context, "a model's fields are not a JSON array of pairs", -1);
        return;
    }
    const std::string stored = encode_fields(fields);
    sqlite3_result_blob(context, stored.data(), static_cast<int>(stored.size()), SQLITE_TRANSIENT);
}

} // namespace

std::string encode_fields(const std::vector<Field>& fields) {
    std::size_t size = 1;
    for (const auto& [name, value] : fields) {
        size += name.size() + value.size() + 8;
    }
    std::string stored;
    stored.reserve(size);
    stored.push_back(layout_mark);
    for (const auto& [name, value] : fields) {
        put_length(stored, name.size());
        stored += name;
        put_length(stored, value.size());
        stored += value;
    }
    return stored;
}

std::vector<Field> decode_fields(std::string_view stored) {
    std::vector<Field> fields;
    fields.reserve(16);
    for_each_pair(stored, [&](std::string_view name, std::string_view value) {
        fields.emplace_back(std::string(name), std::string(value));
        return true;
    });
    return fields;
}

std::optional<std::string_view> stored_field(std::string_view stored, std::string_view name) {
    std::optional<std::string_view> found;
    for_each_pair(stored, [&](std::string_view field, std::string_view value) {
        if (field == name) {
            found = value;
        }
        return !found;
    });
    return found;
}

bool register_model_field_functions(SqliteDb& db) {
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    return sqlite3_create_function(db.handle(), "model_field", 2, flags, nullptr, model_field_function, nullptr,
                                   nullptr) == SQLITE_OK &&
           sqlite3_create_function(db.handle(), "fields_from_json", 1, flags, nullptr, fields_from_json_function,
                                   nullptr, nullptr) == SQLITE_OK;
}

} // namespace vellora::service
