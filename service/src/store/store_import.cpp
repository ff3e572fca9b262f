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

namespace {

// The 型号 an import met so far, each with the row it was first met in: the
// texts one after another in one string, found through an open-addressing
// table of their places. A 型号 costs its bytes and some 40 more, less than
// the row of the file it came from, which the import holds anyway.
class FirstRows {
public:
    // The row `folded` was first met in; nothing when this is the first
    // time, which notes it as met in `row`.
    std::optional<int> first(std::string_view folded, int row) {
        if ((entries_.size() + 1) * 2 > slots_.size()) {
            grow();
        }
        const std::uint64_t hash = std::hash<std::string_view>{}(folded);
        Slot& slot = slots_[place(folded, hash)];
        if (slot.entry != 0) {
            return entries_[slot.entry - 1].row;
        }
        entries_.push_back({text_.size(), static_cast<std::uint32_t>(folded.size()), row});
        text_ += folded;
        slot = {static_cast<std::uint32_t>(entries_.size()), check_bits(hash)};
        return std::nullopt;
    }

private:
    struct Entry {
        std::size_t offset;
        std::uint32_t length;
        int row;
    };
    // A slot keeps bits of its text's hash besides the text's entry, so that
    // probing past other texts and growing the table read no text.
    struct Slot {
        std::uint32_t entry = 0;
        std::uint32_t check = 0;
    };

    static std::uint32_t check_bits(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

    std::string_view text_of(const Entry& entry) const {
        return std::string_view(text_).substr(entry.offset, entry.length);
    }

    // The slot that holds `folded`, or the empty one where it would go.
    std::size_t place(std::string_view folded, std::uint64_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = hash & mask;
        while (slots_[at].entry != 0 &&
               (slots_[at].check != check_bits(hash) || text_of(entries_[slots_[at].entry - 1]) != folded)) {
            at = (at + 1) & mask;
        }
        return at;
    }

    // Doubles the table. A slot's place comes from its hash, whose low bits
    // the check bits do not hold, so the texts are hashed again; they are
    // read in the order they were met, one after another.
    void grow() {
        slots_.assign(std::max<std::size_t>(1024, slots_.size() * 2), Slot{});
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const std::uint64_t hash = std::hash<std::string_view>{}(text_of(entries_[i]));
            std::size_t at = hash & mask;
            while (slots_[at].entry != 0) {
                at = (at + 1) & mask;
            }
            slots_[at] = {static_cast<std::uint32_t>(i + 1), check_bits(hash)};
        }
    }

    std::string text_;
    std::vector<Entry> entries_;
    std::vector<Slot> slots_;
};

} // namespace

using namespace store_detail;

ImportSummary CatalogueStore::import_rows(const ImportFeed& feed, const std::string& source, bool dry_run,
                                          bool all_or_nothing, std::string& error) {
    std::lock_guard lock(mutex_);
    const LargePageCache cache(db_);
    ImportSummary summary;
    bool database_failed = false;
    // Every change of one import carries the import's time.
    const std::string time = local_time_stamp();
    FirstRows first_rows;
    const ApplyImportRow apply = [&](const ImportRow& row, std::optional<Record>& before) {
        const std::string& id = row.fields.front().second;
        const std::string folded = fold_model_case(id);
        if (const std::optional<int> first = first_rows.first(folded, row.row)) {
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
        std::optional<StoredModel> model = load_model(folded);
        const bool existing = model.has_value();
        if (!model) {
            const std::string* brand = find_field(row.fields, brand_field);
            if (!brand || brand->empty()) {
                summary.add_problem(import_problem(row.row, brand_field, ImportCode::new_model_without_brand));
                ++summary.refused;
                return true;
            }
            model = StoredModel{};
            model->fields = row.fields;
            ++summary.added;
        } else {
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
            if (model->fields == model->original) {
                ++summary.unchanged;
                before = Record{std::move(model->original)};
                return true;
            }
            ++summary.changed;
        }
        database_failed = !save_model(*model, source, summary.id, time);
        if (existing) {
            before = Record{std::move(model->original)};
        }
        return !database_failed;
    };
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
        if (!db_.exec("DELETE FROM admin WHERE key = 'json_seed'")) {
            database_failed = true;
            return false;
        }
        if (SqliteStatement last(db_, "SELECT last FROM revisions"); last.step()) {
            held_revision_ = last.number(0);
        } else {
            database_failed = true;
            return false;
        }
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
    held_revision_.reset();
    pending_changes_.clear();
    const bool keep = worked && !dry_run && !(all_or_nothing && summary.refused > 0);
    if (database_failed) {
        error = "the import failed and nothing was changed: " + db_.error_message();
    }
    if (keep && db_.exec("COMMIT")) {
        summary.written = true;
        rebuild_snapshot(error);
    } else {
        if (keep) {
            error = "the import failed and nothing was changed: " + db_.error_message();
        }
        db_.exec("ROLLBACK");
        if (!summary.written) {
            summary.id = 0;
        }
    }
    return summary;
}

} // namespace vellora::service
