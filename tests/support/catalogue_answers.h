// Helpers for scripted catalogue servers in tests: writing answers the way the
// catalogue service writes them, and reading the keys of a request body.
#pragma once

#include <string>

namespace vellora::test {

// The text with every non-ASCII character written as \uXXXX escapes of its
// UTF-16 units (a surrogate pair for characters beyond U+FFFF), as the service sends it.
std::string service_escaped(const std::string& utf8);

// The value of "key":"value" in a JSON request body as the client writes it, or "".
std::string request_body_value(const std::string& body, const std::string& key);

} // namespace vellora::test
