#include "catalogue/catalogue.h"

#include "app/endpoints.h"
#include "cache/cached_get.h"
#include "cache/reachability.h"
#include "net/text_extract.h"
#include "net/web_request.h"
#include "platform/platform.h"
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

struct CatalogueAnswer {
    std::string text;
    std::optional<LocalDateTime> cached_at; // set when the text came from the offline cache
};

// Posts the body up to kTries times until the answer is not empty; returns the
// last answer. let_gui_events_run: pending GUI events run before every try.
// An answer with text is kept in the offline cache under the address and body.
// When the last try got no answer at all, or offline says the service is
// remembered as unreachable, the kept answer stands in for it.
CatalogueAnswer ask_catalogue(const std::string& body, bool let_gui_events_run, bool offline = false) {
    const std::string url = catalogue_base_address() + kCataloguePath;
    const std::string key = url + "\n" + body;
    CatalogueAnswer answer;
    if (!offline) {
        int status = 0;
        for (int attempt = 0; attempt < kTries && answer.text.empty(); ++attempt) {
            if (let_gui_events_run) {
                process_pending_gui_events();
            }
            answer.text = web_request(url, kMethodPost, body, std::nullopt, nullptr, "Content-Type: application/json",
                                      nullptr, &status);
        }
        if (status != 0) {
            reachability_memory().note_answer(address_origin(url));
            if (!answer.text.empty()) {
                offline_cache()->store(CacheKind::catalogue_answer, key, answer.text, platform().now());
            }
            return answer;
        }
        reachability_memory().note_no_answer(address_origin(url));
    }
    FetchedBody kept = from_offline_cache(CacheKind::catalogue_answer, key);
    if (kept.from_cache()) {
        answer.text = std::move(kept.body);
        answer.cached_at = kept.received;
    }
    return answer;
}

} // namespace

std::string catalogue_query(const std::string& model) {
    return catalogue_lookup(model).record;
}

// Whether the service is remembered as unreachable is decided once per lookup,
// so a lookup that meets a failing service still makes all its tries.
CatalogueLookup catalogue_lookup(const std::string& model) {
    const bool offline = reachability_memory().recently_unreachable(address_origin(catalogue_base_address()));
    const CatalogueAnswer brand_answer = ask_catalogue(brand_request(model), true, offline);
    const std::string brand = decode_unicode_escapes(text_between(brand_answer.text, kBrandStart, "\"}"));
    const CatalogueAnswer record_answer = ask_catalogue(record_request(brand, model), false, offline);
    return {decode_unicode_escapes(text_between(record_answer.text, kRecordStart, "}")), record_answer.cached_at};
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

std::string catalogue_info(const std::string& key) {
    const std::string answer = ask_catalogue(info_request(key), true).text;
    const TextList pieces =
        split_text(decode_unicode_escapes(text_between(answer, kRecordStart, "\"}")), kNameValueSeparator);
    return pieces.size() >= 2 ? pieces[1] : std::string();
}

} // namespace vellora
