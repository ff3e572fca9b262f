#include "store/model_fields.h"

#include "common/json.h"
#include "store/sqlite_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vellora::service {
namespace {

// The first byte of every blob says its layout. In the first, every pair is
// two texts. In the second, the name is one byte: the number of a name in
// known_names, or 0 before a text of its own.
constexpr char names_inline = '\x01';
constexpr char names_numbered = '\x02';
constexpr char own_name = '\x00';

// The names most models carry. The blobs keep their numbers, so the list only
// ever grows at its end.
constexpr std::string_view known_names[] = {
    "型号",     "品牌",     "人民币",   "港币",     "美元",     "欧元",     "款式",       "系列",
    "机芯类型", "机芯型号", "表壳尺寸", "表壳厚度", "表盘颜色", "表盘形状", "表壳材质",   "指针颜色",
    "刻度",     "表镜材质", "表带",     "表带类型", "表带材质", "表带颜色", "表带宽度",   "表带长度",
    "表扣类型", "表扣材质", "动能存储", "防水深度", "透底",     "夜光",     "旋入式表冠", "表冠材质",
    "表冠类型", "重量",     "功能",     "限量",     "镶钻",     "镶钻颗数", "钻石重量",   "类别",
    "名称",     "上市年份", "长度",     "链坠",     "设计师",   "尺寸",     "描述",       "图片"};
static_assert(std::size(known_names) < 0x100);

// Finds a known name's number: a table of 256 places, reached through a hash
// of the name's length and its first and last eight bytes, so that encoding
// a field costs a few instructions and at most a comparison or two.
class NameNumbers {
public:
    NameNumbers() {
        for (std::size_t i = 0; i < std::size(known_names); ++i) {
            std::size_t at = place_of(known_names[i]);
            while (places_[at] != 0) {
                at = (at + 1) % std::size(places_);
            }
            places_[at] = static_cast<std::uint8_t>(i + 1);
        }
    }

    // The name's number, or own_name when it is not known.
    char number(std::string_view name) const {
        for (std::size_t at = place_of(name); places_[at] != 0; at = (at + 1) % std::size(places_)) {
            if (known_names[places_[at] - 1] == name) {
                return static_cast<char>(places_[at]);
            }
        }
        return own_name;
    }

private:
    static std::size_t place_of(std::string_view name) {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        if (!name.empty()) {
            std::memcpy(&head, name.data(), std::min<std::size_t>(name.size(), 8));
        }
        if (name.size() > 8) {
            std::memcpy(&tail, name.data() + name.size() - 8, 8);
        }
        const std::uint64_t hash = (head ^ (tail * 0x9e3779b97f4a7c15ULL) ^ name.size()) * 0xff51afd7ed558ccdULL;
        return static_cast<std::size_t>(hash >> 56);
    }

    std::uint8_t places_[256] = {};
};

const NameNumbers name_numbers;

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

// Reads the name at `at` in a blob of `layout` and moves past it.
std::optional<std::string_view> take_name(std::string_view stored, char layout, std::size_t& at) {
    if (layout == names_inline) {
        return take_text(stored, at);
    }
    if (at >= stored.size()) {
        return std::nullopt;
    }
    const auto number = static_cast<unsigned char>(stored[at++]);
    if (number == static_cast<unsigned char>(own_name)) {
        return take_text(stored, at);
    }
    if (number > std::size(known_names)) {
        return std::nullopt;
    }
    return known_names[number - 1];
}

// Calls `visit(name, value)` for each pair until it returns false.
template <typename Visit> void for_each_pair(std::string_view stored, Visit&& visit) {
    if (stored.empty() || (stored.front() != names_inline && stored.front() != names_numbered)) {
        return;
    }
    const char layout = stored.front();
    std::size_t at = 1;
    while (at < stored.size()) {
        const std::optional<std::string_view> name = take_name(stored, layout, at);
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
    stored.push_back(names_numbered);
    for (const auto& [name, value] : fields) {
        const char number = name_numbers.number(name);
        stored.push_back(number);
        if (number == own_name) {
            put_length(stored, name.size());
            stored += name;
        }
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
