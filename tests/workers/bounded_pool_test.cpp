/*
 * Tests BoundedPool. submit queues a job and returns its StopFlag, an atomic flag that the job
 * itself receives while it runs. At most the limit of jobs run at once, started in submission
 * order, and running(), waiting() and idle() report the counts. request_stop makes a queued job be
 * skipped and lets a running job see the request; shutdown and destruction stop queued jobs
 * without waiting for a blocked one. Job state lives in shared pointers captured by value, so it
 * stays valid if a job ends after its pool is gone.
 */
#include "workers/bounded_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vellora {
namespace {

using namespace std::chrono_literals;

// Polls condition until it holds or a generous deadline passes.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A gate that jobs wait at until the test opens it.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    // open_ is set under the lock before notifying, so a job that checks it just before waiting
    // cannot miss the wake-up.
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

TEST(BoundedPoolTest, NeverRunsMoreJobsThanItsLimitAndRunsThemAll) {
    struct Case {
        std::size_t limit;
        int jobs;
    };
    // With 40 jobs and a limit of 16, 16 run and 24 wait while the gate is shut.
    for (const Case c : {Case{1, 5}, Case{3, 10}, Case{16, 40}}) {
        SCOPED_TRACE(c.limit);
        BoundedPool pool(c.limit);
        auto gate = std::make_shared<Gate>();
        auto in_flight = std::make_shared<std::atomic<int>>(0);
        auto most = std::make_shared<std::atomic<int>>(0);
        auto finished = std::make_shared<std::atomic<int>>(0);
        for (int i = 0; i < c.jobs; ++i) {
            pool.submit([=](const StopFlag&) {
                // Each job records the peak number of jobs running at once.
                const int now = ++*in_flight;
                int seen = most->load();
                // On failure compare_exchange_weak reloads seen, so the loop ends once the stored
                // peak is at least now. Example: now is 3 and seen is 2, but another job stored 4
                // first; seen becomes 4 and the loop stops.
                while (now > seen && !most->compare_exchange_weak(seen, now)) {
                }
                gate->wait();
                --*in_flight;
                ++*finished;
            });
        }
        // With every slot held at the gate, the pool must fill exactly its limit and queue the
        // rest.
        ASSERT_TRUE(eventually([&] { return pool.running() == c.limit; }));
        EXPECT_EQ(pool.waiting(), static_cast<std::size_t>(c.jobs) - c.limit);
        EXPECT_FALSE(pool.idle());
        gate->open();
        ASSERT_TRUE(eventually([&] { return pool.idle(); }));
        EXPECT_EQ(most->load(), static_cast<int>(c.limit));
        EXPECT_EQ(finished->load(), c.jobs);
        EXPECT_EQ(pool.running(), 0u);
    }
}

TEST(BoundedPoolTest, StartsJobsInTheOrderTheyWereSubmitted) {
    BoundedPool pool(1);
    auto gate = std::make_shared<Gate>();
    auto order = std::make_shared<std::vector<int>>();
    // The first job holds the single slot, so all twenty later jobs are queued before any runs.
    // With one slot, only one job at a time touches order.
    pool.submit([gate](const StopFlag&) { gate->wait(); });
    for (int i = 0; i < 20; ++i) {
        pool.submit([order, i](const StopFlag&) { order->push_back(i); });
    }
    gate->open();
    ASSERT_TRUE(eventually([&] { return pool.idle(); }));
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back(i);
    }
    EXPECT_EQ(*order, expected);
}

TEST(BoundedPoolTest, AJobStoppedBeforeItStartsNeverRunsAndTheNextOneDoes) {
    BoundedPool pool(1);
    auto gate = std::make_shared<Gate>();
    auto ran = std::make_shared<std::vector<int>>();
    pool.submit([gate](const StopFlag&) { gate->wait(); });
    const StopFlag second = pool.submit([ran](const StopFlag&) { ran->push_back(2); });
    const StopFlag third = pool.submit([ran](const StopFlag&) { ran->push_back(3); });
    // The second job is stopped while still queued, so its turn passes to the third, whose own
    // flag stays clear.
    request_stop(second);
    gate->open();
    ASSERT_TRUE(eventually([&] { return pool.idle(); }));
    EXPECT_EQ(*ran, std::vector<int>{3});
    EXPECT_TRUE(second->load());
    EXPECT_FALSE(third->load());
}

TEST(BoundedPoolTest, ARunningJobSeesItsOwnStopFlagOnly) {
    BoundedPool pool(2);
    auto started = std::make_shared<std::atomic<int>>(0);
    auto stopped = std::make_shared<std::atomic<int>>(0);
    auto keep_going = std::make_shared<std::atomic<bool>>(true);
    // Each job spins until its own flag is set or keep_going is cleared, and it counts itself only
    // if it was stopped.
    const auto job = [=](const StopFlag& stop) {
        ++*started;
        while (!stop->load() && keep_going->load()) {
            std::this_thread::sleep_for(1ms);
        }
        if (stop->load()) {
            ++*stopped;
        }
    };
    const StopFlag first = pool.submit(job);
    const StopFlag second = pool.submit(job);
    ASSERT_TRUE(eventually([&] { return started->load() == 2; }));
    request_stop(first);
    // Stopping the first job lets it return while the second keeps running.
    ASSERT_TRUE(eventually([&] { return pool.running() == 1; }));
    EXPECT_EQ(stopped->load(), 1);
    keep_going->store(false);
    ASSERT_TRUE(eventually([&] { return pool.idle(); }));
    EXPECT_EQ(stopped->load(), 1);
    EXPECT_FALSE(second->load());
}

TEST(BoundedPoolTest, ShutdownDropsWaitingJobsWithoutWaitingForABlockedOne) {
    auto gate = std::make_shared<Gate>();
    auto ran = std::make_shared<std::atomic<int>>(0);
    auto blocked_done = std::make_shared<std::atomic<bool>>(false);
    // The jobs hold gate and blocked_done through shared pointers captured by value, so the
    // blocked job can still use them after the pool is destroyed.
    auto pool = std::make_unique<BoundedPool>(1);
    pool->submit([=](const StopFlag&) {
        gate->wait();
        blocked_done->store(true);
    });
    const StopFlag waiting = pool->submit([ran](const StopFlag&) { ++*ran; });
    ASSERT_TRUE(eventually([&] { return pool->running() == 1; }));

    pool.reset(); // returns although the running job is still blocked
    EXPECT_FALSE(blocked_done->load());
    // Destroying the pool sets the queued job's flag, and that job never runs.
    EXPECT_TRUE(waiting->load());

    gate->open(); // the blocked job finishes on its own thread, after its pool went away
    ASSERT_TRUE(eventually([&] { return blocked_done->load(); }));
    EXPECT_EQ(ran->load(), 0);
}

TEST(BoundedPoolTest, AJobSubmittedAfterShutdownComesBackStoppedAndNeverRuns) {
    BoundedPool pool(4);
    pool.shutdown();
    auto ran = std::make_shared<std::atomic<bool>>(false);
    // After shutdown, submit returns a flag that is already stopped and queues nothing.
    const StopFlag flag = pool.submit([ran](const StopFlag&) { ran->store(true); });
    EXPECT_TRUE(flag->load());
    EXPECT_TRUE(pool.idle());
    EXPECT_FALSE(ran->load());
}

TEST(BoundedPoolTest, ALimitOfZeroStillRunsOneJobAtATime) {
    BoundedPool pool(0);
    // A limit of zero is raised to one, so jobs still run.
    EXPECT_EQ(pool.max_running(), 1u);
    auto ran = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 3; ++i) {
        pool.submit([ran](const StopFlag&) { ++*ran; });
    }
    ASSERT_TRUE(eventually([&] { return pool.idle(); }));
    EXPECT_EQ(ran->load(), 3);
}

} // namespace
} // namespace vellora
