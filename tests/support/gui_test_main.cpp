// Test main for the GUI tests: a real QApplication (offscreen unless the
// environment asks for another platform) with the worker-to-GUI bridge installed.
#include "ui/qt_platform.h"
#include "ui/text_room.h"
#include "workers/gui_thread.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    // Qt adopts the user's locale; numbers are always written with a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    vellora::apply_application_style();
    vellora::install_qt_gui_thread();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    vellora::uninstall_gui_thread();
    return result;
}
