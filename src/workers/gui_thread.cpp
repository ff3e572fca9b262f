/*
 * Holds one process-wide record of the GUI thread's hooks behind a shared mutex: installing takes
 * the exclusive lock and records the calling thread as the GUI thread, while posts and queries
 * take the shared lock and compare the current thread with it. The pump and the waiter are copied
 * out under the lock and called after it is released. A separate helper thread, started by the
 * first job, drains a first-in, first-out queue of jobs for the rest of the process.
 */
#include "workers/gui_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>

namespace vellora {

namespace {

struct Bridge {
    std::shared_mutex mutex;
    std::function<void(GuiTask)> poster;
    std::function<void()> event_pump;
    GuiWaiter waiter;
    std::thread::id gui_thread;
    bool installed = false;
};

Bridge& bridge() {
    static Bridge* instance = new Bridge; // never destroyed: late workers may still ask
    return *instance;
}

} // namespace

void install_gui_thread(std::function<void(GuiTask)> poster, std::function<void()> event_pump, GuiWaiter waiter) {
    Bridge& b = bridge();
    std::unique_lock lock(b.mutex);
    b.poster = std::move(poster);
    b.event_pump = std::move(event_pump);
    b.waiter = std::move(waiter);
    // Whichever thread installs becomes the GUI thread for every later check.
    b.gui_thread = std::this_thread::get_id();
    b.installed = true;
}

void uninstall_gui_thread() {
    Bridge& b = bridge();
    std::unique_lock lock(b.mutex);
    b.poster = nullptr;
    b.event_pump = nullptr;
    // gui_thread is left as it was; installed being false makes every check fail anyway.
    b.waiter = nullptr;
    b.installed = false;
}

bool post_to_gui_thread(GuiTask task) {
    Bridge& b = bridge();
    std::shared_lock lock(b.mutex);
    if (!b.installed || !b.poster) {
        return false;
    }
    // The poster runs under the shared lock, so uninstall, which needs the exclusive lock, returns
    // only after any post in progress has finished.
    b.poster(std::move(task));
    return true;
}

bool on_gui_thread() {
    Bridge& b = bridge();
    std::shared_lock lock(b.mutex);
    return b.installed && b.gui_thread == std::this_thread::get_id();
}

void process_pending_gui_events() {
    std::function<void()> pump;
    {
        Bridge& b = bridge();
        std::shared_lock lock(b.mutex);
        if (!b.installed || b.gui_thread != std::this_thread::get_id()) {
            return;
        }
        // Copied so that the pump runs without the lock; events it runs may themselves post,
        // install or uninstall.
        pump = b.event_pump;
    }
    if (pump) {
        pump();
    }
}

bool can_wait_on_gui_thread() {
    Bridge& b = bridge();
    std::shared_lock lock(b.mutex);
    return b.installed && b.gui_thread == std::this_thread::get_id() && b.waiter;
}

bool wait_on_gui_thread(const std::function<bool()>& done, bool let_user_input) {
    GuiWaiter waiter;
    {
        Bridge& b = bridge();
        std::shared_lock lock(b.mutex);
        if (!b.installed || b.gui_thread != std::this_thread::get_id() || !b.waiter) {
            return false;
        }
        // Copied for the same reason: the wait runs events for a long time, and an uninstall
        // meanwhile must not block on this lock.
        waiter = b.waiter;
    }
    waiter(done, let_user_input);
    return true;
}

void wake_gui_thread() {
    // An empty task posted only to make a waiting event loop return and check its condition again;
    // it is dropped when nothing is installed.
    post_to_gui_thread([] {});
}

namespace {

// The helper thread's queue. The thread is started with the first job and
// lives as long as the process; while the GUI thread waits for a job nothing
// else holds it up, and when no wait is under way it sleeps.
struct Helper {
    std::mutex mutex;
    std::condition_variable work;
    std::deque<std::function<void()>> jobs;
    bool started = false;
};

Helper& helper() {
    static Helper* instance = new Helper; // never destroyed: the thread outlives main
    return *instance;
}

void run_helper_jobs(Helper& h) {
    std::unique_lock lock(h.mutex);
    for (;;) {
        // The predicate guards against spurious wakeups; the thread sleeps while the queue is
        // empty.
        h.work.wait(lock, [&h] { return !h.jobs.empty(); });
        std::function<void()> job = std::move(h.jobs.front());
        h.jobs.pop_front();
        lock.unlock();
        job();
        // The job's captures are destroyed before the lock is taken again.
        job = nullptr;
        lock.lock();
    }
}

} // namespace

bool start_off_gui_thread(std::function<void()> job) {
    Helper& h = helper();
    std::lock_guard lock(h.mutex);
    if (!h.started) {
        try {
            // Capturing h by reference is sound because the Helper is never destroyed.
            std::thread([&h] { run_helper_jobs(h); }).detach();
        } catch (const std::system_error&) {
            // started stays false and the job is not queued, so the next call tries to create the
            // thread again.
            return false;
        }
        h.started = true;
    }
    h.jobs.push_back(std::move(job));
    h.work.notify_one();
    return true;
}

} // namespace vellora
