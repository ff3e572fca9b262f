/*
 * Reads a file's bytes and formats the local time, each giving an empty result on failure rather
 * than throwing.
 */
#include "host_io.h"

#include <ctime>
#include <fstream>
#include <sstream>

namespace vellora::service {

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string local_time_text(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64];
    // strftime returns 0 when the text needs more than 63 characters plus its terminator, which
    // yields "".
    return std::strftime(buffer, sizeof buffer, format, &local) ? buffer : "";
}

} // namespace vellora::service
