// Copies the write-ahead log into the database file on a thread of its own.
// SQLite would make that copy inside the commit that left the log long, so a
// large import or its undoing would wait for it before it answers; here the
// commit only wakes the thread. Reads never wait for the copy (it lets every
// reader keep its snapshot), and writes go on beside it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

struct sqlite3;

namespace vellora::service {

class SqliteDb;

class Checkpointer {
public:
    explicit Checkpointer(std::filesystem::path database);
    ~Checkpointer();
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // Has every commit of `writer` that leaves the log at least
    // `log_pages_to_copy` pages long wake the thread, in place of SQLite's own
    // copy at such a commit.
    void watch(SqliteDb& writer);
    // Waits until no copy is asked for or running; for tests.
    void wait_until_idle();
    // How many copies ran to their end.
    std::int64_t copies() const;

    static constexpr int log_pages_to_copy = 1000;

private:
    static int after_commit(void* self, sqlite3* db, const char* name, int log_pages);
    void run();

    const std::filesystem::path database_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool asked_ = false;
    bool copying_ = false;
    bool stopping_ = false;
    std::int64_t copies_ = 0;
    std::thread thread_;
};

} // namespace vellora::service
