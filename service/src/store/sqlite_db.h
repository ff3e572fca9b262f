// A thin owner of SQLite's C API: one connection and its prepared statements.
// Every call that can fail gives false (or an empty result) and leaves the
// reason in error_message(); nothing throws.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vellora::service {

class SqliteStatement;

class SqliteDb {
public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // Opens (or, with `create`, creates) the file; waits up to five seconds
    // for a lock another process holds.
    bool open(const std::filesystem::path& path, bool create);
    void close();
    bool exec(const std::string& sql);
    // The statement for `sql`, prepared once per connection and reset for
    // new bindings: for statements run once per row of a large change.
    SqliteStatement& prepared(std::string_view sql);
    sqlite3* handle() const { return db_; }
    std::string error_message() const;

    // Copies the whole database to `target` with SQLite's online backup, safe
    // while other connections read and write.
    bool backup_to(const std::filesystem::path& target, std::string& error);

private:
    sqlite3* db_ = nullptr;
    // Found by the text itself, so that a statement run once per row costs no copy of it.
    struct SqlHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view sql) const { return std::hash<std::string_view>{}(sql); }
    };
    std::unordered_map<std::string, std::unique_ptr<SqliteStatement>, SqlHash, std::equal_to<>> prepared_;
};

class SqliteStatement {
public:
    SqliteStatement(SqliteDb& db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool ok() const { return statement_ != nullptr; }
    SqliteStatement& bind(int index, std::string_view text);
    SqliteStatement& bind(int index, std::int64_t number);
    SqliteStatement& bind_optional(int index, const std::optional<std::string>& text);
    SqliteStatement& bind_blob(int index, std::string_view bytes);
    // Binds text that the caller keeps as it is until the statement has run
    // (or is reset): SQLite reads it in place instead of copying it.
    SqliteStatement& bind_kept(int index, std::string_view text);
    SqliteStatement& bind_kept_optional(int index, const std::optional<std::string>& text);
    // True while a row is available; false at the end or on an error (see done()).
    bool step();
    // True when the statement ran to its end without an error.
    bool done() const { return last_ == SQLITE_DONE; }
    // Runs a statement that gives no rows; true when it succeeded.
    bool run();
    void reset();

    std::string text(int column) const;
    // The text of `column` as SQLite holds it, until the statement steps again or is reset.
    std::string_view text_view(int column) const;
    std::optional<std::string> optional_text(int column) const;
    // The bytes of a blob `column` as SQLite holds them, until the statement steps again or is reset.
    std::string_view blob_view(int column) const;
    std::int64_t number(int column) const;

private:
    sqlite3_stmt* statement_ = nullptr;
    int last_ = SQLITE_OK;
};

} // namespace vellora::service
