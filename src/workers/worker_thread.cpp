/*
 * Carries a routine and its arguments to a new thread as six texts: the routine becomes a
 * registered identity, the block is moved into a counted detached thread, and worker_entry there
 * resolves the identity back to the routine and parses the number. The registry maps identity k to
 * index k - 1, grows under its mutex and never shrinks.
 */
#include "workers/worker_thread.h"

#include "pricing/decimal_scan.h"
#include "text/text_util.h"
#include "workers/worker_registry.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace vellora {

namespace {

// The routines that have travelled in an argument block; identity k names the
// routine at index k - 1. It only grows, so an identity stays valid.
struct RoutineRegistry {
    std::mutex mutex;
    std::vector<WorkerRoutine> routines;
};

RoutineRegistry& registry() {
    static RoutineRegistry* instance = new RoutineRegistry; // never destroyed: late workers may still ask
    return *instance;
}

WorkerRoutine routine_for_identity(std::int64_t identity) {
    RoutineRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    // Rejects 0, negative identities and any identity past the last registered routine.
    if (identity < 1 || identity > static_cast<std::int64_t>(r.routines.size())) {
        return nullptr;
    }
    return r.routines[static_cast<std::size_t>(identity - 1)];
}

} // namespace

std::int64_t worker_routine_identity(WorkerRoutine routine) {
    if (routine == nullptr) {
        return 0;
    }
    RoutineRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    // A linear search makes repeated calls stable: the first routine gets 1 and a second,
    // different one gets 2, while the first one again still gets 1.
    for (std::size_t i = 0; i < r.routines.size(); ++i) {
        if (r.routines[i] == routine) {
            return static_cast<std::int64_t>(i + 1);
        }
    }
    r.routines.push_back(routine);
    return static_cast<std::int64_t>(r.routines.size());
}

bool start_worker_thread(WorkerRoutine routine, std::int32_t number, const std::string& text1, const std::string& text2,
                         const std::string& text3, const std::string& text4, std::thread::id* identifier) {
    WorkerArgumentBlock block{
        {format_int(worker_routine_identity(routine)), format_int(number), text1, text2, text3, text4}};
    // The block is moved into the lambda, so the new thread owns it and the caller's arguments may
    // go away at once.
    const std::thread::id started =
        start_detached_worker([block = std::move(block)]() mutable { worker_entry(std::move(block)); });
    if (started == std::thread::id()) {
        return false;
    }
    if (identifier != nullptr) {
        *identifier = started;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void worker_entry(WorkerArgumentBlock block) {
    const auto& slot = block.slot_texts;
    // An identity that resolves to no routine leaves routine null, and nothing is called.
    const WorkerRoutine routine = routine_for_identity(read_leading_integer(slot[0]));
    if (routine != nullptr) {
        routine(read_leading_int32(slot[1]), slot[2], slot[3], slot[4], slot[5]);
    }
}

} // namespace vellora
