/*
 * Keeps the offline cache in one SQLite table keyed by (kind, key), with each row's received time,
 * use stamp and key-plus-body size. stored_bytes_ and use_counter_ mirror the table's sum of sizes
 * and largest stamp; they are read when the file is opened and then changed in step with each
 * write. Every member runs under mutex_. A store runs in one immediate transaction that also
 * evicts by smallest stamp, and a result code reporting corruption leads to
 * set_aside_and_rebuild_locked. offline_cache() hands out one shared instance per cache directory.
 */
#include "net/offline_cache.h"

#include "platform/platform.h"

#include <sqlite3.h>

#include <system_error>
#include <utility>

namespace vellora {

namespace {

// size holds the key-plus-body byte count, so totals can be summed without reading bodies. The
// index on used lets eviction find the smallest stamp without scanning.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS entries("
                                " kind INTEGER NOT NULL, key BLOB NOT NULL, body BLOB NOT NULL,"
                                " received INTEGER NOT NULL, used INTEGER NOT NULL, size INTEGER NOT NULL,"
                                " PRIMARY KEY(kind, key));"
                                "CREATE INDEX IF NOT EXISTS entries_by_use ON entries(used);";

// The received time as one sortable number, YYYYMMDDhhmmss.
std::int64_t packed_time(const LocalDateTime& t) {
    // Each field takes two decimal digits and the year takes the rest, so numeric order matches
    // time order; hour 9, minute 5, second 7 end the number in 090507.
    return ((((static_cast<std::int64_t>(t.year) * 100 + t.month) * 100 + t.day) * 100 + t.hour) * 100 + t.minute) *
               100 +
           t.second;
}

// Reverses packed_time by peeling two digits at a time from the right; whatever remains is the
// year.
LocalDateTime unpacked_time(std::int64_t packed) {
    LocalDateTime t;
    t.second = static_cast<int>(packed % 100);
    packed /= 100;
    t.minute = static_cast<int>(packed % 100);
    packed /= 100;
    t.hour = static_cast<int>(packed % 100);
    packed /= 100;
    t.day = static_cast<int>(packed % 100);
    packed /= 100;
    t.month = static_cast<int>(packed % 100);
    t.year = static_cast<int>(packed / 100);
    return t;
}

// A prepared statement that finalizes itself.
class Statement {
public:
    // A failed preparation leaves statement_ null and its code in result_; finalizing a null
    // statement does nothing.
    Statement(sqlite3* db, const char* sql) { result_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return result_ == SQLITE_OK; }
    int prepare_result() const { return result_; }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    // SQLITE_STATIC makes SQLite use the bytes without copying them, so they must stay alive until
    // the statement has stepped.
    void bind(int index, std::string_view bytes) {
        sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_STATIC);
    }
    int step() { return sqlite3_step(statement_); }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    std::string bytes(int column) const {
        // The blob pointer is read before the byte count. A NULL or empty column gives a null
        // pointer, which is returned as an empty string.
        const void* data = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), size);
    }

private:
    sqlite3_stmt* statement_ = nullptr;
    int result_ = SQLITE_ERROR;
};

int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

} // namespace

// The lock is taken even here because the open helpers assume it is held. Any open failure,
// damaged or not, leads to a set-aside and rebuild.
OfflineCache::OfflineCache(std::filesystem::path file, std::int64_t cap_bytes)
    : file_(std::move(file)), cap_bytes_(cap_bytes) {
    std::lock_guard lock(mutex_);
    if (!open_locked()) {
        set_aside_and_rebuild_locked();
    }
}

OfflineCache::~OfflineCache() {
    std::lock_guard lock(mutex_);
    close_locked();
}

bool OfflineCache::damaged(int result_code) const {
    // Extended result codes keep the primary code in the low byte, so every SQLITE_CORRUPT or
    // SQLITE_NOTADB variant counts as damaged.
    const int primary = result_code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void OfflineCache::close_locked() {
    if (db_ != nullptr) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

// Opens the file and reads its totals; false when anything fails (the
// connection is then closed).
bool OfflineCache::open_locked() {
    std::error_code ignored;
    // Errors from creating the directory are ignored; a missing directory then shows up as
    // sqlite3_open_v2 failing.
    std::filesystem::create_directories(file_.parent_path(), ignored);
    // NOMUTEX turns off SQLite's own connection locking; mutex_ is what serialises every use of
    // db_.
    if (sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even on failure; closing it here leaves db_ null.
        close_locked();
        return false;
    }
    // A lock held by another connection is waited on for up to 2000 ms before SQLite reports busy.
    sqlite3_busy_timeout(db_, 2000);
    bool opened = exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;") == SQLITE_OK &&
                  exec(db_, kSchema) == SQLITE_OK;
    if (opened) {
        // COALESCE gives 0 for an empty table, so a new file starts with 0 bytes and stamp 0.
        Statement totals(db_, "SELECT COALESCE(SUM(size), 0), COALESCE(MAX(used), 0) FROM entries");
        opened = totals.ok() && totals.step() == SQLITE_ROW;
        if (opened) {
            stored_bytes_ = totals.integer(0);
            use_counter_ = totals.integer(1);
        }
    }
    if (!opened) {
        close_locked();
    }
    return opened;
}

// The damaged file is renamed rather than deleted. Its WAL and shared-memory side files are
// removed so the new database does not pick them up. If the reopen fails, db_ stays null and the
// cache stores and finds nothing.
void OfflineCache::set_aside_and_rebuild_locked() {
    close_locked();
    std::error_code ignored;
    std::filesystem::path aside = file_;
    aside += ".damaged";
    std::filesystem::rename(file_, aside, ignored);
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::path side = file_;
        side += suffix;
        std::filesystem::remove(side, ignored);
    }
    stored_bytes_ = 0;
    use_counter_ = 0;
    open_locked();
}

bool OfflineCache::is_open() const {
    std::lock_guard lock(mutex_);
    return db_ != nullptr;
}

std::int64_t OfflineCache::stored_bytes() const {
    std::lock_guard lock(mutex_);
    return stored_bytes_;
}

void OfflineCache::evict_locked() {
    // Removes rows in order of smallest use stamp until the total is within the cap; with cap 100,
    // total 130 and oldest sizes 20 and 15, two removals leave 95. If no row is left or a
    // statement fails, it stops early and stored_bytes_ may stay above the cap.
    while (stored_bytes_ > cap_bytes_) {
        Statement oldest(db_, "SELECT kind, key, size FROM entries ORDER BY used LIMIT 1");
        if (!oldest.ok() || oldest.step() != SQLITE_ROW) {
            return;
        }
        Statement erase(db_, "DELETE FROM entries WHERE kind = ?1 AND key = ?2");
        erase.bind(1, oldest.integer(0));
        // The key is copied into a local string because bind with SQLITE_STATIC needs its bytes
        // alive until erase steps.
        const std::string key = oldest.bytes(1);
        erase.bind(2, key);
        if (erase.step() != SQLITE_DONE) {
            return;
        }
        stored_bytes_ -= oldest.integer(2);
    }
}

void OfflineCache::store(CacheKind kind, std::string_view key, std::string_view body, const LocalDateTime& received) {
    // The size counts key and body together, like the size column. It is checked before locking
    // because it needs no shared state.
    const auto size = static_cast<std::int64_t>(key.size() + body.size());
    if (size > cap_bytes_) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) {
        return;
    }
    // This snapshot lets a failed transaction restore the counter, including any evictions it
    // made.
    const std::int64_t bytes_before = stored_bytes_;
    // IMMEDIATE takes the write lock at once, so the size lookup and the insert see the same row.
    int result = exec(db_, "BEGIN IMMEDIATE");
    if (result == SQLITE_OK) {
        Statement previous(db_, "SELECT size FROM entries WHERE kind = ?1 AND key = ?2");
        previous.bind(1, static_cast<std::int64_t>(kind));
        previous.bind(2, key);
        result = previous.prepare_result();
        const int found = previous.step();
        // A new key adds its full size, while a replaced one adds only the difference; an old size
        // of 40 and a new size of 70 add 30.
        const std::int64_t previous_size = found == SQLITE_ROW ? previous.integer(0) : 0;
        if (found != SQLITE_ROW && found != SQLITE_DONE) {
            result = found;
        }
        if (result == SQLITE_OK) {
            Statement insert(db_, "INSERT OR REPLACE INTO entries(kind, key, body, received, used, size)"
                                  " VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
            insert.bind(1, static_cast<std::int64_t>(kind));
            insert.bind(2, key);
            insert.bind(3, body);
            insert.bind(4, packed_time(received));
            // Pre-incrementing gives the new row the largest stamp, so it is evicted last.
            insert.bind(5, ++use_counter_);
            insert.bind(6, size);
            result = insert.step();
            if (result == SQLITE_DONE) {
                stored_bytes_ += size - previous_size;
                // Eviction runs inside the same transaction, so a failed COMMIT undoes the
                // removals as well as the insert.
                evict_locked();
                result = exec(db_, "COMMIT");
            }
        }
    }
    // result is SQLITE_OK here only after a successful COMMIT. Every other path rolls back,
    // restores the counter and rebuilds the file when the code reports damage.
    if (result != SQLITE_OK) {
        exec(db_, "ROLLBACK");
        stored_bytes_ = bytes_before;
        if (damaged(result)) {
            set_aside_and_rebuild_locked();
        }
    }
}

std::optional<CachedEntry> OfflineCache::find(CacheKind kind, std::string_view key) {
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) {
        return std::nullopt;
    }
    Statement select(db_, "SELECT body, received FROM entries WHERE kind = ?1 AND key = ?2");
    select.bind(1, static_cast<std::int64_t>(kind));
    select.bind(2, key);
    // When preparation failed, its code is what gets checked for damage. SQLITE_DONE, meaning no
    // row, just returns nothing.
    const int result = select.ok() ? select.step() : select.prepare_result();
    if (result != SQLITE_ROW) {
        if (damaged(result)) {
            set_aside_and_rebuild_locked();
        }
        return std::nullopt;
    }
    // Body and time are copied out first. The touch then gives the entry the newest stamp, so
    // eviction spares it longest.
    CachedEntry entry{select.bytes(0), unpacked_time(select.integer(1))};
    Statement touch(db_, "UPDATE entries SET used = ?1 WHERE kind = ?2 AND key = ?3");
    touch.bind(1, ++use_counter_);
    touch.bind(2, static_cast<std::int64_t>(kind));
    touch.bind(3, key);
    touch.step();
    return entry;
}

std::shared_ptr<OfflineCache> offline_cache() {
    static std::mutex mutex;
    static std::shared_ptr<OfflineCache> current;
    // The path is computed before the lock and compared on each call with the current instance's
    // file.
    const std::filesystem::path file = std::filesystem::path(platform().cache_directory()) / kCacheFileName;
    std::lock_guard lock(mutex);
    if (!current || current->file() != file) {
        // The old instance is dropped first, so its connection closes once no other holder keeps
        // it.
        current.reset();
        current = std::make_shared<OfflineCache>(file);
    }
    return current;
}

} // namespace vellora
