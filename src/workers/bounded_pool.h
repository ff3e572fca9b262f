// A small bounded pool of worker threads: jobs wait in a first-in, first-out
// queue and at most a fixed number of them run at the same time, each on a
// detached thread of the pool. Every job has its own stop flag, which whoever
// queued it may set at any time: a job whose flag is set before it starts
// never runs, and a running job reads the flag to give up early.
//
// Nothing here ever waits for a job. Submitting only queues (and starts a
// thread when fewer than the limit exist); shutting down drops the waiting
// jobs and returns at once, while jobs already running finish on their own
// threads, which hold nothing but the pool's shared queue state.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace vellora {

// A job's stop flag: false until someone asks the job to stop.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Sets the flag (when there is one).
void request_stop(const StopFlag& flag);

class BoundedPool {
public:
    // A job receives its own stop flag, so that it can hand it on (for
    // example into a task for the GUI thread that checks it there).
    using Job = std::function<void(const StopFlag& stop)>;

    // max_running is at least 1.
    explicit BoundedPool(std::size_t max_running);
    // Shuts down (see shutdown); never waits for a running job.
    ~BoundedPool();
    BoundedPool(const BoundedPool&) = delete;
    BoundedPool& operator=(const BoundedPool&) = delete;

    // Queues job behind the jobs already waiting and returns its stop flag.
    // After shutdown the job is dropped and the returned flag is already set.
    // Jobs must not throw. Safe on any thread.
    StopFlag submit(Job job);

    // Takes no more jobs, sets the flags of the waiting jobs and drops them.
    // Returns at once; running jobs end in the background.
    void shutdown();

    std::size_t max_running() const;
    // The jobs running now.
    std::size_t running() const;
    // The jobs queued and not yet started.
    std::size_t waiting() const;
    // True when no job waits and every thread of the pool has finished its
    // last job and left the pool.
    bool idle() const;

private:
    struct State;
    // The loop of one pool thread.
    static void run_jobs(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

} // namespace vellora
