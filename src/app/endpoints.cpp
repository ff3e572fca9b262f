/*
 * Builds the two service base addresses from the settings, with compiled-in fallbacks, resolves
 * the certificate path and tests whether a URL belongs to either service.
 */
#include "app/endpoints.h"

#include "app/settings.h"

#include <filesystem>

namespace vellora {

namespace {

std::string configured_base(const Setting& setting, const char* fallback) {
    std::string base = read_setting(setting);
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
    return configured_base(kCatalogueServiceSetting, VELLORA_DEFAULT_CATALOGUE_BASE);
}

std::string quotation_base_address() {
    return configured_base(kQuotationServiceSetting, VELLORA_DEFAULT_QUOTATION_BASE);
}

// An empty or absolute path is returned as it is; a relative one is taken from the directory of
// config_path().
std::string service_certificate_file() {
    const std::filesystem::path file = read_setting(kServiceCertificateSetting);
    if (file.empty() || file.is_absolute()) {
        return file.string();
    }
    return (std::filesystem::path(config_path()).parent_path() / file).string();
}

bool is_service_address(std::string_view url) {
    for (const std::string& base : {catalogue_base_address(), quotation_base_address()}) {
        if (url.starts_with(base) && (url.size() == base.size() || url[base.size()] == '/')) {
            return true;
        }
    }
    return false;
}

} // namespace vellora
