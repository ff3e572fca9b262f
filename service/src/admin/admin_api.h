// The admin API: JSON over HTTP under /api, for the admin page and for
// scripts (every endpoint with an example in service/README.md). A model's
// history is public; everything else needs a session opened with the admin
// password (or, for reading models, the staff password), and every change
// also the session's CSRF token in X-CSRF-Token.
#pragma once

#include "common/json.h"
#include "common/messages.h"
#include "import/importer.h"
#include "store/catalogue_store.h"

#include "http/router.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::service {

// The most a request to `path` may carry: uploads of price lists and
// pictures get more room than JSON requests.
std::size_t request_body_cap(std::string_view path);

// Whether a login comes from a page of another site: its Origin names
// another address than the request's Host, or the browser's Sec-Fetch-Site
// says the page that sent it is not the admin page's own. A request with
// neither header (a script, curl) is the admin's own.
bool login_from_another_site(std::string_view origin, std::string_view fetch_site, std::string_view host);

// Whether a session opened with the password of `role` may send `method`
// to `path`. The admin may use every route. Staff may read: search, open a
// model and its history, the brands and the list rows (pictures are public);
// every change, import, undo, download and edit of rates or information is
// refused, and so is any route not named here. Logging out is allowed to both.
bool role_allows(Role role, std::string_view method, std::string_view path);

// How /api/login and /api/session name a role: "admin" or "staff".
std::string_view role_name(Role role);

// A model's revision as the entity tag of GET /api/models/{型号}: "\"7\"".
std::string revision_tag(std::int64_t revision);

// The condition a PUT or DELETE of a model sets with its headers: If-Match
// with the entity tag of the revision the change was made on (or "*": the
// model at all), or If-None-Match "*" for a model that must not exist yet.
// An If-Match that names no revision of this service is met by none.
// Nothing when the request sets no condition.
std::optional<ModelPrecondition> model_precondition(std::string_view if_match, std::string_view if_none_match);

// The values a request's query gives a parameter, in order.
using QueryValues = std::function<std::vector<std::string>(std::string_view name)>;
QueryValues query_values(const http::Request& request);

// The import a request to /api/imports or /api/imports/columns asks for:
// file=NAME, brand, dry_run=1, all_or_nothing=1, header_row=N, sheet=NAME,
// all_sheets=1, supplier=NAME and map=TITLE=TARGET once per column chosen.
ImportRequest import_request_of(const QueryValues& query);

// How a list is read, as the admin API answers it: {"sheets":[…],
// "sheets_read":[…],"header_row":N,"columns":[{"index":0,"title":…,
// "target":…}],"rows":N,"choices":[{"title":…,"target":…}]}.
Json import_layout_json(const ImportLayout& layout);

// Answers `body` as JSON with `status`.
void reply(http::Response& response, int status, const Json& body);

// Answers a refusal with `status`: {"error":"wrong_password","message":"密码不对，请重新输入。"}.
void refuse(http::Response& response, int status, const Refusal& why);

class AdminApi {
public:
    explicit AdminApi(CatalogueStore& store);
    ~AdminApi();
    AdminApi(const AdminApi&) = delete;
    AdminApi& operator=(const AdminApi&) = delete;

    void install(http::Router& router);

    // True when the request's session is open, its role may use the route
    // and, for a change, it carries the session's CSRF token; else `response`
    // holds the refusal (401 or 403).
    bool allows(const http::Request& request, http::Response& response, bool change);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vellora::service
