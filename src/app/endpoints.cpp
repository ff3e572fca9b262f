#include "app/endpoints.h"

#include "app/settings.h"

namespace vellora {

namespace {

std::string configured_base(const char* key, const char* fallback) {
    std::string base = read_setting("服务地址", key, "");
    if (base.empty()) {
        base = fallback;
    }
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base;
}

} // namespace

std::string catalogue_base_address() {
    return configured_base("目录服务：", VELLORA_DEFAULT_CATALOGUE_BASE);
}

std::string quotation_base_address() {
    return configured_base("汇率服务：", VELLORA_DEFAULT_QUOTATION_BASE);
}

} // namespace vellora
