// A plain HTTP GET of a whole body as bytes.
#pragma once

#include <string>

namespace vellora {

// The body of a GET of an http or https address; empty on any failure
// (another scheme, no connection, an error status is still a body).
std::string plain_http_get(const std::string& url);

} // namespace vellora
