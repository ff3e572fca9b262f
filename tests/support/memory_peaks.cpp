/*
 * Reads the VmHWM and VmRSS lines of /proc/<pid>/status, which give kB, and scales them to bytes.
 * Writing 5 to /proc/self/clear_refs resets this process's peak. The sanitizer allowance is chosen
 * at compile time from the compiler's sanitizer macros.
 */
#include "support/memory_peaks.h"

#include <fstream>
#include <string>

namespace vellora::test {

namespace {

std::int64_t status_bytes(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // This keeps only a line that starts with key.
        if (line.rfind(key, 0) == 0) {
            // For "VmHWM:   1234 kB", stoll skips the spaces and stops at " kB", which gives 1234
            // * 1024 = 1263616 bytes.
            return std::stoll(line.substr(key.size())) * 1024;
        }
    }
    // The result is -1 both when the file cannot be opened and when no line has the key.
    return -1;
}

} // namespace

std::int64_t peak_resident_bytes_of(pid_t pid) {
    return status_bytes(pid, "VmHWM:");
}

std::int64_t resident_bytes_of(pid_t pid) {
    return status_bytes(pid, "VmRSS:");
}

void restart_peak_resident_count() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::int64_t sanitizer_memory_overhead() {
    // The plain build returns 0 without using kMiB.
    [[maybe_unused]] constexpr std::int64_t kMiB = 1024 * 1024;
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLORA_TESTS_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define VELLORA_TESTS_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(VELLORA_TESTS_TSAN)
    // Every byte written costs four more of shadow memory.
    return 1648 * kMiB;
#elif defined(__SANITIZE_ADDRESS__) || defined(VELLORA_TESTS_ASAN)
    // Freed blocks wait in the quarantine (256 MiB) before they are reused.
    return 500 * kMiB;
#else
    return 0;
#endif
}

} // namespace vellora::test
