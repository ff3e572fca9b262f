// The standard output of a shell command, for tests that run the program.
#pragma once

#include <cstdio>
#include <string>

namespace vellora::service::test {

inline std::string shell_output(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, n);
        }
        pclose(pipe);
    }
    return out;
}

} // namespace vellora::service::test
