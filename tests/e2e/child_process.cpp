/*
 * Runs child programs for end-to-end tests on Linux with fork and execvpe. run_command runs a
 * program to completion, collecting stdout and stderr through pipes polled against a deadline, and
 * then reaps it or kills its process group. ChildProcess starts a long-running program with its
 * output appended to a log file, and stops it with SIGTERM, then SIGKILL, sent to its whole group.
 * ExecImage prepares argv and envp before fork. Each child gets its own process group and is
 * killed when the test process dies. wait_until polls a condition until a time limit.
 */
#include "e2e/child_process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vellora::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// argv and envp of a child, built before fork so that the child only calls
// async-signal-safe functions.
class ExecImage {
public:
    // Inherited entries whose name appears in changes are dropped and the changes are appended, so
    // a change replaces a variable rather than duplicating it; for example, HOME=/a with change
    // {HOME, /b} leaves only HOME=/b. An entry without '=' uses its whole text as the name.
    ExecImage(const std::vector<std::string>& argv, const EnvironmentChanges& changes) : arguments_(argv) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            const bool replaced = std::any_of(changes.begin(), changes.end(),
                                              [&name](const auto& change) { return change.first == name; });
            if (!replaced) {
                environment_.push_back(text);
            }
        }
        for (const auto& [name, value] : changes) {
            environment_.push_back(name + "=" + value);
        }
        // The char pointers point into the member strings, which are complete at this point and
        // not resized afterwards; each array ends with nullptr, as exec requires.
        for (std::string& argument : arguments_) {
            argv_.push_back(argument.data());
        }
        argv_.push_back(nullptr);
        for (std::string& entry : environment_) {
            envp_.push_back(entry.data());
        }
        envp_.push_back(nullptr);
    }

    // In the child: its own process group, killed with the test process, then
    // the program. Never returns.
    [[noreturn]] void exec(pid_t parent) const {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before PR_SET_PDEATHSIG took effect, the child has been reparented
        // and would never get the signal, so it exits at once. 127 is also the code when exec
        // fails.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::execvpe(argv_[0], argv_.data(), envp_.data());
        ::_exit(127);
    }

private:
    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

// Moves a descriptor onto another; when both are the same it must not be closed, or the target
// would be lost.
void redirect(int from, int to) {
    if (from != to) {
        ::dup2(from, to);
        ::close(from);
    }
}

// Reaps pid within time_limit; the wait status, or nothing when it still runs.
std::optional<int> reap(pid_t pid, Milliseconds time_limit) {
    // Polls waitpid with WNOHANG every 5 ms rather than blocking, so the time limit holds; EINTR
    // is retried, and any other failure ends the wait with a status of 0.
    const auto deadline = Clock::now() + time_limit;
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return status;
        }
        if (done < 0 && errno != EINTR) {
            return 0;
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(Milliseconds(5));
    }
}

// Caps each poll at 100 ms so the deadline is rechecked regularly, never below 0: 250 ms left
// gives 100, a passed deadline gives 0.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 100));
}

} // namespace

CommandResult run_command(const std::vector<std::string>& argv, const EnvironmentChanges& environment,
                          Milliseconds time_limit) {
    CommandResult result;
    // An empty argv returns the default result without starting anything.
    if (argv.empty()) {
        return result;
    }
    const ExecImage image(argv, environment);
    int out_pipe[2];
    int err_pipe[2];
    // O_CLOEXEC closes the original pipe ends at exec; only the dup2 copies on stdout and stderr,
    // which lose that flag, reach the program.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        return result;
    }
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return result;
    }
    // Taken before fork so the child can tell whether its parent is still the one that started it.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null_input = ::open("/dev/null", O_RDONLY);
        redirect(null_input, STDIN_FILENO);
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        image.exec(parent);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (pid < 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return result;
    }
    ::setpgid(pid, pid);

    const auto deadline = Clock::now() + time_limit;
    std::array<pollfd, 2> fds{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    bool timed_out = false;
    // Reads until both streams are closed or the deadline passes.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (Clock::now() >= deadline) {
            timed_out = true;
            break;
        }
        if (::poll(fds.data(), fds.size(), remaining_ms(deadline)) < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // A revents entry without POLLIN, such as POLLHUP, still leads to a read, which
            // returns 0 and closes that stream.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) {
            ::close(fd.fd);
        }
    }
    std::optional<int> status;
    // The child is reaped only in the time left before the deadline, and only when both streams
    // ended in time.
    if (!timed_out) {
        status =
            reap(pid, std::max(Milliseconds(0), std::chrono::duration_cast<Milliseconds>(deadline - Clock::now())));
    }
    // On a timeout or a child still running, the whole group is killed and reaped, and the result
    // is returned without a finished flag or exit code being set.
    if (!status) {
        ::kill(-pid, SIGKILL);
        reap(pid, Milliseconds(5000));
        return result;
    }
    result.finished = WIFEXITED(*status);
    // A child killed by a signal gives finished false and exit code -1.
    result.exit_code = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    return result;
}

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const EnvironmentChanges& environment,
                         const std::string& directory, const std::string& log_path) {
    // Any previous child is stopped first, so this object tracks at most one process.
    stop();
    if (argv.empty()) {
        return false;
    }
    const ExecImage image(argv, environment);
    // The log is opened for appending, and with O_CLOEXEC, so the parent's copy does not leak into
    // later children; the child writes through its dup2 copies.
    const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) {
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
            ::_exit(127);
        }
        const int null_input = ::open("/dev/null", O_RDONLY);
        redirect(null_input, STDIN_FILENO);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        image.exec(parent);
    }
    ::close(log);
    if (pid < 0) {
        return false;
    }
    ::setpgid(pid, pid);
    // Resets the exit state left by any previous child.
    pid_ = pid;
    ended_ = false;
    exit_code_.reset();
    return true;
}

bool ChildProcess::running() {
    // A zero wait reaps the child if it has already exited.
    return !wait_for_exit(Milliseconds(0));
}

bool ChildProcess::wait_for_exit(Milliseconds time_limit) {
    // ended_ keeps a reaped pid from being waited for again. exit_code_ is set only on a normal
    // exit and stays empty after death by a signal.
    if (ended_) {
        return true;
    }
    const std::optional<int> status = reap(pid_, time_limit);
    if (!status) {
        return false;
    }
    ended_ = true;
    if (WIFEXITED(*status)) {
        exit_code_ = WEXITSTATUS(*status);
    }
    return true;
}

void ChildProcess::stop(Milliseconds grace) {
    if (ended_) {
        return;
    }
    ::kill(-pid_, SIGTERM);
    if (!wait_for_exit(grace)) {
        ::kill(-pid_, SIGKILL);
        wait_for_exit(Milliseconds(10000));
    }
}

bool wait_until(const std::function<bool()>& condition, Milliseconds time_limit, Milliseconds interval) {
    const auto deadline = Clock::now() + time_limit;
    while (true) {
        // The condition is checked before the deadline, so even a zero time limit tests it once.
        if (condition()) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(interval);
    }
}

} // namespace vellora::e2e
