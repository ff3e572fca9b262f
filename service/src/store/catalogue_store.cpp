// CatalogueStore's opening of the data directory, its transactions and backups,
// and the stored forms every part of the store shares.
#include "store/catalogue_store.h"

#include "common/host_io.h"
#include "store/database_models.h"
#include "store/store_internal.h"
#include "store/store_schema.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace vellora::service {

namespace store_detail {

// Raises the single counter in revisions and returns its new value; returns nothing when no row
// came back or stepping did not end cleanly.
std::optional<std::int64_t> next_revision(SqliteDb& db) {
    SqliteStatement& next = db.prepared("UPDATE revisions SET last = last + 1 RETURNING last");
    std::optional<std::int64_t> revision;
    if (next.step()) {
        revision = next.number(0);
    }
    // The remaining rows are stepped through so that the UPDATE runs to completion before done()
    // is checked.
    while (next.step()) {
    }
    if (!next.done()) {
        revision.reset();
    }
    next.reset();
    return revision;
}

// Packs a colour into one integer as 0xRRGGBB: r 18, g 52 and b 86 give 0x123456.
std::int64_t pack(Rgb colour) {
    return (std::int64_t{colour.r} << 16) | (std::int64_t{colour.g} << 8) | colour.b;
}

// The inverse of pack(): each cast keeps only the low eight bits of the shifted value, so bits
// above the 24th are ignored.
Rgb unpack(std::int64_t value) {
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

// Returns the first field with that name, or null; the pointer is valid only while the vector is
// unchanged.
const std::string* find_field(const std::vector<Field>& fields, std::string_view name) {
    for (const auto& [field_name, value] : fields) {
        if (field_name == name) {
            return &value;
        }
    }
    return nullptr;
}

} // namespace store_detail

using namespace store_detail;

bool ModelPrecondition::met_by(std::optional<std::int64_t> current) const {
    switch (kind) {
    case Kind::anything:
        return true;
    case Kind::present:
        return current.has_value();
    case Kind::revision:
        return current == revision;
    case Kind::absent:
        return !current;
    }
    // Reached only for a kind outside the enum, which meets nothing.
    return false;
}

std::string fold_model_case(std::string_view model) {
    std::string out(model);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return out;
}

std::string local_time_stamp() {
    std::string stamp = local_time_text("%Y-%m-%dT%H:%M:%S%z");
    // %z gives "+0800", and the colon goes before its last two digits to make "+08:00"; a text of
    // two characters or fewer is left as it is.
    if (stamp.size() > 2) {
        stamp.insert(stamp.size() - 2, ":");
    }
    return stamp;
}

std::unique_ptr<CatalogueStore> CatalogueStore::open(const std::filesystem::path& dir, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        error = dir.string() + ": not a directory";
        return nullptr;
    }
    const std::filesystem::path path = dir / file_name;
    if (!std::filesystem::exists(path, ec)) {
        // Made under a private name and linked into place, so a second
        // process starting at the same moment never sees half a database.
        const std::filesystem::path fresh = dir / (std::string(file_name) + ".new-" + std::to_string(getpid()));
        std::filesystem::remove(fresh, ec);
        const bool seeded = seed_from_json(dir, fresh, error);
        // EEXIST means another process linked its copy first; that database is then opened and
        // this copy is discarded.
        if (seeded && link(fresh.c_str(), path.c_str()) != 0 && errno != EEXIST) {
            error = path.string() + ": cannot be created";
        }
        std::filesystem::remove(fresh, ec);
        if (!seeded || !error.empty()) {
            return nullptr;
        }
    }
    std::unique_ptr<CatalogueStore> store(new CatalogueStore);
    store->dir_ = dir;
    SqliteDb& db = store->db_;
    // Every damage report names the newest backup, or says that none was found, and yields no
    // store.
    const auto damaged = [&](const std::string& why) {
        const std::string backup = newest_backup(dir);
        error = path.string() + " is damaged (" + why + "); " +
                (backup.empty() ? std::string("no backup was found")
                                : "the newest backup is " + backup + ": copy it to " + path.string() + " to go on");
        return nullptr;
    };
    if (!db.open(path, false) || !register_model_field_functions(db)) {
        return damaged(db.error_message());
    }
    {
        // Read through a memory map, which spares copying every page of a
        // large catalogue; the map goes once the check is done.
        db.exec("PRAGMA mmap_size=4294967296");
        SqliteStatement check(db, "PRAGMA quick_check");
        const bool ok = check.step() && check.text(0) == "ok";
        // The reason is the check's first answer line when it ran, and the connection's error
        // otherwise.
        const std::string why = ok ? std::string() : check.ok() ? check.text(0) : db.error_message();
        check.reset();
        db.exec("PRAGMA mmap_size=0");
        if (!ok) {
            return damaged(why);
        }
    }
    // WAL lets the reading connections read while a change is written; synchronous=NORMAL syncs
    // less often in that mode.
    if (!db.exec("PRAGMA journal_mode=WAL") || !db.exec("PRAGMA synchronous=NORMAL")) {
        error = path.string() + ": " + db.error_message();
        return nullptr;
    }
    int version = 0;
    {
        SqliteStatement read_version(db, "SELECT version FROM schema_version");
        if (!read_version.step()) {
            return damaged("it has no schema version");
        }
        version = static_cast<int>(read_version.number(0));
    }
    // A newer schema is refused without calling the file damaged, and no backup is offered.
    if (version > schema_version) {
        error = path.string() + " was written by a newer vellora-service (schema " + std::to_string(version) + ")";
        return nullptr;
    }
    if (version < schema_version) {
        std::filesystem::create_directories(dir / "backups", ec);
        // Named like catalogue-schema4-YYYYmmdd-HHMMSS.db, which keeps the old schema number and
        // the local time of the upgrade.
        const std::filesystem::path copy =
            dir / "backups" /
            ("catalogue-schema" + std::to_string(version) + "-" + local_time_text("%Y%m%d-%H%M%S") + ".db");
        if (!db.backup_to(copy, error) || !apply_schema_steps(db, version, error)) {
            error = path.string() + ": the upgrade failed: " + error;
            return nullptr;
        }
    }
    if (!follow_json(db, dir, error)) {
        return nullptr;
    }
    store->checkpointer_ = std::make_unique<Checkpointer>(path);
    store->checkpointer_->watch(db);
    store->models_ = std::make_shared<DatabaseModels>(path);
    if (!store->rebuild_snapshot(error)) {
        return damaged(error);
    }
    return store;
}

bool CatalogueStore::in_transaction(const std::function<bool()>& work, std::string& error) {
    // IMMEDIATE takes the write lock at once, so a busy database fails here, before work() has
    // changed anything.
    if (!db_.exec("BEGIN IMMEDIATE")) {
        error = "the catalogue cannot be changed now: " + db_.error_message();
        return false;
    }
    // A catalogue changed through the service no longer follows its JSON files.
    const bool worked = db_.exec("DELETE FROM admin WHERE key = 'json_seed'") && work() && write_changes();
    // Cleared whatever the outcome, so history from a rolled-back attempt never reaches the next
    // transaction.
    pending_changes_.clear();
    if (!worked) {
        // An error that work() already set is kept; only a failure without one gets the database
        // message.
        if (error.empty()) {
            error = "the catalogue was not changed: " + db_.error_message();
        }
        db_.exec("ROLLBACK");
        return false;
    }
    if (!db_.exec("COMMIT")) {
        error = "the catalogue was not changed: " + db_.error_message();
        db_.exec("ROLLBACK");
        return false;
    }
    // The change is already committed at this point; false here means the snapshot was not
    // rebuilt, not that the change was lost.
    return rebuild_snapshot(error);
}

bool CatalogueStore::backup(const std::filesystem::path& target, std::string& error) {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    if (std::filesystem::exists(target, ec)) {
        error = "the file already exists";
        return false;
    }
    // Made under a name of its own and renamed when complete, so that an
    // attempt that fails (a full disk) leaves nothing in the target's place.
    const std::filesystem::path partial =
        target.parent_path() / ("." + target.filename().string() + ".part-" + std::to_string(getpid()));
    // For the target /x/cat.db, the copy is first written as /x/.cat.db.part-PID.
    if (!db_.backup_to(partial, error)) {
        std::filesystem::remove(partial, ec);
        // Also removes a rollback journal that the copy's connection may have left beside the
        // partial file.
        std::filesystem::remove(partial.string() + "-journal", ec);
        return false;
    }
    std::filesystem::rename(partial, target, ec);
    if (ec) {
        std::filesystem::remove(partial, ec);
        error = "the copy cannot be put in place: " + ec.message();
        return false;
    }
    std::filesystem::create_directories(dir_ / "backups", ec);
    // Each completed backup's absolute path is appended to backups/written.txt; a list that cannot
    // be opened does not fail the backup.
    if (std::FILE* list = std::fopen((dir_ / "backups" / "written.txt").c_str(), "a")) {
        std::fprintf(list, "%s\n", std::filesystem::absolute(target, ec).c_str());
        std::fclose(list);
    }
    return true;
}

} // namespace vellora::service
