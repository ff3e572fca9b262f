#include "workers/gui_thread.h"

#include <mutex>
#include <shared_mutex>
#include <thread>

namespace vellora {

namespace {

struct Bridge {
    std::shared_mutex mutex;
    std::function<void(GuiTask)> poster;
    std::function<void()> event_pump;
    std::thread::id gui_thread;
    bool installed = false;
};

Bridge& bridge() {
    static Bridge* instance = new Bridge; // never destroyed: late workers may still ask
    return *instance;
}

} // namespace

void install_gui_thread(std::function<void(GuiTask)> poster, std::function<void()> event_pump) {
    Bridge& b = bridge();
    std::unique_lock lock(b.mutex);
    b.poster = std::move(poster);
    b.event_pump = std::move(event_pump);
    b.gui_thread = std::this_thread::get_id();
    b.installed = true;
}

void uninstall_gui_thread() {
    Bridge& b = bridge();
    std::unique_lock lock(b.mutex);
    b.poster = nullptr;
    b.event_pump = nullptr;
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

} // namespace vellora
