/*
 * Keeps the program's Qt pools in one function-local static built on first use: a general pool,
 * one pool per name made on demand, and a one-thread pool for GUI waits. wait_for_workers polls
 * all of them under the same mutex that guards the named-pool map, and the GUI helpers queue calls
 * on the application object so that they run on its thread.
 */
#include "workers/async_task.h"

#include <QThread>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vellora {

namespace {

// The program's pools, destroyed (each waiting for its jobs) when it ends.
struct Pools {
    Pools() {
        // The jobs wait on the network far more than they compute.
        workers.setMaxThreadCount(64);
        gui_wait.setMaxThreadCount(1);
        // A negative expiry timeout keeps the single thread alive, so consecutive waits reuse it.
        gui_wait.setExpiryTimeout(-1);
    }

    QThreadPool workers;
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<QThreadPool>> bounded;
    QThreadPool gui_wait;
};

Pools& pools() {
    static Pools instance;
    return instance;
}

} // namespace

QThreadPool& worker_pool() {
    return pools().workers;
}

QThreadPool& bounded_pool(const char* name, int limit) {
    Pools& all = pools();
    std::lock_guard lock(all.mutex);
    // operator[] inserts an empty pointer for a new name; a later call with a known name returns
    // the existing pool and ignores limit.
    std::unique_ptr<QThreadPool>& pool = all.bounded[name];
    if (!pool) {
        pool = std::make_unique<QThreadPool>();
        pool->setMaxThreadCount(limit);
    }
    return *pool;
}

QThreadPool& gui_wait_pool() {
    return pools().gui_wait;
}

bool wait_for_workers(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Pools& all = pools();
    auto idle = [&all] {
        std::lock_guard lock(all.mutex);
        bool done = all.workers.waitForDone(0) && all.gui_wait.waitForDone(0);
        for (const auto& [name, pool] : all.bounded) {
            // The call comes first so that every pool is still checked after done has turned
            // false.
            done = pool->waitForDone(0) && done;
        }
        return done;
    };
    while (!idle()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (on_gui_thread()) {
            // Lets queued callbacks, and any dialog a job waits on, make progress while the loop
            // polls every 2 ms.
            QCoreApplication::processEvents();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (on_gui_thread()) {
        // The callbacks of the last jobs.
        QCoreApplication::processEvents();
    }
    return true;
}

bool on_gui_thread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

void call_on_gui_thread(std::function<void()> task) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // The application object lives on the GUI thread, so a queued call on it runs there from
        // the event loop.
        QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
    }
}

void call_on_gui_thread(const QPointer<QObject>& context, std::function<void()> task) {
    call_on_gui_thread([context, task = std::move(task)] {
        if (context) {
            task();
        }
    });
}

} // namespace vellora
