#include "catalogue/catalogue.h"

#include "app/endpoints.h"
#include "net/text_extract.h"
#include "net/web_request.h"
#include "text/text_util.h"
#include "workers/gui_thread.h"

#include <cstdio>

namespace vellora {

namespace {

constexpr int kTries = 3;
// The field name 品牌 as the service escapes it, with the value's opening quote.
constexpr std::string_view kBrandStart = "\"\\u54c1\\u724c\":\"";
constexpr std::string_view kRecordStart = "{\"";
constexpr std::string_view kFieldSeparator = "\",\"";
constexpr std::string_view kNameValueSeparator = "\":\"";
constexpr const char* kInfoRecordId = "tarnwel";

// The text as the inside of a JSON string: quote, backslash and control
// characters escaped, everything else as it is.
std::string json_escaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '"':
            escaped += "\\\"";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        case '\b':
            escaped += "\\b";
            break;
        case '\f':
            escaped += "\\f";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
                escaped += code;
            } else {
                escaped += c;
            }
            break;
        }
    }
    return escaped;
}

std::string brand_request(const std::string& model) {
    return "{\"from\":\"md\",\"page\":\"1\",\"pagesize\":\"10\",\"model\":\"" + json_escaped(model) +
           "\",\"filed\":\"品牌\"}";
}

std::string record_request(const std::string& brand, const std::string& model) {
    return "{\"from\":\"" + json_escaped(brand) + "\",\"page\":\"1\",\"pagesize\":\"10\",\"model\":\"" +
           json_escaped(model) + "\",\"filed\":\"*\"}";
}

std::string info_request(const std::string& key) {
    return std::string("{\"from\":\"info\",\"page\":\"1\",\"pagesize\":\"10\",\"编号\":\"") + kInfoRecordId +
           "\",\"filed\":\"" + json_escaped(key) + "\"}";
}

// Posts the body up to kTries times until the answer is not empty; returns the
// last answer. Each exchange runs off the GUI thread. let_gui_events_run:
// pending GUI events run before every try.
std::string ask_catalogue(const std::string& body, bool let_gui_events_run) {
    const std::string url = catalogue_base_address() + kCataloguePath;
    std::string answer;
    for (int attempt = 0; attempt < kTries && answer.empty(); ++attempt) {
        if (let_gui_events_run) {
            process_pending_gui_events();
        }
        answer = run_off_gui_thread([url, body] {
            return web_request(url, kMethodPost, body, std::nullopt, nullptr, "Content-Type: application/json");
        });
    }
    return answer;
}

CatalogueAnswer typed_answer(bool answered, std::string text) {
    if (!text.empty()) {
        return {CatalogueStatus::Found, std::move(text)};
    }
    return {answered ? CatalogueStatus::NotFound : CatalogueStatus::NoAnswer, std::string()};
}

} // namespace

CatalogueAnswer fetch_record(const std::string& model) {
    const std::string brand_answer = ask_catalogue(brand_request(model), true);
    const std::string brand = decode_unicode_escapes(text_between(brand_answer, kBrandStart, "\"}"));
    const std::string record_answer = ask_catalogue(record_request(brand, model), false);
    std::string record = decode_unicode_escapes(text_between(record_answer, kRecordStart, "}"));
    // Without a brand answer the record request went out without a brand: an
    // answer without a record then says nothing about the model.
    return typed_answer(!brand_answer.empty() && !record_answer.empty(), std::move(record));
}

std::string catalogue_query(const std::string& model) {
    return fetch_record(model).text;
}

std::string record_field_value(std::string_view record, std::string_view name) {
    const TextList fields = split_text(record, kFieldSeparator);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        TextList parts = split_text(fields[i], kNameValueSeparator);
        if (parts.size() < 2 || parts[0] != name) {
            continue;
        }
        std::string& value = parts[1];
        const bool runs_to_record_end = i + 1 == fields.size() && parts.size() == 2;
        if (runs_to_record_end && value.ends_with('"')) {
            value.pop_back();
        }
        return value;
    }
    return std::string();
}

CatalogueAnswer fetch_info(const std::string& key) {
    const std::string answer = ask_catalogue(info_request(key), true);
    TextList pieces =
        split_text(decode_unicode_escapes(text_between(answer, kRecordStart, "\"}")), kNameValueSeparator);
    return typed_answer(!answer.empty(), pieces.size() >= 2 ? std::move(pieces[1]) : std::string());
}

std::string catalogue_info(const std::string& key) {
    return fetch_info(key).text;
}

} // namespace vellora
