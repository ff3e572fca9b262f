/*
 * Returns the body that cached_get gives for the picture cache kind, with has_picture_signature
 * passed to it.
 */
#include "pictures/plain_get.h"

#include "net/cached_get.h"
#include "pictures/picture_decoder.h"

namespace vellora {

std::string plain_http_get(const std::string& url) {
    return cached_get(CacheKind::picture, url, has_picture_signature).body;
}

} // namespace vellora
