/*
 * Counts detached threads in one atomic: it goes up before a thread is created and down when its
 * job returns or when creation throws. Waiting polls this count every 2 ms.
 */
#include "workers/worker_registry.h"

#include "workers/gui_thread.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace vellora {

namespace {
std::atomic<int> running{0};
}

std::thread::id start_detached_worker(std::function<void()> job) {
    // Counting before creation means a thread that finishes at once can never bring the count
    // below its true value.
    running.fetch_add(1, std::memory_order_acq_rel);
    try {
        std::thread worker([job = std::move(job)] {
            job();
            running.fetch_sub(1, std::memory_order_acq_rel);
        });
        const std::thread::id identifier = worker.get_id();
        worker.detach();
        return identifier;
    } catch (const std::system_error&) {
        running.fetch_sub(1, std::memory_order_acq_rel);
        return {};
    }
}

int running_detached_workers() {
    return running.load(std::memory_order_acquire);
}

bool wait_for_detached_workers(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running.load(std::memory_order_acquire) > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        process_pending_gui_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One more pump, for tasks the last workers posted just before they ended.
    process_pending_gui_events();
    return true;
}

} // namespace vellora
