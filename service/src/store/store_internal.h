// What the parts of CatalogueStore share inside store/: the stored form of a
// model's fields and colours, the revision counter, the model as a change
// reads and writes it, and the page cache of large changes.
#pragma once

#include "store/catalogue_store.h"
#include "store/model_fields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::service {

struct CatalogueStore::StoredModel {
    std::int64_t id = 0;
    std::string brand;
    std::vector<Field> fields;
    std::vector<Field> original;
    std::int64_t revision = 0;
};

namespace store_detail {

inline constexpr std::string_view model_field = "型号";
inline constexpr std::string_view brand_field = "品牌";

// Takes the next number of the revision counter, inside the caller's transaction.
std::optional<std::int64_t> next_revision(SqliteDb& db);

std::int64_t pack(Rgb colour);
Rgb unpack(std::int64_t value);

const std::string* find_field(const std::vector<Field>& fields, std::string_view name);

// While it lives, the writing connection keeps up to 64 MiB of pages, so that
// a large import or its undoing finds the models and their index in memory;
// then SQLite's default again, so that the pages edits touch do not pile up.
class LargePageCache {
public:
    explicit LargePageCache(SqliteDb& db) : db_(db) { db_.exec("PRAGMA cache_size=-65536"); }
    ~LargePageCache() { db_.exec("PRAGMA cache_size=-2000"); }
    LargePageCache(const LargePageCache&) = delete;
    LargePageCache& operator=(const LargePageCache&) = delete;

private:
    SqliteDb& db_;
};

} // namespace store_detail

} // namespace vellora::service
