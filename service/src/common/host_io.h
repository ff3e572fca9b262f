// What the service asks of the host system in several places: a whole file's
// bytes and the local time as text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vellora::service {

// The bytes of a regular file, or nothing when it is missing or unreadable.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// The current local time in the strftime `format`.
std::string local_time_text(const char* format);

} // namespace vellora::service
