// Child processes for the end-to-end tests: short commands run to completion
// with their output captured, and long-running ones (the X server, the
// catalogue service, the program under test) stopped by their owner. Every
// child is also killed by the kernel when the test process dies, so a crashed
// test run leaves nothing behind.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace vellora::e2e {

using Milliseconds = std::chrono::milliseconds;

// Variables set on top of this process's environment for a child.
using EnvironmentChanges = std::vector<std::pair<std::string, std::string>>;

struct CommandResult {
    bool finished = false; // false: it could not start or was killed at the time limit
    int exit_code = -1;
    std::string out;
    std::string err;

    bool ok() const { return finished && exit_code == 0; }
};

// Runs argv[0] (searched in PATH) to its end, or kills it when time_limit has
// passed. Standard input is empty.
CommandResult run_command(const std::vector<std::string>& argv, const EnvironmentChanges& environment,
                          Milliseconds time_limit);

// A background child. Stopped (SIGTERM, then SIGKILL) when the object goes away.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (searched in PATH) in directory (this one when empty),
    // standard output and error appended to log_path. False when it could not
    // be started.
    bool start(const std::vector<std::string>& argv, const EnvironmentChanges& environment,
               const std::string& directory, const std::string& log_path);
    pid_t pid() const { return pid_; }
    // True while the child runs; reaps it once it has ended.
    bool running();
    // Waits at most time_limit for the child to end; true when it has ended.
    bool wait_for_exit(Milliseconds time_limit);
    // The exit code of a child that ended by itself; nothing while it runs or
    // when a signal ended it.
    std::optional<int> exit_code() const { return exit_code_; }
    // Sends SIGTERM, and SIGKILL when the child has not ended after grace.
    void stop(Milliseconds grace = Milliseconds(3000));

private:
    pid_t pid_ = -1;
    bool ended_ = true;
    std::optional<int> exit_code_;
};

// Asks condition every interval until it holds or time_limit has passed.
// True when it held.
bool wait_until(const std::function<bool()>& condition, Milliseconds time_limit,
                Milliseconds interval = Milliseconds(50));

} // namespace vellora::e2e
