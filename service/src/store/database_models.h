// The models of the catalogue database, read through connections of their
// own: a read takes a free connection (opening one when all are busy), so
// reads on many threads run side by side, and in WAL mode none of them waits
// for a change being written; each sees the catalogue as last committed.
#pragma once

#include "data/catalogue_data.h"
#include "store/sqlite_db.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace vellora::service {

class DatabaseModels final : public ModelSource {
public:
    explicit DatabaseModels(std::filesystem::path path) : path_(std::move(path)) {}

    struct GiveBack {
        const DatabaseModels* owner;
        void operator()(SqliteDb* db) const { owner->give_back(db); }
    };
    using Lease = std::unique_ptr<SqliteDb, GiveBack>;

    // A reading connection for the caller's use until the lease ends; null when the file cannot be opened.
    Lease lease() const;

    std::optional<Found> find(std::string_view id) const override;
    bool for_each(std::string_view brand, const std::function<void(const Record&)>& visit) const override;
    std::size_t count() const override;

private:
    void give_back(SqliteDb* db) const;

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    mutable std::vector<std::unique_ptr<SqliteDb>> free_;
};

} // namespace vellora::service
