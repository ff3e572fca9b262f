#include "shell/ui/application.h"

#include "app/app_state.h"
#include "app/ui/text_room.h"
#include "lookup/ui/main_window.h"
#include "net/network.h"
#include "net/web_request.h"
#include "shell/ui/qt_platform.h"
#include "workers/async_task.h"

#include <QApplication>

#include <clocale>
#include <cstdlib>

namespace vellora {

void finish_program() {
    set_exchanges_cancelled(true);
    wait_for_workers(2 * kExchangeTimeLimit);
    release_app_state();
}

int run_application(int argc, char** argv) {
    QApplication application(argc, argv);
    // Qt adopts the user's locale; numbers are always written with a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    apply_application_style();
    initialise_network();
    QtPlatform qt_platform;
    set_platform(&qt_platform);
    create_app_state();
    // The exit cleanup runs once, however the program ends.
    std::atexit(release_app_state);

    int code = 0;
    {
        MainWindow window;
        window.show();
        code = window.run_created_handler() ? application.exec() : qt_platform.requested_exit_code();
    }
    finish_program();
    set_platform(nullptr);
    return code;
}

} // namespace vellora
