#include "price_list.h"

#include "json.h"

#include <expat.h>
#include <unicode/ucnv.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace vellora::service {

namespace {

// Workbooks are unpacked into memory; a part larger than this is refused.
constexpr zip_uint64_t max_part_bytes = 256u << 20;

std::string trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

std::vector<std::vector<std::string>> parse_csv(std::string_view text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string cell;
    bool quoted = false;
    bool cell_started = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"' && !cell_started) {
            quoted = true;
            cell_started = true;
        } else if (c == ',') {
            rows.back().push_back(std::move(cell));
            cell.clear();
            cell_started = false;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            rows.back().push_back(std::move(cell));
            cell.clear();
            cell_started = false;
            rows.emplace_back();
        } else {
            cell += c;
            cell_started = true;
        }
    }
    if (cell_started || !cell.empty() || !rows.back().empty()) {
        rows.back().push_back(std::move(cell));
    }
    if (rows.back().empty()) {
        rows.pop_back();
    }
    return rows;
}

std::optional<PriceList> to_price_list(std::vector<std::vector<std::string>> cells, std::string& error) {
    if (cells.empty()) {
        error = "the file is empty: row 1 must hold the column titles";
        return std::nullopt;
    }
    PriceList list;
    for (const std::string& title : cells.front()) {
        list.titles.push_back(trim(title));
    }
    for (std::size_t r = 1; r < cells.size(); ++r) {
        std::vector<std::string>& row = cells[r];
        row.resize(list.titles.size());
        list.rows.push_back(std::move(row));
    }
    return list;
}

// A number cell as Excel shows it: at most 15 significant digits, so a stored
// 1390.0999999999999 reads 1390.1 and 1.25E+4 reads 12500.
std::string excel_number_text(const std::string& stored) {
    char* end = nullptr;
    const double number = std::strtod(stored.c_str(), &end);
    if (end == stored.c_str() || *end != '\0' || !std::isfinite(number)) {
        return stored;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.15g", number);
    return buffer;
}

// The column of a cell reference ("C12" gives 2), or -1.
int column_of(std::string_view reference) {
    int column = 0;
    std::size_t i = 0;
    for (; i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z'; ++i) {
        column = column * 26 + (reference[i] - 'A' + 1);
        if (column > 16384) {
            return -1;
        }
    }
    return i == 0 ? -1 : column - 1;
}

int row_of(std::string_view reference) {
    std::size_t i = 0;
    while (i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z') {
        ++i;
    }
    int row = 0;
    for (; i < reference.size() && reference[i] >= '0' && reference[i] <= '9'; ++i) {
        row = row * 10 + (reference[i] - '0');
        if (row > 1048576) {
            return -1;
        }
    }
    return row - 1;
}

const char* attribute(const XML_Char** attributes, std::string_view name) {
    for (int i = 0; attributes[i]; i += 2) {
        std::string_view key = attributes[i];
        if (const std::size_t colon = key.find(':'); colon != std::string_view::npos) {
            key = key.substr(colon + 1);
        }
        if (key == name) {
            return attributes[i + 1];
        }
    }
    return nullptr;
}

// The local name of an element ("x:c" and "c" both give "c").
std::string_view local_name(const XML_Char* name) {
    std::string_view text = name;
    const std::size_t colon = text.find(':');
    return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

// Runs expat over `xml`, calling the handler object's start, end and text.
template <typename Handler> bool parse_xml(std::string_view xml, Handler& handler) {
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
    if (!parser) {
        return false;
    }
    XML_SetUserData(parser.get(), &handler);
    XML_SetElementHandler(
        parser.get(),
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            static_cast<Handler*>(data)->start(local_name(name), attributes);
        },
        [](void* data, const XML_Char* name) { static_cast<Handler*>(data)->end(local_name(name)); });
    XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* text, int length) {
        static_cast<Handler*>(data)->text(std::string_view(text, static_cast<std::size_t>(length)));
    });
    return XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
}

struct SharedStrings {
    std::vector<std::string> strings;
    bool in_text = false;
    int phonetic = 0;
    void start(std::string_view name, const XML_Char**) {
        if (name == "si") {
            strings.emplace_back();
        } else if (name == "rPh") {
            ++phonetic;
        } else if (name == "t") {
            in_text = phonetic == 0 && !strings.empty();
        }
    }
    void end(std::string_view name) {
        if (name == "rPh") {
            --phonetic;
        } else if (name == "t") {
            in_text = false;
        }
    }
    void text(std::string_view text) {
        if (in_text) {
            strings.back() += text;
        }
    }
};

struct SheetCells {
    const std::vector<std::string>* shared = nullptr;
    std::vector<std::vector<std::string>> rows;
    int row = -1;
    int column = -1;
    std::string type;
    std::string value;
    bool in_value = false;
    bool bad = false;
    void start(std::string_view name, const XML_Char** attributes) {
        if (name == "row") {
            const char* r = attribute(attributes, "r");
            row = r ? std::atoi(r) - 1 : row + 1;
            column = -1;
        } else if (name == "c") {
            const char* reference = attribute(attributes, "r");
            column = reference ? column_of(reference) : column + 1;
            if (reference && row_of(reference) >= 0) {
                row = row_of(reference);
            }
            const char* t = attribute(attributes, "t");
            type = t ? t : "n";
            value.clear();
        } else if (name == "v" || name == "t") {
            in_value = true;
        }
    }
    void end(std::string_view name) {
        if (name == "v" || name == "t") {
            in_value = false;
        } else if (name == "c") {
            if (row < 0 || column < 0 || row >= 1048576) {
                bad = true;
                return;
            }
            std::string cell = value;
            if (type == "s") {
                const std::size_t index = static_cast<std::size_t>(std::atol(value.c_str()));
                cell = index < shared->size() ? (*shared)[index] : std::string();
            } else if (type == "b") {
                cell = value == "1" ? "TRUE" : "FALSE";
            } else if (type == "n" && !value.empty()) {
                cell = excel_number_text(value);
            }
            if (cell.empty()) {
                return;
            }
            if (rows.size() <= static_cast<std::size_t>(row)) {
                rows.resize(static_cast<std::size_t>(row) + 1);
            }
            std::vector<std::string>& cells = rows[static_cast<std::size_t>(row)];
            if (cells.size() <= static_cast<std::size_t>(column)) {
                cells.resize(static_cast<std::size_t>(column) + 1);
            }
            cells[static_cast<std::size_t>(column)] = std::move(cell);
        }
    }
    void text(std::string_view text) {
        if (in_value) {
            value += text;
        }
    }
};

// The first worksheet's part name from workbook.xml and its relationships.
struct FirstSheet {
    std::string id;
    void start(std::string_view name, const XML_Char** attributes) {
        if (name == "sheet" && id.empty()) {
            const char* r = attribute(attributes, "id");
            id = r ? r : "";
        }
    }
    void end(std::string_view) {}
    void text(std::string_view) {}
};

struct Relationships {
    std::map<std::string, std::string> targets;
    void start(std::string_view name, const XML_Char** attributes) {
        const char* id = attribute(attributes, "Id");
        const char* target = attribute(attributes, "Target");
        if (name == "Relationship" && id && target) {
            targets[id] = target;
        }
    }
    void end(std::string_view) {}
    void text(std::string_view) {}
};

class Workbook {
public:
    explicit Workbook(std::string_view bytes) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        if (source) {
            archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
            if (!archive_) {
                zip_source_free(source);
            }
        }
        zip_error_fini(&error);
    }
    ~Workbook() {
        if (archive_) {
            zip_discard(archive_);
        }
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    bool ok() const { return archive_ != nullptr; }

    std::optional<std::string> part(const std::string& name) {
        zip_stat_t stat;
        if (zip_stat(archive_, name.c_str(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
            stat.size > max_part_bytes) {
            return std::nullopt;
        }
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(archive_, name.c_str(), 0), zip_fclose);
        if (!file) {
            return std::nullopt;
        }
        std::string bytes(static_cast<std::size_t>(stat.size), '\0');
        const zip_int64_t read = zip_fread(file.get(), bytes.data(), stat.size);
        if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
            return std::nullopt;
        }
        return bytes;
    }

private:
    zip_t* archive_ = nullptr;
};

std::optional<PriceList> read_xlsx(std::string_view bytes, std::string& error) {
    Workbook workbook(bytes);
    if (!workbook.ok()) {
        error = "not an .xlsx workbook (it cannot be opened as a ZIP archive)";
        return std::nullopt;
    }
    std::string sheet_part = "xl/worksheets/sheet1.xml";
    FirstSheet first;
    Relationships relationships;
    const std::optional<std::string> workbook_xml = workbook.part("xl/workbook.xml");
    const std::optional<std::string> rels_xml = workbook.part("xl/_rels/workbook.xml.rels");
    if (workbook_xml && rels_xml && parse_xml(*workbook_xml, first) && parse_xml(*rels_xml, relationships)) {
        if (const auto hit = relationships.targets.find(first.id); hit != relationships.targets.end()) {
            sheet_part = hit->second.rfind('/', 0) == 0 ? hit->second.substr(1) : "xl/" + hit->second;
        }
    }
    SharedStrings shared;
    if (const std::optional<std::string> strings_xml = workbook.part("xl/sharedStrings.xml")) {
        if (!parse_xml(*strings_xml, shared)) {
            error = "the workbook's shared strings cannot be read";
            return std::nullopt;
        }
    }
    const std::optional<std::string> sheet_xml = workbook.part(sheet_part);
    SheetCells cells;
    cells.shared = &shared.strings;
    if (!sheet_xml || !parse_xml(*sheet_xml, cells) || cells.bad) {
        error = "the workbook's first worksheet cannot be read";
        return std::nullopt;
    }
    return to_price_list(std::move(cells.rows), error);
}

} // namespace

std::optional<PriceListFormat> price_list_format(std::string_view file_name) {
    std::string lower(file_name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    const auto ends_with = [&](std::string_view suffix) {
        return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (ends_with(".csv")) {
        return PriceListFormat::Csv;
    }
    if (ends_with(".xlsx")) {
        return PriceListFormat::Xlsx;
    }
    return std::nullopt;
}

std::string decode_csv_text(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    if (is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    UErrorCode status = U_ZERO_ERROR;
    std::string out(bytes.size() * 2 + 4, '\0');
    const int32_t length = ucnv_convert("UTF-8", "GB18030", out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                        static_cast<int32_t>(bytes.size()), &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

std::optional<PriceList> read_price_list(std::string_view bytes, PriceListFormat format, std::string& error) {
    if (format == PriceListFormat::Xlsx) {
        return read_xlsx(bytes, error);
    }
    return to_price_list(parse_csv(decode_csv_text(bytes)), error);
}

} // namespace vellora::service
