/*
 * Tests for starting detached worker threads and for the entry point that turns a block of text
 * slots back into a routine call. The routine used here, record_call, appends what it received to
 * the process-wide Calls instance from calls(), whose gate lets a test hold a worker before it
 * records anything. The fixture clears the record and opens the gate before each test, and opens
 * it again afterwards so that a held worker is released rather than left waiting. Tests read
 * results through wait_for, which blocks until enough calls have been recorded.
 */
#include "workers/worker_registry.h"
#include "workers/worker_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellora {
namespace {

// What a routine received, and on which thread.
struct Call {
    std::int32_t number = 0;
    std::vector<std::string> texts;
    std::thread::id thread;
};

// Shared with the routines, which are plain functions: the calls they
// received and a gate that holds them until the test opens it.
struct Calls {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Call> calls;
    // Starts open, so routines record at once unless a test closes the gate with reset(false).
    bool gate_open = true;

    void reset(bool open) {
        std::lock_guard lock(mutex);
        calls.clear();
        gate_open = open;
    }
    // The flag is set under the lock and the notify happens outside it. Held routines and wait_for
    // callers share the one condition variable, so notify_all wakes both.
    void open_gate() {
        {
            std::lock_guard lock(mutex);
            gate_open = true;
        }
        changed.notify_all();
    }
    // Returns a copy of every recorded call once at least count exist. There is no timeout, so a
    // routine that never records leaves the test blocked here.
    std::vector<Call> wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return calls.size() >= count; });
        return calls;
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

Calls& calls() {
    // Function-local static: built once on first use and shared by every test and worker thread.
    static Calls instance;
    return instance;
}

void record_call(std::int32_t number, const std::string& text1, const std::string& text2, const std::string& text3,
                 const std::string& text4) {
    Calls& c = calls();
    std::unique_lock lock(c.mutex);
    // wait releases the mutex while the gate is shut. Recording and notifying then happen under
    // that same mutex, so a wait_for caller sees the new size.
    c.changed.wait(lock, [&] { return c.gate_open; });
    c.calls.push_back(Call{number, {text1, text2, text3, text4}, std::this_thread::get_id()});
    c.changed.notify_all();
}

void other_routine(std::int32_t, const std::string&, const std::string&, const std::string&, const std::string&) {}

// The slot order is identity first, then number, then four fixed texts; the entry tests expect "a"
// to "d" back as the routine's texts.
WorkerArgumentBlock block(std::string identity, std::string number) {
    return WorkerArgumentBlock{{std::move(identity), std::move(number), "a", "b", "c", "d"}};
}

class WorkerThread : public ::testing::Test {
protected:
    void SetUp() override { calls().reset(true); }
    void TearDown() override { calls().open_gate(); }
};

TEST_F(WorkerThread, ArgumentsArriveAfterTheStarterReturnedAndItsTextsAreGone) {
    // The gate is shut before starting, so the worker cannot record until the strings below have
    // been overwritten and destroyed. Matching texts afterwards show the worker kept its own
    // copies.
    calls().reset(false);
    std::thread::id identifier;
    {
        std::string text1 = "http://127.0.0.1/图片1.png";
        std::string text2(1000, 'x');
        std::string text3 = "第三";
        std::string text4 = "4";
        ASSERT_TRUE(start_worker_thread(record_call, 7, text1, text2, text3, text4, &identifier));
        // The routine is still held at the gate: the starter did not wait for
        // it, and the running worker is counted.
        EXPECT_EQ(calls().count(), 0u);
        EXPECT_GE(running_detached_workers(), 1);
        text1.assign("overwritten");
        text2.clear();
    }
    calls().open_gate();
    const std::vector<Call> received = calls().wait_for(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].number, 7);
    EXPECT_EQ(received[0].texts,
              (std::vector<std::string>{"http://127.0.0.1/图片1.png", std::string(1000, 'x'), "第三", "4"}));
    EXPECT_EQ(received[0].thread, identifier);
    EXPECT_NE(identifier, std::this_thread::get_id());
}

TEST_F(WorkerThread, TextsNotGivenArriveEmptyAndNumbersKeepTheirFullRange) {
    // With no texts given, all four are expected to arrive empty; the INT32_MIN and INT32_MAX
    // values check that the number is not narrowed.
    ASSERT_TRUE(start_worker_thread(record_call, INT32_MIN));
    const std::vector<Call> none_given = calls().wait_for(1);
    EXPECT_EQ(none_given[0].number, INT32_MIN);
    EXPECT_EQ(none_given[0].texts, (std::vector<std::string>{"", "", "", ""}));

    calls().reset(true);
    ASSERT_TRUE(start_worker_thread(record_call, INT32_MAX, "one", "two"));
    const std::vector<Call> two_given = calls().wait_for(1);
    EXPECT_EQ(two_given[0].number, INT32_MAX);
    EXPECT_EQ(two_given[0].texts, (std::vector<std::string>{"one", "two", "", ""}));
}

TEST_F(WorkerThread, SeveralWorkersEachGetTheirOwnArguments) {
    for (std::int32_t index = 1; index <= 3; ++index) {
        ASSERT_TRUE(start_worker_thread(record_call, index, "url" + std::to_string(index)));
    }
    std::vector<Call> received = calls().wait_for(3);
    ASSERT_EQ(received.size(), 3u);
    // Workers may finish in any order, so the calls are sorted by number before being matched to
    // indices 1 to 3.
    std::sort(received.begin(), received.end(), [](const Call& a, const Call& b) { return a.number < b.number; });
    for (std::int32_t index = 1; index <= 3; ++index) {
        EXPECT_EQ(received[static_cast<std::size_t>(index - 1)].number, index);
        EXPECT_EQ(received[static_cast<std::size_t>(index - 1)].texts[0], "url" + std::to_string(index));
    }
}

TEST_F(WorkerThread, RoutineIdentitiesAreStableDistinctAndZeroForNone) {
    const std::int64_t recorder = worker_routine_identity(record_call);
    EXPECT_GE(recorder, 1);
    EXPECT_EQ(worker_routine_identity(record_call), recorder);
    const std::int64_t other = worker_routine_identity(other_routine);
    EXPECT_GE(other, 1);
    EXPECT_NE(other, recorder);
    EXPECT_EQ(worker_routine_identity(nullptr), 0);
}

TEST_F(WorkerThread, EntryCallsTheRoutineOfAValidIdentityOnly) {
    const std::string recorder = std::to_string(worker_routine_identity(record_call));
    const struct {
        std::string identity;
        bool called;
    } cases[] = {
        {recorder, true}, {"0", false}, {"-1", false}, {"", false}, {"abc", false}, {"999999999999", false},
    };
    for (const auto& c : cases) {
        calls().reset(true);
        worker_entry(block(c.identity, "12"));
        EXPECT_EQ(calls().count(), c.called ? 1u : 0u) << "identity \"" << c.identity << "\"";
    }
}

TEST_F(WorkerThread, EntryReadsTheNumberSlotAsALeadingInteger) {
    const std::string recorder = std::to_string(worker_routine_identity(record_call));
    const struct {
        const char* slot;
        std::int32_t number;
    } cases[] = {{"12", 12}, {"-7", -7}, {"", 0}, {"x5", 0}, {"3abc", 3}};
    for (const auto& c : cases) {
        calls().reset(true);
        worker_entry(block(recorder, c.slot));
        const std::vector<Call> received = calls().wait_for(1);
        EXPECT_EQ(received[0].number, c.number) << c.slot;
        EXPECT_EQ(received[0].texts, (std::vector<std::string>{"a", "b", "c", "d"}));
        // The entry runs the routine on the calling thread rather than starting a new one.
        EXPECT_EQ(received[0].thread, std::this_thread::get_id());
    }
}

TEST_F(WorkerThread, IdentityZeroStartsAThreadThatCallsNothing) {
    std::thread::id identifier;
    // A null routine has identity zero, yet starting it still succeeds and fills in a thread
    // identifier.
    EXPECT_TRUE(start_worker_thread(nullptr, 5, "ignored", {}, {}, {}, &identifier));
    EXPECT_NE(identifier, std::thread::id());
    // The null job calls nothing; a job started after it runs as usual.
    ASSERT_TRUE(start_worker_thread(record_call, 6));
    const std::vector<Call> received = calls().wait_for(1);
    // Exactly one call means the null job recorded nothing.
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].number, 6);
}

} // namespace
} // namespace vellora
