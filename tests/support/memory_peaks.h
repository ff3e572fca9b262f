// Peak resident memory of a process, read from /proc, for tests that hold a
// fault to a memory target.
#pragma once

#include <cstdint>

#include <sys/types.h>

namespace vellora::test {

// The peak resident size (VmHWM) of process pid, or of this process, in bytes;
// -1 when it cannot be read.
std::int64_t peak_resident_bytes_of(pid_t pid);
// The resident size (VmRSS) of process pid now, in bytes; -1 likewise.
std::int64_t resident_bytes_of(pid_t pid);
// Starts this process's peak resident size afresh from what it holds now, so
// that one case can be measured on its own with peak_resident_bytes_of(getpid()).
void restart_peak_resident_count();

// What a sanitizer adds to a peak (shadow memory, quarantine): 0 in a plain
// build. Memory targets are widened by it under a sanitizer.
std::int64_t sanitizer_memory_overhead();

} // namespace vellora::test
