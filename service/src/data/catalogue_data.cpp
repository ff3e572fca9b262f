#include "data/catalogue_data.h"

#include "common/json.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vellora::service {

namespace {

// Record field names, used as they stand. load requires model_field to be the first field of every
// brand record, and info_id_field to be present in every information record.
constexpr std::string_view model_field = "型号";
constexpr std::string_view brand_field = "品牌";
constexpr std::string_view info_id_field = "编号";

// Upper-cases only ASCII a to z; every other byte, including those of UTF-8 sequences, passes
// unchanged. So table keys and the model-uniqueness check ignore letter case only for ASCII
// letters. Example: "ab-12x" gives "AB-12X".
std::string fold_case(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return out;
}

// The client's split rule: every separator removed, empty inner pieces kept,
// an empty last piece dropped, nothing at all for an empty text.
std::vector<std::string> split_like_client(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // start may equal text.size() after a separator that ends the text; the loop then adds an
    // empty last piece, which the pop below removes. Example with separator ",": "a,,b," gives a,
    // empty, b, empty, and dropping the last leaves three pieces.
    while (start <= text.size()) {
        const std::size_t hit = text.find(separator, start);
        if (hit == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            break;
        }
        pieces.emplace_back(text.substr(start, hit - start));
        start = hit + separator.size();
    }
    // Only one trailing empty piece is removed. An empty text yields a single empty piece above
    // and so ends with none.
    if (!pieces.empty() && pieces.back().empty()) {
        pieces.pop_back();
    }
    return pieces;
}

// Reads and parses one JSON file; `error` is set (naming the file) on failure.
std::optional<Json> read_json_file(const std::filesystem::path& path, std::string& error) {
    // Opened in binary and read whole, so the parser sees the file's bytes unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path.string() + ": cannot be read";
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    JsonParseResult parsed = parse_json(content.str());
    if (!parsed.ok) {
        error = path.string() + ": not valid JSON (" + parsed.error + ")";
        return std::nullopt;
    }
    // Every data file must be a JSON object at the top level, because callers then look up members
    // by name.
    if (!parsed.value.is_object()) {
        error = path.string() + ": the top level must be an object";
        return std::nullopt;
    }
    return std::move(parsed.value);
}

// The array member `key` of `object`; an absent member gives an empty array
// when `required` is false.
const Json* array_member(const Json& object, std::string_view key, bool required, const std::string& where,
                         std::string& error) {
    // Static so that the pointer returned for an absent optional member stays valid after the
    // call.
    static const Json none = Json::array();
    const auto member = object.find(key);
    if (member == object.end()) {
        if (required) {
            error = where + ": the array \"" + std::string(key) + "\" is missing";
            return nullptr;
        }
        return &none;
    }
    // A member that is present with another type is an error, even when the member is optional.
    if (!member->is_array()) {
        error = where + ": \"" + std::string(key) + "\" must be an array";
        return nullptr;
    }
    return &*member;
}

// A record object whose members are all strings, in their order.
// (The parser has refused a name given twice.)
std::optional<Record> read_record(const Json& value, const std::string& where, std::string& error) {
    if (!value.is_object()) {
        error = where + ": must be an object of texts";
        return std::nullopt;
    }
    Record record;
    // items() gives members in file order, which Record keeps, so a record's first field is the
    // first one written.
    for (const auto& [name, member] : value.items()) {
        if (name.empty()) {
            error = where + ": a field has an empty name";
            return std::nullopt;
        }
        if (!member.is_string()) {
            error = where + ": the value of \"" + name + "\" must be a text (write numbers in quotes)";
            return std::nullopt;
        }
        record.fields.emplace_back(name, member.get_ref<const std::string&>());
    }
    // Run only once the whole record is built, because whether a field is cut apart depends on the
    // fields around it.
    if (const std::string problem = check_client_split(record.fields); !problem.empty()) {
        error = where + ": " + problem;
        return std::nullopt;
    }
    return record;
}

// A null from text_member gives an empty text, so callers treat an absent member and an empty one
// alike and check only for emptiness.
std::string string_member(const Json& object, std::string_view key) {
    const std::string* text = text_member(object, key);
    return text ? *text : std::string();
}

// Accepts exactly # followed by six hex digits, in either letter case. Each digit shifts the
// channel left by four bits, so "#1a2B3c" gives 0x1a = 26, 0x2B = 43 and 0x3c = 60. Two digits
// never exceed 255, so the casts to uint8 lose nothing.
std::optional<Rgb> parse_colour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') {
        return std::nullopt;
    }
    unsigned values[3];
    for (int i = 0; i < 3; ++i) {
        values[i] = 0;
        for (int j = 0; j < 2; ++j) {
            const char c = text[static_cast<std::size_t>(1 + 2 * i + j)];
            values[i] <<= 4;
            if (c >= '0' && c <= '9') {
                values[i] |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                values[i] |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                values[i] |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
        }
    }
    return Rgb{static_cast<std::uint8_t>(values[0]), static_cast<std::uint8_t>(values[1]),
               static_cast<std::uint8_t>(values[2])};
}

std::optional<DrawnPicture> read_drawn_picture(const Json& value, const std::string& where, std::string& error) {
    if (!value.is_object()) {
        error = where + ": must be an object";
        return std::nullopt;
    }
    DrawnPicture picture;
    picture.file = string_member(value, "file");
    // The extension is checked on the upper-cased copy, so "Face.JpEg" counts as JPEG while
    // picture.file keeps its own spelling for lookups.
    const std::string folded = fold_case(picture.file);
    // The name must be strictly longer than the suffix, so a bare ".png" with nothing before the
    // dot is refused.
    const auto ends_with = [&](std::string_view suffix) {
        return folded.size() > suffix.size() &&
               folded.compare(folded.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    // Slashes and backslashes are refused, so the name stays a single path component. An absent
    // "file" gives an empty name, which then fails the extension test below.
    if (picture.file.find_first_of("/\\") != std::string::npos) {
        error = where + ": \"file\" must be a plain file name";
        return std::nullopt;
    }
    if (ends_with(".PNG")) {
        picture.format = PictureFormat::Png;
    } else if (ends_with(".JPG") || ends_with(".JPEG")) {
        picture.format = PictureFormat::Jpeg;
    } else {
        error = where + ": \"file\" must name a .png, .jpg or .jpeg file";
        return std::nullopt;
    }
    // Colours and flags are optional. A key left out keeps the value WatchFaceStyle starts with,
    // while a key present with a wrong type or text stops the load.
    const std::pair<std::string_view, Rgb*> colours[] = {{"dial", &picture.style.dial},
                                                         {"case", &picture.style.case_colour},
                                                         {"strap", &picture.style.strap},
                                                         {"hands", &picture.style.hands}};
    for (const auto& [key, target] : colours) {
        if (const auto member = value.find(key); member != value.end()) {
            const std::optional<Rgb> parsed =
                member->is_string() ? parse_colour(member->get_ref<const std::string&>()) : std::nullopt;
            if (!parsed) {
                error = where + ": \"" + std::string(key) + "\" must be a colour written #rrggbb";
                return std::nullopt;
            }
            *target = *parsed;
        }
    }
    if (const auto member = value.find("markers"); member != value.end()) {
        static const std::pair<std::string_view, HourMarkers> kinds[] = {{"bars", HourMarkers::Bars},
                                                                         {"roman", HourMarkers::Roman},
                                                                         {"dots", HourMarkers::Dots},
                                                                         {"diamonds", HourMarkers::Diamonds}};
        // A non-string member matches no kind, so it falls through to the same error as an unknown
        // word.
        const auto kind = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& k) {
            return member->is_string() && member->get_ref<const std::string&>() == k.first;
        });
        if (kind == std::end(kinds)) {
            error = where + ": \"markers\" must be \"bars\", \"roman\", \"dots\" or \"diamonds\"";
            return std::nullopt;
        }
        picture.style.markers = kind->second;
    }
    const std::pair<std::string_view, bool*> flags[] = {{"square", &picture.style.square_case},
                                                        {"bracelet", &picture.style.bracelet},
                                                        {"date", &picture.style.date_window},
                                                        {"chronograph", &picture.style.chronograph}};
    for (const auto& [key, target] : flags) {
        if (const auto member = value.find(key); member != value.end()) {
            if (!member->is_boolean()) {
                error = where + ": \"" + std::string(key) + "\" must be true or false";
                return std::nullopt;
            }
            *target = member->get<bool>();
        }
    }
    return picture;
}

} // namespace

bool splits_plainly(const std::vector<Field>& fields) {
    const auto plain = [](const std::string& text) {
        // Example: the value "x,y" passes, since a comma inside a longer text cannot form a
        // separator without quotes. A value that is exactly "," or that holds any quote fails.
        return text.find('"') == std::string::npos && text != "," && text != ":";
    };
    return std::all_of(fields.begin(), fields.end(),
                       [&](const Field& field) { return plain(field.first) && plain(field.second); });
}

std::string check_client_split(const std::vector<Field>& fields) {
    // A separator the client cuts at begins and ends with a quote. Without a
    // quote in any name or value, the quotes of the text are those put around
    // them, so a separator other than those put in spans a name or value of a
    // single character between two of them: "," or ":". Without either, every
    // field comes back as it is, and most records are passed without the cuts.
    if (splits_plainly(fields)) {
        return {};
    }
    // Rebuilds the record as the client sees it: name":"value pairs joined by ",", without the
    // opening quote of the first name or the closing quote of the last value. Fields (k, v) and
    // (n, w) give k":"v","n":"w.
    std::string text;
    for (const auto& [name, value] : fields) {
        if (!text.empty()) {
            text += "\",\"";
        }
        text += name + "\":\"" + value;
    }
    // The client splits the record both without the closing quote of its last
    // value (the lookup drops it) and with it (single fields are read so), where
    // that quote must stay with the last value.
    const auto intact = [&](const std::string& record, std::string_view last_suffix) -> const std::string* {
        const std::vector<std::string> pieces = split_like_client(record, "\",\"");
        // Only the first fields.size() pieces are compared, each against the field at its own
        // position; the last field's expected value carries last_suffix.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const auto& [name, value] = fields[i];
            const std::string expected = i + 1 == fields.size() ? value + std::string(last_suffix) : value;
            const std::vector<std::string> parts =
                i < pieces.size() ? split_like_client(pieces[i], "\":\"") : std::vector<std::string>{};
            // An empty value leaves name":" behind, and the split drops its empty last part, so
            // such a field must come back as the name alone. Otherwise a name and value pair is
            // expected. Example: the value a","b under name k gives pieces k":"a and b, so k is
            // reported.
            const bool same = expected.empty() ? parts.size() == 1 && parts[0] == name
                                               : parts.size() == 2 && parts[0] == name && parts[1] == expected;
            if (!same) {
                return &name;
            }
        }
        return nullptr;
    };
    // The record must survive both readings. The second runs only when the first passes, and the
    // first broken field found is the one named.
    const std::string* broken = intact(text, "");
    if (!broken) {
        broken = intact(text + '"', "\"");
    }
    if (broken) {
        return "the field \"" + *broken +
               "\" would reach the client cut apart: a name or value must not hold a quote-comma-quote or "
               "quote-colon-quote sequence, nor begin or end so that one forms with the quotes around it";
    }
    return {};
}

// Linear scan in field order. The pointer returned points into fields and stays valid only while
// the record is unchanged.
const std::string* Record::value(std::string_view name) const {
    for (const auto& [field_name, field_value] : fields) {
        if (field_name == name) {
            return &field_value;
        }
    }
    return nullptr;
}

void Table::add(std::string id, Record record) {
    // The index stores the position the record is about to take, so emplace must see size() before
    // the push. emplace leaves an existing key alone, so when two ids fold to the same text, find
    // returns the first record added.
    index_.emplace(fold_case(id), records_.size());
    records_.push_back(std::move(record));
}

const Record* Table::find(std::string_view id) const {
    // The query is folded like the stored ids, so "ab12" finds a record added as "AB12".
    const auto hit = index_.find(fold_case(id));
    return hit == index_.end() ? nullptr : &records_[hit->second];
}

std::optional<CatalogueData> CatalogueData::load(const std::filesystem::path& dir, std::string& error) {
    std::error_code ec;
    // std::filesystem errors go to ec instead of throwing, and a failed check reads as false.
    if (!std::filesystem::is_directory(dir, ec)) {
        error = dir.string() + ": not a directory";
        return std::nullopt;
    }
    CatalogueData data;
    data.picture_dir_ = dir / "pictures";

    const std::filesystem::path catalogue_dir = dir / "catalogue";
    std::vector<std::filesystem::path> brand_files;
    // A missing catalogue folder or an unreadable listing leaves the list empty, which is then
    // reported below as no brand files.
    if (std::filesystem::is_directory(catalogue_dir, ec)) {
        for (const auto& entry : std::filesystem::directory_iterator(catalogue_dir, ec)) {
            if (entry.is_regular_file() && entry.path().extension() == ".json") {
                brand_files.push_back(entry.path());
            }
        }
    }
    if (brand_files.empty()) {
        error = catalogue_dir.string() + ": no brand files (*.json) found";
        return std::nullopt;
    }
    // Sorted so that files load in the same order on every system. That order decides which file a
    // duplicate brand or model is reported against.
    std::sort(brand_files.begin(), brand_files.end());

    Table models;
    std::map<std::string, std::string> model_brands;
    for (const auto& path : brand_files) {
        const std::optional<Json> file = read_json_file(path, error);
        if (!file) {
            return std::nullopt;
        }
        const std::string brand = string_member(*file, "brand");
        // Brand names share tables_ with the md and info tables, so those two names cannot be
        // brands.
        if (brand.empty() || brand == model_table || brand == info_table) {
            error = path.string() + ": \"brand\" must be a non-empty text other than \"md\" and \"info\"";
            return std::nullopt;
        }
        if (data.tables_.count(brand)) {
            error = path.string() + ": the brand \"" + brand + "\" has a second file";
            return std::nullopt;
        }
        const Json* entries = array_member(*file, "models", true, path.string(), error);
        if (!entries) {
            return std::nullopt;
        }
        Table table;
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const std::string where = path.string() + ": model " + std::to_string(i + 1);
            std::optional<Record> record = read_record((*entries)[i], where, error);
            if (!record) {
                return std::nullopt;
            }
            // The md table and find() take the model number from the first field, so it must come
            // first and must not be empty.
            if (record->fields.empty() || record->fields.front().first != model_field ||
                record->fields.front().second.empty()) {
                error = where + ": the first field must be \"型号\" with the model number";
                return std::nullopt;
            }
            const std::string model = record->fields.front().second;
            // These are the same characters that the cleaner in common/model_number.h strips from
            // typed input, so a stored number holding one could never match a cleaned query.
            if (model.find_first_of(". -/_") != std::string::npos) {
                error = where + ": the model number \"" + model +
                        "\" holds a dot, blank, hyphen, slash or underscore, which Vellora removes from what the "
                        "user types, so it could never be looked up; write it without them";
                return std::nullopt;
            }
            // Keyed by the folded number, so AB12 in one brand and ab12 in another, or the same
            // number twice in one brand, stop the load. The error names the brand that listed it
            // first.
            const auto [known, inserted] = model_brands.emplace(fold_case(model), brand);
            if (!inserted) {
                error = where + ": the model " + model + " is already listed under the brand " + known->second;
                return std::nullopt;
            }
            // The md record holds just the model number and its brand, keyed the same way as the
            // brand table.
            models.add(model, Record{{{std::string(model_field), model}, {std::string(brand_field), brand}}});
            table.add(model, std::move(*record));
        }
        data.tables_.emplace(brand, std::move(table));
    }
    // Added after all brands have been read, so it holds every model.
    data.tables_.emplace(model_table, std::move(models));

    Table info;
    if (std::filesystem::exists(dir / "info.json", ec)) {
        const std::filesystem::path path = dir / "info.json";
        const std::optional<Json> file = read_json_file(path, error);
        // A read failure leaves file empty, with error already set by read_json_file; a missing
        // records array sets error itself. Either way entries is null.
        const Json* entries = file ? array_member(*file, "records", true, path.string(), error) : nullptr;
        if (!entries) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const std::string where = path.string() + ": record " + std::to_string(i + 1);
            std::optional<Record> record = read_record((*entries)[i], where, error);
            if (!record) {
                return std::nullopt;
            }
            const std::string* id = record->value(info_id_field);
            if (!id || id->empty()) {
                error = where + ": the field \"编号\" is missing";
                return std::nullopt;
            }
            const std::string key = *id;
            // Several records with the same info_id_field value are all kept, but only the first
            // is found by id.
            info.add(key, std::move(*record));
        }
    }
    // Added even when info.json is absent, so find and table always have an info table.
    data.tables_.emplace(info_table, std::move(info));

    if (std::filesystem::exists(dir / "rates.json", ec)) {
        const std::filesystem::path path = dir / "rates.json";
        const std::optional<Json> file = read_json_file(path, error);
        const Json* entries = file ? array_member(*file, "quotations", true, path.string(), error) : nullptr;
        if (!entries) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const std::string where = path.string() + ": quotation " + std::to_string(i + 1);
            const Json& entry = (*entries)[i];
            // Quotations are kept in file order; quotation() returns the first one with a given
            // pjname.
            Quotation quotation{string_member(entry, "pjname"), string_member(entry, "currency"), {}};
            if (quotation.pjname.empty() || quotation.currency.empty()) {
                error = where + ": \"pjname\" and \"currency\" must be non-empty texts";
                return std::nullopt;
            }
            const Json* rows = array_member(entry, "rows", true, where, error);
            if (!rows) {
                return std::nullopt;
            }
            // Rows are copied as texts without interpreting the numbers. Any row that is not
            // exactly five strings stops the load.
            for (const Json& row : *rows) {
                const bool five_texts =
                    row.is_array() && row.size() == 5 &&
                    std::all_of(row.begin(), row.end(), [](const Json& cell) { return cell.is_string(); });
                if (!five_texts) {
                    error = where + ": every row must be an array of five texts";
                    return std::nullopt;
                }
                std::array<std::string, 5> cells;
                for (std::size_t c = 0; c < 5; ++c) {
                    cells[c] = row[c].get<std::string>();
                }
                quotation.rows.push_back(std::move(cells));
            }
            data.quotations_.push_back(std::move(quotation));
        }
    }

    if (std::filesystem::exists(dir / "pictures.json", ec)) {
        const std::filesystem::path path = dir / "pictures.json";
        const std::optional<Json> file = read_json_file(path, error);
        const Json* entries = file ? array_member(*file, "pictures", true, path.string(), error) : nullptr;
        if (!entries) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const std::string where = path.string() + ": picture " + std::to_string(i + 1);
            std::optional<DrawnPicture> picture = read_drawn_picture((*entries)[i], where, error);
            if (!picture) {
                return std::nullopt;
            }
            const std::string file_name = picture->file;
            // std::map::emplace keeps the first entry for a file name, so a later picture with the
            // same name is dropped.
            data.drawn_pictures_.emplace(file_name, std::move(*picture));
        }
    }
    return data;
}

std::optional<Record> CatalogueData::find(std::string_view table_name, std::string_view id) const {
    // Assembled data keeps its models only in the ModelSource, so every table except info is
    // answered from it, with the model found without regard to case.
    if (models_ && table_name != info_table) {
        std::optional<ModelSource::Found> found = models_->find(id);
        if (!found) {
            return std::nullopt;
        }
        if (table_name == model_table) {
            // Built like the md records of load, with the first field of the found record taken as
            // the model number.
            return Record{{{"型号", found->record.fields.front().second}, {"品牌", found->brand}}};
        }
        // A brand table answers only for its own models: the brand name must match exactly,
        // otherwise nothing is returned.
        return found->brand == table_name ? std::optional(std::move(found->record)) : std::nullopt;
    }
    const Table* found = table(table_name);
    const Record* record = found ? found->find(id) : nullptr;
    // Returned by value, like the records the ModelSource path builds fresh.
    return record ? std::optional(*record) : std::nullopt;
}

const Quotation* CatalogueData::quotation(std::string_view pjname) const {
    // Linear search; the first quotation with that pjname wins.
    const auto hit = std::find_if(quotations_.begin(), quotations_.end(),
                                  [&](const Quotation& quotation) { return quotation.pjname == pjname; });
    return hit == quotations_.end() ? nullptr : &*hit;
}

const DrawnPicture* CatalogueData::drawn_picture(std::string_view file) const {
    // std::less<> lets the map compare against the string_view directly, without building a string
    // for the lookup.
    const auto hit = drawn_pictures_.find(file);
    return hit == drawn_pictures_.end() ? nullptr : &hit->second;
}

std::vector<std::string> CatalogueData::brands() const {
    if (models_) {
        return brands_;
    }
    // tables_ is ordered by name, so brands from load come back sorted. With a ModelSource, the
    // list is returned exactly as assemble received it.
    std::vector<std::string> out;
    for (const auto& [name, table] : tables_) {
        if (name != model_table && name != info_table) {
            out.push_back(name);
        }
    }
    return out;
}

bool CatalogueData::for_each_model(std::string_view brand, const std::function<void(const Record&)>& visit) const {
    if (models_) {
        return models_->for_each(brand, visit);
    }
    // An unknown brand visits nothing and still reports true. Only the ModelSource can report a
    // read failure.
    if (const Table* found = table(brand)) {
        for (const Record& record : found->records()) {
            visit(record);
        }
    }
    return true;
}

std::size_t CatalogueData::model_count() const {
    if (models_) {
        return models_->count();
    }
    // The md table has one record for each model across all brands.
    const Table* models = table(model_table);
    return models ? models->records().size() : 0;
}

const Table* CatalogueData::table(std::string_view name) const {
    const auto hit = tables_.find(name);
    return hit == tables_.end() ? nullptr : &hit->second;
}

} // namespace vellora::service
