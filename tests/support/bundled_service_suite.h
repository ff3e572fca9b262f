// A test suite that shares one bundled catalogue service (the demo data, on
// a free loopback port), started before its first test and stopped after its
// last. Each test gets a fresh AppState whose catalogue address names it; a
// fixture that installs a fake platform holds it as a member, so it is in
// place before SetUp runs.
#pragma once

#include "app/app_state.h"
#include "app/settings.h"
#include "protocol/catalogue_server.h"

#include <gtest/gtest.h>

namespace vellora::test {

class BundledServiceSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new service::CatalogueServer;
        ASSERT_TRUE(server->start("127.0.0.1", 0, VELLORA_SERVICE_DATA_DIR)) << server->error();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        create_app_state();
        write_setting("服务地址", "目录服务：", server->base_url());
    }
    void TearDown() override { release_app_state(); }

    static inline service::CatalogueServer* server = nullptr;
};

} // namespace vellora::test
