#include "workers/bounded_pool.h"

#include "workers/worker_registry.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace vellora {

struct BoundedPool::State {
    struct Entry {
        Job job;
        StopFlag stop;
    };

    explicit State(std::size_t limit) : max_running(std::max<std::size_t>(limit, 1)) {}

    const std::size_t max_running;
    mutable std::mutex mutex;
    std::deque<Entry> queue;
    std::size_t threads = 0; // threads that have not yet left the pool
    std::size_t running = 0;
    bool closed = false;
};

// Takes the oldest waiting job until none is left (or the pool was shut
// down), then leaves. Each thread runs one job at a time, and there are never
// more threads than the limit.
void BoundedPool::run_jobs(std::shared_ptr<State> state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->closed || state->queue.empty()) {
            --state->threads;
            return;
        }
        auto entry = std::move(state->queue.front());
        state->queue.pop_front();
        if (entry.stop->load()) {
            continue;
        }
        ++state->running;
        lock.unlock();
        entry.job(entry.stop);
        entry = {}; // the job's captures go away outside the lock
        lock.lock();
        --state->running;
    }
}

void request_stop(const StopFlag& flag) {
    if (flag) {
        flag->store(true);
    }
}

BoundedPool::BoundedPool(std::size_t max_running) : state_(std::make_shared<State>(max_running)) {}

BoundedPool::~BoundedPool() {
    shutdown();
}

StopFlag BoundedPool::submit(Job job) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(state_->mutex);
    if (state_->closed) {
        stop->store(true);
        return stop;
    }
    state_->queue.push_back({std::move(job), stop});
    if (state_->threads < state_->max_running) {
        ++state_->threads;
        // A counted worker, so that whoever must outlive the pool's threads
        // (a test tearing down its platform) can wait for them.
        if (start_detached_worker([state = state_] { run_jobs(state); }) == std::thread::id()) {
            // No thread now: the job waits for a running thread or for the
            // thread the next submission starts.
            --state_->threads;
        }
    }
    return stop;
}

void BoundedPool::shutdown() {
    std::deque<State::Entry> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        dropped.swap(state_->queue);
    }
    for (const State::Entry& entry : dropped) {
        request_stop(entry.stop);
    }
}

std::size_t BoundedPool::max_running() const {
    return state_->max_running;
}

std::size_t BoundedPool::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

std::size_t BoundedPool::waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
}

bool BoundedPool::idle() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads == 0 && state_->queue.empty();
}

} // namespace vellora
