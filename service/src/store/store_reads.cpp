// Reading the catalogue: the snapshot the protocol answers from, rebuilt after
// changes, and a model as the admin API and the changes read it.
#include "store/catalogue_store.h"

#include "store/database_models.h"
#include "store/store_internal.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::service {

using namespace store_detail;

std::shared_ptr<const CatalogueData> CatalogueStore::snapshot() const {
    // Callers keep the returned pointer, so an old snapshot lives on while in use after a swap.
    std::lock_guard lock(snapshot_mutex_);
    return snapshot_;
}

void CatalogueStore::refresh() {
    std::lock_guard lock(mutex_);
    SqliteStatement version(db_, "PRAGMA data_version");
    // SQLite changes data_version only for commits of other connections; the store's own commits
    // rebuild directly. A rebuild error here is dropped and the old snapshot stays.
    if (version.step() && version.number(0) != data_version_) {
        std::string error;
        rebuild_snapshot(error);
    }
}

bool CatalogueStore::rebuild_snapshot(std::string& error) {
    std::vector<std::string> brands;
    {
        SqliteStatement names(db_, "SELECT name FROM brands ORDER BY name");
        while (names.step()) {
            brands.push_back(names.text(0));
        }
        // A brand query that ended in an error returns false before the snapshot is touched.
        if (!names.done()) {
            error = db_.error_message();
            return false;
        }
    }
    std::vector<Record> info;
    {
        SqliteStatement fields(db_, "SELECT record, name, value FROM info_fields ORDER BY record, position");
        // Rows are grouped by record number. For example, (0,a), (0,b), (1,c) give two records,
        // [a,b] and [c]. The -1 start makes the first row open a record, since write_seed numbers
        // records from 0.
        std::int64_t current = -1;
        while (fields.step()) {
            if (fields.number(0) != current) {
                current = fields.number(0);
                info.emplace_back();
            }
            info.back().fields.emplace_back(fields.text(1), fields.text(2));
        }
    }
    std::vector<Quotation> quotations;
    {
        SqliteStatement pages(db_, "SELECT pjname, currency FROM quotations ORDER BY position");
        SqliteStatement rows(db_, "SELECT spot_buying, cash_buying, spot_selling, cash_selling, middle FROM "
                                  "quotation_rows WHERE pjname = ?1 ORDER BY position");
        while (pages.step()) {
            Quotation page{pages.text(0), pages.text(1), {}};
            // One statement serves every page: it is bound to each pjname and reset after its
            // rows.
            rows.bind(1, page.pjname);
            while (rows.step()) {
                std::array<std::string, 5> cells;
                for (int c = 0; c < 5; ++c) {
                    cells[static_cast<std::size_t>(c)] = rows.text(c);
                }
                page.rows.push_back(std::move(cells));
            }
            rows.reset();
            quotations.push_back(std::move(page));
        }
    }
    std::vector<DrawnPicture> drawn;
    {
        SqliteStatement pictures(db_, "SELECT file, format, dial, case_colour, strap, hands, markers, flags FROM "
                                      "drawn_pictures ORDER BY file");
        while (pictures.step()) {
            DrawnPicture picture;
            picture.file = pictures.text(0);
            picture.format = static_cast<PictureFormat>(pictures.number(1));
            picture.style.dial = unpack(pictures.number(2));
            picture.style.case_colour = unpack(pictures.number(3));
            picture.style.strap = unpack(pictures.number(4));
            picture.style.hands = unpack(pictures.number(5));
            picture.style.markers = static_cast<HourMarkers>(pictures.number(6));
            // The bits are those write_seed packs. For example, 5 sets square_case and
            // date_window.
            const std::int64_t flags = pictures.number(7);
            picture.style.square_case = flags & 1;
            picture.style.bracelet = flags & 2;
            picture.style.date_window = flags & 4;
            picture.style.chronograph = flags & 8;
            drawn.push_back(std::move(picture));
        }
    }
    SqliteStatement version(db_, "PRAGMA data_version");
    // -1 on failure differs from any real version, so the next refresh rebuilds.
    data_version_ = version.step() ? version.number(0) : -1;
    auto data = std::make_shared<const CatalogueData>(CatalogueData::assemble(
        std::move(brands), models_, std::move(info), std::move(quotations), std::move(drawn), dir_ / "pictures"));
    // Only the swap is locked; building ran outside snapshot_mutex_, so readers are not held up.
    std::lock_guard lock(snapshot_mutex_);
    snapshot_ = std::move(data);
    return true;
}

std::optional<CatalogueStore::StoredModel> CatalogueStore::load_model(std::string_view folded) {
    SqliteStatement& query = db_.prepared("SELECT id, brand, revision, fields FROM models WHERE folded = ?1");
    query.bind(1, folded);
    std::optional<StoredModel> model;
    if (query.step()) {
        // `original` keeps the stored fields, so import_rows can tell an unchanged row.
        model = StoredModel{query.number(0), query.text(1), decode_fields(query.blob_view(3)), {}, query.number(2)};
        model->original = model->fields;
    }
    // The cached statement is reset, so its next use starts afresh.
    query.reset();
    return model;
}

std::optional<ModelEntry> CatalogueStore::model(std::string_view id) {
    const DatabaseModels::Lease db = models_->lease();
    // An unavailable connection answers as if no model had this id.
    if (!db) {
        return std::nullopt;
    }
    SqliteStatement& query = db->prepared("SELECT brand, revision, fields FROM models WHERE folded = ?1");
    query.bind(1, fold_model_case(id));
    std::optional<ModelEntry> entry;
    if (query.step()) {
        entry = ModelEntry{query.text(0), Record{decode_fields(query.blob_view(2))}, query.number(1)};
    }
    query.reset();
    return entry;
}

} // namespace vellora::service
