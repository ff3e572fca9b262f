/*
 * Runs libcurl's global initialisation once per process, guarded by std::call_once.
 */
#include "net/network.h"

#include <curl/curl.h>

#include <mutex>

namespace vellora {

void initialise_network() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace vellora
