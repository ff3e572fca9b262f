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

// What one request got: the answer's text ("" when nothing answered) and, when
// the text came from the offline cache, the time it was received.
struct Exchange {
    std::string text;
    std::optional<LocalDateTime> cached_at;
};

// Whether catalogue requests go straight to the offline cache: the service got
// no answer within the last 30 seconds. Decided once per lookup, so a lookup
// that meets a failing service still makes all its tries.
bool catalogue_remembered_unreachable() {
    return reachability_memory().recently_unreachable(address_origin(catalogue_base_address()));
}

// The one place every catalogue exchange passes. Posts the body up to kTries
// times until the answer is not empty; each exchange runs off the GUI thread,
// and let_gui_events_run lets pending GUI events run before every try. A
// successful answer with text is kept in the offline cache under the address
// and body; an error page never replaces a kept answer. When the last try got
// no answer at all (no HTTP status), or offline says the service is
// remembered as unreachable, the kept answer stands in for it, with its time;
// an answer, even an empty one or an error page, is what the caller gets.
Exchange ask_catalogue(const std::string& body, bool let_gui_events_run, bool offline) {
    const std::string url = catalogue_base_address() + kCataloguePath;
    const std::string key = url + "\n" + body;
    const std::string origin = address_origin(url);
    if (!offline) {
        std::pair<std::string, int> reply; // the text and the HTTP status (0: no answer)
        for (int attempt = 0; attempt < kTries && reply.first.empty(); ++attempt) {
            if (let_gui_events_run) {
                process_pending_gui_events();
            }
            // The cache is written off the GUI thread as well.
            reply = run_off_gui_thread([url, body, key] {
                int status = 0;
                std::string text = web_request(url, kMethodPost, body, std::nullopt, nullptr,
                                               "Content-Type: application/json", nullptr, &status);
                if (status >= 200 && status < 300 && !text.empty()) {
                    offline_cache()->store(CacheKind::catalogue_answer, key, text, platform().now());
                }
                return std::pair{std::move(text), status};
            });
        }
        if (reply.second != 0) {
            reachability_memory().note_answer(origin);
            return {std::move(reply.first), std::nullopt};
        }
        reachability_memory().note_no_answer(origin);
    }
    return run_off_gui_thread([key]() -> Exchange {
        FetchedBody kept = from_offline_cache(CacheKind::catalogue_answer, key);
        if (!kept.from_cache()) {
            return {};
        }
        return {std::move(kept.body), kept.received};
    });
}

// Found when there is text; otherwise NotFound when every exchange got an
// answer (live or kept) and NoAnswer when one did not.
CatalogueAnswer typed_answer(bool answered, std::string text, std::optional<LocalDateTime> cached_at) {
    if (!text.empty()) {
        return {CatalogueStatus::Found, std::move(text), cached_at};
    }
    if (!answered) {
        return {};
    }
    return {CatalogueStatus::NotFound, std::string(), cached_at};
}

} // namespace

CatalogueAnswer fetch_record(const std::string& model) {
    const bool offline = catalogue_remembered_unreachable();
    const Exchange brand_answer = ask_catalogue(brand_request(model), true, offline);
    const std::string brand = decode_unicode_escapes(text_between(brand_answer.text, kBrandStart, "\"}"));
    const Exchange record_answer = ask_catalogue(record_request(brand, model), false, offline);
    std::string record = decode_unicode_escapes(text_between(record_answer.text, kRecordStart, "}"));
    // Without a brand answer the record request went out without a brand: an
    // answer without a record then says nothing about the model.
    return typed_answer(!brand_answer.text.empty() && !record_answer.text.empty(), std::move(record),
                        record_answer.cached_at);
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
    const Exchange answer = ask_catalogue(info_request(key), true, catalogue_remembered_unreachable());
    TextList pieces =
        split_text(decode_unicode_escapes(text_between(answer.text, kRecordStart, "\"}")), kNameValueSeparator);
    return typed_answer(!answer.text.empty(), pieces.size() >= 2 ? std::move(pieces[1]) : std::string(),
                        answer.cached_at);
}

std::string catalogue_info(const std::string& key) {
    return fetch_info(key).text;
}

} // namespace vellora
