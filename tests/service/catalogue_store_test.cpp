// The catalogue database itself: made from the JSON files, upgraded from an
// older schema after a backup copy, refused when damaged, backed up online.
#include "common/json.h"
#include "store/catalogue_store.h"
#include "store/model_fields.h"

#include "demo_data.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace vellora::service {
namespace {

// Runs one or more SQL statements against a database file on its own connection. The connection is
// closed before returning, so a store opened afterwards sees the change. A failing statement
// reports SQLite's message.
void run_sql(const std::filesystem::path& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(handle);
    sqlite3_close(handle);
}

// Writes every model's fields of a database of the current schema again, as
// `stored_as` gives them (a text when `as_text`, else a blob), and sets the
// schema to `version`.
void rewrite_fields(const std::filesystem::path& db,
                    const std::function<std::string(const std::vector<Field>&)>& stored_as, bool as_text, int version) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* write = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(handle, "SELECT id, fields FROM models", -1, &read, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(handle, "UPDATE models SET fields = ?2 WHERE id = ?1", -1, &write, nullptr),
              SQLITE_OK);
    // All the updates and the version change at the end commit as one transaction.
    sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
    while (sqlite3_step(read) == SQLITE_ROW) {
        // The column is read as bytes whatever its stored type, then decoded with the current
        // layout, so the database must already be in the current schema.
        const std::string_view stored(static_cast<const char*>(sqlite3_column_blob(read, 1)),
                                      static_cast<std::size_t>(sqlite3_column_bytes(read, 1)));
        const std::string rewritten = stored_as(decode_fields(stored));
        // ?1 is the row id taken from the same read row, so each model's new fields land on that
        // model.
        sqlite3_bind_int64(write, 1, sqlite3_column_int64(read, 0));
        if (as_text) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since rewritten is destroyed at the
            // end of this iteration.
            sqlite3_bind_text(write, 2, rewritten.data(), static_cast<int>(rewritten.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_blob(write, 2, rewritten.data(), static_cast<int>(rewritten.size()), SQLITE_TRANSIENT);
        }
        EXPECT_EQ(sqlite3_step(write), SQLITE_DONE) << sqlite3_errmsg(handle);
        // Reset so the statement can be bound and stepped again for the next row.
        sqlite3_reset(write);
    }
    sqlite3_finalize(read);
    sqlite3_finalize(write);
    // The version update and the COMMIT run together in one exec call.
    const std::string end = "UPDATE schema_version SET version = " + std::to_string(version) + "; COMMIT;";
    EXPECT_EQ(sqlite3_exec(handle, end.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(handle);
}

// Turns a database of the current schema back into schema 4, where the fields
// column holds a JSON array of [name, value] pairs.
void back_to_json_fields(const std::filesystem::path& db) {
    rewrite_fields(
        db,
        [](const std::vector<Field>& fields) {
            // E.g. fields 型号=L1 and 名称 empty become a JSON array like [["型号","L1"],["名称",""]],
            // stored as text.
            Json pairs = Json::array();
            for (const auto& [name, value] : fields) {
                pairs.push_back(Json::array({name, value}));
            }
            return json_text(pairs);
        },
        true, 4);
}

// Writes the blobs as schema 5 first wrote them: a layout byte of 1, then
// every name and value as a text preceded by its length.
void back_to_named_fields(const std::filesystem::path& db) {
    rewrite_fields(
        db,
        [](const std::vector<Field>& fields) {
            // The layout byte comes first; each text then follows its own length.
            std::string stored = "\x01";
            const auto put = [&](const std::string& text) {
                // Lengths are written seven bits at a time, lowest first, with the top bit set
                // while more bytes follow. A length of 5 is the single byte 0x05, and 300 becomes
                // 0xAC (44 plus the continue bit) followed by 0x02.
                for (std::size_t length = text.size();; length >>= 7) {
                    stored.push_back(static_cast<char>((length & 0x7f) | (length >= 0x80 ? 0x80 : 0)));
                    if (length < 0x80) {
                        break;
                    }
                }
                stored += text;
            };
            for (const auto& [name, value] : fields) {
                put(name);
                put(value);
            }
            return stored;
        },
        false, 5);
}

// Turns a database of schema 4 back into schema 3, where each field of a
// model is a row of model_fields.
const std::string back_to_one_row_per_field =
    "CREATE TABLE model_fields(model_id INTEGER NOT NULL, position INTEGER NOT NULL, name TEXT NOT NULL,"
    " value TEXT NOT NULL, PRIMARY KEY(model_id, position)) WITHOUT ROWID;"
    "INSERT INTO model_fields SELECT m.id, f.key, json_extract(f.value, '$[0]'), json_extract(f.value, '$[1]') "
    "FROM models m, json_each(m.fields) f;"
    "ALTER TABLE models DROP COLUMN fields;"
    "UPDATE schema_version SET version = 3;";

// The files in DATA/backups.
std::vector<std::filesystem::path> backups_in(const std::filesystem::path& data) {
    // Lists DATA/backups in whatever order the filesystem returns. The directory must exist, since
    // directory_iterator throws otherwise.
    std::vector<std::filesystem::path> backups;
    for (const auto& entry : std::filesystem::directory_iterator(data / "backups")) {
        backups.push_back(entry.path());
    }
    return backups;
}

// Every model of the JSON files is in `stored` with the same fields in the
// same order, but those of `changed`, which it holds as given there.
void expect_models(const CatalogueData& json, const CatalogueData& stored, const std::vector<Record>& changed = {}) {
    // Walks every brand of the JSON data and looks each of its models up under that brand in the
    // stored data.
    for (const std::string& brand : json.brands()) {
        for (const Record& record : json.table(brand)->records()) {
            const std::optional<Record> found = stored.find(brand, record.fields.front().second);
            ASSERT_TRUE(found) << record.fields.front().second;
            // A changed record is matched by its first field, the number pair, exactly as written.
            const auto hit = std::find_if(changed.begin(), changed.end(), [&](const Record& edited) {
                return edited.fields.front() == record.fields.front();
            });
            EXPECT_EQ(found->fields, hit == changed.end() ? record.fields : hit->fields);
        }
    }
}

// The first open creates catalogue.db from the JSON files. The snapshot must list the same brands,
// and every model with identical fields in the same order.
TEST(CatalogueStore, IsMadeFromTheJsonFilesAndKeepsTheirFieldOrder) {
    vellora::test::TempDir dir;
    const std::filesystem::path data = test::copy_demo_data(dir);
    std::string error;
    const std::optional<CatalogueData> json = CatalogueData::load(data, error);
    ASSERT_TRUE(json) << error;
    {
        const std::unique_ptr<CatalogueStore> store = CatalogueStore::open(data, error);
        ASSERT_TRUE(store) << error;
        EXPECT_TRUE(std::filesystem::exists(data / "catalogue.db"));
        const std::shared_ptr<const CatalogueData> stored = store->snapshot();
        EXPECT_EQ(stored->brands(), json->brands());
        expect_models(*json, *stored);
    }
    // Later starts read the database; the JSON files are only the seed.
    std::filesystem::remove_all(data / "catalogue");
    // With the catalogue directory gone, opening still succeeds because the database already
    // exists.
    EXPECT_TRUE(CatalogueStore::open(data, error)) << error;
}

// Opening again picks up a price changed in the brand file. After a deletion through the store,
// even of another brand's model, later edits of the file are no longer followed.
TEST(CatalogueStore, FollowsChangedJsonFilesUntilChangedThroughTheService) {
    vellora::test::TempDir dir;
    const std::filesystem::path data = test::copy_demo_data(dir);
    const std::filesystem::path mido = data / "catalogue" / "mido.json";
    // Replaces only the first occurrence of from in the brand file, failing the test if it is
    // absent.
    const auto rewrite_price = [&](const std::string& from, const std::string& to) {
        std::ifstream in(mido);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), to);
        std::ofstream(mido) << text;
    };
    // Each call opens a fresh store, so the price it returns is what a new start would show.
    const auto price = [&](const std::string& model) {
        std::string error;
        const std::unique_ptr<CatalogueStore> store = CatalogueStore::open(data, error);
        EXPECT_TRUE(store) << error;
        const std::optional<Record> record = store ? store->snapshot()->find("美度", model) : std::nullopt;
        return record && record->value("人民币") ? *record->value("人民币") : std::string();
    };
    std::string error;
    const std::optional<CatalogueData> json = CatalogueData::load(data, error);
    ASSERT_TRUE(json) << error;
    const Record& first = json->table("美度")->records().front();
    const std::string model = first.fields.front().second;
    const std::string old_price = *first.value("人民币");
    EXPECT_EQ(price(model), old_price);
    // The file edit alone is seen by the next open.
    rewrite_price("\"人民币\": \"" + old_price + "\"", "\"人民币\": \"1\"");
    EXPECT_EQ(price(model), "1");
    {
        const std::unique_ptr<CatalogueStore> store = CatalogueStore::open(data, error);
        ASSERT_TRUE(store) << error;
        // A change through the store; the deleted model is not the one whose price is watched.
        ASSERT_EQ(store->delete_model("L43214116", {}, error), ChangeOutcome::done) << error;
    }
    rewrite_price("\"人民币\": \"1\"", "\"人民币\": \"2\"");
    // The file now says 2, but the store keeps 1.
    EXPECT_EQ(price(model), "1");
}

// Takes the catalogue of `data` back to schema `version`: its fields become
// JSON again, then `sql` runs. Opening it then upgrades it after one backup
// copy named for that schema; the upgraded store.
std::unique_ptr<CatalogueStore> upgraded_from(const std::filesystem::path& data, int version, const std::string& sql) {
    // The fields go back to JSON first, because the SQL that takes the database to schema 3 reads
    // them with json_each.
    back_to_json_fields(data / "catalogue.db");
    run_sql(data / "catalogue.db", sql);
    std::string error;
    std::unique_ptr<CatalogueStore> store = CatalogueStore::open(data, error);
    EXPECT_TRUE(store) << error;
    const std::vector<std::filesystem::path> backups = backups_in(data);
    // Exactly one backup, taken before the upgrade, whose name starts with catalogue-schema and
    // the old version number, e.g. catalogue-schema3-.
    EXPECT_EQ(backups.size(), 1u);
    for (const std::filesystem::path& backup : backups) {
        EXPECT_EQ(backup.filename().string().rfind("catalogue-schema" + std::to_string(version) + "-", 0), 0u);
        // Querying models shows the backup is a readable database with a models table.
        run_sql(backup, "SELECT count(*) FROM models");
    }
    return store;
}

// Schema 1 also lacks the admin and revisions tables and the models.revision column. After the
// upgrade, the store accepts a password hash and keeps all 72 demo models.
TEST(CatalogueStore, AnOlderSchemaIsUpgradedAfterABackupCopy) {
    vellora::test::TempDir dir;
    const std::filesystem::path data = test::copy_demo_data(dir);
    std::string error;
    ASSERT_TRUE(CatalogueStore::open(data, error)) << error;
    const std::unique_ptr<CatalogueStore> store = upgraded_from(
        data, 1,
        back_to_one_row_per_field + "DROP TABLE admin; DROP TABLE revisions; ALTER TABLE models DROP COLUMN "
                                    "revision; UPDATE schema_version SET version = 1;");
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->set_password_hash("x", error)) << error;
    EXPECT_EQ(store->snapshot()->model_count(), 72u);
}

// Schema 2 lacks revisions. After the upgrade a model reports a revision, and a put guarded by
// that revision succeeds and raises it.
TEST(CatalogueStore, ModelsOfASchemaWithoutRevisionsGetOneAfterABackupCopy) {
    vellora::test::TempDir dir;
    const std::filesystem::path data = test::copy_demo_data(dir);
    std::string error;
    ASSERT_TRUE(CatalogueStore::open(data, error)) << error;
    const std::unique_ptr<CatalogueStore> store = upgraded_from(
        data, 2,
        back_to_one_row_per_field +
            "DROP TABLE revisions; ALTER TABLE models DROP COLUMN revision; UPDATE schema_version SET version = 2;");
    ASSERT_TRUE(store);
    const std::optional<ModelEntry> before = store->model("L43214116");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->record.fields.front().second, "L43214116");
    Record edited = before->record;
    edited.fields.back().second += "（改）";
    ASSERT_EQ(store->put_model(edited, {ModelPrecondition::Kind::revision, before->revision}, error),
              ChangeOutcome::done)
        << error;
    EXPECT_GT(store->model("L43214116")->revision, before->revision);
}

// Schema 3 kept one row per field, schema 4 a JSON array of pairs, and
// schema 5 first wrote every name as a text: each comes back with every field
// in order, values that need escaping included, and the search still finds
// models by number and by 系列. Only the first two change the schema, after a
// backup copy.
TEST(CatalogueStore, OlderFieldLayoutsAreUpgradedKeepingEveryFieldInOrderAndTheSearch) {
    for (const int version : {3, 4, 5}) {
        SCOPED_TRACE(version);
        vellora::test::TempDir dir;
        const std::filesystem::path data = test::copy_demo_data(dir);
        std::string error;
        const std::optional<CatalogueData> json = CatalogueData::load(data, error);
        ASSERT_TRUE(json) << error;
        Record edited;
        {
            const std::unique_ptr<CatalogueStore> store = CatalogueStore::open(data, error);
            ASSERT_TRUE(store) << error;
            edited = store->model("L43214116")->record;
            // The added value holds a quote, a backslash, a newline, a control byte and 300 x's.
            // It needs escaping in JSON and takes two length bytes in the schema 5 layout.
            edited.fields.emplace_back("备注", "引号\" 反斜杠\\ 换行\n\x01" + std::string(300, 'x'));
            for (Field& field : edited.fields) {
                // The new 系列 text is found in this model only, which the later search relies on.
                if (field.first == "系列") {
                    field.second = "升级后仍可搜索的系列";
                }
            }
            // Saved in the current layout before the database is taken back to the older one.
            ASSERT_EQ(store->put_model(edited, {}, error), ChangeOutcome::done) << error;
        }
        std::unique_ptr<CatalogueStore> store;
        // Only the blob layout differs for schema 5, and opening it must create no backups
        // directory.
        if (version == 5) {
            back_to_named_fields(data / "catalogue.db");
            store = CatalogueStore::open(data, error);
            EXPECT_FALSE(std::filesystem::exists(data / "backups"));
        } else {
            // Schema 4 needs no extra SQL, because the JSON fields already make it schema 4.
            store = upgraded_from(data, version, version == 3 ? back_to_one_row_per_field : "");
        }
        ASSERT_TRUE(store) << error;
        const std::shared_ptr<const CatalogueData> stored = store->snapshot();
        EXPECT_EQ(stored->model_count(), 72u);
        expect_models(*json, *stored, {edited});
        // The number lookup ignores case here too.
        EXPECT_EQ(store->model("l43214116")->record.fields, edited.fields);
        int prefixed = 0;
        // The expected count comes from the JSON data: every number starting with L43.
        for (const Record& record : json->table("md")->records()) {
            prefixed += record.fields.front().second.rfind("L43", 0) == 0;
        }
        EXPECT_EQ(store->search({"L43", "", "", 0, 50}).total, prefixed);
        const SearchResult found = store->search({"", "", "仍可搜索", 0, 50});
        ASSERT_EQ(found.total, 1);
        EXPECT_EQ(found.models.front().front().second, "L43214116");
        // A model saved again keeps its fields, now in the current layout.
        edited.fields.back().second = "再改";
        ASSERT_EQ(store->put_model(edited, {}, error), ChangeOutcome::done) << error;
        EXPECT_EQ(store->model("L43214116")->record.fields, edited.fields);
        // The last history entry holds the old 备注 value, so the upgraded value was read back byte
        // for byte.
        EXPECT_EQ(store->history("L43214116").back().old_value, "引号\" 反斜杠\\ 换行\n\x01" + std::string(300, 'x'));
    }
}

// A write large enough to push the log past its limit is copied into the database file once, by
// the checkpointer; a small edit afterwards starts no second copy.
TEST(CatalogueStore, ALongLogIsCopiedIntoTheDatabaseFileAfterTheCommitNotWithinIt) {
    vellora::test::TempDir dir;
    const std::filesystem::path data = test::copy_demo_data(dir);
    std::string error;
    const std::unique_ptr<CatalogueStore> store = CatalogueStore::open(data, error);
    ASSERT_TRUE(store) << error;
    const std::filesystem::path file = data / "catalogue.db";
    // File size before the large edit, to show later that the pages reached the file.
    const std::uintmax_t before = std::filesystem::file_size(file);

    // About 2,000 pages of 4 KiB: the log passes the length that asks for a copy.
    Record edited = store->model("L43214116")->record;
    // 8 << 20 is 8 MiB of x's in one value.
    edited.fields.emplace_back("说明", std::string(8 << 20, 'x'));
    ASSERT_EQ(store->put_model(edited, {}, error), ChangeOutcome::done) << error;
    // The copy runs in the background; waiting makes the count final.
    store->checkpointer().wait_until_idle();
    EXPECT_EQ(store->checkpointer().copies(), 1);
    // Only a copy moves the pages from the log into the file.
    EXPECT_GT(std::filesystem::file_size(file), before + (8u << 20));
    EXPECT_EQ(store->model("L43214116")->record.fields, edited.fields);

    // A small edit leaves the log short and wakes nothing.
    const SearchResult two = store->search({"", "", "", 0, 2});
    ASSERT_EQ(two.models.size(), 2u);
    Record other = store
                       ->model(two.models[0].front().second == "L43214116" ? two.models[1].front().second
                                                                           : two.models[0].front().second)
                       ->record;
    other.fields.back().second += "（改）";
    ASSERT_EQ(store->put_model(other, {}, error), ChangeOutcome::done) << error;
    store->checkpointer().wait_until_idle();
    // Still one copy: the small edit did not start another.
    EXPECT_EQ(store->checkpointer().copies(), 1);
}

TEST(CatalogueStore, ANewerSchemaIsRefused) {
    vellora::test::TempDir dir;
    const std::filesystem::path data = test::copy_demo_data(dir);
    std::string error;
    ASSERT_TRUE(CatalogueStore::open(data, error)) << error;
    // Sets a schema version above any the store knows.
    run_sql(data / "catalogue.db", "UPDATE schema_version SET version = 99;");
    EXPECT_FALSE(CatalogueStore::open(data, error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

TEST(CatalogueStore, ADamagedDatabaseIsRefusedNamingTheNewestBackup) {
    vellora::test::TempDir dir;
    const std::filesystem::path data = test::copy_demo_data(dir);
    std::string error;
    {
        const std::unique_ptr<CatalogueStore> store = CatalogueStore::open(data, error);
        ASSERT_TRUE(store) << error;
        // A backup to a new path succeeds; a second backup to the same path fails instead of
        // overwriting it.
        ASSERT_TRUE(store->backup(dir.path() / "monday.db", error)) << error;
        EXPECT_FALSE(store->backup(dir.path() / "monday.db", error));
    }
    const std::uintmax_t size = std::filesystem::file_size(data / "catalogue.db");
    {
        // Overwrites a quarter of the file, starting halfway, with one repeated byte, writing the
        // file directly rather than through SQLite.
        std::fstream file(data / "catalogue.db", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(size / 2));
        const std::string garbage(static_cast<std::size_t>(size / 4), '\x5a');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    EXPECT_FALSE(CatalogueStore::open(data, error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    // The refusal must name the newest backup's full path, so that it can be restored.
    EXPECT_NE(error.find((dir.path() / "monday.db").string()), std::string::npos) << error;

    std::filesystem::copy_file(dir.path() / "monday.db", data / "catalogue.db",
                               std::filesystem::copy_options::overwrite_existing);
    // The log and shared-memory files left beside the damaged database are removed, so they are
    // not applied to the restored copy.
    std::filesystem::remove(data / "catalogue.db-wal");
    std::filesystem::remove(data / "catalogue.db-shm");
    const std::unique_ptr<CatalogueStore> restored = CatalogueStore::open(data, error);
    ASSERT_TRUE(restored) << error;
    EXPECT_EQ(restored->snapshot()->model_count(), 72u);
}

TEST(CatalogueStore, EditsAndDeletionsAreRecordedInHistory) {
    vellora::test::TempDir dir;
    const std::filesystem::path data = test::copy_demo_data(dir);
    std::string error;
    const std::unique_ptr<CatalogueStore> store = CatalogueStore::open(data, error);
    ASSERT_TRUE(store) << error;
    // Looked up in lowercase, deleted in uppercase: the store matches the number without regard to
    // case.
    std::optional<ModelEntry> model = store->model("wssa0018");
    ASSERT_TRUE(model);
    Record edited = model->record;
    edited.fields.back().second += "（改）";
    ASSERT_EQ(store->put_model(edited, {}, error), ChangeOutcome::done) << error;
    ASSERT_EQ(store->delete_model("WSSA0018", {}, error), ChangeOutcome::done) << error;
    EXPECT_FALSE(store->snapshot()->find("md", "WSSA0018"));
    const std::vector<HistoryEntry> history = store->history("WSSA0018");
    // One entry for the edit, then one per field for the deletion.
    ASSERT_EQ(history.size(), 1 + edited.fields.size());
    EXPECT_EQ(history[0].source, "edit");
    EXPECT_EQ(history[0].new_value, edited.fields.back().second);
    // Deletion entries follow field order, starting with 型号, and carry no new value.
    EXPECT_EQ(history[1].field, "型号");
    EXPECT_EQ(history[1].source, "delete");
    EXPECT_FALSE(history[1].new_value);
}

} // namespace
} // namespace vellora::service
