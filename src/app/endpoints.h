// The base addresses of the catalogue service and the exchange-rate quotation
// pages. config.ini may name them in the section "服务地址" (read only, never
// written); otherwise the compiled-in defaults apply.
#pragma once

#include <string>

namespace vellora {

// For example "http://127.0.0.1:18080", without a trailing "/".
std::string catalogue_base_address();
std::string quotation_base_address();

} // namespace vellora
