// The history of changes (written in batches), the list of imports and the
// undoing of an import.
#include "store/catalogue_store.h"

#include "store/database_models.h"
#include "store/store_internal.h"

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::service {

using namespace store_detail;

// Only buffers the change: the result is true at once while fewer than history_batch entries wait,
// and once the buffer holds history_batch the flush by write_changes decides it.
bool CatalogueStore::record_change(const std::string& time, const std::string& model, const std::string& field,
                                   const std::string* old_value, const std::string* new_value,
                                   const std::string& source, std::optional<std::int64_t> import_id) {
    // The folded key is stored with the entry so that history() finds a model's changes whatever
    // the case of the id it is asked with.
    pending_changes_.push_back({time, fold_model_case(model), model, field,
                                old_value ? std::optional(*old_value) : std::nullopt,
                                new_value ? std::optional(*new_value) : std::nullopt, source, import_id});
    return pending_changes_.size() < history_batch || write_changes();
}

bool CatalogueStore::write_changes() {
    // Eight placeholders, one per history column; the batch statement repeats them history_batch
    // times and is built once.
    static const std::string row = "(?, ?, ?, ?, ?, ?, ?, ?)";
    static const std::string batch_sql = [] {
        std::string sql = "INSERT OR FAIL INTO history(time, folded, model, field, old, new, source, import_id) VALUES";
        for (std::size_t i = 0; i < history_batch; ++i) {
            sql += (i == 0 ? "" : ",") + row;
        }
        return sql;
    }();
    // The entries stay as they are until their statement has run.
    const auto bind = [](SqliteStatement& insert, int first, const PendingChange& change) {
        // bind_kept reads the strings in place, which relies on pending_changes_ staying untouched
        // until the statements have run; it is cleared only after them.
        insert.bind_kept(first, change.time)
            .bind_kept(first + 1, change.folded)
            .bind_kept(first + 2, change.model)
            .bind_kept(first + 3, change.field)
            .bind_kept_optional(first + 4, change.old_value)
            .bind_kept_optional(first + 5, change.new_value)
            .bind_kept(first + 6, change.source);
        // Without an import the last parameter stays unbound, and because reset clears bindings it
        // is written as NULL.
        if (change.import_id) {
            insert.bind(first + 7, *change.import_id);
        }
    };
    bool ok = true;
    std::size_t done = 0;
    // Only a full buffer goes in one multi-row insert; a shorter one, for example three entries,
    // goes through the single-row statement three times.
    if (pending_changes_.size() == history_batch) {
        SqliteStatement& insert = db_.prepared(batch_sql);
        for (std::size_t i = 0; i < history_batch; ++i) {
            bind(insert, static_cast<int>(i * 8 + 1), pending_changes_[i]);
        }
        ok = insert.run();
        done = history_batch;
    }
    SqliteStatement& single =
        db_.prepared("INSERT INTO history(time, folded, model, field, old, new, source, import_id) VALUES" + row);
    // Stops at the first failure; the entries after it are not written.
    for (std::size_t i = done; ok && i < pending_changes_.size(); ++i) {
        bind(single, 1, pending_changes_[i]);
        ok = single.run();
    }
    // The buffer is emptied even when a write failed, so those entries are dropped.
    pending_changes_.clear();
    return ok;
}

std::vector<HistoryEntry> CatalogueStore::history(std::string_view id) {
    // Read on a connection of its own, so that it never waits for a change being written.
    const DatabaseModels::Lease db = models_->lease();
    if (!db) {
        return {};
    }
    // Ordered by id, which is the order the changes were written, oldest first.
    SqliteStatement query(*db, "SELECT time, field, old, new, source FROM history WHERE folded = ?1 ORDER BY id");
    query.bind(1, fold_model_case(id));
    std::vector<HistoryEntry> entries;
    while (query.step()) {
        entries.push_back(
            {query.text(0), query.text(1), query.optional_text(2), query.optional_text(3), query.text(4)});
    }
    return entries;
}

std::vector<ImportEntry> CatalogueStore::imports() {
    const DatabaseModels::Lease db = models_->lease();
    if (!db) {
        return {};
    }
    SqliteStatement query(*db, "SELECT id, time, file, added, changed, unchanged, refused, undone FROM imports "
                               "ORDER BY id");
    std::vector<ImportEntry> entries;
    while (query.step()) {
        // The counts are narrowed to int.
        entries.push_back({query.number(0), query.text(1), query.text(2), static_cast<int>(query.number(3)),
                           static_cast<int>(query.number(4)), static_cast<int>(query.number(5)),
                           static_cast<int>(query.number(6)), query.optional_text(7)});
    }
    return entries;
}

bool CatalogueStore::undo_import(std::int64_t id, std::string& error) {
    // Holding mutex_ keeps other writers off db_ for the whole undo.
    std::lock_guard lock(mutex_);
    const LargePageCache cache(db_);
    {
        // Scoped so that this statement is finalized before the transaction starts.
        SqliteStatement entry(db_, "SELECT undone FROM imports WHERE id = ?1");
        entry.bind(1, id);
        if (!entry.step()) {
            error = "there is no import " + std::to_string(id);
            return false;
        }
        // undone holds a time stamp once an import has been undone, and NULL before.
        if (entry.optional_text(0)) {
            error = "import " + std::to_string(id) + " was already undone";
            return false;
        }
    }
    // Each change the undo writes carries this source, so the history shows which import it
    // reversed.
    const std::string source = "undo-import " + std::to_string(id);
    const std::string time = local_time_stamp();
    // Restores one model from its changes by the import, newest first.
    const auto undo_model = [&](const std::string& folded, std::span<const HistoryEntry> entries) {
        // A model that no longer exists has nothing to restore, and counts as success.
        std::optional<StoredModel> model = load_model(folded);
        if (!model) {
            return true;
        }
        // A model_field entry without an old value means the import created the model, so the
        // whole model is removed instead of having its fields restored.
        const bool created = std::any_of(entries.begin(), entries.end(), [](const HistoryEntry& entry) {
            return entry.field == model_field && !entry.old_value;
        });
        if (created) {
            return remove_model(*model, source);
        }
        // The entries come newest first, so each field ends at its oldest old value, the one from
        // before the import: a field taken from a to b and then to c is set to b and then to a.
        for (const HistoryEntry& entry : entries) {
            const auto hit = std::find_if(model->fields.begin(), model->fields.end(),
                                          [&](const Field& field) { return field.first == entry.field; });
            // No old value means the import added the field, so it is erased.
            if (!entry.old_value) {
                if (hit != model->fields.end()) {
                    model->fields.erase(hit);
                }
            } else if (hit == model->fields.end()) {
                model->fields.emplace_back(entry.field, *entry.old_value);
            } else {
                hit->second = *entry.old_value;
            }
        }
        // No import id is passed, so the undo's own changes belong to no import.
        return save_model(*model, source, std::nullopt, time);
    };
    return in_transaction(
        [&] {
            // The import's changes, newest first, read a chunk at a time rather
            // than all at once: an import saved each model once, so a model's
            // changes follow one another, and every model but the chunk's last
            // is restored before the next chunk is read. (A model whose changes
            // came apart would be restored twice, to the same end.)
            constexpr std::int64_t chunk = 4096;
            std::vector<std::string> models;
            std::vector<HistoryEntry> changes;
            // Starting at the largest id reads the newest rows first; each row read lowers
            // `below`, so the next chunk continues below the last id seen.
            std::int64_t below = std::numeric_limits<std::int64_t>::max();
            for (bool more = true; more;) {
                SqliteStatement& query = db_.prepared("SELECT id, folded, field, old, new FROM history WHERE "
                                                      "import_id = ?1 AND id < ?2 ORDER BY id DESC LIMIT ?3");
                query.bind(1, id).bind(2, below).bind(3, chunk);
                std::int64_t read = 0;
                while (query.step()) {
                    below = query.number(0);
                    models.push_back(query.text(1));
                    // changes runs parallel to models, which holds the folded id of each entry.
                    changes.push_back({{}, query.text(2), query.optional_text(3), query.optional_text(4), {}});
                    ++read;
                }
                if (!query.done()) {
                    return false;
                }
                query.reset();
                // A chunk shorter than `chunk` means no rows remain.
                more = read == chunk;
                std::size_t start = 0;
                while (start < models.size()) {
                    std::size_t end = start;
                    while (end < models.size() && models[end] == models[start]) {
                        ++end;
                    }
                    // The last run in the chunk may go on in the next one, so it waits unless this
                    // was the final chunk.
                    if (end == models.size() && more) {
                        break;
                    }
                    if (!undo_model(models[start],
                                    std::span<const HistoryEntry>(changes).subspan(start, end - start))) {
                        return false;
                    }
                    start = end;
                }
                // The restored runs are dropped, and the one still waiting moves to the front,
                // where the next chunk's rows extend it.
                models.erase(models.begin(), models.begin() + static_cast<std::ptrdiff_t>(start));
                changes.erase(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(start));
            }
            // Marking the import undone is the last step inside the same transaction as the
            // restores.
            return SqliteStatement(db_, "UPDATE imports SET undone = ?2 WHERE id = ?1")
                .bind(1, id)
                .bind(2, local_time_stamp())
                .run();
        },
        error);
}

} // namespace vellora::service
