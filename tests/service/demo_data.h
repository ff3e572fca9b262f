// A private copy of the demo data's JSON files and pictures (no database), so
// a test can let the service make and change its own catalogue.db.
#pragma once

#include "store/catalogue_store.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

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

// A test with a catalogue store of its own, made from a copy of the demo data.
class DemoStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = copy_demo_data(dir_);
        std::string error;
        store_ = CatalogueStore::open(data_, error);
        ASSERT_TRUE(store_) << error;
    }

    vellora::test::TempDir dir_;
    std::filesystem::path data_;
    std::unique_ptr<CatalogueStore> store_;
};

// `text` `times` times over, for the large files tests make.
inline std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

} // namespace vellora::service::test
