/*
 * Implements the connection owner and its statement wrapper over SQLite's C API. A SqliteDb caches
 * statements in prepared_, keyed by their SQL text, and close() finalizes them before closing the
 * handle. Each SqliteStatement keeps the result code of its last step in last_, so that done() can
 * tell a walk that reached its end from one cut short by an error.
 */
#include "store/sqlite_db.h"

namespace vellora::service {

SqliteDb::~SqliteDb() {
    close();
}

bool SqliteDb::open(const std::filesystem::path& path, bool create) {
    // SQLite's count of the memory it holds takes one lock, shared by every
    // connection, on each of its allocations; the service never reads the
    // count. The setting only takes before SQLite's first use.
    static const int memory_count_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    static_cast<void>(memory_count_off);
    // Closing first means that reopening a SqliteDb drops its old statements and handle instead of
    // keeping them.
    close();
    // With NOMUTEX the connection has no lock of its own, so each SqliteDb must be used by one
    // thread at a time; without `create` a missing file makes the open fail.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    // On failure db_ may still hold a handle carrying the error, which error_message() reads and
    // close() releases.
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        return false;
    }
    // A locked database is retried for up to 5000 ms before a call gives SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_extended_result_codes(db_, 1);
    return true;
}

void SqliteDb::close() {
    // Statements are finalized first so that the connection is no longer in use by any of them
    // when it is closed.
    prepared_.clear();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

bool SqliteDb::exec(const std::string& sql) {
    return db_ && sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

SqliteStatement& SqliteDb::prepared(std::string_view sql) {
    // SqlHash and std::equal_to<> let the lookup take the string_view directly; the text is copied
    // into a key only the first time it is seen.
    auto hit = prepared_.find(sql);
    if (hit == prepared_.end()) {
        hit = prepared_.emplace(std::string(sql), nullptr).first;
    }
    std::unique_ptr<SqliteStatement>& statement = hit->second;
    // A statement whose preparation failed is prepared again on the next call rather than kept
    // broken in the cache.
    if (!statement || !statement->ok()) {
        statement = std::make_unique<SqliteStatement>(*this, sql);
    }
    // The reset drops any previous cursor and bindings, so every caller starts from a clean
    // statement; the reference stays valid until close(), because the map owns it through a
    // unique_ptr.
    statement->reset();
    return *statement;
}

std::string SqliteDb::error_message() const {
    return db_ ? sqlite3_errmsg(db_) : "the database is not open";
}

bool SqliteDb::backup_to(const std::filesystem::path& target, std::string& error) {
    SqliteDb out;
    if (!out.open(target, true)) {
        error = "the copy cannot be made: " + out.error_message();
        return false;
    }
    sqlite3_backup* backup = sqlite3_backup_init(out.db_, "main", db_, "main");
    if (!backup) {
        error = "the copy cannot be made: " + out.error_message();
        return false;
    }
    int step = SQLITE_OK;
    do {
        // Copies 256 pages per step; BUSY and LOCKED are waited out 20 ms at a time and retried,
        // and any other code ends the loop, where only SQLITE_DONE counts as success.
        step = sqlite3_backup_step(backup, 256);
        if (step == SQLITE_BUSY || step == SQLITE_LOCKED) {
            sqlite3_sleep(20);
        }
    } while (step == SQLITE_OK || step == SQLITE_BUSY || step == SQLITE_LOCKED);
    // The backup is finished on every path to free it; `out` closes the copy when it leaves scope.
    sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE) {
        error = std::string("the copy cannot be made: ") + sqlite3_errstr(step);
        return false;
    }
    return true;
}

SqliteStatement::SqliteStatement(SqliteDb& db, std::string_view sql) {
    if (db.handle()) {
        // On failure statement_ stays null, so ok() is false and step() reports SQLITE_ERROR.
        sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go away at once.
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t number) {
    sqlite3_bind_int64(statement_, index, number);
    return *this;
}

SqliteStatement& SqliteStatement::bind_optional(int index, const std::optional<std::string>& text) {
    if (text) {
        return bind(index, std::string_view(*text));
    }
    sqlite3_bind_null(statement_, index);
    return *this;
}

SqliteStatement& SqliteStatement::bind_blob(int index, std::string_view bytes) {
    sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::bind_kept(int index, std::string_view text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    return *this;
}

SqliteStatement& SqliteStatement::bind_kept_optional(int index, const std::optional<std::string>& text) {
    if (text) {
        return bind_kept(index, std::string_view(*text));
    }
    sqlite3_bind_null(statement_, index);
    return *this;
}

bool SqliteStatement::step() {
    if (!statement_) {
        last_ = SQLITE_ERROR;
        return false;
    }
    // last_ keeps the code so that done() can later tell the end of the rows from an error.
    last_ = sqlite3_step(statement_);
    return last_ == SQLITE_ROW;
}

bool SqliteStatement::run() {
    while (step()) {
    }
    const bool succeeded = done();
    // Resetting after the run releases the statement for its next use.
    reset();
    return succeeded;
}

void SqliteStatement::reset() {
    sqlite3_reset(statement_);
    // Clearing bindings sets every parameter back to NULL, so a parameter left unbound on the next
    // run is NULL rather than its earlier value.
    sqlite3_clear_bindings(statement_);
}

std::string SqliteStatement::text(int column) const {
    return std::string(text_view(column));
}

std::string_view SqliteStatement::text_view(int column) const {
    // The text is fetched before its length, since SQLite gives the length of the text in the form
    // last asked for.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return bytes ? std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string_view();
}

std::string_view SqliteStatement::blob_view(int column) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    return bytes ? std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string_view();
}

std::optional<std::string> SqliteStatement::optional_text(int column) const {
    // Checked first because text() of a NULL column gives an empty string, which would be taken
    // for an empty value.
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return text(column);
}

std::int64_t SqliteStatement::number(int column) const {
    return sqlite3_column_int64(statement_, column);
}

} // namespace vellora::service
