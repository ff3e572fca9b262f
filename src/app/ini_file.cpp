/*
 * Keeps an INI file as a list of lines, each with its UTF-8 text, its own line end and, for a
 * non-ASCII GBK line, its original bytes. from_bytes picks the encoding and split_lines fills the
 * list. value and set_value find sections through a lazily built index, then walk the section's
 * lines. Edits replace one line or insert one, and insertion before the end marks the index stale.
 * bytes() writes each line back in the document's encoding.
 */
#include "app/ini_file.h"

#include "text/gbk.h"

#include <algorithm>

namespace vellora {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Names compare ASCII case-insensitively, as the private-profile functions do.
char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        c = fold(c);
    }
    return out;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// Indexed by LineEnd, so this array must keep the enum's order: none, crlf, lf, cr.
std::string_view end_bytes(unsigned char end) {
    constexpr std::string_view ends[] = {"", "\r\n", "\n", "\r"};
    return ends[end];
}

// Blanks and tabs around names and values are not part of them.
std::string_view strip(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The section name of a header line, or nothing when the line is no header.
std::optional<std::string_view> section_name(std::string_view line) {
    // A missing "]" takes the rest of the line, so "[ Main " gives "Main".
    line = strip(line);
    if (line.empty() || line.front() != '[') {
        return std::nullopt;
    }
    line.remove_prefix(1);
    const std::size_t close = line.find(']');
    return strip(close == std::string_view::npos ? line : line.substr(0, close));
}

// Splits a key line into key and value; nothing for a line without "=" or a comment.
std::optional<std::pair<std::string_view, std::string_view>> key_line(std::string_view line) {
    const std::string_view stripped = strip(line);
    // Only a leading ";" makes a comment, so "k=v ; x" has the value "v ; x".
    if (stripped.empty() || stripped.front() == ';') {
        return std::nullopt;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return std::make_pair(strip(line.substr(0, equals)), strip(line.substr(equals + 1)));
}

std::string_view unquote(std::string_view value) {
    // Only matching quotes are removed: "'a\"" stays as written.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// True only when the text survives the trip to GBK and back unchanged.
bool gbk_can_hold(std::string_view utf8) {
    return gbk_to_utf8(utf8_to_gbk(utf8)) == utf8;
}

} // namespace

IniDocument IniDocument::from_bytes(std::string_view bytes) {
    IniDocument document;
    if (bytes.starts_with(kUtf8Bom) && is_valid_utf8(bytes.substr(kUtf8Bom.size()))) {
        document.encoding_ = IniEncoding::Utf8WithBom;
        document.split_lines(bytes.substr(kUtf8Bom.size()), false);
    } else if (is_valid_utf8(bytes)) {
        document.split_lines(bytes, false);
    } else {
        document.encoding_ = IniEncoding::Gbk;
        document.split_lines(bytes, true);
    }
    return document;
}

IniDocument IniDocument::parse(std::string_view utf8) {
    IniDocument document;
    document.split_lines(utf8, false);
    return document;
}

void IniDocument::split_lines(std::string_view bytes, bool gbk) {
    bool first_end = true;
    std::size_t start = 0;
    while (start < bytes.size()) {
        // Empty input yields no lines. A final terminator adds no empty line: "a\n" is one line,
        // "a", with an LF end.
        const std::size_t end = bytes.find_first_of("\r\n", start);
        const std::string_view content = bytes.substr(start, end == std::string_view::npos ? end : end - start);
        Line line;
        if (gbk) {
            // ASCII lines are the same bytes in GBK; others keep their bytes.
            const bool ascii = std::all_of(content.begin(), content.end(),
                                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            line.text = ascii ? std::string(content) : gbk_to_utf8(content);
            if (!ascii) {
                line.raw = std::string(content);
            }
        } else {
            line.text = std::string(content);
        }
        // Only a last line without a terminator keeps LineEnd::none.
        if (end == std::string_view::npos) {
            lines_.push_back(std::move(line));
            break;
        }
        std::size_t next = end + 1;
        // CR followed by LF is one end; a lone CR or LF is an end of its own.
        if (bytes[end] == '\r' && next < bytes.size() && bytes[next] == '\n') {
            ++next;
            line.end = LineEnd::crlf;
        } else {
            line.end = bytes[end] == '\r' ? LineEnd::cr : LineEnd::lf;
        }
        // The first end seen becomes the default for new lines; a file without any end keeps crlf.
        if (first_end) {
            line_end_ = line.end;
            first_end = false;
        }
        lines_.push_back(std::move(line));
        start = next;
    }
}

// emplace keeps the first header of a repeated section name, so lookups always reach its first
// block.
void IniDocument::index_sections() const {
    if (indexed_) {
        return;
    }
    sections_.clear();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (const auto name = section_name(lines_[i].text)) {
            sections_.emplace(folded(*name), i);
        }
    }
    indexed_ = true;
}

std::optional<std::size_t> IniDocument::section_line(std::string_view section) const {
    index_sections();
    const auto hit = sections_.find(folded(section));
    return hit == sections_.end() ? std::nullopt : std::optional<std::size_t>(hit->second);
}

// Only the first block of a section counts, as with the private-profile functions.
std::optional<std::size_t> IniDocument::key_line_in(std::size_t header, std::string_view key) const {
    // The walk stops at the next header of any name, so a key under a later repeat of the section
    // is never found.
    for (std::size_t i = header + 1; i < lines_.size(); ++i) {
        const std::string& line = lines_[i].text;
        if (section_name(line)) {
            break;
        }
        if (const auto pair = key_line(line); pair && same_name(pair->first, key)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const {
    const std::optional<std::size_t> header = section_line(section);
    const std::optional<std::size_t> line = header ? key_line_in(*header, key) : std::nullopt;
    if (!line) {
        return std::nullopt;
    }
    // key_line cannot fail here, because key_line_in returned this line only after it parsed as a
    // key.
    return std::string(unquote(key_line(lines_[*line].text)->second));
}

void IniDocument::insert_line(std::size_t at, std::string text) {
    // Appending after a last line without an end gives that line the default end, so the new line
    // starts on a line of its own.
    if (at > 0 && lines_[at - 1].end == LineEnd::none) {
        lines_[at - 1].end = line_end_;
    }
    // An insertion before the end shifts later indexes, so the index is rebuilt on the next
    // lookup. An append keeps it and only adds a new header.
    if (at < lines_.size()) {
        indexed_ = false; // the lines behind move
    } else if (indexed_) {
        if (const auto name = section_name(text)) {
            sections_.emplace(folded(*name), at);
        }
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), std::nullopt, line_end_});
}

void IniDocument::set_value(std::string_view section, std::string_view key, std::string_view value) {
    // If the value, section or key fails the round trip, the whole document becomes UTF-8 and all
    // raw bytes are dropped, so every line is written from its text.
    if (encoding_ == IniEncoding::Gbk && !(gbk_can_hold(value) && gbk_can_hold(section) && gbk_can_hold(key))) {
        encoding_ = IniEncoding::Utf8;
        for (Line& line : lines_) {
            line.raw.reset();
        }
    }
    // The value is stored stripped and unquoted as given; no quotes are added.
    std::string new_line = std::string(strip(key)) + "=" + std::string(strip(value));
    const std::optional<std::size_t> header = section_line(section);
    if (!header) {
        insert_line(lines_.size(), "[" + std::string(section) + "]");
        insert_line(lines_.size(), std::move(new_line));
        return;
    }
    if (const std::optional<std::size_t> line = key_line_in(*header, key)) {
        lines_[*line].text = std::move(new_line);
        // raw is dropped so that the changed line is written from its new text.
        lines_[*line].raw.reset();
        return;
    }
    // A new key goes behind the last line of the section that is not blank.
    std::size_t insert_at = *header + 1;
    // For example, with a header at 0, a key at 1, a blank at 2 and a header at 3, the key goes in
    // at 2, leaving the blank before the next section.
    for (std::size_t i = *header + 1; i < lines_.size() && !section_name(lines_[i].text); ++i) {
        if (!strip(lines_[i].text).empty()) {
            insert_at = i + 1;
        }
    }
    insert_line(insert_at, std::move(new_line));
}

std::string IniDocument::bytes() const {
    std::string out;
    if (encoding_ == IniEncoding::Utf8WithBom) {
        out = kUtf8Bom;
    }
    for (const Line& line : lines_) {
        // raw lines occur only in GBK documents, because switching to UTF-8 clears them all.
        if (line.raw) {
            out += *line.raw;
        } else if (encoding_ == IniEncoding::Gbk) {
            out += utf8_to_gbk(line.text);
        } else {
            out += line.text;
        }
        out += end_bytes(static_cast<unsigned char>(line.end));
    }
    return out;
}

// Ignores the encoding and the byte-order mark; every line is its UTF-8 text.
std::string IniDocument::text() const {
    std::string out;
    for (const Line& line : lines_) {
        out += line.text;
        out += end_bytes(static_cast<unsigned char>(line.end));
    }
    return out;
}

} // namespace vellora
