/*
 * Serves the ModelSource reads from a pool of read-only SQLite connections kept in free_, the only
 * shared state, guarded by mutex_. lease() pops a free connection or opens a new one, and the
 * Lease's deleter hands it back through give_back when the holder is done, so a connection is used
 * by one thread at a time. find and count reuse each connection's cached prepared statements,
 * while for_each prepares a statement of its own on every call.
 */
#include "store/database_models.h"

#include "store/catalogue_store.h"
#include "store/store_internal.h"

namespace vellora::service {

namespace {

// Statements of the reading connections.
constexpr const char* find_model_sql = "SELECT brand, fields FROM models WHERE folded = ?1";
constexpr const char* brand_models_sql = "SELECT fields FROM models WHERE brand = ?1 ORDER BY id";

} // namespace

using namespace store_detail;

DatabaseModels::Lease DatabaseModels::lease() const {
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            // The pointer is released before pop_back so that removing the element does not
            // destroy the connection being handed out.
            SqliteDb* db = free_.back().release();
            free_.pop_back();
            return Lease(db, GiveBack{this});
        }
    }
    auto db = std::make_unique<SqliteDb>();
    // query_only makes the connection refuse writes, and the registered functions let reading SQL
    // use model_field; on any failure the unique_ptr frees the connection and the caller gets a
    // null lease.
    if (!db->open(path_, false) || !db->exec("PRAGMA query_only = 1") || !register_model_field_functions(*db)) {
        return Lease(nullptr, GiveBack{this});
    }
    return Lease(db.release(), GiveBack{this});
}

std::optional<ModelSource::Found> DatabaseModels::find(std::string_view id) const {
    const Lease db = lease();
    if (!db) {
        return std::nullopt;
    }
    SqliteStatement& query = db->prepared(find_model_sql);
    query.bind(1, fold_model_case(id));
    std::optional<Found> found;
    if (query.step()) {
        found = Found{query.text(0), Record{decode_fields(query.blob_view(1))}};
    }
    // Resetting ends the statement's read of the database before the lease returns the connection;
    // both texts were already copied out.
    query.reset();
    return found;
}

bool DatabaseModels::for_each(std::string_view brand, const std::function<void(const Record&)>& visit) const {
    const Lease db = lease();
    if (!db) {
        return false;
    }
    SqliteStatement query(*db, brand_models_sql);
    query.bind(1, brand);
    while (query.step()) {
        visit(Record{decode_fields(query.blob_view(0))});
    }
    // False when the walk stopped on an error rather than after the last row; the statement is
    // destroyed before the lease gives the connection back.
    return query.done();
}

std::size_t DatabaseModels::count() const {
    const Lease db = lease();
    if (!db) {
        return 0;
    }
    SqliteStatement& query = db->prepared("SELECT count(*) FROM models");
    const std::size_t models = query.step() ? static_cast<std::size_t>(query.number(0)) : 0;
    query.reset();
    return models;
}

void DatabaseModels::give_back(SqliteDb* db) const {
    // A failed lease carries null, and there is nothing to keep.
    if (!db) {
        return;
    }
    std::lock_guard lock(mutex_);
    free_.emplace_back(db);
}

} // namespace vellora::service
