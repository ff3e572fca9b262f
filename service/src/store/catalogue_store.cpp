#include "store/catalogue_store.h"

#include "common/host_io.h"
#include "common/json.h"
#include "common/messages.h"
#include "common/model_number.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <span>

#include <unistd.h>

namespace vellora::service {

namespace {

constexpr std::string_view model_field = "型号";
constexpr std::string_view brand_field = "品牌";

// The key of a role's password hash in the admin settings table.
std::string_view password_key(Role role) {
    return role == Role::staff ? "staff_password" : "password";
}

// Each step brings the schema from the version before it to its own number.
const char* const schema_steps[] = {
    // 1: the catalogue, its history and the imports.
    "CREATE TABLE schema_version(version INTEGER NOT NULL);"
    "INSERT INTO schema_version VALUES(0);"
    "CREATE TABLE brands(name TEXT PRIMARY KEY);"
    "CREATE TABLE models(id INTEGER PRIMARY KEY, folded TEXT NOT NULL UNIQUE, brand TEXT NOT NULL);"
    "CREATE INDEX models_by_brand ON models(brand, folded);"
    "CREATE TABLE model_fields(model_id INTEGER NOT NULL, position INTEGER NOT NULL, name TEXT NOT NULL,"
    " value TEXT NOT NULL, PRIMARY KEY(model_id, position)) WITHOUT ROWID;"
    "CREATE TABLE info_fields(record INTEGER NOT NULL, position INTEGER NOT NULL, name TEXT NOT NULL,"
    " value TEXT NOT NULL, PRIMARY KEY(record, position)) WITHOUT ROWID;"
    "CREATE TABLE quotations(position INTEGER PRIMARY KEY, pjname TEXT NOT NULL UNIQUE, currency TEXT NOT NULL);"
    "CREATE TABLE quotation_rows(pjname TEXT NOT NULL, position INTEGER NOT NULL, spot_buying TEXT NOT NULL,"
    " cash_buying TEXT NOT NULL, spot_selling TEXT NOT NULL, cash_selling TEXT NOT NULL, middle TEXT NOT NULL,"
    " PRIMARY KEY(pjname, position)) WITHOUT ROWID;"
    "CREATE TABLE drawn_pictures(file TEXT PRIMARY KEY, format INTEGER NOT NULL, dial INTEGER NOT NULL,"
    " case_colour INTEGER NOT NULL, strap INTEGER NOT NULL, hands INTEGER NOT NULL, markers INTEGER NOT NULL,"
    " flags INTEGER NOT NULL);"
    "CREATE TABLE imports(id INTEGER PRIMARY KEY, time TEXT NOT NULL, file TEXT NOT NULL, added INTEGER NOT NULL,"
    " changed INTEGER NOT NULL, unchanged INTEGER NOT NULL, refused INTEGER NOT NULL, undone TEXT);"
    "CREATE TABLE history(id INTEGER PRIMARY KEY, time TEXT NOT NULL, folded TEXT NOT NULL, model TEXT NOT NULL,"
    " field TEXT NOT NULL, old TEXT, new TEXT, source TEXT NOT NULL, import_id INTEGER);"
    "CREATE INDEX history_by_model ON history(folded, id);"
    "CREATE INDEX history_by_import ON history(import_id, id);",
    // 2: the admin API's settings (the password hashes).
    "CREATE TABLE admin(key TEXT PRIMARY KEY, value TEXT NOT NULL);",
    // 3: each model's revision, raised by every change of it; the numbers come
    // from one counter, so a model deleted and made again never repeats one.
    "ALTER TABLE models ADD COLUMN revision INTEGER NOT NULL DEFAULT 1;"
    "CREATE TABLE revisions(last INTEGER NOT NULL);"
    "INSERT INTO revisions VALUES(1);",
    // 4: a model's fields in one column, a JSON array of [name, value] pairs
    // in their order, instead of one row per field: a model is read and
    // written as one row, and the catalogue takes a fraction of the room.
    "ALTER TABLE models ADD COLUMN fields TEXT NOT NULL DEFAULT '[]';"
    "UPDATE models SET fields = (SELECT json_group_array(json_array(name, value)) FROM (SELECT name, value FROM "
    "model_fields f WHERE f.model_id = models.id ORDER BY position));"
    "DROP TABLE model_fields;",
};
static_assert(std::size(schema_steps) == CatalogueStore::schema_version);

// Takes the next number of the revision counter, inside the caller's transaction.
std::optional<std::int64_t> next_revision(SqliteDb& db) {
    SqliteStatement& next = db.prepared("UPDATE revisions SET last = last + 1 RETURNING last");
    std::optional<std::int64_t> revision;
    if (next.step()) {
        revision = next.number(0);
    }
    while (next.step()) {
    }
    if (!next.done()) {
        revision.reset();
    }
    next.reset();
    return revision;
}

std::int64_t pack(Rgb colour) {
    return (std::int64_t{colour.r} << 16) | (std::int64_t{colour.g} << 8) | colour.b;
}

Rgb unpack(std::int64_t value) {
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

// A model's fields as the models table keeps them: [["型号","…"],["品牌","…"],…].
std::string encode_fields(const std::vector<Field>& fields) {
    return text_pairs_json(fields);
}

std::vector<Field> decode_fields(std::string_view text) {
    return read_text_pairs(text);
}

const std::string* find_field(const std::vector<Field>& fields, std::string_view name) {
    for (const auto& [field_name, value] : fields) {
        if (field_name == name) {
            return &value;
        }
    }
    return nullptr;
}

// The newest file in DIR/backups, or the newest written by the backup
// command (listed in DIR/backups/written.txt), for the message that refuses
// a damaged database.
std::string newest_backup(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::path newest;
    std::filesystem::file_time_type newest_time{};
    const auto consider = [&](const std::filesystem::path& path) {
        std::error_code time_ec;
        const auto time = std::filesystem::last_write_time(path, time_ec);
        if (!time_ec && std::filesystem::is_regular_file(path, time_ec) && (newest.empty() || time > newest_time)) {
            newest = path;
            newest_time = time;
        }
    };
    for (const auto& entry : std::filesystem::directory_iterator(dir / "backups", ec)) {
        if (entry.path().extension() == ".db") {
            consider(entry.path());
        }
    }
    if (std::FILE* list = std::fopen((dir / "backups" / "written.txt").c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, list)) {
            std::string path(line);
            while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) {
                path.pop_back();
            }
            consider(path);
        }
        std::fclose(list);
    }
    return newest.string();
}

bool apply_schema_steps(SqliteDb& db, int from, std::string& error) {
    if (!db.exec("BEGIN IMMEDIATE")) {
        error = db.error_message();
        return false;
    }
    for (int version = from; version < CatalogueStore::schema_version; ++version) {
        if (!db.exec(schema_steps[version])) {
            error = "schema step " + std::to_string(version + 1) + ": " + db.error_message();
            db.exec("ROLLBACK");
            return false;
        }
    }
    if (!db.exec("UPDATE schema_version SET version = " + std::to_string(CatalogueStore::schema_version)) ||
        !db.exec("COMMIT")) {
        error = db.error_message();
        db.exec("ROLLBACK");
        return false;
    }
    return true;
}

// The JSON files a database is made from, empty when there are none.
std::vector<std::filesystem::path> json_files(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "catalogue", ec)) {
        if (entry.path().extension() == ".json") {
            files.push_back(entry.path());
        }
    }
    if (files.empty()) {
        return files;
    }
    std::sort(files.begin(), files.end());
    for (const char* name : {"info.json", "rates.json", "pictures.json"}) {
        files.push_back(dir / name);
    }
    return files;
}

// The files' names, sizes and modification times: what tells, without
// reading them, that they were not touched.
std::string json_files_stamp(const std::vector<std::filesystem::path>& files) {
    std::string stamp;
    for (const std::filesystem::path& file : files) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        const auto time = std::filesystem::last_write_time(file, ec);
        stamp += file.filename().string() + ":" + std::to_string(ec ? 0 : size) + ":" +
                 std::to_string(time.time_since_epoch().count()) + ";";
    }
    return stamp;
}

// A digest of the files' names and contents.
std::string json_digest(const std::vector<std::filesystem::path>& files) {
    std::uint64_t hash = 1469598103934665603ULL;
    const auto mix = [&hash](std::string_view bytes) {
        for (const char c : bytes) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        }
    };
    for (const std::filesystem::path& file : files) {
        const std::string content = read_file_bytes(file).value_or("");
        mix(file.filename().string());
        mix(std::to_string(content.size()));
        mix(content);
    }
    return std::to_string(hash);
}

// The fingerprint of the JSON files of `dir` a database notes: the digest of
// their contents after their stamp, so that a start where the stamp is the
// same does not read them.
std::string json_fingerprint(const std::filesystem::path& dir) {
    const std::vector<std::filesystem::path> files = json_files(dir);
    return files.empty() ? std::string() : json_files_stamp(files) + "|" + json_digest(files);
}

// Writes the JSON-era data of `dir` into `db`, inside the caller's transaction,
// noting the files' fingerprint: until the catalogue is changed through the
// service, the database follows these files.
bool write_seed(SqliteDb& db, const std::filesystem::path& dir, std::string& error) {
    const std::optional<CatalogueData> data = CatalogueData::load(dir, error);
    if (!data) {
        return false;
    }
    SqliteStatement brand(db, "INSERT INTO brands(name) VALUES(?1)");
    // Models made anew from the files get a revision none of them had before.
    const std::optional<std::int64_t> revision = next_revision(db);
    SqliteStatement model(db, "INSERT INTO models(folded, brand, revision, fields) VALUES(?1, ?2, ?3, ?4)");
    SqliteStatement info(db, "INSERT INTO info_fields(record, position, name, value) VALUES(?1, ?2, ?3, ?4)");
    SqliteStatement quotation(db, "INSERT INTO quotations(position, pjname, currency) VALUES(?1, ?2, ?3)");
    SqliteStatement row(db, "INSERT INTO quotation_rows VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    SqliteStatement picture(db, "INSERT INTO drawn_pictures VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    bool ok = revision.has_value();
    for (const std::string& name : data->brands()) {
        ok = ok && brand.bind(1, name).run();
        for (const Record& record : data->table(name)->records()) {
            ok = ok && model.bind(1, fold_model_case(record.fields.front().second))
                           .bind(2, name)
                           .bind(3, *revision)
                           .bind(4, encode_fields(record.fields))
                           .run();
        }
    }
    const std::vector<Record>& info_records = data->table(CatalogueData::info_table)->records();
    for (std::size_t r = 0; r < info_records.size(); ++r) {
        for (std::size_t i = 0; i < info_records[r].fields.size(); ++i) {
            ok = ok && info.bind(1, static_cast<std::int64_t>(r))
                           .bind(2, static_cast<std::int64_t>(i))
                           .bind(3, info_records[r].fields[i].first)
                           .bind(4, info_records[r].fields[i].second)
                           .run();
        }
    }
    for (std::size_t q = 0; q < data->quotations().size(); ++q) {
        const Quotation& page = data->quotations()[q];
        ok = ok && quotation.bind(1, static_cast<std::int64_t>(q)).bind(2, page.pjname).bind(3, page.currency).run();
        for (std::size_t r = 0; r < page.rows.size(); ++r) {
            row.bind(1, page.pjname).bind(2, static_cast<std::int64_t>(r));
            for (int c = 0; c < 5; ++c) {
                row.bind(3 + c, page.rows[r][static_cast<std::size_t>(c)]);
            }
            ok = ok && row.run();
        }
    }
    for (const auto& [file, drawn] : data->drawn_pictures()) {
        const WatchFaceStyle& style = drawn.style;
        const std::int64_t flags = (style.square_case ? 1 : 0) | (style.bracelet ? 2 : 0) |
                                   (style.date_window ? 4 : 0) | (style.chronograph ? 8 : 0);
        ok = ok && picture.bind(1, file)
                       .bind(2, static_cast<std::int64_t>(drawn.format))
                       .bind(3, pack(style.dial))
                       .bind(4, pack(style.case_colour))
                       .bind(5, pack(style.strap))
                       .bind(6, pack(style.hands))
                       .bind(7, static_cast<std::int64_t>(style.markers))
                       .bind(8, flags)
                       .run();
    }
    ok = ok && SqliteStatement(db, "INSERT OR REPLACE INTO admin(key, value) VALUES('json_seed', ?1)")
                   .bind(1, json_fingerprint(dir))
                   .run();
    if (!ok) {
        error = db.error_message();
    }
    return ok;
}

// Makes a new database file `target` from the JSON files of `dir`.
bool seed_from_json(const std::filesystem::path& dir, const std::filesystem::path& target, std::string& error) {
    SqliteDb db;
    if (!db.open(target, true) || !apply_schema_steps(db, 0, error) || !db.exec("BEGIN") ||
        !write_seed(db, dir, error) || !db.exec("COMMIT")) {
        error = target.string() + ": " + (error.empty() ? db.error_message() : error);
        return false;
    }
    return true;
}

// A database still following its JSON files is made anew from them when they
// changed since.
bool follow_json(SqliteDb& db, const std::filesystem::path& dir, std::string& error) {
    std::string stored;
    {
        SqliteStatement seed(db, "SELECT value FROM admin WHERE key = 'json_seed'");
        if (!seed.step()) {
            return true;
        }
        stored = seed.text(0);
    }
    const std::vector<std::filesystem::path> files = json_files(dir);
    const std::size_t bar = stored.rfind('|');
    if (files.empty() || (bar != std::string::npos && stored.compare(0, bar, json_files_stamp(files)) == 0) ||
        (bar != std::string::npos ? stored.substr(bar + 1) : stored) == json_digest(files)) {
        return true;
    }
    if (!db.exec("BEGIN IMMEDIATE")) {
        error = db.error_message();
        return false;
    }
    const bool ok = db.exec("DELETE FROM brands; DELETE FROM models; DELETE FROM "
                            "info_fields; DELETE FROM quotations; DELETE FROM quotation_rows; DELETE FROM "
                            "drawn_pictures;") &&
                    write_seed(db, dir, error) && db.exec("COMMIT");
    if (!ok) {
        error = error.empty() ? db.error_message() : error;
        db.exec("ROLLBACK");
    }
    return ok;
}

// Statements of the reading connections.
constexpr const char* find_model_sql = "SELECT brand, fields FROM models WHERE folded = ?1";
constexpr const char* brand_models_sql = "SELECT fields FROM models WHERE brand = ?1 ORDER BY id";

// The 型号 an import met so far, each with the row it was first met in: the
// texts one after another in one string, found through an open-addressing
// table of their places. A 型号 costs its bytes and some 30 more, less than
// the row of the file it came from, which the import holds anyway.
class FirstRows {
public:
    // The row `folded` was first met in; nothing when this is the first
    // time, which notes it as met in `row`.
    std::optional<int> first(std::string_view folded, int row) {
        if ((entries_.size() + 1) * 2 > slots_.size()) {
            grow();
        }
        std::uint32_t& slot = slots_[place(folded)];
        if (slot != 0) {
            return entries_[slot - 1].row;
        }
        entries_.push_back({text_.size(), static_cast<std::uint32_t>(folded.size()), row});
        text_ += folded;
        slot = static_cast<std::uint32_t>(entries_.size());
        return std::nullopt;
    }

private:
    struct Entry {
        std::size_t offset;
        std::uint32_t length;
        int row;
    };

    std::string_view text_of(const Entry& entry) const {
        return std::string_view(text_).substr(entry.offset, entry.length);
    }

    // The slot that holds `folded`, or the empty one where it would go.
    std::size_t place(std::string_view folded) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = std::hash<std::string_view>{}(folded)&mask;
        while (slots_[at] != 0 && text_of(entries_[slots_[at] - 1]) != folded) {
            at = (at + 1) & mask;
        }
        return at;
    }

    void grow() {
        slots_.assign(std::max<std::size_t>(1024, slots_.size() * 2), 0);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            slots_[place(text_of(entries_[i]))] = static_cast<std::uint32_t>(i + 1);
        }
    }

    std::string text_;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;
};

// While it lives, the writing connection keeps up to 64 MiB of pages, so that
// a large import or its undoing finds the models and their index in memory;
// then SQLite's default again, so that the pages edits touch do not pile up.
class LargePageCache {
public:
    explicit LargePageCache(SqliteDb& db) : db_(db) { db_.exec("PRAGMA cache_size=-65536"); }
    ~LargePageCache() { db_.exec("PRAGMA cache_size=-2000"); }
    LargePageCache(const LargePageCache&) = delete;
    LargePageCache& operator=(const LargePageCache&) = delete;

private:
    SqliteDb& db_;
};

} // namespace

// The models of the catalogue database, read through connections of their
// own: a read takes a free connection (opening one when all are busy), so
// reads on many threads run side by side, and in WAL mode none of them waits
// for a change being written; each sees the catalogue as last committed.
class DatabaseModels final : public ModelSource {
public:
    explicit DatabaseModels(std::filesystem::path path) : path_(std::move(path)) {}

    struct GiveBack {
        const DatabaseModels* owner;
        void operator()(SqliteDb* db) const { owner->give_back(db); }
    };
    using Lease = std::unique_ptr<SqliteDb, GiveBack>;

    // A reading connection for the caller's use until the lease ends; null when the file cannot be opened.
    Lease lease() const {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                SqliteDb* db = free_.back().release();
                free_.pop_back();
                return Lease(db, GiveBack{this});
            }
        }
        auto db = std::make_unique<SqliteDb>();
        if (!db->open(path_, false) || !db->exec("PRAGMA query_only = 1")) {
            return Lease(nullptr, GiveBack{this});
        }
        return Lease(db.release(), GiveBack{this});
    }

    std::optional<Found> find(std::string_view id) const override {
        const Lease db = lease();
        if (!db) {
            return std::nullopt;
        }
        SqliteStatement& query = db->prepared(find_model_sql);
        query.bind(1, fold_model_case(id));
        std::optional<Found> found;
        if (query.step()) {
            found = Found{query.text(0), Record{decode_fields(query.text_view(1))}};
        }
        query.reset();
        return found;
    }

    bool for_each(std::string_view brand, const std::function<void(const Record&)>& visit) const override {
        const Lease db = lease();
        if (!db) {
            return false;
        }
        SqliteStatement query(*db, brand_models_sql);
        query.bind(1, brand);
        while (query.step()) {
            visit(Record{decode_fields(query.text_view(0))});
        }
        return query.done();
    }

    std::size_t count() const override {
        const Lease db = lease();
        if (!db) {
            return 0;
        }
        SqliteStatement& query = db->prepared("SELECT count(*) FROM models");
        const std::size_t models = query.step() ? static_cast<std::size_t>(query.number(0)) : 0;
        query.reset();
        return models;
    }

private:
    void give_back(SqliteDb* db) const {
        if (!db) {
            return;
        }
        std::lock_guard lock(mutex_);
        free_.emplace_back(db);
    }

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    mutable std::vector<std::unique_ptr<SqliteDb>> free_;
};

struct CatalogueStore::StoredModel {
    std::int64_t id = 0;
    std::string brand;
    std::vector<Field> fields;
    std::vector<Field> original;
    std::int64_t revision = 0;
};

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
    const auto damaged = [&](const std::string& why) {
        const std::string backup = newest_backup(dir);
        error = path.string() + " is damaged (" + why + "); " +
                (backup.empty() ? std::string("no backup was found")
                                : "the newest backup is " + backup + ": copy it to " + path.string() + " to go on");
        return nullptr;
    };
    if (!db.open(path, false)) {
        return damaged(db.error_message());
    }
    {
        // Read through a memory map, which spares copying every page of a
        // large catalogue; the map goes once the check is done.
        db.exec("PRAGMA mmap_size=4294967296");
        SqliteStatement check(db, "PRAGMA quick_check");
        const bool ok = check.step() && check.text(0) == "ok";
        const std::string why = ok ? std::string() : check.ok() ? check.text(0) : db.error_message();
        check.reset();
        db.exec("PRAGMA mmap_size=0");
        if (!ok) {
            return damaged(why);
        }
    }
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
    if (version > schema_version) {
        error = path.string() + " was written by a newer vellora-service (schema " + std::to_string(version) + ")";
        return nullptr;
    }
    if (version < schema_version) {
        std::filesystem::create_directories(dir / "backups", ec);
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
    store->models_ = std::make_shared<DatabaseModels>(path);
    if (!store->rebuild_snapshot(error)) {
        return damaged(error);
    }
    return store;
}

std::shared_ptr<const CatalogueData> CatalogueStore::snapshot() const {
    std::lock_guard lock(snapshot_mutex_);
    return snapshot_;
}

void CatalogueStore::refresh() {
    std::lock_guard lock(mutex_);
    SqliteStatement version(db_, "PRAGMA data_version");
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
        if (!names.done()) {
            error = db_.error_message();
            return false;
        }
    }
    std::vector<Record> info;
    {
        SqliteStatement fields(db_, "SELECT record, name, value FROM info_fields ORDER BY record, position");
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
            const std::int64_t flags = pictures.number(7);
            picture.style.square_case = flags & 1;
            picture.style.bracelet = flags & 2;
            picture.style.date_window = flags & 4;
            picture.style.chronograph = flags & 8;
            drawn.push_back(std::move(picture));
        }
    }
    SqliteStatement version(db_, "PRAGMA data_version");
    data_version_ = version.step() ? version.number(0) : -1;
    auto data = std::make_shared<const CatalogueData>(CatalogueData::assemble(
        std::move(brands), models_, std::move(info), std::move(quotations), std::move(drawn), dir_ / "pictures"));
    std::lock_guard lock(snapshot_mutex_);
    snapshot_ = std::move(data);
    return true;
}

bool CatalogueStore::in_transaction(const std::function<bool()>& work, std::string& error) {
    if (!db_.exec("BEGIN IMMEDIATE")) {
        error = "the catalogue cannot be changed now: " + db_.error_message();
        return false;
    }
    // A catalogue changed through the service no longer follows its JSON files.
    const bool worked = db_.exec("DELETE FROM admin WHERE key = 'json_seed'") && work() && write_changes();
    pending_changes_.clear();
    if (!worked) {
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
    return rebuild_snapshot(error);
}

std::optional<CatalogueStore::StoredModel> CatalogueStore::load_model(std::string_view folded) {
    SqliteStatement& query = db_.prepared("SELECT id, brand, revision, fields FROM models WHERE folded = ?1");
    query.bind(1, folded);
    std::optional<StoredModel> model;
    if (query.step()) {
        model = StoredModel{query.number(0), query.text(1), decode_fields(query.text_view(3)), {}, query.number(2)};
        model->original = model->fields;
    }
    query.reset();
    return model;
}

bool CatalogueStore::record_change(const std::string& time, const std::string& model, const std::string& field,
                                   const std::string* old_value, const std::string* new_value,
                                   const std::string& source, std::optional<std::int64_t> import_id) {
    pending_changes_.push_back({time, fold_model_case(model), model, field,
                                old_value ? std::optional(*old_value) : std::nullopt,
                                new_value ? std::optional(*new_value) : std::nullopt, source, import_id});
    return pending_changes_.size() < history_batch || write_changes();
}

bool CatalogueStore::write_changes() {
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
        insert.bind_kept(first, change.time)
            .bind_kept(first + 1, change.folded)
            .bind_kept(first + 2, change.model)
            .bind_kept(first + 3, change.field)
            .bind_kept_optional(first + 4, change.old_value)
            .bind_kept_optional(first + 5, change.new_value)
            .bind_kept(first + 6, change.source);
        if (change.import_id) {
            insert.bind(first + 7, *change.import_id);
        }
    };
    bool ok = true;
    std::size_t done = 0;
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
    for (std::size_t i = done; ok && i < pending_changes_.size(); ++i) {
        bind(single, 1, pending_changes_[i]);
        ok = single.run();
    }
    pending_changes_.clear();
    return ok;
}

bool CatalogueStore::save_model(StoredModel& model, const std::string& source, std::optional<std::int64_t> import_id,
                                const std::string& time) {
    const std::string& name = model.fields.front().second;
    bool ok = true;
    if (model.id == 0) {
        // A new model is one change: its 型号 appears; its fields are the model's own.
        ok = record_change(time, name, std::string(model_field), nullptr, &name, source, import_id);
    } else {
        for (const auto& [field, value] : model.fields) {
            const std::string* before = find_field(model.original, field);
            if (!before || *before != value) {
                ok = ok && record_change(time, name, field, before, &value, source, import_id);
            }
        }
        for (const auto& [field, value] : model.original) {
            if (!find_field(model.fields, field)) {
                ok = ok && record_change(time, name, field, &value, nullptr, source, import_id);
            }
        }
    }
    const std::string brand_before = model.brand;
    if (const std::string* brand = find_field(model.fields, brand_field); brand && !brand->empty()) {
        model.brand = *brand;
    }
    // A model made or changed gets a new revision; one saved as it was keeps its own.
    if (model.id == 0 || model.fields != model.original) {
        const std::optional<std::int64_t> revision = held_revision_ ? ++*held_revision_ : next_revision(db_);
        ok = ok && revision;
        model.revision = revision.value_or(model.revision);
    }
    if (model.id == 0 || model.brand != brand_before) {
        ok = ok && db_.prepared("INSERT OR IGNORE INTO brands(name) VALUES(?1)").bind(1, model.brand).run();
    }
    if (model.id == 0) {
        ok = ok && db_.prepared("INSERT INTO models(folded, brand, revision, fields) VALUES(?1, ?2, ?3, ?4)")
                       .bind(1, fold_model_case(name))
                       .bind(2, model.brand)
                       .bind(3, model.revision)
                       .bind(4, encode_fields(model.fields))
                       .run();
        model.id = sqlite3_last_insert_rowid(db_.handle());
    } else if (model.brand != brand_before) {
        ok = ok && db_.prepared("UPDATE models SET brand = ?2, revision = ?3, fields = ?4 WHERE id = ?1")
                       .bind(1, model.id)
                       .bind(2, model.brand)
                       .bind(3, model.revision)
                       .bind(4, encode_fields(model.fields))
                       .run();
    } else if (model.fields != model.original) {
        // The brand stays, so its index is left alone.
        ok = ok && db_.prepared("UPDATE models SET revision = ?2, fields = ?3 WHERE id = ?1")
                       .bind(1, model.id)
                       .bind(2, model.revision)
                       .bind(3, encode_fields(model.fields))
                       .run();
    }
    return ok;
}

bool CatalogueStore::remove_model(const StoredModel& model, const std::string& source) {
    const std::string time = local_time_stamp();
    bool ok = true;
    for (const auto& [field, value] : model.original) {
        ok = ok && record_change(time, model.original.front().second, field, &value, nullptr, source, std::nullopt);
    }
    return ok && db_.prepared("DELETE FROM models WHERE id = ?1").bind(1, model.id).run();
}

std::optional<ModelEntry> CatalogueStore::model(std::string_view id) {
    const DatabaseModels::Lease db = models_->lease();
    if (!db) {
        return std::nullopt;
    }
    SqliteStatement& query = db->prepared("SELECT brand, revision, fields FROM models WHERE folded = ?1");
    query.bind(1, fold_model_case(id));
    std::optional<ModelEntry> entry;
    if (query.step()) {
        entry = ModelEntry{query.text(0), Record{decode_fields(query.text_view(2))}, query.number(1)};
    }
    query.reset();
    return entry;
}

std::vector<HistoryEntry> CatalogueStore::history(std::string_view id) {
    // Read on a connection of its own, so that it never waits for a change being written.
    const DatabaseModels::Lease db = models_->lease();
    if (!db) {
        return {};
    }
    SqliteStatement query(*db, "SELECT time, field, old, new, source FROM history WHERE folded = ?1 ORDER BY id");
    query.bind(1, fold_model_case(id));
    std::vector<HistoryEntry> entries;
    while (query.step()) {
        entries.push_back(
            {query.text(0), query.text(1), query.optional_text(2), query.optional_text(3), query.text(4)});
    }
    return entries;
}

SearchResult CatalogueStore::search(const SearchQuery& query) {
    const DatabaseModels::Lease db = models_->lease();
    if (!db) {
        return {};
    }
    static constexpr std::string_view where =
        " FROM models m WHERE substr(m.folded, 1, length(?1)) = ?1 AND (?2 = '' OR m.brand = ?2) AND (?3 = '' OR "
        "EXISTS(SELECT 1 FROM json_each(m.fields) f WHERE json_extract(f.value, '$[0]') IN ('系列', '名称') AND "
        "instr(json_extract(f.value, '$[1]'), ?3) > 0))";
    const std::string prefix = fold_model_case(clean_model_number(query.model_prefix));
    SearchResult result;
    SqliteStatement count(*db, "SELECT count(*)" + std::string(where));
    count.bind(1, prefix).bind(2, query.brand).bind(3, query.text);
    result.total = count.step() ? static_cast<int>(count.number(0)) : 0;
    SqliteStatement page(*db, "SELECT m.fields" + std::string(where) + " ORDER BY m.folded LIMIT ?4 OFFSET ?5");
    page.bind(1, prefix).bind(2, query.brand).bind(3, query.text);
    page.bind(4, static_cast<std::int64_t>(query.limit)).bind(5, static_cast<std::int64_t>(query.offset));
    while (page.step()) {
        std::vector<Field> summary;
        for (Field& field : decode_fields(page.text_view(0))) {
            if (field.first == "型号" || field.first == "品牌" || field.first == "系列" || field.first == "名称") {
                summary.push_back(std::move(field));
            }
        }
        result.models.push_back(std::move(summary));
    }
    return result;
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
        entries.push_back({query.number(0), query.text(1), query.text(2), static_cast<int>(query.number(3)),
                           static_cast<int>(query.number(4)), static_cast<int>(query.number(5)),
                           static_cast<int>(query.number(6)), query.optional_text(7)});
    }
    return entries;
}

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
                model = StoredModel{};
            }
            model->fields = record.fields;
            return save_model(*model, "edit", std::nullopt, local_time_stamp());
        },
        error);
    return done ? ChangeOutcome::done : stale ? ChangeOutcome::stale : ChangeOutcome::refused;
}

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
            SqliteStatement find(db_, "SELECT record, value FROM info_fields WHERE name = '编号'");
            while (find.step()) {
                next = std::max(next, find.number(0) + 1);
                if (find.text(1) == *id) {
                    position = find.number(0);
                }
            }
            position = position < 0 ? next : position;
            bool ok = SqliteStatement(db_, "DELETE FROM info_fields WHERE record = ?1").bind(1, position).run();
            SqliteStatement insert(db_, "INSERT INTO info_fields VALUES(?1, ?2, ?3, ?4)");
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
            bool ok = SqliteStatement(db_, "INSERT INTO quotations(position, pjname, currency) VALUES((SELECT "
                                           "coalesce(max(position), -1) + 1 FROM quotations), ?1, ?2) ON "
                                           "CONFLICT(pjname) DO UPDATE SET currency = ?2")
                          .bind(1, quotation.pjname)
                          .bind(2, quotation.currency)
                          .run();
            ok = ok &&
                 SqliteStatement(db_, "DELETE FROM quotation_rows WHERE pjname = ?1").bind(1, quotation.pjname).run();
            SqliteStatement insert(db_, "INSERT INTO quotation_rows VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
            for (std::size_t r = 0; ok && r < quotation.rows.size(); ++r) {
                insert.bind(1, quotation.pjname).bind(2, static_cast<std::int64_t>(r));
                for (int c = 0; c < 5; ++c) {
                    insert.bind(3 + c, quotation.rows[r][static_cast<std::size_t>(c)]);
                }
                ok = insert.run();
            }
            return ok;
        },
        error);
}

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

bool CatalogueStore::undo_import(std::int64_t id, std::string& error) {
    std::lock_guard lock(mutex_);
    const LargePageCache cache(db_);
    {
        SqliteStatement entry(db_, "SELECT undone FROM imports WHERE id = ?1");
        entry.bind(1, id);
        if (!entry.step()) {
            error = "there is no import " + std::to_string(id);
            return false;
        }
        if (entry.optional_text(0)) {
            error = "import " + std::to_string(id) + " was already undone";
            return false;
        }
    }
    const std::string source = "undo-import " + std::to_string(id);
    const std::string time = local_time_stamp();
    // Restores one model from its changes by the import, newest first.
    const auto undo_model = [&](const std::string& folded, std::span<const HistoryEntry> entries) {
        std::optional<StoredModel> model = load_model(folded);
        if (!model) {
            return true;
        }
        const bool created = std::any_of(entries.begin(), entries.end(), [](const HistoryEntry& entry) {
            return entry.field == model_field && !entry.old_value;
        });
        if (created) {
            return remove_model(*model, source);
        }
        for (const HistoryEntry& entry : entries) {
            const auto hit = std::find_if(model->fields.begin(), model->fields.end(),
                                          [&](const Field& field) { return field.first == entry.field; });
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
            std::int64_t below = std::numeric_limits<std::int64_t>::max();
            for (bool more = true; more;) {
                SqliteStatement& query = db_.prepared("SELECT id, folded, field, old, new FROM history WHERE "
                                                      "import_id = ?1 AND id < ?2 ORDER BY id DESC LIMIT ?3");
                query.bind(1, id).bind(2, below).bind(3, chunk);
                std::int64_t read = 0;
                while (query.step()) {
                    below = query.number(0);
                    models.push_back(query.text(1));
                    changes.push_back({{}, query.text(2), query.optional_text(3), query.optional_text(4), {}});
                    ++read;
                }
                if (!query.done()) {
                    return false;
                }
                query.reset();
                more = read == chunk;
                std::size_t start = 0;
                while (start < models.size()) {
                    std::size_t end = start;
                    while (end < models.size() && models[end] == models[start]) {
                        ++end;
                    }
                    if (end == models.size() && more) {
                        break;
                    }
                    if (!undo_model(models[start],
                                    std::span<const HistoryEntry>(changes).subspan(start, end - start))) {
                        return false;
                    }
                    start = end;
                }
                models.erase(models.begin(), models.begin() + static_cast<std::ptrdiff_t>(start));
                changes.erase(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(start));
            }
            return SqliteStatement(db_, "UPDATE imports SET undone = ?2 WHERE id = ?1")
                .bind(1, id)
                .bind(2, local_time_stamp())
                .run();
        },
        error);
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
    if (!db_.backup_to(partial, error)) {
        std::filesystem::remove(partial, ec);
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
    if (std::FILE* list = std::fopen((dir_ / "backups" / "written.txt").c_str(), "a")) {
        std::fprintf(list, "%s\n", std::filesystem::absolute(target, ec).c_str());
        std::fclose(list);
    }
    return true;
}

std::string CatalogueStore::password_hash(Role role) {
    std::lock_guard lock(mutex_);
    SqliteStatement query(db_, "SELECT value FROM admin WHERE key = ?1");
    query.bind(1, password_key(role));
    return query.step() ? query.text(0) : std::string();
}

std::string CatalogueStore::supplier_mapping(const std::string& supplier) {
    std::lock_guard lock(mutex_);
    SqliteStatement query(db_, "SELECT value FROM admin WHERE key = ?1");
    query.bind(1, "supplier:" + supplier);
    return query.step() ? query.text(0) : std::string();
}

bool CatalogueStore::set_supplier_mapping(const std::string& supplier, const std::string& mapping, std::string& error) {
    std::lock_guard lock(mutex_);
    if (!SqliteStatement(db_, "INSERT INTO admin(key, value) VALUES(?2, ?1) ON CONFLICT(key) DO UPDATE SET "
                              "value = ?1")
             .bind(1, mapping)
             .bind(2, "supplier:" + supplier)
             .run()) {
        error = "the column mapping was not stored: " + db_.error_message();
        return false;
    }
    return true;
}

bool CatalogueStore::set_password_hash(const std::string& hash, std::string& error, Role role) {
    std::lock_guard lock(mutex_);
    // One statement, atomic by itself; the catalogue's data is not touched.
    if (!SqliteStatement(db_, "INSERT INTO admin(key, value) VALUES(?2, ?1) ON CONFLICT(key) DO UPDATE SET "
                              "value = ?1")
             .bind(1, hash)
             .bind(2, password_key(role))
             .run()) {
        error = "the password was not stored: " + db_.error_message();
        return false;
    }
    return true;
}

} // namespace vellora::service
