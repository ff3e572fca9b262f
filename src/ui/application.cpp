#include "ui/application.h"

#include "app/app_state.h"
#include "net/network.h"
#include "ui/main_window.h"
#include "ui/qt_platform.h"
#include "ui/text_room.h"
#include "workers/gui_thread.h"

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace vellora {

namespace {

// The exit cleanup: stops worker-to-GUI traffic and releases AppState, once.
void exit_cleanup() {
    uninstall_gui_thread();
    release_app_state();
}

} // namespace

int run_application(int argc, char** argv) {
    QApplication application(argc, argv);
    // Qt adopts the user's locale; numbers are always written with a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    apply_application_style();
    initialise_network();
    static QtPlatform qt_platform;
    set_platform(&qt_platform);
    create_app_state();
    std::atexit(exit_cleanup);
    install_qt_gui_thread();

    MainWindow window;
    window.show();
    if (!window.run_created_handler()) {
        return 0;
    }
    const int code = application.exec();
    exit_cleanup();
    // Worker threads are not waited for. Ending here, without running static
    // destructors, keeps a late worker from using a library already torn down.
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace vellora
