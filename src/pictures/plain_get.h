// A plain HTTP GET of a whole body as bytes: the platform's http_get (rate
// pages, pictures) comes here.
#pragma once

#include <string>

namespace vellora {

// The body of a GET of an http or https address, through web_request with its
// defaults: redirects followed, 15 seconds per phase, at most 64 MiB, the
// connection kept for the next GET on the same thread. Empty on any failure
// (another scheme, no connection, a time-out, a larger body); the body of an
// error status is still returned.
//
// Pictures (PNG or JPEG bytes) are kept in the offline cache: when the host
// gives no answer at all, or gave none within the last 30 seconds, the kept
// picture of the address is returned without waiting on the network. Other
// bodies (rate pages) are never taken from the cache here.
std::string plain_http_get(const std::string& url);

} // namespace vellora
