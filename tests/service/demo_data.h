// A private copy of the demo data's JSON files and pictures (no database), so
// a test can let the service make and change its own catalogue.db.
#pragma once

#include "support/fake_platform.h"

#include <filesystem>

namespace vellora::service::test {

inline std::filesystem::path copy_demo_data(const vellora::test::TempDir& dir) {
    const std::filesystem::path source = VELLORA_SERVICE_DATA_DIR;
    const std::filesystem::path target = dir.path() / "data";
    std::filesystem::create_directories(target);
    for (const char* part : {"catalogue", "pictures", "info.json", "rates.json", "pictures.json"}) {
        std::filesystem::copy(source / part, target / part, std::filesystem::copy_options::recursive);
    }
    return target;
}

} // namespace vellora::service::test
