// Worker threads: a routine run on a new, detached thread with one integer and
// up to four texts. The starter hands the thread an argument block that the
// thread owns from its creation on, so the starter may return before the
// thread has read anything. Nobody waits for a worker; a worker reaches
// widgets only through post_to_gui_thread (workers/gui_thread.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <thread>

namespace vellora {

// A routine that runs on a worker thread; it may ignore trailing arguments.
using WorkerRoutine = void (*)(std::int32_t number, const std::string& text1, const std::string& text2,
                               const std::string& text3, const std::string& text4);

// The identity under which a routine travels in an argument block: 1 or more,
// the same for every call with the same routine (it is registered on first
// use). A null routine has the identity 0. Safe on any thread.
std::int64_t worker_routine_identity(WorkerRoutine routine);

// The six text slots handed to a new thread: the routine's identity, the
// number (both as decimal integers) and the four texts.
struct WorkerArgumentBlock {
    std::array<std::string, 6> slot_texts;
};

// Runs routine(number, text1 .. text4) on a new detached thread, counted
// while it runs (workers/worker_registry.h); texts not given arrive as empty texts. Pauses 1 millisecond after the
// thread was created and returns without waiting for it. identifier, when given, receives the new thread's identifier.
// False (and nothing runs) when no thread could be created.
bool start_worker_thread(WorkerRoutine routine, std::int32_t number, const std::string& text1 = {},
                         const std::string& text2 = {}, const std::string& text3 = {}, const std::string& text4 = {},
                         std::thread::id* identifier = nullptr);

// The start routine of every worker thread. The block is the thread's own:
// it calls the routine named by slot 1 with slot 2 read as an integer and
// slots 3 to 6, and releases the block when the routine has returned. An
// identity of 0 or less, or one that names no registered routine, calls nothing.
void worker_entry(WorkerArgumentBlock block);

} // namespace vellora
