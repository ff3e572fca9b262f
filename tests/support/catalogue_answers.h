// Helpers for scripted catalogue servers in tests: writing answers the way the
// catalogue service writes them, and reading the keys of request bodies.
#pragma once

#include "support/scripted_server.h"

#include <string>
#include <utility>
#include <vector>

namespace vellora::test {

// The text with every non-ASCII character written as \uXXXX escapes of its
// UTF-16 units (a surrogate pair for characters beyond U+FFFF), as the service sends it.
std::string service_escaped(const std::string& utf8);

// The value of "key":"value" in a JSON request body as the client writes it, or "".
std::string request_body_value(const std::string& body, const std::string& key);

// The fields of a catalogue record in the service's order.
using ServiceFields = std::vector<std::pair<std::string, std::string>>;

// A record as the service sends it: [{"name":"value",...}], names and values escaped.
std::string service_record(const ServiceFields& fields);

// How the service answers a lookup (a JSON request body) of a model whose
// record these fields are, model first and brand second: the brand alone when
// "from" is "md", the record when "from" names the brand, "[]" otherwise.
std::string service_lookup_answer(const std::string& request_body, const ServiceFields& fields);

// The models whose brand was asked for ("from":"md"), in the order of the requests.
std::vector<std::string> brand_request_models(const std::vector<ScriptedRequest>& requests);

} // namespace vellora::test
