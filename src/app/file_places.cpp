/*
 * Picks the config and export folders: the program directory when the platform reports it
 * writable, else per-user folders the platform supplies.
 */
#include "app/file_places.h"

#include "platform/platform.h"

#include <filesystem>
#include <system_error>

namespace vellora {

namespace {

constexpr const char* kExportFolderName = "核价数据";

} // namespace

std::string config_directory() {
    Platform& system = platform();
    if (system.program_directory_writable()) {
        return system.program_directory();
    }
    const std::string folder = system.user_config_directory() + "/vellora";
    std::error_code error;
    // Creation errors are swallowed by the error_code overload, and the path is returned either
    // way.
    std::filesystem::create_directories(folder, error);
    return folder;
}

std::string export_directory() {
    Platform& system = platform();
    const std::string parent =
        system.program_directory_writable() ? system.program_directory() : system.user_documents_directory();
    return parent + "/" + kExportFolderName;
}

} // namespace vellora
