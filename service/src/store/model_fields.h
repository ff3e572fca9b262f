// How the models table keeps a model's fields: one blob of [name, value]
// pairs in their order, each text preceded by its length, and a name that
// most models carry written as its number in a fixed list. A model is read
// and written as one row, and reading it costs no parsing. Blobs written
// before the numbered names are read as they are.
#pragma once

#include "data/catalogue_data.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::service {

class SqliteDb;

std::string encode_fields(const std::vector<Field>& fields);
// The pairs of a stored blob; a damaged blob gives the pairs before the damage.
std::vector<Field> decode_fields(std::string_view stored);
// The value of the field `name` in a stored blob, without decoding the rest.
std::optional<std::string_view> stored_field(std::string_view stored, std::string_view name);

// Lets the connection's SQL read stored fields: model_field(fields, name) is
// the value of a field (NULL when absent), fields_from_json(text) turns the
// JSON array of pairs that schema 4 kept into a blob.
bool register_model_field_functions(SqliteDb& db);

} // namespace vellora::service
