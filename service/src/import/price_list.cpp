#include "import/price_list.h"

#include "common/json.h"
#include "common/messages.h"
#include "text/utf8.h"

// Debian's expat is built with DTD support; its header declares the limits
// on entity expansion only when told so.
#define XML_DTD
#include <expat.h>
#include <unicode/ucnv.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vellora::service {

namespace {

// A workbook's parts are unpacked a chunk at a time into the XML reader; a
// part that unpacks to more than this is refused. A worksheet of a million
// rows of a dozen columns, as Excel writes it, is about 400 MiB; only the
// current chunk and row are held, so the limit bounds the reading's time,
// not its memory. It also bounds what entity expansion may add (see
// parse_part).
constexpr zip_uint64_t max_part_bytes = 512u << 20;
// What entities may add to a part's text, which streams through the reader
// a row at a time like the rest.
constexpr std::size_t max_entity_bytes = 128u << 20;
// The XML reader's output may grow to this multiple of its input. The five
// predefined entities (&lt; and the like) count as one byte of expansion each
// for at least four of input, so no document without entities of its own
// goes beyond it.
constexpr float max_xml_amplification = 1.25f;
constexpr std::size_t part_chunk_bytes = 64u << 10;
// The XML reader holds an unfinished piece of XML (a tag, a comment) until its
// end arrives; more than this of one is refused.
constexpr std::size_t max_xml_piece_bytes = 1u << 20;
// The files a workbook may hold (Excel writes a dozen or so). libzip keeps a
// record in memory for every file an archive lists, a few hundred bytes each,
// so an archive of very many small files is refused before it is opened.
constexpr std::size_t max_workbook_files = 10000;
// Excel's last row and column.
constexpr int max_sheet_rows = 1048576;
constexpr int max_sheet_columns = 16384;

std::string trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// A size in whole MiB, as the messages give it.
std::string mebibytes(std::size_t bytes) {
    return std::to_string(bytes >> 20);
}

std::string too_many_columns(int row, std::size_t columns) {
    return import_message(ImportCode::too_many_columns,
                          {std::to_string(row), std::to_string(columns), std::to_string(max_price_list_columns)});
}

std::string row_too_long(int row) {
    return import_message(ImportCode::row_too_long, {std::to_string(row), mebibytes(max_price_list_row_bytes)});
}

// Hands the rows a reader finds to the sinks in the shape they promise:
// first the titles, found as the layout says, with the rows above them that
// held a value; then the rows that hold a value, each as long as the titles.
class RowShaper {
public:
    RowShaper(const PriceListLayout& layout, const std::string& sheet, const PriceListTitleSink& titles,
              const PriceListRowSink& rows)
        : layout_(layout), sheet_(sheet), titles_(titles), rows_(rows) {}

    // False stops the reading: a sink stopped it, or the titles are not
    // among the rows searched (gave_up).
    bool row(int number, std::vector<std::string>& cells) {
        if (!titles_seen_) {
            const int wanted = layout_.title_row;
            if (wanted == 0 && number > title_search_rows) {
                gave_up_ = true;
                return false;
            }
            for (std::string& cell : cells) {
                cell = trim(cell);
            }
            const bool titles_here = wanted > 0 ? number >= wanted : layout_.is_titles && layout_.is_titles(cells);
            if (!titles_here) {
                if (!empty(cells) && skipped_.size() < static_cast<std::size_t>(title_search_rows)) {
                    skipped_.push_back(number);
                }
                return true;
            }
            titles_seen_ = true;
            if (wanted == 0 || number == wanted) {
                width_ = cells.size();
                return titles_(sheet_, number, cells, skipped_);
            }
            std::vector<std::string> no_titles;
            if (!titles_(sheet_, wanted, no_titles, skipped_)) {
                return false;
            }
        }
        cells.resize(width_);
        return empty(cells) || rows_(number, cells);
    }

    bool found() const { return titles_seen_; }
    bool gave_up() const { return gave_up_; }

private:
    static bool empty(const std::vector<std::string>& cells) {
        return std::all_of(cells.begin(), cells.end(), [](const std::string& cell) { return cell.empty(); });
    }

    const PriceListLayout& layout_;
    const std::string& sheet_;
    const PriceListTitleSink& titles_;
    const PriceListRowSink& rows_;
    bool titles_seen_ = false;
    bool gave_up_ = false;
    std::size_t width_ = 0;
    std::vector<int> skipped_;
};

// GB18030 (a superset of GBK) to UTF-8, a cell at a time.
class Gb18030Decoder {
public:
    Gb18030Decoder() {
        UErrorCode status = U_ZERO_ERROR;
        from_ = ucnv_open("GB18030", &status);
        to_ = ucnv_open("UTF-8", &status);
    }
    ~Gb18030Decoder() {
        ucnv_close(from_);
        ucnv_close(to_);
    }
    Gb18030Decoder(const Gb18030Decoder&) = delete;
    Gb18030Decoder& operator=(const Gb18030Decoder&) = delete;

    std::string decode(std::string_view bytes) {
        if (!from_ || !to_ || bytes.empty()) {
            return {};
        }
        // A byte becomes at most three (a stray byte turns into U+FFFD).
        std::string out(bytes.size() * 3 + 4, '\0');
        char* target = out.data();
        const char* source = bytes.data();
        UChar pivot[1024];
        UChar* pivot_source = pivot;
        UChar* pivot_target = pivot;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_convertEx(to_, from_, &target, out.data() + out.size(), &source, bytes.data() + bytes.size(), pivot,
                       &pivot_source, &pivot_target, pivot + 1024, true, true, &status);
        out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(target - out.data()) : 0);
        return out;
    }

private:
    UConverter* from_ = nullptr;
    UConverter* to_ = nullptr;
};

// The CSV text row by row: UTF-8 with its byte-order mark dropped, or, when
// the file is not valid UTF-8, GBK decoded a cell at a time (no byte of a GBK
// character is a comma, a quote or a line break).
bool read_csv(std::string_view bytes, RowShaper& rows, std::string& error) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    std::optional<Gb18030Decoder> gbk;
    if (!is_valid_utf8(bytes)) {
        gbk.emplace();
    }
    std::vector<std::string> cells;
    std::string cell;
    std::size_t column = 0;
    // The row's columns up to its last value, and the bytes of its cells.
    std::size_t columns = 0;
    std::size_t row_bytes = 0;
    int row = 1;
    bool quoted = false;
    bool cell_started = false;
    const auto end_cell = [&] {
        if (!cell.empty()) {
            columns = column + 1;
        }
        row_bytes += cell.size();
        if (column < max_price_list_columns) {
            cells.push_back(gbk ? gbk->decode(cell) : std::move(cell));
        }
        ++column;
        cell.clear();
        cell_started = false;
    };
    const auto end_row = [&] {
        end_cell();
        if (columns > max_price_list_columns) {
            error = too_many_columns(row, columns);
            return false;
        }
        const bool go_on = rows.row(row, cells);
        ++row;
        cells.clear();
        column = 0;
        columns = 0;
        row_bytes = 0;
        return go_on;
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (quoted) {
            if (c == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"') {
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
            end_cell();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
            if (!end_row()) {
                return false;
            }
        } else {
            cell += c;
            cell_started = true;
        }
        if (row_bytes + cell.size() > max_price_list_row_bytes) {
            error = row_too_long(row);
            return false;
        }
    }
    return !(cell_started || !cell.empty() || column > 0) || end_row();
}

// A number cell as Excel shows it, so a stored 1390.0999999999999 reads
// 1390.1 and 1.25E+4 reads 12500.
std::string excel_cell_text(const std::string& stored) {
    char* end = nullptr;
    const double number = std::strtod(stored.c_str(), &end);
    if (end == stored.c_str() || *end != '\0' || !std::isfinite(number)) {
        return stored;
    }
    return excel_number_text(number);
}

// A whole number from 1 to `most`, or nothing.
std::optional<int> counting_number(std::string_view text, int most) {
    int number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || end != text.data() + text.size() || number < 1 || number > most) {
        return std::nullopt;
    }
    return number;
}

struct CellReference {
    int column = 0; // 0 for A
    int row = 0;    // 1 for the first; 0 when the reference names none
};

// A cell reference such as "C12", or nothing when it is not one within
// Excel's sheet.
std::optional<CellReference> cell_reference(std::string_view text) {
    CellReference reference;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= 'A' && text[i] <= 'Z'; ++i) {
        reference.column = reference.column * 26 + (text[i] - 'A' + 1);
        if (reference.column > max_sheet_columns) {
            return std::nullopt;
        }
    }
    if (i == 0) {
        return std::nullopt;
    }
    --reference.column;
    if (i < text.size()) {
        const std::optional<int> row = counting_number(text.substr(i), max_sheet_rows);
        if (!row) {
            return std::nullopt;
        }
        reference.row = *row;
    }
    return reference;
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

// What the XML reader's callbacks reach: the handler, and the bytes given to
// the reader since its last event (what it may be holding unfinished).
template <typename Handler> struct XmlEvents {
    Handler& handler;
    XML_Parser parser;
    std::size_t unfinished = 0;

    void happened() {
        unfinished = 0;
        if (handler.stopped) {
            XML_StopParser(parser, XML_FALSE);
        }
    }
};

// Runs the part `name` of an archive through expat into `handler` (its start,
// end and text) as the part is unpacked, a chunk at a time. A handler stops
// the reading by setting its `stopped`, having said why in `error`. `what`
// names the part in the messages.
template <typename Handler>
bool parse_part(zip_t* archive, const std::string& name, Handler& handler, const std::string& what,
                std::string& error) {
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(archive, name.c_str(), 0), zip_fclose);
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
    if (!file || !parser) {
        error = import_message(ImportCode::part_unreadable, {what});
        return false;
    }
    // Entities count in the bytes they expand to. Past the upload cap of
    // output, the output may be at most max_xml_amplification times the input,
    // which itself is at most max_part_bytes: so whatever a part declares, its
    // entities add at most a quarter of max_part_bytes to it.
    static_assert(static_cast<double>(max_part_bytes) * (max_xml_amplification - 1) <= max_entity_bytes);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), max_price_list_bytes);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(), max_xml_amplification);
    XmlEvents<Handler> events{handler, parser.get()};
    XML_SetUserData(parser.get(), &events);
    XML_SetElementHandler(
        parser.get(),
        [](void* data, const XML_Char* element, const XML_Char** attributes) {
            auto& events = *static_cast<XmlEvents<Handler>*>(data);
            events.handler.start(local_name(element), attributes);
            events.happened();
        },
        [](void* data, const XML_Char* element) {
            auto& events = *static_cast<XmlEvents<Handler>*>(data);
            events.handler.end(local_name(element));
            events.happened();
        });
    XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* text, int length) {
        auto& events = *static_cast<XmlEvents<Handler>*>(data);
        events.handler.text(std::string_view(text, static_cast<std::size_t>(length)));
        events.happened();
    });
    XML_SetDefaultHandlerExpand(
        parser.get(), [](void* data, const XML_Char*, int) { static_cast<XmlEvents<Handler>*>(data)->happened(); });
    zip_uint64_t unpacked = 0;
    while (true) {
        void* buffer = XML_GetBuffer(parser.get(), static_cast<int>(part_chunk_bytes));
        const zip_int64_t read = buffer ? zip_fread(file.get(), buffer, part_chunk_bytes) : -1;
        if (read < 0) {
            error = import_message(ImportCode::part_not_unpacked, {what});
            return false;
        }
        unpacked += static_cast<zip_uint64_t>(read);
        if (unpacked > max_part_bytes) {
            error = import_message(ImportCode::part_too_large, {what, mebibytes(max_part_bytes)});
            return false;
        }
        events.unfinished += static_cast<std::size_t>(read);
        if (XML_ParseBuffer(parser.get(), static_cast<int>(read), read == 0) != XML_STATUS_OK) {
            if (handler.stopped) {
                return false;
            }
            const XML_Error code = XML_GetErrorCode(parser.get());
            error = code == XML_ERROR_AMPLIFICATION_LIMIT_BREACH
                        ? import_message(ImportCode::entities_too_large, {what, mebibytes(max_price_list_bytes)})
                        : import_message(ImportCode::xml_broken,
                                         {what, std::to_string(XML_GetCurrentLineNumber(parser.get()))});
            return false;
        }
        if (events.unfinished > max_xml_piece_bytes) {
            error = import_message(ImportCode::xml_piece_too_long, {what, mebibytes(max_xml_piece_bytes)});
            return false;
        }
        if (read == 0) {
            return true;
        }
    }
}

// The workbook's shared strings, one after another in one text, each ending
// where `ends` says: a string costs four bytes beside its text, and together
// they are held to max_price_list_bytes of memory.
struct SharedStrings {
    explicit SharedStrings(std::string& error_text) : error(error_text) {}
    std::string& error;
    bool stopped = false;
    std::string all;
    std::vector<std::uint32_t> ends;
    bool in_text = false;
    int phonetic = 0;

    std::string_view at(std::size_t index) const {
        if (index >= ends.size()) {
            return {};
        }
        const std::uint32_t begin = index == 0 ? 0 : ends[index - 1];
        return std::string_view(all).substr(begin, ends[index] - begin);
    }

    void start(std::string_view name, const XML_Char**) {
        if (name == "si") {
            ends.push_back(static_cast<std::uint32_t>(all.size()));
            held_to_cap();
        } else if (name == "rPh") {
            ++phonetic;
        } else if (name == "t") {
            in_text = phonetic == 0 && !ends.empty();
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
        if (in_text && !stopped) {
            all += text;
            ends.back() = static_cast<std::uint32_t>(all.size());
            held_to_cap();
        }
    }
    // Counts what the strings take, room to grow included.
    void held_to_cap() {
        if (all.capacity() + ends.capacity() * sizeof(std::uint32_t) > max_price_list_bytes) {
            error = import_message(ImportCode::shared_strings_too_large, {mebibytes(max_price_list_bytes)});
            stopped = true;
        }
    }
};

// A range of merged cells, by its first and last row and column (0 for A),
// and the value of its first cell once its first row has been read.
struct MergedRange {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    std::string value;
};

// The merged ranges a worksheet may list; more refuse the file. Excel lists
// one per merge a dealer made, a few dozen in a price list.
constexpr std::size_t max_merged_ranges = 65536;

// The worksheet's merged ranges (its <mergeCells>, after its rows), sorted by
// their first row. A range beyond the columns a price list may use is left out.
struct MergedCells {
    explicit MergedCells(std::string& error_text) : error(error_text) {}
    std::string& error;
    bool stopped = false;
    std::vector<MergedRange> ranges;

    void start(std::string_view name, const XML_Char** attributes) {
        const char* ref = name == "mergeCell" ? attribute(attributes, "ref") : nullptr;
        const std::string_view text = ref ? ref : "";
        const std::size_t colon = text.find(':');
        if (stopped || colon == std::string_view::npos) {
            return;
        }
        const std::optional<CellReference> first = cell_reference(text.substr(0, colon));
        const std::optional<CellReference> last = cell_reference(text.substr(colon + 1));
        if (!first || !last || first->row == 0 || last->row < first->row || last->column < first->column ||
            static_cast<std::size_t>(first->column) >= max_price_list_columns) {
            return;
        }
        if (ranges.size() == max_merged_ranges) {
            error = import_message(ImportCode::too_many_merged_ranges, {std::to_string(max_merged_ranges)});
            stopped = true;
            return;
        }
        ranges.push_back({first->row,
                          last->row,
                          first->column,
                          std::min(last->column, static_cast<int>(max_price_list_columns) - 1),
                          {}});
    }
    void end(std::string_view) {}
    void text(std::string_view) {}
};

// A worksheet's rows, handed on one at a time as each ends, every cell of a
// merged range holding the range's value. A row the worksheet leaves out but
// a merged range covers is handed on with the range's value alone.
struct SheetRows {
    SheetRows(const SharedStrings& strings, RowShaper& shaper, std::vector<MergedRange> merged, std::string& error_text)
        : shared(strings), rows(shaper), error(error_text), ranges(std::move(merged)) {}
    const SharedStrings& shared;
    RowShaper& rows;
    std::string& error;
    bool stopped = false;
    std::vector<std::string> cells;
    std::size_t row_bytes = 0;
    int row = 0;
    bool row_open = false;
    int column = -1;
    std::string type;
    std::string value;
    bool in_value = false;
    // The merged ranges by their first row; those from `next_range` on are
    // still below the rows handed on; `active` those that reach the current one.
    std::vector<MergedRange> ranges;
    std::size_t next_range = 0;
    std::vector<std::size_t> active;
    int last_handed = 0;

    void refuse(std::string why) {
        error = std::move(why);
        stopped = true;
    }
    // The ranges that cover row `number`.
    void reach(int number) {
        for (; next_range < ranges.size() && ranges[next_range].top <= number; ++next_range) {
            active.push_back(next_range);
        }
        std::erase_if(active, [&](std::size_t i) { return ranges[i].bottom < number; });
        // Ranges that do not overlap cover each column of a row at most once.
        if (active.size() > max_price_list_columns) {
            refuse(import_message(ImportCode::merged_ranges_overlap));
        }
    }
    // Gives the row's cells the values of the ranges that cover it.
    void fill(int number, std::vector<std::string>& row_cells, std::size_t& bytes) {
        reach(number);
        for (const std::size_t i : active) {
            MergedRange& range = ranges[i];
            const auto left = static_cast<std::size_t>(range.left);
            if (range.top == number && left < row_cells.size()) {
                range.value = row_cells[left];
            }
            for (auto c = left; c <= static_cast<std::size_t>(range.right) && !range.value.empty() && !stopped; ++c) {
                if (c < row_cells.size() && !row_cells[c].empty()) {
                    continue;
                }
                bytes += range.value.size();
                if (bytes > max_price_list_row_bytes) {
                    refuse(row_too_long(number));
                    return;
                }
                row_cells.resize(std::max(row_cells.size(), c + 1));
                row_cells[c] = range.value;
            }
        }
    }
    // Hands on the rows before `number` that only merged ranges fill.
    void fill_rows_before(int number) {
        for (int gap = last_handed + 1; gap < number && !stopped;) {
            reach(gap);
            if (active.empty()) {
                if (next_range == ranges.size() || ranges[next_range].top >= number) {
                    break;
                }
                gap = ranges[next_range].top;
                continue;
            }
            std::vector<std::string> filled;
            std::size_t bytes = 0;
            fill(gap, filled, bytes);
            if (!filled.empty() && !stopped) {
                stopped = !rows.row(gap, filled);
            }
            last_handed = gap++;
        }
    }
    void hand_on() {
        if (row_open) {
            row_open = false;
            fill_rows_before(row);
            if (!stopped) {
                fill(row, cells, row_bytes);
            }
            if (!stopped) {
                stopped = !rows.row(row, cells);
            }
            last_handed = std::max(last_handed, row);
            cells.clear();
            row_bytes = 0;
        }
    }
    // Hands on what the worksheet ended with: its last row, and the rows
    // below it that merged ranges reach.
    void finish() {
        hand_on();
        int bottom = 0;
        for (const MergedRange& range : ranges) {
            bottom = std::max(bottom, range.bottom);
        }
        fill_rows_before(bottom + 1);
    }
    void begin_row(int number) {
        hand_on();
        row = number;
        row_open = true;
        column = -1;
    }

    void start(std::string_view name, const XML_Char** attributes) {
        if (stopped) {
            return;
        }
        if (name == "row") {
            const char* r = attribute(attributes, "r");
            const std::optional<int> number = r ? counting_number(r, max_sheet_rows) : std::optional<int>(row + 1);
            if (!number) {
                refuse(import_message(ImportCode::bad_row_number, {r}));
                return;
            }
            begin_row(*number);
        } else if (name == "c") {
            const char* r = attribute(attributes, "r");
            const std::optional<CellReference> reference = r ? cell_reference(r) : std::nullopt;
            if (r && !reference) {
                refuse(import_message(ImportCode::bad_cell_name, {r}));
                return;
            }
            if (!row_open || (reference && reference->row != 0 && reference->row != row)) {
                begin_row(reference && reference->row != 0 ? reference->row : row + 1);
            }
            column = reference ? reference->column : column + 1;
            const char* t = attribute(attributes, "t");
            type = t ? t : "n";
            value.clear();
        } else if (name == "v" || name == "t") {
            in_value = true;
        }
    }
    void end(std::string_view name) {
        if (stopped) {
            return;
        }
        if (name == "v" || name == "t") {
            in_value = false;
        } else if (name == "c") {
            put_cell();
        } else if (name == "row") {
            hand_on();
        }
    }
    void text(std::string_view text) {
        if (in_value && !stopped) {
            value += text;
            if (row_bytes + value.size() > max_price_list_row_bytes) {
                refuse(row_too_long(row));
            }
        }
    }

    void put_cell() {
        std::string cell;
        if (type == "s") {
            std::size_t index = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
            cell = ec == std::errc() && end == value.data() + value.size() ? std::string(shared.at(index)) : "";
        } else if (type == "b") {
            cell = value == "1" ? "TRUE" : "FALSE";
        } else if (type == "n" && !value.empty()) {
            cell = excel_cell_text(value);
        } else {
            cell = std::move(value);
        }
        if (cell.empty()) {
            return;
        }
        const std::size_t columns = static_cast<std::size_t>(column) + 1;
        if (column >= max_sheet_columns || columns > max_price_list_columns) {
            refuse(too_many_columns(row, columns));
            return;
        }
        row_bytes += cell.size();
        if (row_bytes > max_price_list_row_bytes) {
            refuse(row_too_long(row));
            return;
        }
        if (cells.size() < columns) {
            cells.resize(columns);
        }
        cells[static_cast<std::size_t>(column)] = std::move(cell);
    }
};

// The worksheets workbook.xml lists: each one's name and relationship id.
struct SheetList {
    bool stopped = false;
    std::vector<std::pair<std::string, std::string>> sheets;
    void start(std::string_view name, const XML_Char** attributes) {
        const char* sheet_name = name == "sheet" ? attribute(attributes, "name") : nullptr;
        const char* id = name == "sheet" ? attribute(attributes, "id") : nullptr;
        if (sheet_name && id && sheets.size() < max_workbook_files) {
            sheets.emplace_back(sheet_name, id);
        }
    }
    void end(std::string_view) {}
    void text(std::string_view) {}
};

// The targets of the workbook's relationships by their ids.
struct Relationships {
    bool stopped = false;
    std::vector<std::pair<std::string, std::string>> targets;
    void start(std::string_view name, const XML_Char** attributes) {
        const char* r = attribute(attributes, "Id");
        const char* t = attribute(attributes, "Target");
        if (name == "Relationship" && r && t && targets.size() < max_workbook_files) {
            targets.emplace_back(r, t);
        }
    }
    void end(std::string_view) {}
    void text(std::string_view) {}
};

// At least as many as the files the archive lists: each entry of its
// directory begins with this signature.
std::size_t listed_files_at_most(std::string_view bytes) {
    constexpr std::string_view signature("PK\x01\x02", 4);
    std::size_t count = 0;
    for (std::size_t at = bytes.find(signature); at != std::string_view::npos; at = bytes.find(signature, at + 4)) {
        ++count;
    }
    return count;
}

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

    zip_t* archive() const { return archive_; }
    bool has(const std::string& name) const { return zip_name_locate(archive_, name.c_str(), 0) >= 0; }

private:
    zip_t* archive_ = nullptr;
};

struct Worksheet {
    std::string name;
    std::string part;
};

// The worksheets as workbook.xml and its relationships name them, else the
// one where Excel puts the first.
std::vector<Worksheet> worksheets(const Workbook& workbook) {
    const std::vector<Worksheet> fallback{{"", "xl/worksheets/sheet1.xml"}};
    const std::string list = "xl/workbook.xml";
    const std::string relationships = "xl/_rels/workbook.xml.rels";
    std::string ignored;
    SheetList sheets;
    Relationships targets;
    if (!workbook.has(list) || !workbook.has(relationships) ||
        !parse_part(workbook.archive(), list, sheets, list, ignored) ||
        !parse_part(workbook.archive(), relationships, targets, relationships, ignored)) {
        return fallback;
    }
    std::vector<Worksheet> found;
    for (const auto& [name, id] : sheets.sheets) {
        const auto target = std::find_if(targets.targets.begin(), targets.targets.end(),
                                         [&id](const auto& relationship) { return relationship.first == id; });
        if (target != targets.targets.end() && !target->second.empty()) {
            const std::string& path = target->second;
            found.push_back({name, path.rfind('/', 0) == 0 ? path.substr(1) : "xl/" + path});
        }
    }
    return found.empty() ? fallback : found;
}

// Reads one worksheet: first its merged ranges, then its rows.
bool read_worksheet(const Workbook& workbook, const Worksheet& sheet, const SharedStrings& shared, RowShaper& rows,
                    std::string& error) {
    const std::string what = sheet.name.empty() ? "工作簿的第一个工作表" : "工作表“" + sheet.name + "”";
    MergedCells merged(error);
    if (!parse_part(workbook.archive(), sheet.part, merged, what, error)) {
        return false;
    }
    std::stable_sort(merged.ranges.begin(), merged.ranges.end(),
                     [](const MergedRange& a, const MergedRange& b) { return a.top < b.top; });
    SheetRows cells(shared, rows, std::move(merged.ranges), error);
    if (!parse_part(workbook.archive(), sheet.part, cells, what, error)) {
        return false;
    }
    cells.finish();
    return !cells.stopped;
}

bool read_xlsx(std::string_view bytes, const PriceListLayout& layout, const PriceListTitleSink& titles,
               const PriceListRowSink& row_sink, PriceListSheets& sheets, std::string& error) {
    if (listed_files_at_most(bytes) > max_workbook_files) {
        error = import_message(ImportCode::too_many_files, {std::to_string(max_workbook_files)});
        return false;
    }
    const Workbook workbook(bytes);
    if (!workbook.archive()) {
        error = import_message(ImportCode::not_a_workbook);
        return false;
    }
    std::vector<Worksheet> candidates = worksheets(workbook);
    for (const Worksheet& sheet : candidates) {
        sheets.names.push_back(sheet.name);
    }
    if (!layout.sheet.empty()) {
        std::erase_if(candidates, [&](const Worksheet& sheet) { return sheet.name != layout.sheet; });
        if (candidates.empty()) {
            error = import_message(ImportCode::no_such_sheet, {layout.sheet});
            return false;
        }
    } else if (layout.title_row > 0 && !layout.all_sheets) {
        candidates.resize(1);
    }
    SharedStrings shared(error);
    const std::string strings_part = "xl/sharedStrings.xml";
    if (workbook.has(strings_part) &&
        !parse_part(workbook.archive(), strings_part, shared, "工作簿的共享字符串", error)) {
        return false;
    }
    for (const Worksheet& sheet : candidates) {
        RowShaper rows(layout, sheet.name, titles, row_sink);
        if (!read_worksheet(workbook, sheet, shared, rows, error) && !rows.gave_up()) {
            return false;
        }
        if (rows.found()) {
            sheets.read.push_back(sheet.name);
            if (!layout.all_sheets) {
                break;
            }
        }
    }
    return true;
}

} // namespace

std::string excel_number_text(double number) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.15g", number);
    return buffer;
}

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

bool read_price_list(std::string_view bytes, PriceListFormat format, const PriceListRowSink& sink, std::string& error) {
    PriceListLayout layout;
    layout.title_row = 1;
    PriceListSheets sheets;
    return read_price_list(
        bytes, format, layout,
        [&sink](const std::string&, int, std::vector<std::string>& titles, const std::vector<int>&) {
            return sink(1, titles);
        },
        sink, sheets, error);
}

bool read_price_list(std::string_view bytes, PriceListFormat format, const PriceListLayout& layout,
                     const PriceListTitleSink& titles, const PriceListRowSink& rows, PriceListSheets& sheets,
                     std::string& error) {
    bool read = false;
    if (format == PriceListFormat::Xlsx) {
        read = read_xlsx(bytes, layout, titles, rows, sheets, error);
    } else {
        const std::string no_name;
        RowShaper shaper(layout, no_name, titles, rows);
        read = read_csv(bytes, shaper, error) || shaper.gave_up();
        if (read && shaper.found()) {
            sheets.read.push_back(no_name);
        }
    }
    if (read && sheets.read.empty()) {
        error = layout.title_row > 0 ? import_message(ImportCode::no_title_row, {std::to_string(layout.title_row)})
                                     : import_message(ImportCode::no_titles);
        return false;
    }
    return read;
}

} // namespace vellora::service
