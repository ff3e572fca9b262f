#include "workers/gui_thread.h"

#include "workers/worker_registry.h"

#include <mutex>
#include <shared_mutex>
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
    b.gui_thread = std::this_thread::get_id();
    b.installed = true;
}

void uninstall_gui_thread() {
    Bridge& b = bridge();
    std::unique_lock lock(b.mutex);
    b.poster = nullptr;
    b.event_pump = nullptr;
    b.waiter = nullptr;
    b.installed = false;
}

bool post_to_gui_thread(GuiTask task) {
    Bridge& b = bridge();
    std::shared_lock lock(b.mutex);
    if (!b.installed || !b.poster) {
        return false;
    }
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
        waiter = b.waiter;
    }
    waiter(done, let_user_input);
    return true;
}

void wake_gui_thread() {
    post_to_gui_thread([] {});
}

bool start_off_gui_thread(std::function<void()> job) {
    return start_detached_worker(std::move(job)) != std::thread::id();
}

} // namespace vellora
