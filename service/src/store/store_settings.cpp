// The admin settings table: the password hashes and the suppliers' column mappings.
#include "store/catalogue_store.h"

#include <mutex>
#include <string>
#include <string_view>

namespace vellora::service {

namespace {

// The key of a role's password hash in the admin settings table.
std::string_view password_key(Role role) {
    return role == Role::staff ? "staff_password" : "password";
}

} // namespace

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
