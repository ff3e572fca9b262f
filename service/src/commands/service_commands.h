// The maintenance commands of vellora-service (import, undo-import, export,
// backup, set-password), each working on the catalogue database of --data DIR.
#pragma once

#include <optional>

namespace vellora::service {

// The exit status of the command argv[1] names, or nothing when argv[1] is
// not a command (the program then serves).
std::optional<int> run_service_command(int argc, char** argv);

} // namespace vellora::service
