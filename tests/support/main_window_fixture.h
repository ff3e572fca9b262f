// A test of the main window on a fake platform of its own: AppState is built
// before the window opens and released after it closes. A test that sets up
// settings or servers first does so in its own SetUp and then calls this one.
#pragma once

#include "app/app_state.h"
#include "lookup/ui/main_window.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <memory>

namespace vellora::test {

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        create_app_state();
        window = std::make_unique<MainWindow>();
    }
    void TearDown() override {
        window.reset();
        release_app_state();
    }

    FakePlatform fake;
    std::unique_ptr<MainWindow> window;
};

} // namespace vellora::test
