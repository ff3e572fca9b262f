// Start-up and the end of the program.
#pragma once

namespace vellora {

// Starts the toolkit, builds AppState, creates MainWindow, runs its created
// handler and the message loop; returns the exit code.
int run_application(int argc, char** argv);

// The end of the program once its windows are gone (so no job's result finds
// one any more): the exchanges under way give up, every pool thread is joined
// (events run meanwhile, for a job waiting on the GUI thread), then the exit
// cleanup releases AppState.
void finish_program();

} // namespace vellora
