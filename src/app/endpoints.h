// The base addresses of the catalogue service and the exchange-rate quotation
// pages. config.ini may name them in the section "服务地址" (keys "目录服务："
// and "汇率服务：", read only, never written); otherwise the compiled-in
// defaults apply: the bundled service on 127.0.0.1:18080 for the catalogue and
// the Bank of China's quotation host for the rates. They come from the copy of
// config.ini read at start (app/settings.h), never from the file per request.
#pragma once

#include <string>

namespace vellora {

// For example "http://127.0.0.1:18080", without a trailing "/".
std::string catalogue_base_address();
std::string quotation_base_address();

} // namespace vellora
