#include "app/ini_file.h"

#include "text/gbk.h"

namespace vellora {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Names compare ASCII case-insensitively, as the private-profile functions do.
std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string index_key(std::string_view section, std::string_view key) {
    std::string out = folded(section);
    out.push_back('\0');
    out += folded(key);
    return out;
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
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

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
        std::size_t end = bytes.find_first_of("\r\n", start);
        const std::string_view content = bytes.substr(start, end == std::string_view::npos ? end : end - start);
        Line line;
        if (gbk) {
            line.text = gbk_to_utf8(content);
            line.raw = std::string(content);
        } else {
            line.text = std::string(content);
        }
        if (end == std::string_view::npos) {
            lines_.push_back(std::move(line));
            break;
        }
        std::size_t next = end + 1;
        if (bytes[end] == '\r' && next < bytes.size() && bytes[next] == '\n') {
            ++next;
        }
        line.end = std::string(bytes.substr(end, next - end));
        if (first_end) {
            line_end_ = line.end;
            first_end = false;
        }
        lines_.push_back(std::move(line));
        start = next;
    }
}

void IniDocument::index_lines() const {
    if (indexed_) {
        return;
    }
    index_.clear();
    std::unordered_map<std::string, bool> sections_seen;
    std::string section;
    bool first_block = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string& line = lines_[i].text;
        if (const auto name = section_name(line)) {
            section = folded(*name);
            first_block = sections_seen.emplace(section, true).second;
            continue;
        }
        if (!first_block) {
            continue;
        }
        if (const auto pair = key_line(line)) {
            std::string key = section;
            key.push_back('\0');
            key += folded(pair->first);
            index_.emplace(std::move(key), i);
        }
    }
    indexed_ = true;
}

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const {
    index_lines();
    const auto hit = index_.find(index_key(section, key));
    if (hit == index_.end()) {
        return std::nullopt;
    }
    return std::string(unquote(key_line(lines_[hit->second].text)->second));
}

void IniDocument::insert_line(std::size_t at, std::string text) {
    if (at > 0 && lines_[at - 1].end.empty()) {
        lines_[at - 1].end = line_end_;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), std::nullopt, line_end_});
    indexed_ = false;
}

void IniDocument::set_value(std::string_view section, std::string_view key, std::string_view value) {
    if (encoding_ == IniEncoding::Gbk && !(gbk_can_hold(value) && gbk_can_hold(section) && gbk_can_hold(key))) {
        encoding_ = IniEncoding::Utf8;
        for (Line& line : lines_) {
            line.raw.reset();
        }
    }
    std::string new_line = std::string(strip(key)) + "=" + std::string(strip(value));
    index_lines();
    if (const auto hit = index_.find(index_key(section, key)); hit != index_.end()) {
        Line& line = lines_[hit->second];
        line.text = std::move(new_line);
        line.raw.reset();
        return;
    }
    std::optional<std::size_t> section_line;
    std::size_t insert_at = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string& line = lines_[i].text;
        if (const auto name = section_name(line)) {
            if (section_line) {
                break;
            }
            if (folded(*name) == folded(section)) {
                section_line = i;
                insert_at = i + 1;
            }
            continue;
        }
        if (section_line && !strip(line).empty()) {
            insert_at = i + 1;
        }
    }
    if (!section_line) {
        insert_at = lines_.size();
        insert_line(insert_at++, "[" + std::string(section) + "]");
    }
    insert_line(insert_at, std::move(new_line));
}

std::string IniDocument::bytes() const {
    std::string out;
    if (encoding_ == IniEncoding::Utf8WithBom) {
        out = kUtf8Bom;
    }
    for (const Line& line : lines_) {
        if (line.raw) {
            out += *line.raw;
        } else if (encoding_ == IniEncoding::Gbk) {
            out += utf8_to_gbk(line.text);
        } else {
            out += line.text;
        }
        out += line.end;
    }
    return out;
}

std::string IniDocument::text() const {
    std::string out;
    for (const Line& line : lines_) {
        out += line.text;
        out += line.end;
    }
    return out;
}

} // namespace vellora
