// Changes of single models, information records and quotation pages, each
// giving the changed model a new revision and recording its history.
#include "store/catalogue_store.h"

#include "store/database_models.h"
#include "store/store_internal.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::service {

using namespace store_detail;

// Writes one history entry per field difference between model.fields and model.original, then
// inserts or updates the row. It takes no lock and opens no transaction itself; the callers below
// hold both. model.fields must be non-empty, because its first value is taken as the model number.
// Once ok is false, the later record_change calls and statements are skipped by the && chains.
bool CatalogueStore::save_model(StoredModel& model, const std::string& source, std::optional<std::int64_t> import_id,
                                const std::string& time) {
    const std::string& name = model.fields.front().second;
    bool ok = true;
    // id 0 marks a model not yet in the table: it gets a single entry with no before value.
    if (model.id == 0) {
        // A new model is one change: its 型号 appears; its fields are the model's own.
        ok = record_change(time, name, std::string(model_field), nullptr, &name, source, import_id);
    } else {
        // The fields mostly keep their places, so each is first looked for at its own.
        const auto counterpart = [](const std::vector<Field>& in, std::size_t i, const std::string& field) {
            // Looks at the same index first, then by name. For example, with original [型号, 品牌, 价格]
            // and an unchanged order, each field is found at its own place; after an insertion at
            // index 1, the later fields fall back to find_field.
            return i < in.size() && in[i].first == field ? &in[i].second : find_field(in, field);
        };
        for (std::size_t i = 0; i < model.fields.size(); ++i) {
            const auto& [field, value] = model.fields[i];
            const std::string* before = counterpart(model.original, i, field);
            // A field absent from original is recorded with a null before value; a changed one
            // with both values.
            if (!before || *before != value) {
                ok = ok && record_change(time, name, field, before, &value, source, import_id);
            }
        }
        // Fields of original that are no longer present are recorded with a null after value.
        for (std::size_t i = 0; i < model.original.size(); ++i) {
            const auto& [field, value] = model.original[i];
            if (!counterpart(model.fields, i, field)) {
                ok = ok && record_change(time, name, field, &value, nullptr, source, import_id);
            }
        }
    }
    const std::string brand_before = model.brand;
    // The brand follows a non-empty 品牌 field; otherwise the stored brand stays.
    if (const std::string* brand = find_field(model.fields, brand_field); brand && !brand->empty()) {
        model.brand = *brand;
    }
    // Compares the whole vectors, so a mere reordering counts as a change and gets a revision,
    // although no history entry was written for it.
    const bool changed = model.id == 0 || model.fields != model.original;
    // A model made or changed gets a new revision; one saved as it was keeps its own.
    if (changed) {
        // When held_revision_ is set, it is advanced in place, so successive saves take
        // consecutive numbers. A failed next_revision makes ok false and leaves model.revision as
        // it was.
        const std::optional<std::int64_t> revision = held_revision_ ? ++*held_revision_ : next_revision(db_);
        ok = ok && revision;
        model.revision = revision.value_or(model.revision);
    }
    // OR IGNORE makes a brand that is already listed a no-op.
    if (model.id == 0 || model.brand != brand_before) {
        ok = ok && db_.prepared("INSERT OR IGNORE INTO brands(name) VALUES(?1)").bind(1, model.brand).run();
    }
    if (model.id == 0) {
        ok = ok && db_.prepared("INSERT INTO models(folded, brand, revision, fields) VALUES(?1, ?2, ?3, ?4)")
                       .bind(1, fold_model_case(name))
                       .bind(2, model.brand)
                       .bind(3, model.revision)
                       .bind_blob(4, encode_fields(model.fields))
                       .run();
        // The new row's id is written back, so the caller's model now refers to the stored row.
        model.id = sqlite3_last_insert_rowid(db_.handle());
    } else if (model.brand != brand_before) {
        ok = ok && db_.prepared("UPDATE models SET brand = ?2, revision = ?3, fields = ?4 WHERE id = ?1")
                       .bind(1, model.id)
                       .bind(2, model.brand)
                       .bind(3, model.revision)
                       .bind_blob(4, encode_fields(model.fields))
                       .run();
    } else if (changed) {
        // The brand stays, so its index is left alone.
        ok = ok && db_.prepared("UPDATE models SET revision = ?2, fields = ?3 WHERE id = ?1")
                       .bind(1, model.id)
                       .bind(2, model.revision)
                       .bind_blob(3, encode_fields(model.fields))
                       .run();
    }
    return ok;
}

// Records every original field as removed, under the original model number, then deletes the row.
// The caller must hold the transaction, as delete_model does.
bool CatalogueStore::remove_model(const StoredModel& model, const std::string& source) {
    const std::string time = local_time_stamp();
    bool ok = true;
    for (const auto& [field, value] : model.original) {
        ok = ok && record_change(time, model.original.front().second, field, &value, nullptr, source, std::nullopt);
    }
    return ok && db_.prepared("DELETE FROM models WHERE id = ?1").bind(1, model.id).run();
}

// Validates the first field, then, inside one transaction, loads the model by its folded number
// and checks the precondition before saving. A failed precondition gives stale; any other failure
// gives refused.
ChangeOutcome CatalogueStore::put_model(const Record& record, const ModelPrecondition& expected, std::string& error) {
    std::lock_guard lock(mutex_);
    if (record.fields.empty() || record.fields.front().first != model_field || record.fields.front().second.empty()) {
        error = "the first field must be 型号 with the model number";
        return ChangeOutcome::refused;
    }
    bool stale = false;
    const bool done = in_transaction(
        [&] {
            std::optional<StoredModel> model = load_model(fold_model_case(record.fields.front().second));
            // A missing model is offered to the precondition as nullopt, so a precondition can
            // require that the model does not exist yet.
            if (!expected.met_by(model ? std::optional(model->revision) : std::nullopt)) {
                stale = true;
                error = "the model was changed since it was read";
                return false;
            }
            if (!model) {
                const std::string* brand = find_field(record.fields, brand_field);
                if (!brand || brand->empty()) {
                    error = "a new model needs the field 品牌";
                    return false;
                }
                // A fresh StoredModel has id 0, so save_model creates it. Its empty original makes
                // every field an addition.
                model = StoredModel{};
            }
            // original stays as loaded, so save_model diffs the new fields against the stored
            // ones.
            model->fields = record.fields;
            return save_model(*model, "edit", std::nullopt, local_time_stamp());
        },
        error);
    return done ? ChangeOutcome::done : stale ? ChangeOutcome::stale : ChangeOutcome::refused;
}

// A model that does not exist is refused, not stale, whatever the precondition.
ChangeOutcome CatalogueStore::delete_model(std::string_view id, const ModelPrecondition& expected, std::string& error) {
    std::lock_guard lock(mutex_);
    bool stale = false;
    const bool done = in_transaction(
        [&] {
            const std::optional<StoredModel> model = load_model(fold_model_case(id));
            if (!model) {
                error = "no model " + std::string(id);
                return false;
            }
            if (!expected.met_by(model->revision)) {
                stale = true;
                error = "the model was changed since it was read";
                return false;
            }
            return remove_model(*model, "delete");
        },
        error);
    return done ? ChangeOutcome::done : stale ? ChangeOutcome::stale : ChangeOutcome::refused;
}

// An information record is stored as rows of info_fields, one per field, keyed by record number
// and field index. The record number is found through its 编号 value.
bool CatalogueStore::put_info(const Record& record, std::string& error) {
    std::lock_guard lock(mutex_);
    const std::string* id = record.value("编号");
    if (!id || id->empty()) {
        error = "the information record needs the field 编号";
        return false;
    }
    return in_transaction(
        [&] {
            std::int64_t position = -1;
            std::int64_t next = 0;
            // position becomes the record whose 编号 equals id, and next one past the highest record
            // number seen. For example, with records 0, 1 and 3 and no match, the new record is 4;
            // with an empty table it is 0.
            SqliteStatement find(db_, "SELECT record, value FROM info_fields WHERE name = '编号'");
            while (find.step()) {
                next = std::max(next, find.number(0) + 1);
                if (find.text(1) == *id) {
                    position = find.number(0);
                }
            }
            position = position < 0 ? next : position;
            // The record's old rows are deleted before rewriting, so dropped fields vanish and the
            // indexes follow record.fields.
            bool ok = SqliteStatement(db_, "DELETE FROM info_fields WHERE record = ?1").bind(1, position).run();
            SqliteStatement insert(db_, "INSERT INTO info_fields VALUES(?1, ?2, ?3, ?4)");
            // The one insert statement is reused for each field; the loop stops at the first
            // failed run.
            for (std::size_t i = 0; ok && i < record.fields.size(); ++i) {
                ok = insert.bind(1, position)
                         .bind(2, static_cast<std::int64_t>(i))
                         .bind(3, record.fields[i].first)
                         .bind(4, record.fields[i].second)
                         .run();
            }
            return ok;
        },
        error);
}

bool CatalogueStore::put_quotation(const Quotation& quotation, std::string& error) {
    std::lock_guard lock(mutex_);
    return in_transaction(
        [&] {
            // A new pjname gets position max + 1 (0 for the first page); an existing page keeps
            // its position, and only its currency changes.
            bool ok = SqliteStatement(db_, "INSERT INTO quotations(position, pjname, currency) VALUES((SELECT "
                                           "coalesce(max(position), -1) + 1 FROM quotations), ?1, ?2) ON "
                                           "CONFLICT(pjname) DO UPDATE SET currency = ?2")
                          .bind(1, quotation.pjname)
                          .bind(2, quotation.currency)
                          .run();
            // Rows are replaced as a whole, so rows removed from the page disappear.
            ok = ok &&
                 SqliteStatement(db_, "DELETE FROM quotation_rows WHERE pjname = ?1").bind(1, quotation.pjname).run();
            SqliteStatement insert(db_, "INSERT INTO quotation_rows VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
            for (std::size_t r = 0; ok && r < quotation.rows.size(); ++r) {
                insert.bind(1, quotation.pjname).bind(2, static_cast<std::int64_t>(r));
                // Cells 0 to 4 of each row bind to ?3 to ?7, so every row must hold at least five
                // cells.
                for (int c = 0; c < 5; ++c) {
                    insert.bind(3 + c, quotation.rows[r][static_cast<std::size_t>(c)]);
                }
                ok = insert.run();
            }
            return ok;
        },
        error);
}

} // namespace vellora::service
