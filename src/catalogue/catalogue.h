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

#include <optional>
#include <string>
#include <string_view>

namespace vellora {

inline constexpr const char* kCataloguePath = "/index/api/watch_api_index";

// The decoded record text of the model, or "" when the service has no such
// model or cannot be reached. Two requests: the model's brand from the
// model-to-brand table, then the record from that brand's table; each is
// tried up to 3 times while its answer is empty (up to six requests when the
// service answers nothing). Before every brand request pending GUI events run
// (only on the GUI thread). Blocking; safe on any thread. The caller cleans
// the model number; it is JSON-escaped into the request body.
std::string catalogue_query(const std::string& model);

// A lookup and where its record came from.
struct CatalogueLookup {
    std::string record; // what catalogue_query returns
    // Set when the service gave no answer at all and the answers came from the
    // offline cache: when the record's answer was received.
    std::optional<LocalDateTime> cached_at;
};

// catalogue_query with the record's origin. Every answer is kept in the
// offline cache; a kept answer is used only when the service gives no answer
// at all, never when it answers without the model. After a lookup that got no
// answer, lookups for the next 30 seconds read only the cache.
CatalogueLookup catalogue_lookup(const std::string& model);

// The value of the first field of record named exactly name, or "". A value is
// returned as it stands, except that the record's closing quote is not part of
// the last field's value.
std::string record_field_value(std::string_view record, std::string_view name);

// The decoded value of the information record's field key ("主页说明",
// "最新版本", "加群地址", "更新日志"), or "" when there is none or the service
// cannot be reached. Tried up to 3 times while the answer is empty, with
// pending GUI events run before each try (only on the GUI thread).
std::string catalogue_info(const std::string& key);

} // namespace vellora
