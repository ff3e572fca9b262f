/*
 * Forwards a URL to web_request and returns its result unchanged.
 */
#include "net/plain_get.h"

#include "net/web_request.h"

namespace vellora {

std::string plain_http_get(const std::string& url) {
    return web_request(url);
}

} // namespace vellora
