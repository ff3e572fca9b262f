// The offline cache: every catalogue answer, picture, rate page and price
// history that Vellora receives is kept in one SQLite file, so that the program
// keeps working when the service cannot be reached. Entries are keyed by kind
// and key (a catalogue answer by its request body, the others by address) and
// carry the local time they were received.
//
// The file is size-capped; storing beyond the cap evicts the least recently
// used entries. Every change runs in one transaction. A file that SQLite finds
// damaged is set aside (renamed with a ".damaged" suffix) and a new one is
// built; a cache that cannot be opened at all simply stores and finds nothing.
// All members are safe to call from any thread.
#pragma once

#include "text/text_util.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace vellora {

enum class CacheKind {
    catalogue_answer = 0, // key: the request body
    picture = 1,          // key: the address
    rate_page = 2,        // key: the address
    price_history = 3,    // key: the address
};

inline constexpr std::int64_t kDefaultCacheCapBytes = 500LL * 1024 * 1024;

struct CachedEntry {
    std::string body;
    LocalDateTime received;
};

class OfflineCache {
public:
    // Opens (or creates) the cache file; never fails: on any error the cache
    // is set aside and rebuilt, or, when even that fails, stays closed.
    explicit OfflineCache(std::filesystem::path file, std::int64_t cap_bytes = kDefaultCacheCapBytes);
    ~OfflineCache();
    OfflineCache(const OfflineCache&) = delete;
    OfflineCache& operator=(const OfflineCache&) = delete;

    // Keeps body under (kind, key), replacing an older entry, then evicts the
    // least recently used entries while the bodies exceed the cap. A body
    // larger than the cap is not kept.
    void store(CacheKind kind, std::string_view key, std::string_view body, const LocalDateTime& received);
    // The entry under (kind, key), marked as just used; nothing when absent.
    std::optional<CachedEntry> find(CacheKind kind, std::string_view key);

    // The bytes of the kept keys and bodies.
    std::int64_t stored_bytes() const;
    bool is_open() const;
    const std::filesystem::path& file() const { return file_; }

private:
    bool open_locked();
    void set_aside_and_rebuild_locked();
    void close_locked();
    bool damaged(int result_code) const;
    void evict_locked();

    std::filesystem::path file_;
    std::int64_t cap_bytes_;
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::int64_t stored_bytes_ = 0;
    std::int64_t use_counter_ = 0;
};

// The cache of the installed platform: <platform().cache_directory()>/cache.db,
// opened on first use and opened anew when the cache directory changes (each
// test platform has its own). Never null.
std::shared_ptr<OfflineCache> offline_cache();

// The cache file name inside the cache directory.
inline constexpr const char* kCacheFileName = "cache.db";

} // namespace vellora
