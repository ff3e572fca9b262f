// The catalogue service's data, loaded once from a data directory (layout in
// service/README.md): the brand tables, the model-to-brand table derived from
// them, the information table, the exchange-rate quotations and the list of
// pictures the service draws itself.
#pragma once

#include "watch_face.h"

#include <array>
#include <filesystem>
#include <map>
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

class CatalogueData {
public:
    // Names of the two tables that are not brands.
    static constexpr std::string_view model_table = "md";
    static constexpr std::string_view info_table = "info";

    // Loads `dir`. On failure returns nothing and `error` says which file and
    // which entry is wrong.
    static std::optional<CatalogueData> load(const std::filesystem::path& dir, std::string& error);

    // The record `id` of the table `table_name` ("md", "info" or a brand), or nullptr.
    const Record* find(std::string_view table_name, std::string_view id) const;
    const Quotation* quotation(std::string_view pjname) const;
    const DrawnPicture* drawn_picture(std::string_view file) const;
    // Folder of picture files served as they are (data/pictures).
    const std::filesystem::path& picture_dir() const { return picture_dir_; }

    // The table `name` ("md", "info" or a brand), or nullptr.
    const Table* table(std::string_view name) const;
    std::vector<std::string> brands() const;
    const std::vector<Quotation>& quotations() const { return quotations_; }
    const std::map<std::string, DrawnPicture, std::less<>>& drawn_pictures() const { return drawn_pictures_; }

    // Data put together from parts that were checked when they were stored
    // (the catalogue database): the brand tables with their records, the
    // information records, the quotations and the drawn pictures. The md table
    // is derived from the brand tables.
    static CatalogueData assemble(std::vector<std::pair<std::string, std::vector<Record>>> brands,
                                  std::vector<Record> info, std::vector<Quotation> quotations,
                                  std::vector<DrawnPicture> drawn, std::filesystem::path picture_dir);

private:
    std::map<std::string, Table, std::less<>> tables_;
    std::vector<Quotation> quotations_;
    std::map<std::string, DrawnPicture, std::less<>> drawn_pictures_;
    std::filesystem::path picture_dir_;
};

// Checks that the client, which cuts records apart at the texts "\",\"" and
// "\":\"" instead of parsing JSON, gets exactly these fields back. Returns an
// empty text when it does, else what goes wrong.
std::string check_client_split(const std::vector<Field>& fields);

} // namespace vellora::service
