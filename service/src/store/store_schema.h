// The schema of catalogue.db and its upgrades, and the database made from
// (and, until it is changed through the service, following) the JSON files
// of the data directory.
#pragma once

#include "store/sqlite_db.h"

#include <filesystem>
#include <string>

namespace vellora::service::store_detail {

// The newest file in DIR/backups, or the newest written by the backup
// command (listed in DIR/backups/written.txt), for the message that refuses
// a damaged database.
std::string newest_backup(const std::filesystem::path& dir);

// Brings the schema from version `from` to schema_version in one transaction.
bool apply_schema_steps(SqliteDb& db, int from, std::string& error);

// Makes a new database file `target` from the JSON files of `dir`.
bool seed_from_json(const std::filesystem::path& dir, const std::filesystem::path& target, std::string& error);

// A database still following its JSON files is made anew from them when they
// changed since.
bool follow_json(SqliteDb& db, const std::filesystem::path& dir, std::string& error);

} // namespace vellora::service::store_detail
