/*
 * A JSON admin API over a CatalogueStore: password logins open cookie sessions that carry a role
 * and a CSRF token, and handlers read and change models, imports, info records, quotation pages
 * and pictures. install registers every route on the router, and most routes are wrapped so that
 * Impl::allowed checks the session, the role's routes and, for changes, the X-CSRF-Token header
 * before the handler runs. Sessions and per-address login counts live in Impl behind one mutex.
 * Password hashes are read from the store at each check, so a changed password ends the sessions
 * opened with the old one. Changes to one model need an If-Match or If-None-Match precondition,
 * checked against the revision sent as the ETag.
 */
#include "admin/admin_api.h"

#include "admin/password.h"
#include "admin/picture_check.h"
#include "common/json.h"
#include "common/messages.h"
#include "import/import_checks.h"
#include "import/importer.h"
#include "import/price_list.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>

#include <unistd.h>

namespace vellora::service {

namespace {

using Clock = std::chrono::steady_clock;

// 1 MiB (1 << 20): the body cap of every route except the import and picture uploads (see
// request_body_cap).
constexpr std::size_t json_body_cap = 1u << 20;
constexpr const char* json_type = "application/json; charset=utf-8";
// Sent with Path=/api, so the browser returns it only to API routes.
constexpr const char* session_cookie = "vellora_session";
// 12 hours, the same span as the cookie's Max-Age=43200 (12 × 3600).
constexpr auto session_lifetime = std::chrono::hours(12);
// Logins allowed per client address in one window; only a successful one
// is not counted against it.
constexpr int login_attempts = 5;
constexpr auto login_window = std::chrono::minutes(1);
// Largest page a search may ask for; limit must be 1 to 200.
constexpr int max_page = 200;
// A request body is an object of a few members, or of a model's fields or a
// page of rates; the whole body is capped at json_body_cap.
constexpr JsonLimits body_limits{.max_depth = 16, .max_values = 100'000, .max_string_bytes = json_body_cap};

// An absent value becomes JSON null, so a history entry shows null where a field did not exist
// before or after the change.
Json text_or_null(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json();
}

// An array of {"name","value"} objects rather than one object, so field order and repeated names
// survive.
Json fields_json(const std::vector<Field>& fields) {
    Json out = Json::array();
    for (const auto& [name, value] : fields) {
        out.push_back({{"name", name}, {"value", value}});
    }
    return out;
}

// A refusal of one field of a model: the import problem's code and message,
// and the field's name.
void refuse_field(http::Response& response, std::string_view code, const std::string& message,
                  const std::string& field) {
    reply(response, 400, {{"error", code}, {"message", message}, {"field", field}});
}

// The fields of a JSON body {"fields":[{"name":…,"value":…},…]}, or nothing.
std::optional<std::vector<Field>> fields_from(const Json& body) {
    // A missing or non-array "fields", or any item without a text name and value or with an empty
    // name, rejects the whole list. An empty array gives an empty vector, which callers check
    // themselves.
    const auto fields = body.find("fields");
    if (fields == body.end() || !fields->is_array()) {
        return std::nullopt;
    }
    std::vector<Field> out;
    for (const Json& item : *fields) {
        const std::string* name = text_member(item, "name");
        const std::string* value = text_member(item, "value");
        if (!name || !value || name->empty()) {
            return std::nullopt;
        }
        out.emplace_back(*name, *value);
    }
    return out;
}

// The whole text must be a non-negative int64: "-1", "", "12x" and numbers past the int64 range
// give nothing.
std::optional<std::int64_t> number_from(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= 0 ? std::optional(value) : std::nullopt;
}

Json problems_json(const std::vector<ImportProblem>& problems) {
    Json out = Json::array();
    // Only the first reported_problems problems are listed; the rest are dropped from the answer.
    for (std::size_t i = 0; i < problems.size() && i < reported_problems; ++i) {
        out.push_back({{"row", problems[i].row},
                       {"column", problems[i].column},
                       {"code", problems[i].code},
                       {"message", problems[i].message}});
    }
    return out;
}

Json price_changes_json(const std::vector<PriceChange>& changes) {
    Json out = Json::array();
    for (const PriceChange& change : changes) {
        out.push_back(
            {{"model", change.model}, {"price", change.price}, {"before", change.before}, {"after", change.after}});
    }
    return out;
}

// The answer of a login and of GET /api/session: the CSRF token and the role.
Json session_json(const std::string& csrf, Role role) {
    return {{"csrf", csrf}, {"role", role_name(role)}};
}

// A name of 1 to 200 bytes with no slash, backslash or NUL. A leading dot is refused, which also
// excludes "." and "..", and keeps any upload target apart from put_picture's ".upload-" temporary
// files.
bool plain_file_name(const std::string& name) {
    return !name.empty() && name.size() <= 200 && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos && name[0] != '.';
}

} // namespace

// Every JSON answer goes through here, with the status and the charset-tagged content type.
void reply(http::Response& response, int status, const Json& body) {
    response.status = status;
    response.set_content(json_text(body), json_type);
}

void refuse(http::Response& response, int status, const Refusal& why) {
    reply(response, status, {{"error", error_code_name(why.code)}, {"message", why.message}});
}

bool login_from_another_site(std::string_view origin, std::string_view fetch_site, std::string_view host) {
    if (!fetch_site.empty() && fetch_site != "same-origin" && fetch_site != "none") {
        return true;
    }
    if (origin.empty()) {
        return false;
    }
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (origin.starts_with(scheme)) {
            const std::string_view authority = origin.substr(scheme.size());
            return host.empty() || fold_model_case(authority) != fold_model_case(host);
        }
    }
    // "null" (a sandboxed page, a file) or anything else no admin page sends.
    return true;
}

// Admin may use every route, and any role may log out. Staff gets only GET and HEAD on the listed
// reads and on one model or its history: "/api/models/X/history" reduces to "X" and passes, while
// "/api/models/a/b" (slash) and "/api/models/" (empty) do not.
bool role_allows(Role role, std::string_view method, std::string_view path) {
    if (role == Role::admin || (method == "POST" && path == "/api/logout")) {
        return true;
    }
    if (method != "GET" && method != "HEAD") {
        return false;
    }
    static constexpr std::string_view staff_reads[] = {"/api/session", "/api/models", "/api/brands", "/api/model-rows"};
    if (std::find(std::begin(staff_reads), std::end(staff_reads), path) != std::end(staff_reads)) {
        return true;
    }
    // One model, /api/models/{型号}, and its history.
    constexpr std::string_view models = "/api/models/";
    constexpr std::string_view history = "/history";
    if (!path.starts_with(models)) {
        return false;
    }
    std::string_view model = path.substr(models.size());
    if (model.ends_with(history)) {
        model.remove_suffix(history.size());
    }
    return !model.empty() && model.find('/') == std::string_view::npos;
}

// The returned lambda keeps a reference to `request`, so it must not be called after the request
// is gone. Each call gives every value of a repeated parameter, in order.
QueryValues query_values(const http::Request& request) {
    return [&request](std::string_view name) {
        const std::string key(name);
        std::vector<std::string> values;
        for (std::size_t i = 0; i < request.get_param_value_count(key); ++i) {
            values.push_back(request.get_param_value(key, i));
        }
        return values;
    };
}

// Each parameter uses its first value. The flags are on only for exactly "1". header_row must be a
// whole positive number ("3" gives 3; "0", "-1" or "x" give 0). Each "map" value that
// parse_column_choice cannot read is dropped.
ImportRequest import_request_of(const QueryValues& query) {
    const auto first = [&query](std::string_view name) {
        const std::vector<std::string> values = query(name);
        return values.empty() ? std::string() : values.front();
    };
    ImportRequest request{first("file"), first("brand"), first("dry_run") == "1", first("all_or_nothing") == "1"};
    const std::string header_row = first("header_row");
    int row = 0;
    const auto [end, ec] = std::from_chars(header_row.data(), header_row.data() + header_row.size(), row);
    request.title_row = ec == std::errc() && end == header_row.data() + header_row.size() && row > 0 ? row : 0;
    request.sheet = first("sheet");
    request.all_sheets = first("all_sheets") == "1";
    request.supplier = first("supplier");
    for (const std::string& choice : query("map")) {
        if (const auto parsed = parse_column_choice(choice)) {
            request.columns.push_back(*parsed);
        }
    }
    return request;
}

// Column c pairs titles[c] with targets[c], and its index is its position in the sheet's title
// row.
Json import_layout_json(const ImportLayout& layout) {
    Json columns = Json::array();
    for (std::size_t c = 0; c < layout.titles.size(); ++c) {
        columns.push_back({{"index", c}, {"title", layout.titles[c]}, {"target", layout.targets[c]}});
    }
    Json choices = Json::array();
    for (const auto& [title, target] : layout.choices) {
        choices.push_back({{"title", title}, {"target", target}});
    }
    return {{"sheets", layout.sheets},
            {"sheets_read", layout.sheets_read},
            {"header_row", layout.title_row},
            {"columns", columns},
            {"rows", layout.rows},
            {"choices", choices}};
}

// Any role other than staff is named "admin".
std::string_view role_name(Role role) {
    return role == Role::staff ? "staff" : "admin";
}

// A quoted ETag: revision 7 becomes "\"7\"".
std::string revision_tag(std::int64_t revision) {
    return "\"" + std::to_string(revision) + "\"";
}

// If-Match takes precedence. "*" asks for the model to exist. A quoted number asks for that
// revision. Any other non-empty value (7 unquoted, W/"7", "\"\"") gives kind revision with -1.
// Without If-Match, If-None-Match "*" asks for the model to be absent. Neither header gives
// nothing, which precondition answers with 428.
std::optional<ModelPrecondition> model_precondition(std::string_view if_match, std::string_view if_none_match) {
    const auto trim = [](std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
            text.remove_prefix(1);
        }
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
            text.remove_suffix(1);
        }
        return text;
    };
    if_match = trim(if_match);
    if (if_match == "*") {
        return ModelPrecondition{ModelPrecondition::Kind::present, 0};
    }
    if (!if_match.empty()) {
        const std::optional<std::int64_t> revision =
            if_match.size() > 2 && if_match.front() == '"' && if_match.back() == '"'
                ? number_from(std::string(if_match.substr(1, if_match.size() - 2)))
                : std::nullopt;
        return ModelPrecondition{ModelPrecondition::Kind::revision, revision.value_or(-1)};
    }
    if (trim(if_none_match) == "*") {
        return ModelPrecondition{ModelPrecondition::Kind::absent, 0};
    }
    return std::nullopt;
}

// The two import paths get max_price_list_bytes and any /api/pictures/ path gets
// max_picture_bytes. Every other path, "/api/imports/5/undo" included, gets the 1 MiB JSON cap.
std::size_t request_body_cap(std::string_view path) {
    if (path == "/api/imports" || path == "/api/imports/columns" || path.rfind("/api/pictures/", 0) == 0) {
        return path.rfind("/api/imports", 0) == 0 ? max_price_list_bytes : max_picture_bytes;
    }
    return json_body_cap;
}

struct AdminApi::Impl {
    // Held by value in `sessions`, keyed by the cookie token. Callers get a copy.
    struct Session {
        std::string csrf;
        Clock::time_point expires;
        // The password hash the session was opened with: a new password of
        // its role ends it.
        std::string password_hash;
        Role role = Role::admin;
    };

    // Not owned: the store must outlive the API.
    CatalogueStore& store;
    // Guards sessions and recent_logins only. Store calls such as password_hash run outside it.
    std::mutex mutex;
    std::map<std::string, Session> sessions;
    // Each address's logins within the window, counted before the password is checked.
    std::map<std::string, std::deque<Clock::time_point>> recent_logins;

    explicit Impl(CatalogueStore& s) : store(s) {}

    // The session of the request's cookie, if it is open.
    std::optional<Session> session_of(const http::Request& request) {
        const std::string cookies = request.get_header_value("Cookie");
        const std::string key = std::string(session_cookie) + "=";
        std::size_t at = 0;
        std::string token;
        while ((at = cookies.find(key, at)) != std::string::npos) {
            if (at == 0 || cookies[at - 1] == ' ' || cookies[at - 1] == ';') {
                const std::size_t end = cookies.find(';', at);
                token = cookies.substr(at + key.size(),
                                       end == std::string::npos ? std::string::npos : end - at - key.size());
                break;
            }
            at += key.size();
        }
        // Read each time, so a password set by another process (set-password)
        // ends the sessions at their next request.
        const std::string admin_hash = store.password_hash(Role::admin);
        const std::string staff_hash = store.password_hash(Role::staff);
        std::lock_guard lock(mutex);
        std::erase_if(sessions, [&admin_hash, &staff_hash](const auto& entry) {
            return entry.second.password_hash != (entry.second.role == Role::staff ? staff_hash : admin_hash);
        });
        const auto hit = sessions.find(token);
        if (token.empty() || hit == sessions.end()) {
            return std::nullopt;
        }
        if (hit->second.expires < Clock::now()) {
            sessions.erase(hit);
            return std::nullopt;
        }
        return hit->second;
    }

    // Reads need a session whose role may use the route; changes need its
    // CSRF token too.
    bool allowed(const http::Request& request, http::Response& response, bool change) {
        // Checks run in a fixed order: no session gives 401, a route outside the role gives 403,
        // and a change without the session's CSRF token gives 403.
        const std::optional<Session> session = session_of(request);
        if (!session) {
            refuse(response, 401, refusal(ErrorCode::not_logged_in));
            return false;
        }
        if (!role_allows(session->role, request.method, request.path)) {
            refuse(response, 403, refusal(ErrorCode::staff_only_reads));
            return false;
        }
        if (change && request.get_header_value("X-CSRF-Token") != session->csrf) {
            refuse(response, 403, refusal(ErrorCode::csrf_token_missing));
            return false;
        }
        return true;
    }

    // Only a JSON object within body_limits is accepted; arrays, scalars and unparsable text get
    // 400 here.
    std::optional<Json> json_body(const http::Request& request, http::Response& response) {
        JsonParseResult parsed = parse_json(request.body, body_limits);
        if (!parsed.ok || !parsed.value.is_object()) {
            refuse(response, 400, refusal(ErrorCode::body_not_json));
            return std::nullopt;
        }
        return std::move(parsed.value);
    }

    // Steps run in order: origin check, rate limit, body, password. A login refused for its origin
    // is not counted, but one with a bad body or a wrong password is.
    void login(const http::Request& request, http::Response& response) {
        if (login_from_another_site(request.get_header_value("Origin"), request.get_header_value("Sec-Fetch-Site"),
                                    request.get_header_value("Host"))) {
            refuse(response, 403, refusal(ErrorCode::login_from_another_site));
            return;
        }
        const std::string client = request.remote_addr;
        {
            std::lock_guard lock(mutex);
            const Clock::time_point now = Clock::now();
            // Addresses whose attempts are all older than the window are forgotten.
            if (recent_logins.size() > 1000) {
                std::erase_if(recent_logins, [now](const auto& entry) {
                    return entry.second.empty() || entry.second.back() + login_window < now;
                });
            }
            std::deque<Clock::time_point>& attempts = recent_logins[client];
            while (!attempts.empty() && attempts.front() + login_window < now) {
                attempts.pop_front();
            }
            // Five attempts within the minute are allowed; a sixth gets 429 and Retry-After 60.
            if (attempts.size() >= static_cast<std::size_t>(login_attempts)) {
                response.set_header("Retry-After", "60");
                refuse(response, 429, refusal(ErrorCode::too_many_logins));
                return;
            }
            // Counted before the slow hash, so logins sent at once cannot all
            // pass this check while the first ones are still being hashed.
            attempts.push_back(now);
        }
        const std::optional<Json> body = json_body(request, response);
        if (!body) {
            return;
        }
        const std::string* password = text_member(*body, "password");
        const std::string admin_hash = store.password_hash(Role::admin);
        const std::string staff_hash = store.password_hash(Role::staff);
        // With neither password set, nobody can log in.
        if (admin_hash.empty() && staff_hash.empty()) {
            refuse(response, 403, refusal(ErrorCode::no_password_set));
            return;
        }
        const auto opens = [password](const std::string& hash) {
            return password && !hash.empty() && password_matches(*password, hash);
        };
        // The admin hash is tried first, so a password that fits both roles opens an admin
        // session.
        const std::optional<Role> role = opens(admin_hash)   ? std::optional(Role::admin)
                                         : opens(staff_hash) ? std::optional(Role::staff)
                                                             : std::nullopt;
        if (!role) {
            refuse(response, 401, refusal(ErrorCode::wrong_password));
            return;
        }
        const std::string& hash = *role == Role::staff ? staff_hash : admin_hash;
        // Two separate random values. The token goes only into the HttpOnly cookie, and the CSRF
        // value goes only into the body, for the page to send back in X-CSRF-Token.
        const std::string token = random_token(32);
        const std::string csrf = random_token(32);
        {
            std::lock_guard lock(mutex);
            // A successful login clears its address's count.
            recent_logins.erase(client);
            // Expired sessions that were never looked up again are swept here, at each login.
            std::erase_if(sessions, [](const auto& entry) { return entry.second.expires < Clock::now(); });
            sessions[token] = {csrf, Clock::now() + session_lifetime, hash, *role};
        }
        response.set_header("Set-Cookie", std::string(session_cookie) + "=" + token +
                                              "; Path=/api; HttpOnly; SameSite=Strict; Max-Age=43200");
        reply(response, 200, session_json(csrf, *role));
    }

    // Logging out needs the CSRF token. The session is found again by its CSRF value, and the
    // cookie is cleared with Max-Age=0.
    void logout(const http::Request& request, http::Response& response) {
        if (!allowed(request, response, true)) {
            return;
        }
        const std::optional<Session> session = session_of(request);
        std::lock_guard lock(mutex);
        for (auto it = sessions.begin(); it != sessions.end(); ++it) {
            if (session && it->second.csrf == session->csrf) {
                sessions.erase(it);
                break;
            }
        }
        response.set_header("Set-Cookie",
                            std::string(session_cookie) + "=; Path=/api; HttpOnly; SameSite=Strict; Max-Age=0");
        reply(response, 200, Json::object());
    }

    // Each change lists time, field, old and new value, and source, in the order store.history
    // gives them.
    void history(const std::string& model, http::Response& response) {
        Json changes = Json::array();
        for (const HistoryEntry& entry : store.history(model)) {
            changes.push_back({{"time", entry.time},
                               {"field", entry.field},
                               {"old", text_or_null(entry.old_value)},
                               {"new", text_or_null(entry.new_value)},
                               {"source", entry.source}});
        }
        reply(response, 200, {{"model", model}, {"changes", std::move(changes)}});
    }

    // offset defaults to 0 and limit to 50. The offset cap of 100000000 keeps the value inside int
    // for the casts below. limit=201, limit=0 or offset=-1 each get 400 bad_page.
    void search(const http::Request& request, http::Response& response) {
        SearchQuery query;
        query.model_prefix = request.get_param_value("prefix");
        query.brand = request.get_param_value("brand");
        query.text = request.get_param_value("text");
        const std::optional<std::int64_t> offset = request.has_param("offset")
                                                       ? number_from(request.get_param_value("offset"))
                                                       : std::optional<std::int64_t>(0);
        const std::optional<std::int64_t> limit = request.has_param("limit")
                                                      ? number_from(request.get_param_value("limit"))
                                                      : std::optional<std::int64_t>(50);
        if (!offset || !limit || *limit < 1 || *limit > max_page || *offset > 100000000) {
            refuse(response, 400, refusal(ErrorCode::bad_page, {std::to_string(max_page)}));
            return;
        }
        query.offset = static_cast<int>(*offset);
        query.limit = static_cast<int>(*limit);
        const SearchResult result = store.search(query);
        Json models = Json::array();
        for (const std::vector<Field>& fields : result.models) {
            models.push_back(fields_json(fields));
        }
        reply(
            response, 200,
            {{"total", result.total}, {"offset", query.offset}, {"limit", query.limit}, {"models", std::move(models)}});
    }

    // The model's name is the value of its first field.
    static Json model_json(const ModelEntry& model) {
        return {{"model", model.record.fields.front().second},
                {"brand", model.brand},
                {"revision", model.revision},
                {"fields", fields_json(model.record.fields)}};
    }

    // The ETag carries the revision, for use as If-Match in a later PUT or DELETE.
    void get_model(const std::string& id, http::Response& response) {
        const std::optional<ModelEntry> model = store.model(id);
        if (!model) {
            refuse(response, 404, refusal(ErrorCode::no_such_model, {id}));
            return;
        }
        response.set_header("ETag", revision_tag(model->revision));
        reply(response, 200, model_json(*model));
    }

    // The condition of a change of a model; nothing, with `response` holding
    // 428, when the request sets none.
    static std::optional<ModelPrecondition> precondition(const http::Request& request, http::Response& response) {
        std::optional<ModelPrecondition> expected =
            model_precondition(request.get_header_value("If-Match"), request.get_header_value("If-None-Match"));
        if (!expected) {
            refuse(response, 428, refusal(ErrorCode::revision_needed));
        }
        return expected;
    }

    // A change made on an old copy of the model: 412, with the model as it is now.
    void stale(const std::string& id, http::Response& response) {
        const std::optional<ModelEntry> model = store.model(id);
        if (model) {
            response.set_header("ETag", revision_tag(model->revision));
        }
        reply(response, 412,
              {{"error", error_code_name(ErrorCode::changed_since_read)},
               {"message", error_message(ErrorCode::changed_since_read)},
               {"current", model ? model_json(*model) : Json()}});
    }

    // The fields go through the same row checks as an import of one row.
    void put_model(const std::string& id, const http::Request& request, http::Response& response) {
        const std::optional<ModelPrecondition> expected = precondition(request, response);
        if (!expected) {
            return;
        }
        const std::optional<Json> body = json_body(request, response);
        if (!body) {
            return;
        }
        const std::optional<std::vector<Field>> fields = fields_from(*body);
        if (!fields || fields->empty() || fields->front().first != "型号") {
            refuse(response, 400, refusal(ErrorCode::model_body_invalid));
            return;
        }
        if (fold_model_case(fields->front().second) != fold_model_case(id)) {
            refuse(response, 400, refusal(ErrorCode::model_not_address));
            return;
        }
        std::vector<std::string> titles;
        std::vector<std::string> values;
        for (const auto& [name, value] : *fields) {
            titles.push_back(name);
            values.push_back(value);
        }
        std::string error;
        const std::optional<ImportChecks> checks = ImportChecks::for_titles(titles, "", error);
        if (!checks) {
            refuse(response, 400, refusal(ErrorCode::field_names_refused, {error}));
            return;
        }
        ImportSummary checked;
        ImportNotices notices;
        const std::optional<ImportRow> row = checks->check(2, values, checked, notices);
        // Only the first problem is sent back, naming its column.
        if (!checked.problems.empty()) {
            const ImportProblem& problem = checked.problems.front();
            refuse_field(response, problem.code, problem.message, problem.column);
            return;
        }
        if (!row) {
            refuse(response, 400, refusal(ErrorCode::model_without_fields));
            return;
        }
        // An edit stores what was typed, so a guide price must be a plain
        // number already; the checks would read "13,100" as an import does.
        for (const auto& [name, value] : *fields) {
            const auto read = std::find_if(row->fields.begin(), row->fields.end(),
                                           [&typed = name](const Field& field) { return field.first == typed; });
            if (read != row->fields.end() && name != "型号" && read->second != value) {
                refuse_field(response, import_code_name(ImportCode::not_a_number),
                             import_message(ImportCode::not_a_number, {value}), name);
                return;
            }
        }
        const Record record{*fields};
        // On done, the answer is the stored model with its new ETag, as GET returns it.
        switch (store.put_model(record, *expected, error)) {
        case ChangeOutcome::done:
            get_model(id, response);
            break;
        case ChangeOutcome::stale:
            stale(id, response);
            break;
        case ChangeOutcome::refused: {
            // The store refuses a new model without a brand, or fails to write.
            const std::string* brand = record.value("品牌");
            refuse(response, 400,
                   refusal(!brand || brand->empty() ? ErrorCode::new_model_needs_brand : ErrorCode::not_changed));
            break;
        }
        }
    }

    // Deleting also needs If-Match or If-None-Match; a stale revision gets 412 with the current
    // model.
    void delete_model(const std::string& id, const http::Request& request, http::Response& response) {
        const std::optional<ModelPrecondition> expected = precondition(request, response);
        if (!expected) {
            return;
        }
        std::string error;
        switch (store.delete_model(id, *expected, error)) {
        case ChangeOutcome::done:
            reply(response, 200, {{"deleted", id}});
            break;
        case ChangeOutcome::stale:
            stale(id, response);
            break;
        // Both cases answer 404: not_changed when the model still exists, no_such_model when it
        // does not.
        case ChangeOutcome::refused:
            // The model is gone, or the store failed to write.
            refuse(response, 404,
                   store.model(id) ? refusal(ErrorCode::not_changed) : refusal(ErrorCode::no_such_model, {id}));
            break;
        }
    }

    // The body is the raw price-list file, and every option comes from the query. "id" is null
    // unless the import was written, as with a dry run.
    void import(const http::Request& request, http::Response& response) {
        const ImportRequest import_request = import_request_of(query_values(request));
        if (!plain_file_name(import_request.file_name)) {
            refuse(response, 400, refusal(ErrorCode::file_name_needed));
            return;
        }
        std::string error;
        const std::optional<ImportResult> result = import_price_list(store, request.body, import_request, error);
        if (!result) {
            refuse(response, 400, refusal(ErrorCode::import_refused, {error}));
            return;
        }
        reply(response, 200,
              {{"id", result->written ? Json(result->id) : Json()},
               {"dry_run", import_request.dry_run},
               {"written", result->written},
               {"new", result->added},
               {"changed", result->changed},
               {"unchanged", result->unchanged},
               {"refused", result->refused},
               {"problems", problems_json(result->problems)},
               {"price_changes", price_changes_json(result->price_changes)},
               {"price_change_count", result->price_change_count},
               {"layout", import_layout_json(result->layout)},
               {"report", import_report(*result, import_request)}});
    }

    // Every import the store lists; "undone" is null for one not undone.
    void imports(http::Response& response) {
        Json imports = Json::array();
        for (const ImportEntry& entry : store.imports()) {
            imports.push_back({{"id", entry.id},
                               {"time", entry.time},
                               {"file", entry.file},
                               {"new", entry.added},
                               {"changed", entry.changed},
                               {"unchanged", entry.unchanged},
                               {"refused", entry.refused},
                               {"undone", text_or_null(entry.undone)}});
        }
        reply(response, 200, {{"imports", std::move(imports)}});
    }

    // Why the undo of import `id` was refused: there is no such import, it
    // was undone before, or the store failed to write.
    Refusal undo_refusal(const std::string& named, std::optional<std::int64_t> id) {
        const std::vector<ImportEntry> entries = id ? store.imports() : std::vector<ImportEntry>{};
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&id](const ImportEntry& candidate) { return candidate.id == *id; });
        if (entry == entries.end()) {
            return refusal(ErrorCode::no_such_import, {named});
        }
        return entry->undone ? refusal(ErrorCode::import_already_undone, {named}) : refusal(ErrorCode::not_changed);
    }

    // Answers with every record of the info table in the current snapshot.
    void info(http::Response& response) {
        const std::shared_ptr<const CatalogueData> data = store.snapshot();
        Json records = Json::array();
        for (const Record& record : data->table(CatalogueData::info_table)->records()) {
            records.push_back({{"fields", fields_json(record.fields)}});
        }
        reply(response, 200, {{"records", std::move(records)}});
    }

    // If the body is not a JSON object, json_body has already answered 400; info_body_invalid is
    // sent only for a parsed body with a bad field list. A record needs a non-empty 编号, and
    // check_client_split must find nothing. On success the whole info list is returned.
    void put_info(const http::Request& request, http::Response& response) {
        const std::optional<Json> body = json_body(request, response);
        const std::optional<std::vector<Field>> fields = body ? fields_from(*body) : std::nullopt;
        if (!fields) {
            if (body) {
                refuse(response, 400, refusal(ErrorCode::info_body_invalid));
            }
            return;
        }
        std::string error;
        Record record{*fields};
        const std::string* id = record.value("编号");
        if (!id || id->empty()) {
            refuse(response, 400, refusal(ErrorCode::info_needs_id));
        } else if (!check_client_split(*fields).empty()) {
            reply(response, 400,
                  {{"error", import_code_name(ImportCode::cut_apart)},
                   {"message", import_message(ImportCode::cut_apart)}});
        } else if (!store.put_info(record, error)) {
            refuse(response, 400, refusal(ErrorCode::not_changed));
        } else {
            info(response);
        }
    }

    void quotations(http::Response& response) {
        const std::shared_ptr<const CatalogueData> data = store.snapshot();
        Json quotations = Json::array();
        for (const Quotation& page : data->quotations()) {
            quotations.push_back({{"pjname", page.pjname}, {"currency", page.currency}, {"rows", page.rows}});
        }
        reply(response, 200, {{"quotations", std::move(quotations)}});
    }

    // A page needs a non-empty name and currency and a rows array. Each row must have exactly five
    // non-empty strings of digits and dots only: "7.1234" passes, "7,12" and "" do not. An empty
    // rows array is accepted.
    void put_quotation(const std::string& pjname, const http::Request& request, http::Response& response) {
        const std::optional<Json> body = json_body(request, response);
        if (!body) {
            return;
        }
        const std::string* currency = text_member(*body, "currency");
        const auto rows = body->find("rows");
        Quotation quotation{pjname, currency ? *currency : "", {}};
        bool good = !pjname.empty() && !quotation.currency.empty() && rows != body->end() && rows->is_array();
        // `good` is tested first, so rows is never dereferenced when the "rows" member is missing.
        for (std::size_t r = 0; good && r < rows->size(); ++r) {
            const Json& row = (*rows)[r];
            good = row.is_array() && row.size() == 5;
            std::array<std::string, 5> cells;
            for (std::size_t c = 0; good && c < 5; ++c) {
                const std::string* cell = row[c].is_string() ? &row[c].get_ref<const std::string&>() : nullptr;
                good = cell && !cell->empty() && cell->find_first_not_of("0123456789.") == std::string::npos;
                cells[c] = good ? *cell : "";
            }
            quotation.rows.push_back(cells);
        }
        std::string error;
        if (!good) {
            refuse(response, 400, refusal(ErrorCode::quotation_body_invalid));
        } else if (!store.put_quotation(quotation, error)) {
            refuse(response, 400, refusal(ErrorCode::not_changed));
        } else {
            quotations(response);
        }
    }

    // The picture is written to a dot-named temporary file in the same directory and then renamed
    // over `name`, so the final name never holds half a file. Any earlier picture of that name is
    // replaced.
    void put_picture(const std::string& name, const http::Request& request, http::Response& response) {
        if (!plain_file_name(name)) {
            refuse(response, 400, refusal(ErrorCode::picture_name_invalid));
            return;
        }
        if (const std::optional<Refusal> problem = check_picture(name, request.body)) {
            refuse(response, 400, *problem);
            return;
        }
        const std::filesystem::path dir = store.data_dir() / "pictures";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        const std::filesystem::path fresh = dir / (".upload-" + std::to_string(getpid()) + "-" + random_token(8));
        {
            std::ofstream out(fresh, std::ios::binary);
            out.write(request.body.data(), static_cast<std::streamsize>(request.body.size()));
            if (!out.flush()) {
                std::filesystem::remove(fresh, ec);
                refuse(response, 500, refusal(ErrorCode::picture_not_written));
                return;
            }
        }
        std::filesystem::rename(fresh, dir / name, ec);
        if (ec) {
            std::filesystem::remove(fresh, ec);
            refuse(response, 500, refusal(ErrorCode::picture_not_written));
            return;
        }
        reply(response, 200, {{"file", name}, {"bytes", request.body.size()}});
    }
};

// Impl keeps a reference to `store`; see Impl::store.
AdminApi::AdminApi(CatalogueStore& store) : impl_(std::make_unique<Impl>(store)) {}
AdminApi::~AdminApi() = default;

// Exposes the same session, role and CSRF check for routes registered elsewhere.
bool AdminApi::allows(const http::Request& request, http::Response& response, bool change) {
    return impl_->allowed(request, response, change);
}

// Every handler captures the Impl by reference, so the router must not outlive this AdminApi.
// request.matches[1] is the path segment captured by the route's pattern.
void AdminApi::install(http::Router& router) {
    Impl& api = *impl_;
    using Request = http::Request;
    using Response = http::Response;
    // Routes that need a session; `change` ones need the CSRF token too.
    const auto guarded = [&api](bool change, auto handler) {
        return [&api, change, handler](const Request& request, Response& response) {
            if (api.allowed(request, response, change)) {
                handler(request, response);
            }
        };
    };
    router.Post("/api/login", [&api](const Request& request, Response& response) { api.login(request, response); });
    router.Post("/api/logout", [&api](const Request& request, Response& response) { api.logout(request, response); });
    router.Get("/api/session", [&api](const Request& request, Response& response) {
        const std::optional<Impl::Session> session = api.session_of(request);
        session ? reply(response, 200, session_json(session->csrf, session->role))
                : refuse(response, 401, refusal(ErrorCode::not_logged_in));
    });
    router.Get("/api/models/([^/]+)/history",
               [&api](const Request& request, Response& response) { api.history(request.matches[1], response); });
    router.Get("/api/models",
               guarded(false, [&api](const Request& request, Response& response) { api.search(request, response); }));
    router.Get("/api/models/([^/]+)", guarded(false, [&api](const Request& request, Response& response) {
                   api.get_model(request.matches[1], response);
               }));
    router.Put("/api/models/([^/]+)", guarded(true, [&api](const Request& request, Response& response) {
                   api.put_model(request.matches[1], request, response);
               }));
    router.Delete("/api/models/([^/]+)", guarded(true, [&api](const Request& request, Response& response) {
                      api.delete_model(request.matches[1], request, response);
                  }));
    router.Get("/api/imports", guarded(false, [&api](const Request&, Response& response) { api.imports(response); }));
    router.Post("/api/imports",
                guarded(true, [&api](const Request& request, Response& response) { api.import(request, response); }));
    // [0-9]+ admits only digits, but a number past int64 still fails number_from. On success the
    // answer is the updated import list.
    router.Post("/api/imports/([0-9]+)/undo", guarded(true, [&api](const Request& request, Response& response) {
                    std::string error;
                    const std::optional<std::int64_t> id = number_from(request.matches[1]);
                    if (!id || !api.store.undo_import(*id, error)) {
                        refuse(response, 400, api.undo_refusal(request.matches[1], id));
                    } else {
                        api.imports(response);
                    }
                }));
    router.Get("/api/info", guarded(false, [&api](const Request&, Response& response) { api.info(response); }));
    router.Put("/api/info",
               guarded(true, [&api](const Request& request, Response& response) { api.put_info(request, response); }));
    router.Get("/api/quotations",
               guarded(false, [&api](const Request&, Response& response) { api.quotations(response); }));
    router.Put("/api/quotations/([^/]+)", guarded(true, [&api](const Request& request, Response& response) {
                   api.put_quotation(request.matches[1], request, response);
               }));
    router.Put("/api/pictures/([^/]+)", guarded(true, [&api](const Request& request, Response& response) {
                   api.put_picture(request.matches[1], request, response);
               }));
}

} // namespace vellora::service
