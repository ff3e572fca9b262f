// The schema steps of catalogue.db and the database made from the JSON files.
#include "store/store_schema.h"

#include "common/host_io.h"
#include "common/json.h"
#include "store/catalogue_store.h"
#include "store/store_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::service {

using namespace store_detail;

namespace {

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
    // 5: the fields column holds a blob of length-prefixed pairs instead of
    // JSON (model_fields.h): reading a model parses nothing.
    "UPDATE models SET fields = fields_from_json(fields);",
};
static_assert(std::size(schema_steps) == CatalogueStore::schema_version);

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
                           .bind_blob(4, encode_fields(record.fields))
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

} // namespace

namespace store_detail {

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

bool seed_from_json(const std::filesystem::path& dir, const std::filesystem::path& target, std::string& error) {
    SqliteDb db;
    if (!db.open(target, true) || !register_model_field_functions(db) || !apply_schema_steps(db, 0, error) ||
        !db.exec("BEGIN") || !write_seed(db, dir, error) || !db.exec("COMMIT")) {
        error = target.string() + ": " + (error.empty() ? db.error_message() : error);
        return false;
    }
    return true;
}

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

} // namespace store_detail

} // namespace vellora::service
