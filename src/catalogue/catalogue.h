// The catalogue client: the program's only client of the catalogue service
// (catalogue_base_address() + kCataloguePath, app/endpoints.h). Requests are
// JSON POSTs through web_request; answers are never parsed as JSON but cut at
// marker texts and decoded with decode_unicode_escapes.
//
// A record text is a run of fields "name\":\"value" joined by "\",\"", as the
// service sends them: it starts with the first field's name (型号 for a model
// record) and ends with the last value followed by the record's closing quote.
#pragma once

#include "text/text_util.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vellora {

inline constexpr const char* kCataloguePath = "/index/api/watch_api_index";

// Where the caller lets pending events run before a request: a window that
// looks up on the GUI thread passes one, so that other handlers may run during
// its lookup in their specified places; work on a pool thread passes none.
using EventPoint = std::function<void()>;

// What the service said to a lookup.
enum class CatalogueStatus {
    Found,    // it answered with the record (or the info value)
    NotFound, // it answered, but not with a record (an unknown model)
    NoAnswer, // it could not be reached or answered nothing
};

struct CatalogueAnswer {
    CatalogueStatus status = CatalogueStatus::NoAnswer;
    std::string text; // the record text (or the info value); "" unless Found
    // Set when the service gave no answer at all and the answer came from the
    // offline cache: when that answer was received.
    std::optional<LocalDateTime> cached_at;

    bool found() const { return status == CatalogueStatus::Found; }
};

// catalogue_query with the answer typed: Found with the record, NotFound
// when the service answered without one, NoAnswer when a stage got no answer
// at all (and so no record).
//
// Every successful answer with text is kept in the offline cache. When a request gets no
// answer at all (no HTTP status), the answer kept for it stands in, and
// cached_at says when it was received; an answer, even one without the model,
// is never replaced. After a request that got no answer, lookups for the next
// 30 seconds read only the cache, without waiting on the network.
CatalogueAnswer fetch_record(const std::string& model, const EventPoint& event_point = {});
// catalogue_info with the answer typed in the same way.
CatalogueAnswer fetch_info(const std::string& key, const EventPoint& event_point = {});

// The decoded record text of the model, or "" when the service has no such
// model, or cannot be reached and the cache keeps nothing for it. Two requests: the model's brand from the
// model-to-brand table, then the record from that brand's table; each is
// tried up to 3 times while its answer is empty (up to six requests when the
// service answers nothing). Before every brand request the event point runs.
// Blocking: on the GUI thread the exchanges run on a pool thread while the
// GUI thread waits without user input (workers/async_task.h: run_and_wait).
// Safe on any thread. The caller cleans the model number; it is JSON-escaped
// into the request body.
std::string catalogue_query(const std::string& model, const EventPoint& event_point = {});

// How many connections the catalogue service said one client may keep busy at
// once (its answers' header X-Catalogue-Connections), as of its last answer;
// 0 when that answer said nothing or came from another address than the one
// set now. Safe on any thread.
std::size_t catalogue_connection_allowance();

// The value of the first field of record named exactly name, or "". A value is
// returned as it stands, except that the record's closing quote is not part of
// the last field's value.
std::string record_field_value(std::string_view record, std::string_view name);

// The decoded value of the information record's field key ("主页说明",
// "最新版本", "加群地址", "更新日志"), or "" when there is none or the service
// cannot be reached. Tried up to 3 times while the answer is empty, with the
// event point run before each try.
std::string catalogue_info(const std::string& key, const EventPoint& event_point = {});

} // namespace vellora
