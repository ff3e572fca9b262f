// Vellora: start-up. Builds AppState, registers the exit cleanup, creates
// MainWindow (whose created handler runs to its end first) and runs the loop.
#include "shell/ui/application.h"

int main(int argc, char** argv) {
    return vellora::run_application(argc, argv);
}
