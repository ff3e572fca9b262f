/*
 * Checks the worker helpers on a real application whose GUI thread is the test's own thread.
 * run_then_callback runs the work on a pool thread and hands the result to the callback on the
 * receiver's thread, dropping the callback once the receiver is destroyed; call_on_gui_thread does
 * the same for a guarded call. bounded_pool gives one pool per name with a fixed limit.
 * run_and_wait keeps the GUI thread's events running and reuses one worker thread. Without an
 * application no thread counts as the GUI thread, and queued calls are dropped.
 */
#include "workers/async_task.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vellora {
namespace {

using namespace std::chrono_literals;

// A running application on the test's thread, which is then the GUI thread.
class AsyncTaskTest : public ::testing::Test {
protected:
    // Fails the test if any worker job is still running after 20 seconds, so no job outlives its
    // test.
    void TearDown() override { ASSERT_TRUE(wait_for_workers(20s)); }

    // Runs events until done holds (or 20 seconds passed).
    template <typename Done> bool run_events_until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return done();
    }

    // argc and argv are declared before the application because members are built in declaration
    // order, and QCoreApplication keeps using both for its whole life.
    int argc = 1;
    char name[5] = "test";
    char* argv[1] = {name};
    QCoreApplication application{argc, argv};
};

// A job that holds its thread until the test lets it go.
struct Latch {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    // The predicate is checked again on each wake, so spurious wake-ups keep waiting and a release
    // that comes before the wait is not lost.
    void wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
};

TEST_F(AsyncTaskTest, TheCallbackGetsTheResultOnTheWindowsThread) {
    QObject window;
    std::thread::id worked_on;
    std::thread::id called_on;
    int result = 0;
    run_then_callback(
        worker_pool(), &window,
        [&worked_on] {
            worked_on = std::this_thread::get_id();
            return 42;
        },
        [&](int value) {
            called_on = std::this_thread::get_id();
            result = value;
        });
    // A non-zero result marks the callback as run, since the work returns 42.
    ASSERT_TRUE(run_events_until([&] { return result != 0; }));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(called_on, std::this_thread::get_id());
    EXPECT_NE(worked_on, std::this_thread::get_id());
}

TEST_F(AsyncTaskTest, ACallbackToAClosedWindowNeverRuns) {
    enum class Way { AfterWork, QueuedCall };
    for (const Way way : {Way::AfterWork, Way::QueuedCall}) {
        auto window = std::make_unique<QObject>();
        auto latch = std::make_shared<Latch>();
        std::atomic<bool> worked{false};
        bool called = false;
        // The first way drops the callback after the work. The second queues a call from inside a
        // running job, guarded by a QPointer that becomes null when the window is destroyed.
        if (way == Way::AfterWork) {
            run_then_callback(
                worker_pool(), window.get(),
                [latch, &worked] {
                    latch->wait();
                    worked = true;
                },
                [&called] { called = true; });
        } else {
            worker_pool().start([latch, &worked, &called, guard = QPointer<QObject>(window.get())] {
                latch->wait();
                call_on_gui_thread(guard, [&called] { called = true; });
                worked = true;
            });
        }
        // The window is destroyed while the job is still held at the latch, so the work finishes
        // only after its receiver is gone.
        window.reset();
        latch->release();
        // All jobs finish before the loop's locals, which they hold by reference, go out of scope;
        // the events pass then delivers any call that was queued.
        ASSERT_TRUE(wait_for_workers(20s));
        QCoreApplication::processEvents();
        EXPECT_TRUE(worked);
        EXPECT_FALSE(called) << (way == Way::AfterWork ? "after work" : "queued call");
    }
}

TEST_F(AsyncTaskTest, ABoundedPoolNeverRunsMoreThanItsLimitAndStartsJobsInOrder) {
    const struct {
        const char* name;
        int limit;
    } cases[] = {{"test limit 1", 1}, {"test limit 3", 3}};
    for (const auto& c : cases) {
        QThreadPool& pool = bounded_pool(c.name, c.limit);
        // Asking again with another limit returns the same pool and keeps its first limit.
        EXPECT_EQ(&pool, &bounded_pool(c.name, c.limit + 5)) << "one pool per name";
        EXPECT_EQ(pool.maxThreadCount(), c.limit);
        std::mutex mutex;
        int running = 0;
        int most = 0;
        std::vector<int> started;
        for (int job = 0; job < 24; ++job) {
            pool.start([&, job] {
                {
                    std::lock_guard lock(mutex);
                    started.push_back(job);
                    most = std::max(most, ++running);
                }
                std::this_thread::sleep_for(5ms);
                std::lock_guard lock(mutex);
                --running;
            });
        }
        ASSERT_TRUE(wait_for_workers(20s));
        // Equality shows the limit was both reached and never passed.
        EXPECT_EQ(most, c.limit) << c.name;
        ASSERT_EQ(started.size(), 24u);
        // With one thread, jobs must start in submission order.
        if (c.limit == 1) {
            EXPECT_TRUE(std::is_sorted(started.begin(), started.end()));
        }
    }
}

TEST_F(AsyncTaskTest, RunAndWaitOnTheGuiThreadRunsElsewhereWhileTimersRun) {
    bool timer_ran = false;
    QTimer::singleShot(0, [&timer_ran] { timer_ran = true; });
    // The zero-delay timer can only fire if run_and_wait processes events while the work sleeps.
    const std::thread::id worked_on = run_and_wait([] {
        std::this_thread::sleep_for(50ms);
        return std::this_thread::get_id();
    });
    EXPECT_NE(worked_on, std::this_thread::get_id());
    EXPECT_TRUE(timer_ran) << "the GUI thread runs its events while it waits";

    std::thread::id nested_on;
    // Called from a plain thread, the work runs on that thread, so its id differs from the pool
    // thread used above.
    std::thread([&nested_on] { nested_on = run_and_wait([] { return std::this_thread::get_id(); }); }).join();
    EXPECT_NE(nested_on, worked_on) << "off the GUI thread the work runs where it is called";
}

TEST_F(AsyncTaskTest, ConsecutiveWaitsOfTheGuiThreadShareOneThread) {
    // Both calls from the GUI thread must land on the same worker thread.
    const std::thread::id first = run_and_wait([] { return std::this_thread::get_id(); });
    const std::thread::id second = run_and_wait([] { return std::this_thread::get_id(); });
    EXPECT_EQ(first, second) << "so an exchange keeps its connection for the next";
}

TEST(AsyncTaskWithoutApplication, NothingIsTheGuiThreadAndQueuedCallsAreDropped) {
    EXPECT_FALSE(on_gui_thread());
    QObject window;
    bool called = false;
    // With no application there is no event loop to queue into, so the call is dropped rather than
    // run at once.
    call_on_gui_thread(&window, [&called] { called = true; });
    EXPECT_FALSE(called);
    // run_and_wait then runs the work directly on the calling thread.
    EXPECT_EQ(run_and_wait([] { return std::this_thread::get_id(); }), std::this_thread::get_id());
}

} // namespace
} // namespace vellora
