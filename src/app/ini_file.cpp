#include "app/ini_file.h"

namespace vellora {

namespace {

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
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

} // namespace

IniDocument IniDocument::parse(std::string_view text) {
    IniDocument document;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            document.lines_.emplace_back(text.substr(start));
            break;
        }
        document.lines_.emplace_back(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') {
            ++start;
        }
    }
    return document;
}

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const {
    bool inside = false;
    bool seen_section = false;
    for (const std::string& line : lines_) {
        if (const auto name = section_name(line)) {
            if (seen_section && inside) {
                return std::nullopt;
            }
            inside = same_name(*name, section);
            seen_section = seen_section || inside;
            continue;
        }
        if (!inside) {
            continue;
        }
        if (const auto pair = key_line(line); pair && same_name(pair->first, key)) {
            return std::string(unquote(pair->second));
        }
    }
    return std::nullopt;
}

void IniDocument::set_value(std::string_view section, std::string_view key, std::string_view value) {
    const std::string new_line = std::string(strip(key)) + "=" + std::string(strip(value));
    std::optional<std::size_t> section_line;
    std::size_t insert_at = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string& line = lines_[i];
        if (const auto name = section_name(line)) {
            if (section_line) {
                break;
            }
            if (same_name(*name, section)) {
                section_line = i;
                insert_at = i + 1;
            }
            continue;
        }
        if (!section_line) {
            continue;
        }
        if (const auto pair = key_line(line); pair && same_name(pair->first, key)) {
            lines_[i] = new_line;
            return;
        }
        if (!strip(line).empty()) {
            insert_at = i + 1;
        }
    }
    if (section_line) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at), new_line);
        return;
    }
    std::string header(1, '[');
    header.append(section);
    header.push_back(']');
    lines_.push_back(std::move(header));
    lines_.push_back(new_line);
}

std::string IniDocument::text() const {
    std::string out;
    for (const std::string& line : lines_) {
        out += line;
        out += "\r\n";
    }
    return out;
}

} // namespace vellora
