// CatalogueData from stored parts, the way the catalogue database hands them
// over: the models stay in the database and are read when asked for.
#include "data/catalogue_data.h"

namespace vellora::service {

CatalogueData CatalogueData::assemble(std::vector<std::string> brands, std::shared_ptr<const ModelSource> models,
                                      std::vector<Record> info, std::vector<Quotation> quotations,
                                      std::vector<DrawnPicture> drawn, std::filesystem::path picture_dir) {
    CatalogueData data;
    data.picture_dir_ = std::move(picture_dir);
    data.brands_ = std::move(brands);
    data.models_ = std::move(models);
    Table info_records;
    for (Record& record : info) {
        const std::string* id = record.value("编号");
        const std::string key = id ? *id : std::string();
        info_records.add(key, std::move(record));
    }
    data.tables_.emplace(info_table, std::move(info_records));
    data.quotations_ = std::move(quotations);
    for (DrawnPicture& picture : drawn) {
        const std::string file = picture.file;
        data.drawn_pictures_.emplace(file, std::move(picture));
    }
    return data;
}

} // namespace vellora::service
