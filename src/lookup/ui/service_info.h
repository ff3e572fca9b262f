// The product's own information record from the catalogue service: the
// home-page text shown at start, the version check that stops an outdated
// program, and the update log (at the first start and from the menu).
#pragma once

namespace vellora {

class MainWindow;

// The detail box of the window shows the service's home-page text.
void show_home_text(MainWindow& window);

// When the service publishes a version more than 1e-7 above this program's,
// opens the update link (only an http or https address), tells the user and
// ends the program with code 0.
// Returns true when the program was ended (only a test platform returns then).
[[nodiscard]] bool check_for_newer_version(MainWindow& window);

// Opens UpdateLogWindow modally over the window; returns when it is closed.
void open_update_log(MainWindow& window);

// Opens the update log unless config.ini says it was shown ("1"), and then
// records that it was.
void show_update_log_on_first_start(MainWindow& window);

} // namespace vellora
