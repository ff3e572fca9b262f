// Test main for the GUI tests: a real QApplication (offscreen unless the
// environment asks for another platform); every pool thread is joined at the end.
#include "app/ui/text_room.h"
#include "shell/ui/qt_platform.h"
#include "workers/async_task.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    // Qt adopts the user's locale; numbers are always written with a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    vellora::apply_application_style();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    vellora::wait_for_workers(std::chrono::minutes(2));
    return result;
}
