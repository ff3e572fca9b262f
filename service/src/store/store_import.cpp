// Writing an import's checked rows into the catalogue in one transaction.
#include "store/catalogue_store.h"

#include "common/messages.h"
#include "store/database_models.h"
#include "store/store_internal.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::service {

using namespace store_detail;

// Runs one import under the store's mutex, inside a single BEGIN IMMEDIATE transaction. It records
// an imports row, drops the json_seed note and reads the revision counter into held_revision_. It
// then lets the feed hand each checked row to `apply`, and finally writes the pending changes, the
// counter and the tallies. `apply` counts each row as refused, added, changed or unchanged, saves
// through save_model and fills `before` with the model as it stood. The transaction commits only
// when the work succeeded, this is not a dry run, and all_or_nothing met no refusal; otherwise it
// rolls back and summary.id becomes 0.
ImportSummary CatalogueStore::import_rows(const ImportFeed& feed, const std::string& source, bool dry_run,
                                          bool all_or_nothing, std::string& error) {
    std::lock_guard lock(mutex_);
    const LargePageCache cache(db_);
    ImportSummary summary;
    // Set only by storage failures, not by a feed that stops, so that only these get the
    // database's message.
    bool database_failed = false;
    // Every change of one import carries the import's time.
    const std::string time = local_time_stamp();
    // Returns false only when save_model failed; refusals and unchanged rows return true.
    const ApplyImportRow apply = [&](const ImportRow& row, std::optional<Record>& before) {
        // The first field holds the model id, so a row needs at least one field.
        const std::string& id = row.fields.front().second;
        if (const std::optional<int> first = row.first_met) {
            // This transaction changed the model already; a reading connection
            // still sees it as it was.
            if (std::optional<ModelSource::Found> found = models_->find(id)) {
                before = std::move(found->record);
            }
            summary.add_problem(
                import_problem(row.row, model_field, ImportCode::model_again, {id, std::to_string(*first)}));
            ++summary.refused;
            return true;
        }
        // Read through the writing connection, so it sees models that earlier rows of this
        // transaction saved.
        std::optional<StoredModel> model = load_model(row.folded);
        const bool existing = model.has_value();
        if (!model) {
            const std::string* brand = find_field(row.fields, brand_field);
            if (!brand || brand->empty()) {
                summary.add_problem(import_problem(row.row, brand_field, ImportCode::new_model_without_brand));
                ++summary.refused;
                return true;
            }
            // A new model takes the row's fields as they are; its original stays empty.
            model = StoredModel{};
            model->fields = row.fields;
            ++summary.added;
        } else {
            // Starts at 1, so the stored id field is kept as it was. Each other field replaces the
            // value of the same name in place or is appended. For example, stored [id, price=10]
            // and row [id, price=12, colour=red] give [id, price=12, colour=red].
            for (std::size_t i = 1; i < row.fields.size(); ++i) {
                const auto& [name, value] = row.fields[i];
                const auto hit = std::find_if(model->fields.begin(), model->fields.end(),
                                              [&](const Field& field) { return field.first == name; });
                if (hit == model->fields.end()) {
                    model->fields.emplace_back(name, value);
                } else {
                    hit->second = value;
                }
            }
            // The comparison is by order as well as value; a row repeating the stored values saves
            // nothing.
            if (model->fields == model->original) {
                ++summary.unchanged;
                before = Record{std::move(model->original)};
                return true;
            }
            ++summary.changed;
        }
        database_failed = !save_model(*model, source, summary.id, time);
        // `before` stays empty for a model this row added.
        if (existing) {
            before = Record{std::move(model->original)};
        }
        return !database_failed;
    };
    // Each failing step ends the work at once; the caller then rolls everything back.
    const auto work = [&] {
        if (!SqliteStatement(db_, "INSERT INTO imports(time, file, added, changed, unchanged, refused) VALUES(?1, "
                                  "?2, 0, 0, 0, 0)")
                 .bind(1, time)
                 .bind(2, source)
                 .run()) {
            database_failed = true;
            return false;
        }
        summary.id = sqlite3_last_insert_rowid(db_.handle());
        // follow_json does nothing without this note, so after any import the JSON files no longer
        // replace the catalogue.
        if (!db_.exec("DELETE FROM admin WHERE key = 'json_seed'")) {
            database_failed = true;
            return false;
        }
        // The counter is held in memory for the whole import and written back once, after the
        // rows.
        if (SqliteStatement last(db_, "SELECT last FROM revisions"); last.step()) {
            held_revision_ = last.number(0);
        } else {
            database_failed = true;
            return false;
        }
        // A feed that stops leaves `error` to the feed and database_failed unset.
        if (!feed(summary, apply, error)) {
            return false;
        }
        if (!write_changes()) {
            database_failed = true;
            return false;
        }
        if (!SqliteStatement(db_, "UPDATE revisions SET last = ?1").bind(1, *held_revision_).run()) {
            database_failed = true;
            return false;
        }
        // The tallies are written last, so they count every row the feed passed.
        database_failed = !SqliteStatement(db_, "UPDATE imports SET added = ?2, changed = ?3, unchanged = ?4, "
                                                "refused = ?5 WHERE id = ?1")
                               .bind(1, summary.id)
                               .bind(2, static_cast<std::int64_t>(summary.added))
                               .bind(3, static_cast<std::int64_t>(summary.changed))
                               .bind(4, static_cast<std::int64_t>(summary.unchanged))
                               .bind(5, static_cast<std::int64_t>(summary.refused))
                               .run();
        return !database_failed;
    };
    if (!db_.exec("BEGIN IMMEDIATE")) {
        error = "the catalogue cannot be changed now: " + db_.error_message();
        return summary;
    }
    const bool worked = work();
    // Cleared whatever happened, so the next change starts without this import's counter or
    // changes.
    held_revision_.reset();
    pending_changes_.clear();
    // For example, with all_or_nothing set and two refused rows, nothing is kept, yet the returned
    // summary still holds the counts.
    const bool keep = worked && !dry_run && !(all_or_nothing && summary.refused > 0);
    if (database_failed) {
        error = "the import failed and nothing was changed: " + db_.error_message();
    }
    if (keep && db_.exec("COMMIT")) {
        summary.written = true;
        rebuild_snapshot(error);
    } else {
        // A failing COMMIT is reported the same way as a failed step.
        if (keep) {
            error = "the import failed and nothing was changed: " + db_.error_message();
        }
        db_.exec("ROLLBACK");
        if (!summary.written) {
            // The imports row was rolled back, so no id is reported.
            summary.id = 0;
        }
    }
    return summary;
}

} // namespace vellora::service
