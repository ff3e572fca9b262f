/*
 * Turns catalogue data and request bodies into answers without touching a socket.
 * answer_catalogue_request parses a small JSON object under tight limits, checks its text members,
 * looks the record up and returns the wanted fields as JSON, or "[]" when nothing matches. Picture
 * values go through picture_address so clients get full addresses. quotation_page builds the
 * bank-style HTML table from rows, escaping every text; its data overload makes demo rows stamped
 * back from a given time. The functions here keep no state of their own.
 */
#include "protocol/protocol.h"

#include "common/json.h"

#include <cstdio>

namespace vellora::service {

namespace {

// Values of this field are turned into full addresses by picture_address before they are answered.
constexpr std::string_view picture_field = "图片";
constexpr std::string_view json_type = "application/json";
constexpr std::string_view text_type = "text/plain; charset=utf-8";
// Sent with status 200, not 404, for both an unknown record and an unknown field.
constexpr std::string_view not_found = "[]";
// A request is one flat object of a few short texts; these bounds leave room
// for keys a client adds, and keep what a hostile body can make the parser
// build to a few kilobytes.
constexpr JsonLimits request_limits{.max_depth = 4, .max_values = 64, .max_string_bytes = 1024};

// The reason becomes a single line after "error: ", always with status 400 and plain text.
Answer bad_request(const std::string& why) {
    return {400, std::string(text_type), "error: " + why + "\n"};
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (a != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Keeps only unreserved ASCII characters; every other byte, including '/' and each byte of a UTF-8
// character, becomes %XX in upper-case hex, so "a b.jpg" gives "a%20b.jpg".
std::string percent_encode(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += c;
        } else {
            char buffer[4];
            // Four bytes hold '%', two hex digits and the terminating zero.
            std::snprintf(buffer, sizeof buffer, "%%%02X", byte);
            out += buffer;
        }
    }
    return out;
}

// With "*" every field comes back in the record's order; otherwise only the first field with that
// exact name.
std::vector<Field> answer_fields(const Record& record, std::string_view filed, std::string_view picture_base) {
    std::vector<Field> fields;
    for (const auto& [name, value] : record.fields) {
        if (filed == "*" || name == filed) {
            fields.emplace_back(name, name == picture_field ? picture_address(value, picture_base) : value);
        }
        // Stops at the first match for a single name, so a later field of the same name is never
        // returned.
        if (!fields.empty() && filed != "*") {
            break;
        }
    }
    return fields;
}

// Uses the server's local time zone; the 19-character result fits the 32-byte buffer.
std::string publication_time(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y.%m.%d %H:%M:%S", &local);
    return buffer;
}

// `text` for the content of an HTML element or attribute: the characters
// that could start markup or end a quoted value are written as references.
std::string html_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::string picture_address(std::string_view value, std::string_view picture_base) {
    if (value.empty() || starts_with_ignoring_case(value, "http://") || starts_with_ignoring_case(value, "https://")) {
        return std::string(value);
    }
    return std::string(picture_base) + percent_encode(value);
}

Answer answer_catalogue_request(const CatalogueData& data, std::string_view body, std::string_view picture_base) {
    // A body beyond the depth, count or string limits fails here and gets 400.
    const TextMembers request = read_text_members(body, request_limits);
    if (!request.ok) {
        return bad_request("the request body is not JSON: " + request.error);
    }
    if (!request.is_object) {
        return bad_request("the request body must be a JSON object");
    }
    // The flag collects across all the reads below, so one check afterwards covers every key.
    bool wrong_type = false;
    const std::string* table = request.text("from", wrong_type);
    const std::string* filed = request.text("filed", wrong_type);
    const std::string* id = request.text("model", wrong_type);
    // "编号" is read only when the body has no "model" key at all, so a present "model" always takes
    // precedence.
    if (!id && !request.has("model")) {
        id = request.text("编号", wrong_type);
    }
    // A wrong type is reported before any missing key.
    if (wrong_type) {
        return bad_request("\"from\", \"filed\", \"model\" and \"编号\" must be texts");
    }
    if (!table) {
        return bad_request("the key \"from\" is missing (the table: \"md\", \"info\" or a brand)");
    }
    if (!filed) {
        return bad_request("the key \"filed\" is missing (a field name, or \"*\" for all fields)");
    }
    if (!id) {
        return bad_request("the key \"model\" (or \"编号\" for the information table) is missing");
    }
    const std::optional<Record> record = data.find(*table, *id);
    // A missing record and a missing field both leave the list empty and so give the same "[]".
    const std::vector<Field> fields = record ? answer_fields(*record, *filed, picture_base) : std::vector<Field>{};
    if (fields.empty()) {
        return {200, std::string(json_type), std::string(not_found)};
    }
    return {200, std::string(json_type), json_object(fields)};
}

std::string quotation_page(std::string_view caption, const std::vector<QuotationRow>& rows) {
    static constexpr std::string_view head =
        "<!DOCTYPE html>\r\n"
        "<html>\r\n"
        "<head>\r\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
        "<title>外汇牌价</title>\r\n"
        "</head>\r\n"
        "<body>\r\n"
        "<div class=\"publish\">\r\n";
    static constexpr std::string_view table_head =
        "<table cellpadding=\"0\" align=\"left\" cellspacing=\"0\" width=\"100%\">\r\n"
        "<tr>\r\n"
        "<th>货币名称</th>\r\n"
        "<th>现汇买入价</th>\r\n"
        "<th>现钞买入价</th>\r\n"
        "<th>现汇卖出价</th>\r\n"
        "<th>现钞卖出价</th>\r\n"
        "<th>中行折算价</th>\r\n"
        "<th>发布时间</th>\r\n"
        "</tr>\r\n";
    static constexpr std::string_view tail = "</table>\r\n"
                                             "</div>\r\n"
                                             "</body>\r\n"
                                             "</html>\r\n";
    std::string page(head);
    // The caption is escaped like every cell, so a relayed caption cannot add markup.
    page += "<p>" + html_text(caption) + "</p>\r\n";
    page += table_head;
    // The single notice cell spans all seven columns of the header.
    if (rows.empty()) {
        page += "<tr>\r\n<td colspan=\"7\">没有检索到相关牌价</td>\r\n</tr>\r\n";
    }
    for (const QuotationRow& row : rows) {
        page += "<tr>\r\n<td>" + html_text(row.currency) + "</td>\r\n";
        // Five price cells between currency and time make the seven columns of table_head, keeping
        // spot selling as the fourth cell line.
        for (const std::string& price : row.prices) {
            page += "<td>" + html_text(price) + "</td>\r\n";
        }
        page += "<td class=\"pjrq\">" + html_text(row.published) + "</td>\r\n</tr>\r\n";
    }
    page += tail;
    return page;
}

std::string quotation_page(const CatalogueData& data, std::string_view pjname, std::time_t now) {
    std::vector<QuotationRow> rows;
    if (const Quotation* quotation = data.quotation(pjname)) {
        for (std::size_t i = 0; i < quotation->rows.size(); ++i) {
            // Row i is stamped i × 1800 seconds before now: the third row (i = 2) is 3600 seconds
            // earlier.
            const std::time_t stamp = now - static_cast<std::time_t>(i) * 1800;
            rows.push_back({quotation->currency, quotation->rows[i], publication_time(stamp)});
        }
    }
    return quotation_page("演示牌价，由 Vellora 目录服务提供，单位：人民币/100外币", rows);
}

} // namespace vellora::service
