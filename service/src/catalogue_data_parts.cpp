// CatalogueData from stored parts, the way the catalogue database hands them over.
#include "catalogue_data.h"

namespace vellora::service {

// Each brand's records are keyed by their first field's value. At the same time the md table gets
// a two-field record, 型号 and 品牌, for each model. A model listed under two brands is added to md
// twice, and Table::add handles that duplicate.
CatalogueData CatalogueData::assemble(std::vector<std::pair<std::string, std::vector<Record>>> brands,
                                      std::vector<Record> info, std::vector<Quotation> quotations,
                                      std::vector<DrawnPicture> drawn, std::filesystem::path picture_dir) {
    CatalogueData data;
    data.picture_dir_ = std::move(picture_dir);
    Table models;
    for (auto& [brand, records] : brands) {
        Table table;
        for (Record& record : records) {
            const std::string model = record.fields.front().second;
            models.add(model, Record{{{"型号", model}, {"品牌", brand}}});
            table.add(model, std::move(record));
        }
        data.tables_.emplace(brand, std::move(table));
    }
    data.tables_.emplace(model_table, std::move(models));
    Table info_records;
    for (Record& record : info) {
        const std::string* id = record.value("编号");
        // An information record without 编号 is added under an empty key.
        const std::string key = id ? *id : std::string();
        info_records.add(key, std::move(record));
    }
    data.tables_.emplace(info_table, std::move(info_records));
    data.quotations_ = std::move(quotations);
    for (DrawnPicture& picture : drawn) {
        // The key is copied first, so it does not depend on when emplace reads picture.file
        // relative to the move of picture.
        const std::string file = picture.file;
        data.drawn_pictures_.emplace(file, std::move(picture));
    }
    return data;
}

} // namespace vellora::service
