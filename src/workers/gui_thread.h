// The bridge from worker threads to the GUI thread. Core code never touches
// widgets: workers post a task, and the UI library installs the poster that
// queues it on the GUI thread's event loop. After uninstall (program ending)
// posts are dropped, so a late worker touches nothing.
//
// Waiting without freezing: a GUI-thread routine that must wait for work done
// elsewhere (a network exchange) waits with wait_on_gui_thread or
// run_off_gui_thread. The windows keep painting and timers keep running
// meanwhile; user input is held back unless the caller lets it run.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vellora {

using GuiTask = std::function<void()>;

// Waits on the GUI thread until done() holds, processing GUI events meanwhile
// (user input only when let_user_input is true; otherwise it stays queued
// until the next time events run). It returns after a wake_gui_thread() or any
// other event, so whoever makes done() true must call wake_gui_thread().
using GuiWaiter = std::function<void(const std::function<bool()>& done, bool let_user_input)>;

// Called once on the GUI thread. poster queues a task on the GUI thread;
// event_pump processes pending GUI events; waiter waits as above (without one,
// work meant to run off the GUI thread runs on the GUI thread itself).
void install_gui_thread(std::function<void(GuiTask)> poster, std::function<void()> event_pump,
                        GuiWaiter waiter = nullptr);
// Stops accepting tasks; called when the program ends.
void uninstall_gui_thread();
// Queues a task on the GUI thread. False (task dropped) when no GUI thread is installed.
bool post_to_gui_thread(GuiTask task);
// True on the thread that installed the GUI thread bridge.
bool on_gui_thread();
// Lets pending GUI events run; does nothing on any other thread.
void process_pending_gui_events();
// True on the GUI thread when a waiter is installed.
bool can_wait_on_gui_thread();
// On the GUI thread with a waiter installed: waits until done() holds (see
// GuiWaiter) and returns true. Anywhere else returns false at once.
bool wait_on_gui_thread(const std::function<bool()>& done, bool let_user_input);
// Lets a wait on the GUI thread look at its condition again. Safe on any thread.
void wake_gui_thread();
// Queues job for the GUI thread's helper: one long-lived thread that runs the
// jobs the GUI thread waits for, one after the other, and so keeps its
// connections to the services open from one request to the next. False
// (nothing runs) when the helper thread could not be created.
bool start_off_gui_thread(std::function<void()> job);

// Runs job and returns its result. On the GUI thread (with a waiter installed)
// job runs on the helper thread while the GUI thread waits for it without user
// input; on any other thread, or when no worker could start, it runs right here.
template <typename Job> auto run_off_gui_thread(Job job) -> decltype(job()) {
    using Result = decltype(job());
    struct Outcome {
        std::optional<Result> result;
        std::atomic<bool> done{false};
    };
    if (can_wait_on_gui_thread()) {
        auto outcome = std::make_shared<Outcome>();
        const bool started = start_off_gui_thread([outcome, job]() mutable {
            outcome->result.emplace(job());
            outcome->done.store(true, std::memory_order_release);
            wake_gui_thread();
        });
        if (started) {
            wait_on_gui_thread([&] { return outcome->done.load(std::memory_order_acquire); }, false);
            return std::move(*outcome->result);
        }
    }
    return job();
}

} // namespace vellora
