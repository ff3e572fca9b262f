// Start-up and the end of the program.
#pragma once

namespace vellora {

// Starts the toolkit, builds AppState, creates MainWindow, runs its created
// handler and the message loop; returns the exit code.
int run_application(int argc, char** argv);

} // namespace vellora
