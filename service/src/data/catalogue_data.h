// The catalogue service's data, loaded once from a data directory (layout in
// service/README.md): the brand tables, the model-to-brand table derived from
// them, the information table, the exchange-rate quotations and the list of
// pictures the service draws itself.
#pragma once

#include "data/watch_face.h"

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vellora::service {

using Field = std::pair<std::string, std::string>;

// One record: its fields in the order the data file gives them.
struct Record {
    std::vector<Field> fields;

    // The value of the first field named `name`, or nullptr.
    const std::string* value(std::string_view name) const;
};

// A table of records found by their identifier (型号, or 编号 in the
// information table), compared without regard to ASCII letter case.
class Table {
public:
    void add(std::string id, Record record);
    const Record* find(std::string_view id) const;
    const std::vector<Record>& records() const { return records_; }

private:
    std::vector<Record> records_;
    std::unordered_map<std::string, std::size_t> index_;
};

// One quotation page: the currency cell and the rows, newest first. A row
// holds the spot buying, cash buying, spot selling and cash selling prices
// and the middle rate, per 100 units, as text.
struct Quotation {
    std::string pjname;
    std::string currency;
    std::vector<std::array<std::string, 5>> rows;
};

struct DrawnPicture {
    std::string file;
    PictureFormat format = PictureFormat::Png;
    WatchFaceStyle style;
};

// The models of a catalogue kept elsewhere (the catalogue database), read
// when they are asked for rather than held in memory. Safe from any thread.
class ModelSource {
public:
    struct Found {
        std::string brand;
        Record record;
    };

    virtual ~ModelSource() = default;
    // The model `id`, found without regard to ASCII letter case.
    virtual std::optional<Found> find(std::string_view id) const = 0;
    // Hands each model of `brand` to `visit`, in the order they were made;
    // false when they cannot be read.
    virtual bool for_each(std::string_view brand, const std::function<void(const Record&)>& visit) const = 0;
    virtual std::size_t count() const = 0;
};

class CatalogueData {
public:
    // Names of the two tables that are not brands.
    static constexpr std::string_view model_table = "md";
    static constexpr std::string_view info_table = "info";

    // Loads `dir`. On failure returns nothing and `error` says which file and
    // which entry is wrong.
    static std::optional<CatalogueData> load(const std::filesystem::path& dir, std::string& error);

    // The record `id` of the table `table_name` ("md", "info" or a brand).
    std::optional<Record> find(std::string_view table_name, std::string_view id) const;
    const Quotation* quotation(std::string_view pjname) const;
    const DrawnPicture* drawn_picture(std::string_view file) const;
    // Folder of picture files served as they are (data/pictures).
    const std::filesystem::path& picture_dir() const { return picture_dir_; }

    // The table `name` ("md", "info" or a brand), or nullptr. Data whose
    // models come from a ModelSource holds only the "info" table.
    const Table* table(std::string_view name) const;
    std::vector<std::string> brands() const;
    // Hands each model of `brand` to `visit`, in the brand's order; false
    // when they cannot be read.
    bool for_each_model(std::string_view brand, const std::function<void(const Record&)>& visit) const;
    std::size_t model_count() const;
    const std::vector<Quotation>& quotations() const { return quotations_; }
    const std::map<std::string, DrawnPicture, std::less<>>& drawn_pictures() const { return drawn_pictures_; }

    // Data put together from parts that were checked when they were stored
    // (the catalogue database): the brand names, where their models are read
    // (the md table is derived from them), the information records, the
    // quotations and the drawn pictures.
    static CatalogueData assemble(std::vector<std::string> brands, std::shared_ptr<const ModelSource> models,
                                  std::vector<Record> info, std::vector<Quotation> quotations,
                                  std::vector<DrawnPicture> drawn, std::filesystem::path picture_dir);

private:
    std::map<std::string, Table, std::less<>> tables_;
    std::vector<std::string> brands_;
    std::shared_ptr<const ModelSource> models_;
    std::vector<Quotation> quotations_;
    std::map<std::string, DrawnPicture, std::less<>> drawn_pictures_;
    std::filesystem::path picture_dir_;
};

// Checks that the client, which cuts records apart at the texts "\",\"" and
// "\":\"" instead of parsing JSON, gets exactly these fields back. Returns an
// empty text when it does, else what goes wrong.
std::string check_client_split(const std::vector<Field>& fields);
// Whether no name or value holds a quote or is a lone "," or ":": such fields
// always come back intact, whatever follows them.
bool splits_plainly(const std::vector<Field>& fields);

} // namespace vellora::service
