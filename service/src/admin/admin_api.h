// The admin API: JSON over HTTP under /api, for the admin page and for
// scripts (every endpoint with an example in service/README.md). A model's
// history is public; everything else needs a session opened with the admin
// password, and every change also the session's CSRF token in X-CSRF-Token.
#pragma once

#include "catalogue_store.h"

#include "http/router.h"

#include <memory>
#include <string_view>

namespace vellora::service {

// The most a request to `path` may carry: uploads of price lists and
// pictures get more room than JSON requests.
std::size_t request_body_cap(std::string_view path);

class AdminApi {
public:
    explicit AdminApi(CatalogueStore& store);
    ~AdminApi();
    AdminApi(const AdminApi&) = delete;
    AdminApi& operator=(const AdminApi&) = delete;

    void install(http::Router& router);

    // True when the request's session is open and, for a change, carries the
    // session's CSRF token; else `response` holds the refusal (401 or 403).
    bool allows(const http::Request& request, http::Response& response, bool change);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vellora::service
