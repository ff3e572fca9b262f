// The admin search over the models.
#include "store/catalogue_store.h"

#include "common/model_number.h"
#include "store/database_models.h"
#include "store/store_internal.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::service {

using namespace store_detail;

// Runs two statements over the same WHERE clause: a count of every match for result.total, then
// one page of matches ordered by the folded model number. Without a database lease the result is
// empty.
SearchResult CatalogueStore::search(const SearchQuery& query) {
    const DatabaseModels::Lease db = models_->lease();
    if (!db) {
        return {};
    }
    // ?1 matches folded model numbers that begin with the prefix; an empty prefix matches every
    // model, since substr(x, 1, 0) is ''. An empty ?2 or ?3 drops that test, and ?3 matches text
    // found inside the 系列 or 名称 field.
    static constexpr std::string_view where =
        " FROM models m WHERE substr(m.folded, 1, length(?1)) = ?1 AND (?2 = '' OR m.brand = ?2) AND (?3 = '' OR "
        "instr(model_field(m.fields, '系列'), ?3) > 0 OR instr(model_field(m.fields, '名称'), ?3) > 0)";
    // Cleaned and folded so that it compares with the folded column.
    const std::string prefix = fold_model_case(clean_model_number(query.model_prefix));
    SearchResult result;
    SqliteStatement count(*db, "SELECT count(*)" + std::string(where));
    count.bind(1, prefix).bind(2, query.brand).bind(3, query.text);
    result.total = count.step() ? static_cast<int>(count.number(0)) : 0;
    SqliteStatement page(*db, "SELECT m.fields" + std::string(where) + " ORDER BY m.folded LIMIT ?4 OFFSET ?5");
    page.bind(1, prefix).bind(2, query.brand).bind(3, query.text);
    page.bind(4, static_cast<std::int64_t>(query.limit)).bind(5, static_cast<std::int64_t>(query.offset));
    while (page.step()) {
        std::vector<Field> summary;
        // Each listed model keeps only its 型号, 品牌, 系列 and 名称 fields, in their stored order.
        for (Field& field : decode_fields(page.blob_view(0))) {
            if (field.first == "型号" || field.first == "品牌" || field.first == "系列" || field.first == "名称") {
                summary.push_back(std::move(field));
            }
        }
        result.models.push_back(std::move(summary));
    }
    return result;
}

} // namespace vellora::service
