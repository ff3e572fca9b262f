// The main window's own panels (lookup/ui/lookup_handlers, calculator_panel,
// service_info) reach its controls here; nothing else includes this.
#pragma once

#include "lookup/ui/main_window.h"
#include "lookup/ui/main_window_controls.h"

namespace vellora {

class MainWindowPanels {
public:
    static MainWindowControls& of(MainWindow& window) { return window; }
    static const MainWindowControls& of(const MainWindow& window) { return window; }
};

inline MainWindowControls& controls_of(MainWindow& window) {
    return MainWindowPanels::of(window);
}

inline const MainWindowControls& controls_of(const MainWindow& window) {
    return MainWindowPanels::of(window);
}

} // namespace vellora
