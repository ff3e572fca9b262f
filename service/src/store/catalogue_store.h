// The catalogue database: catalogue.db (SQLite, WAL) in the data directory.
// It holds the brands and their models (fields in their order), the
// information records, the quotation pages, the drawn pictures, the history
// of every change of a model's field and the list of imports. When the data
// directory has no catalogue.db, one is made from the JSON files there.
//
// Protocol answers read a snapshot (CatalogueData) that holds the brand names,
// the information records, the quotations and the drawn pictures, rebuilt
// after every change (and after changes another process made, refresh());
// its models are read from the database when asked for, through reading
// connections of their own (DatabaseModels), so a change of one model costs
// only that model and reads never wait for a change being written.
// Changes are serialised.
#pragma once

#include "common/messages.h"
#include "data/catalogue_data.h"
#include "store/checkpointer.h"
#include "store/sqlite_db.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vellora::service {

struct HistoryEntry {
    std::string time;
    std::string field;
    std::optional<std::string> old_value;
    std::optional<std::string> new_value;
    std::string source;
};

// One checked row of an import: 型号 first (cleaned), then the other cells
// that hold a value, in the file's column order. The reading side also gives
// the 型号 folded as the catalogue keys it, and the row of the list where
// that 型号 was first met when an earlier row had it (such a row is refused).
struct ImportRow {
    int row = 0;
    std::vector<Field> fields;
    std::string folded;
    std::optional<int> first_met;
};

// The problems of an import kept for its report; the others are counted.
constexpr std::size_t reported_problems = 50;

struct ImportSummary {
    std::int64_t id = 0;
    int added = 0;
    int changed = 0;
    int unchanged = 0;
    int refused = 0;
    bool written = false;
    // The first reported_problems problems, in row order, and how many there are in all.
    std::vector<ImportProblem> problems;
    int problem_count = 0;

    void add_problem(ImportProblem problem) {
        if (problems.size() < reported_problems) {
            problems.push_back(std::move(problem));
        }
        ++problem_count;
    }
};

// Applies one checked row of an import, setting `before` to the model as the
// catalogue held it before the import (nothing when it had none); false when
// the database failed.
using ApplyImportRow = std::function<bool(const ImportRow& row, std::optional<Record>& before)>;
// Reads an import file, handing each checked row to `apply` as it is read and
// adding the problems it finds to the summary; false, with `error` saying why,
// when the file cannot be imported.
using ImportFeed = std::function<bool(ImportSummary& summary, const ApplyImportRow& apply, std::string& error)>;

struct ImportEntry {
    std::int64_t id = 0;
    std::string time;
    std::string file;
    int added = 0;
    int changed = 0;
    int unchanged = 0;
    int refused = 0;
    std::optional<std::string> undone;
};

// A model as the admin API reads it: its brand, its fields in order and its
// revision, a number that every change of the model raises.
struct ModelEntry {
    std::string brand;
    Record record;
    std::int64_t revision = 0;
};

// What a change of one model expects to find: anything, the model at all,
// the model at one revision, or no such model. A change that finds it
// otherwise is refused as stale, so an edit made on an old copy never
// overwrites a newer one.
struct ModelPrecondition {
    enum class Kind { anything, present, revision, absent };
    Kind kind = Kind::anything;
    std::int64_t revision = 0;

    // Whether the model at revision `current` (nothing: there is no such model) meets it.
    bool met_by(std::optional<std::int64_t> current) const;
};

enum class ChangeOutcome {
    done,
    // The model was not found as the change expected it.
    stale,
    // The change itself was refused; the error says why.
    refused,
};

// Who a password lets in: the admin changes the catalogue, staff only read it.
enum class Role { admin, staff };

struct SearchQuery {
    // The start of a model number, cleaned and compared as the desktop looks
    // models up: separators the user typed and letter case do not matter.
    std::string model_prefix;
    std::string brand;
    // Text found in 系列 or 名称.
    std::string text;
    int offset = 0;
    int limit = 50;
};

struct SearchResult {
    int total = 0;
    // Each model's 型号, 品牌, 系列 and 名称 (those it has).
    std::vector<std::vector<Field>> models;
};

class DatabaseModels;

class CatalogueStore {
public:
    static constexpr int schema_version = 5;
    static constexpr const char* file_name = "catalogue.db";

    // Opens DIR/catalogue.db, making it from the JSON files of DIR when it is
    // absent and upgrading an older schema after a backup copy in
    // DIR/backups/. Nothing, with `error` saying why, when the JSON files
    // have a mistake or the database is damaged (naming the newest backup).
    static std::unique_ptr<CatalogueStore> open(const std::filesystem::path& dir, std::string& error);

    // The data the protocol answers from; cheap to call, safe from any thread.
    std::shared_ptr<const CatalogueData> snapshot() const;
    // Rebuilds the snapshot when another connection changed the database.
    void refresh();

    // A model's brand, fields in order and revision, found without regard to letter case.
    std::optional<ModelEntry> model(std::string_view id);
    std::vector<HistoryEntry> history(std::string_view id);
    SearchResult search(const SearchQuery& query);
    std::vector<ImportEntry> imports();

    // Replaces a model's fields (the first is 型号; 品牌 names its brand) or
    // creates the model, when it is found as `expected`; the changes are
    // recorded as "edit". Every change of a model, here, by an import or its
    // undoing, gives it a new revision.
    ChangeOutcome put_model(const Record& record, const ModelPrecondition& expected, std::string& error);
    ChangeOutcome delete_model(std::string_view id, const ModelPrecondition& expected, std::string& error);
    // Adds or replaces the information record with this 编号.
    bool put_info(const Record& record, std::string& error);
    // Adds or replaces the quotation page of this pjname.
    bool put_quotation(const Quotation& quotation, std::string& error);

    // Applies the rows `feed` reads from the import file `source`, one at a
    // time, in one transaction (with `all_or_nothing` none of them when a row
    // was refused). A 型号 that comes again in the file refuses the later row.
    // A dry run computes the same summary and writes nothing.
    ImportSummary import_rows(const ImportFeed& feed, const std::string& source, bool dry_run, bool all_or_nothing,
                              std::string& error);
    // Restores every value import `id` changed; the models it created disappear.
    bool undo_import(std::int64_t id, std::string& error);

    bool backup(const std::filesystem::path& target, std::string& error);

    // The salted password hash of the admin API for `role`, empty when none is set.
    std::string password_hash(Role role = Role::admin);
    bool set_password_hash(const std::string& hash, std::string& error, Role role = Role::admin);

    // The column mapping last used for a supplier's price lists, as the
    // importer wrote it, or empty for a supplier not seen before. Kept in the
    // admin table beside the passwords (key "supplier:NAME").
    std::string supplier_mapping(const std::string& supplier);
    bool set_supplier_mapping(const std::string& supplier, const std::string& mapping, std::string& error);

    const std::filesystem::path& data_dir() const { return dir_; }
    // What copies the write-ahead log into the database file after large changes.
    Checkpointer& checkpointer() { return *checkpointer_; }

private:
    struct StoredModel;

    CatalogueStore() = default;
    bool rebuild_snapshot(std::string& error);
    std::optional<StoredModel> load_model(std::string_view folded);
    bool save_model(StoredModel& model, const std::string& source, std::optional<std::int64_t> import_id,
                    const std::string& time);
    bool remove_model(const StoredModel& model, const std::string& source);
    // Adds a change to the history (nothing for an old or new value that is
    // absent). The entries are written history_batch to a statement, the
    // rest by write_changes(), which every transaction calls before it ends.
    bool record_change(const std::string& time, const std::string& model, const std::string& field,
                       const std::string* old_value, const std::string* new_value, const std::string& source,
                       std::optional<std::int64_t> import_id);
    bool write_changes();
    bool in_transaction(const std::function<bool()>& work, std::string& error);

    std::filesystem::path dir_;
    std::mutex mutex_;
    // Declared before the writing connection, whose commits wake it, so that it outlives it.
    std::unique_ptr<Checkpointer> checkpointer_;
    SqliteDb db_;
    std::shared_ptr<const DatabaseModels> models_;
    std::int64_t data_version_ = -1;
    // The revision counter while an import holds it in memory, written back
    // once at the import's end instead of once for every model.
    std::optional<std::int64_t> held_revision_;
    struct PendingChange {
        std::string time;
        std::string folded;
        std::string model;
        std::string field;
        std::optional<std::string> old_value;
        std::optional<std::string> new_value;
        std::string source;
        std::optional<std::int64_t> import_id;
    };
    static constexpr std::size_t history_batch = 32;
    std::vector<PendingChange> pending_changes_;
    mutable std::mutex snapshot_mutex_;
    std::shared_ptr<const CatalogueData> snapshot_;
};

// Upper-cases ASCII letters: model numbers are found without regard to case.
std::string fold_model_case(std::string_view model);
// The current local time as 2026-10-01T09:30:00+08:00.
std::string local_time_stamp();

} // namespace vellora::service
