// Detached worker threads. Nothing in the program waits for a worker, but
// every one is counted while it runs, so that whoever must outlive them (a
// test tearing down the platform it installed) can wait until none runs.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace vellora {

// Runs job on a new detached thread, counted while it runs. Returns the new
// thread's identifier, or the empty identifier (and nothing runs) when no
// thread could be created.
std::thread::id start_detached_worker(std::function<void()> job);
// How many counted workers are running now.
int running_detached_workers();
// Waits until no counted worker runs, letting GUI events run meanwhile when
// called on the GUI thread (a worker may be waiting for a message box).
// False when the timeout passed first.
bool wait_for_detached_workers(std::chrono::milliseconds timeout);

} // namespace vellora
