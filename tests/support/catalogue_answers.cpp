#include "support/catalogue_answers.h"

namespace vellora::test {

namespace {

void append_unit(std::string& out, unsigned unit) {
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(unit >> shift) & 0xF];
    }
}

} // namespace

std::string service_escaped(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // The lead byte gives the length and keeps its payload bits; each continuation byte adds 6
        // bits, e.g. 表 (E8 A1 A8) gives 0x8868.
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        unsigned code = lead & (length == 4 ? 0x07u : length == 3 ? 0x0Fu : 0x1Fu);
        for (int k = 1; k < length && i + static_cast<std::size_t>(k) < utf8.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3Fu);
        }
        i += static_cast<std::size_t>(length);
        // A code above the BMP becomes a surrogate pair, e.g. U+1F600 becomes D83D then DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            append_unit(out, 0xD800 + (code >> 10));
            append_unit(out, 0xDC00 + (code & 0x3FF));
        } else {
            append_unit(out, code);
        }
    }
    return out;
}

std::string request_body_value(const std::string& body, const std::string& key) {
    // Only "key":"value" with no space after the colon matches; the value runs to the next quote,
    // and an absent key gives "".
    const std::string start = "\"" + key + "\":\"";
    const std::size_t from = body.find(start);
    if (from == std::string::npos) {
        return std::string();
    }
    const std::size_t begin = from + start.size();
    return body.substr(begin, body.find('"', begin) - begin);
}

std::string service_record(const ServiceFields& fields) {
    std::string record;
    for (const auto& [name, value] : fields) {
        record +=
            (record.empty() ? "" : ",") + ("\"" + service_escaped(name) + "\":\"" + service_escaped(value) + "\"");
    }
    return "[{" + record + "}]";
}

std::vector<std::string> brand_request_models(const std::vector<ScriptedRequest>& requests) {
    std::vector<std::string> models;
    for (const ScriptedRequest& request : requests) {
        if (request_body_value(request.body, "from") == "md") {
            models.push_back(request_body_value(request.body, "model"));
        }
    }
    return models;
}

std::string service_lookup_answer(const std::string& request_body, const ServiceFields& fields) {
    // The second field's value is taken as the brand; at() throws if there are fewer than two
    // fields.
    const std::string& brand = fields.at(1).second;
    const std::string from = request_body_value(request_body, "from");
    if (from == "md") {
        return service_record({{"品牌", brand}});
    }
    return from == brand ? service_record(fields) : "[]";
}

} // namespace vellora::test
