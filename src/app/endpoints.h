// The base addresses of the catalogue service and the exchange-rate quotation
// pages. config.ini may name them in the section "服务地址" (keys "目录服务："
// and "汇率服务：", read only, never written); otherwise the compiled-in
// defaults apply: the bundled service on 127.0.0.1:18080 for the catalogue and
// the Bank of China's quotation host for the rates. They come from the copy of
// config.ini read at start (app/settings.h), never from the file per request.
//
// Either may be an https:// address. The program then verifies the service's
// certificate against the system's certificates and, when the same section
// names one under the key "证书：", against that CA certificate file (PEM; a
// relative path is taken from the program directory). A shop that makes its
// own certificate for its service names its CA there.
#pragma once

#include <string>
#include <string_view>

namespace vellora {

// For example "http://127.0.0.1:18080", without a trailing "/".
std::string catalogue_base_address();
std::string quotation_base_address();

// The CA certificate file of "证书：" as a full path; "" when none is named.
std::string service_certificate_file();
// Whether `url` is an address of the catalogue or quotation service, whose
// certificates are verified.
bool is_service_address(std::string_view url);

} // namespace vellora
