// Where the program keeps its files. Beside the program when its directory
// takes files (the unpacked program, scripts/run, the tests); otherwise, as for
// a program installed in /usr/bin, in the user's XDG folders.
#pragma once

#include <string>

namespace vellora {

// The folder of config.ini: the program directory when it is writable, else
// the user's configuration folder's "vellora" (created when missing).
std::string config_directory();

// The folder the batch list is exported to: "核价数据" in the program
// directory when it is writable, else in the user's documents folder.
std::string export_directory();

} // namespace vellora
