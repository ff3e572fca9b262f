#include "store/checkpointer.h"

#include "store/sqlite_db.h"

#include <sqlite3.h>

namespace vellora::service {

Checkpointer::Checkpointer(std::filesystem::path database)
    : database_(std::move(database)), thread_([this] { run(); }) {}

Checkpointer::~Checkpointer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void Checkpointer::watch(SqliteDb& writer) {
    sqlite3_wal_hook(writer.handle(), &Checkpointer::after_commit, this);
}

int Checkpointer::after_commit(void* self, sqlite3*, const char*, int log_pages) {
    auto* checkpointer = static_cast<Checkpointer*>(self);
    if (log_pages >= log_pages_to_copy) {
        {
            std::lock_guard lock(checkpointer->mutex_);
            checkpointer->asked_ = true;
        }
        checkpointer->changed_.notify_all();
    }
    return SQLITE_OK;
}

void Checkpointer::wait_until_idle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !asked_ && !copying_; });
}

std::int64_t Checkpointer::copies() const {
    std::lock_guard lock(mutex_);
    return copies_;
}

void Checkpointer::run() {
    SqliteDb db;
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return asked_ || stopping_; });
        if (stopping_) {
            return;
        }
        asked_ = false;
        copying_ = true;
        lock.unlock();
        // PASSIVE copies what no reader still needs and never waits for
        // anyone; what it leaves is copied at a later wake. A new connection
        // reads the journal mode first, else it does not know the log yet.
        int log_frames = -1;
        const bool copied = (db.handle() || (db.open(database_, false) && db.exec("PRAGMA journal_mode"))) &&
                            sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log_frames,
                                                      nullptr) == SQLITE_OK &&
                            log_frames >= 0;
        lock.lock();
        copying_ = false;
        copies_ += copied ? 1 : 0;
        changed_.notify_all();
    }
}

} // namespace vellora::service
