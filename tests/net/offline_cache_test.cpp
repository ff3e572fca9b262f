/*
 * Tests the offline layer. OfflineCache is a file-backed store of bodies keyed by kind and key,
 * with a byte cap and least-recently-used eviction. ReachabilityMemory remembers hosts that gave
 * no answer. cached_get and plain_http_get ask the service first and fall back to the cache only
 * when no answer comes. The status-bar text says when offline data was received. The fetch tests
 * create a FakePlatform first, which supplies the clock and the cache those functions read
 * through.
 */
#include "net/cached_get.h"
#include "net/offline_cache.h"
#include "net/reachability.h"
#include "pictures/plain_get.h"
#include "support/fake_platform.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vellora {
namespace {

namespace fs = std::filesystem;
using test::ScriptedResponse;
using test::ScriptedServer;
using test::TempDir;

// Two receive times: kMonday has zero seconds and kTuesday does not, and the marker texts at the
// end rely on that difference.
const LocalDateTime kMonday{2026, 12, 7, 9, 5, 0};
const LocalDateTime kTuesday{2026, 12, 8, 18, 0, 30};

TEST(OfflineCacheTest, KeptAnswersAreFoundAgainWithTheirTimeAfterReopening) {
    TempDir dir;
    // The vellora folder does not exist yet, so opening the cache must create the missing parent
    // folder before anything can be stored and found again.
    const fs::path file = dir.path() / "vellora" / "cache.db";
    {
        OfflineCache cache(file);
        cache.store(CacheKind::catalogue_answer, "{\"model\":\"L1\"}", "record one", kMonday);
        cache.store(CacheKind::picture, "http://h/p.png", std::string("\x89PNG\0\1", 6), kTuesday);
        // Storing the same kind and key again replaces both the body and the receive time.
        cache.store(CacheKind::catalogue_answer, "{\"model\":\"L1\"}", "record one, newer", kTuesday);
    }
    OfflineCache cache(file);
    const auto record = cache.find(CacheKind::catalogue_answer, "{\"model\":\"L1\"}");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->body, "record one, newer");
    EXPECT_EQ(date_time_text(record->received), date_time_text(kTuesday));
    const auto picture = cache.find(CacheKind::picture, "http://h/p.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->body, std::string("\x89PNG\0\1", 6));
    // The same key under another kind is another entry.
    EXPECT_FALSE(cache.find(CacheKind::rate_page, "http://h/p.png"));
    // The total counts key bytes plus body bytes for each kept entry: 14 + 17 for the catalogue
    // answer and 14 + 6 for the picture. The replaced "record one" no longer counts.
    EXPECT_EQ(cache.stored_bytes(), static_cast<std::int64_t>(14 + 17 + 14 + 6));
}

TEST(OfflineCacheTest, TheLeastRecentlyUsedEntriesGoWhenTheCapIsReached) {
    TempDir dir;
    OfflineCache cache(dir.path() / "cache.db", 300);
    const std::string body(90, 'x'); // with its 1-byte key, 91 bytes an entry: three fit
    cache.store(CacheKind::picture, "a", body, kMonday);
    cache.store(CacheKind::picture, "b", body, kMonday);
    cache.store(CacheKind::picture, "c", body, kMonday);
    ASSERT_TRUE(cache.find(CacheKind::picture, "a")); // "a" is now the most recently used
    // A fourth entry would bring the total to 364, above 300, so the least recently used entry,
    // "b", is evicted. The find on "a" above is what spared "a".
    cache.store(CacheKind::picture, "d", body, kMonday);
    EXPECT_TRUE(cache.find(CacheKind::picture, "a"));
    EXPECT_FALSE(cache.find(CacheKind::picture, "b"));
    EXPECT_TRUE(cache.find(CacheKind::picture, "c"));
    EXPECT_TRUE(cache.find(CacheKind::picture, "d"));
    EXPECT_LE(cache.stored_bytes(), 300);
    // A body larger than the whole cap is not kept and evicts nothing.
    cache.store(CacheKind::picture, "huge", std::string(400, 'y'), kMonday);
    EXPECT_FALSE(cache.find(CacheKind::picture, "huge"));
    EXPECT_TRUE(cache.find(CacheKind::picture, "c"));
}

TEST(OfflineCacheTest, ADamagedCacheFileIsSetAsideAndANewOneBuilt) {
    TempDir dir;
    const fs::path file = dir.path() / "cache.db";
    {
        std::ofstream out(file, std::ios::binary);
        // 8192 filler bytes followed by text make a file that exists but is not a database the
        // cache can read.
        out << std::string(8192, '\x5a') << "not a database";
    }
    OfflineCache cache(file);
    EXPECT_TRUE(cache.is_open());
    // The unreadable file is renamed with a .damaged suffix rather than deleted, and a fresh cache
    // is built in its place.
    EXPECT_TRUE(fs::exists(dir.path() / "cache.db.damaged"));
    cache.store(CacheKind::rate_page, "http://bank/eur", "page", kMonday);
    ASSERT_TRUE(cache.find(CacheKind::rate_page, "http://bank/eur"));
    EXPECT_EQ(cache.find(CacheKind::rate_page, "http://bank/eur")->body, "page");
}

TEST(OfflineCacheTest, ACacheThatCannotBeCreatedKeepsNothingAndFailsNothing) {
    TempDir dir;
    { std::ofstream(dir.path() / "blocker") << "a file where the folder should be"; }
    OfflineCache cache(dir.path() / "blocker" / "cache.db");
    EXPECT_FALSE(cache.is_open());
    // On a cache that is not open, store and find do nothing and raise no error.
    cache.store(CacheKind::picture, "a", "b", kMonday);
    EXPECT_FALSE(cache.find(CacheKind::picture, "a"));
}

TEST(OfflineCacheTest, WorkersStoreAndFindAtTheSameTime) {
    TempDir dir;
    // 4 workers × 100 entries of 33 or 34 bytes each (a 3- or 4-byte key plus a 30-byte body) far
    // exceed the 4000-byte cap, so eviction runs while other workers are still storing and
    // finding.
    OfflineCache cache(dir.path() / "cache.db", 4000);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&cache, w] {
            for (int i = 0; i < 100; ++i) {
                const std::string key = std::to_string(w) + "/" + std::to_string(i);
                cache.store(CacheKind::picture, key, std::string(30, 'p'), kMonday);
                cache.find(CacheKind::picture, key);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // Which keys survive depends on how the workers interleaved; the totals do
    // not: eviction stops at the cap, and the kept count matches the file.
    EXPECT_LE(cache.stored_bytes(), 4000);
    // Eviction stops as soon as the total fits, so less than one largest entry (34 bytes) of room
    // is left unused.
    EXPECT_GT(cache.stored_bytes(), 4000 - 34);
    // A second cache opened on the same file reports the same total, so the byte count held in
    // memory matches what the file holds.
    EXPECT_EQ(OfflineCache(dir.path() / "cache.db", 4000).stored_bytes(), cache.stored_bytes());
    cache.store(CacheKind::picture, "last", std::string(30, 'p'), kMonday);
    EXPECT_TRUE(cache.find(CacheKind::picture, "last"));
}

TEST(ReachabilityTest, AHostWithoutAnswerIsSkippedForThirtySeconds) {
    auto now = std::chrono::steady_clock::time_point{};
    // The clock is injected, so the test moves time simply by assigning to now.
    ReachabilityMemory memory([&now] { return now; });
    const std::string host = "http://127.0.0.1:18080";
    EXPECT_FALSE(memory.recently_unreachable(host));
    memory.note_no_answer(host);
    struct Case {
        int seconds_later;
        bool skipped;
    };
    // The skip window is half-open: at 29 s the host is still skipped, and at exactly 30 s it is
    // asked again.
    for (const Case& c : {Case{0, true}, Case{29, true}, Case{30, false}, Case{95, false}}) {
        const auto failed = std::chrono::steady_clock::time_point{};
        now = failed + std::chrono::seconds(c.seconds_later);
        EXPECT_EQ(memory.recently_unreachable(host), c.skipped) << c.seconds_later << " s after the failure";
    }
    EXPECT_FALSE(memory.recently_unreachable("http://other:1"));
    now = {};
    // A successful answer clears the remembered failure at once.
    memory.note_answer(host);
    EXPECT_FALSE(memory.recently_unreachable(host));
}

TEST(ReachabilityTest, AddressesOfOneHostShareTheirOrigin) {
    EXPECT_EQ(address_origin("http://127.0.0.1:18080/index/api/watch_api_index"), "http://127.0.0.1:18080");
    // Scheme and host are lowercased, the port is kept, and path and query are dropped. When there
    // is no path, the host ends at "?".
    EXPECT_EQ(address_origin("HTTP://Shop.Example:80/p.png?x=1"), "http://shop.example:80");
    EXPECT_EQ(address_origin("http://host?q"), "http://host");
    EXPECT_EQ(address_origin("http://host"), "http://host");
}

TEST(CachedGetTest, APictureIsTakenFromTheCacheWhileTheServiceIsDownAndNotWhileItAnswers) {
    test::FakePlatform fake;
    fake.clock = kMonday;
    ScriptedServer server([](const test::ScriptedRequest&) { return ScriptedResponse::text("picture bytes"); });
    const std::string url = server.base_address() + "/p.png";
    // The first answer is stored in the cache, with the fake clock's time as its receive time.
    EXPECT_EQ(cached_get(CacheKind::picture, url).source, FetchedBody::Source::service);

    // A 404 counts as an answer and comes back from the service. Yet the offline read below still
    // returns the earlier picture bytes, so this error body did not replace the kept entry.
    server.answer_always(ScriptedResponse::text("gone", 404));
    FetchedBody answered = cached_get(CacheKind::picture, url);
    EXPECT_EQ(answered.source, FetchedBody::Source::service) << "an error page is an answer";
    EXPECT_EQ(answered.body, "gone");

    server.answer_always(ScriptedResponse::close_without_answer());
    const FetchedBody offline = cached_get(CacheKind::picture, url);
    EXPECT_EQ(offline.source, FetchedBody::Source::cache);
    EXPECT_EQ(offline.body, "picture bytes");
    EXPECT_EQ(date_time_text(offline.received), date_time_text(kMonday));

    // Within 30 s of the failure the host is not asked again.
    server.clear_requests();
    server.answer_always(ScriptedResponse::text("new picture"));
    // The failure above is remembered for this origin, so this call does not reach the server and
    // is served from the cache.
    EXPECT_TRUE(cached_get(CacheKind::picture, url).from_cache());
    EXPECT_EQ(server.request_count(), 0u);
    // An address that was never cached, on the same host, gives Source::none.
    EXPECT_EQ(cached_get(CacheKind::picture, server.base_address() + "/never-kept.png").source,
              FetchedBody::Source::none);
}

TEST(CachedGetTest, ThePlainGetKeepsPicturesButNeverStandsInForAPage) {
    test::FakePlatform fake;
    const std::string png("\x89PNG\r\n\x1a\nrest", 12);
    ScriptedServer server([&png](const test::ScriptedRequest& request) {
        return ScriptedResponse::text(request.target == "/p.png" ? png : "<td>欧元</td> rates");
    });
    const std::string picture = server.base_address() + "/p.png";
    const std::string page = server.base_address() + "/rates";
    ASSERT_EQ(plain_http_get(picture), png);
    ASSERT_FALSE(plain_http_get(page).empty());
    server.answer_always(ScriptedResponse::close_without_answer());
    // With the server gone, the picture kept earlier is returned again, while the page gives an
    // empty string instead of a cached copy.
    EXPECT_EQ(plain_http_get(picture), png);
    EXPECT_EQ(plain_http_get(page), "");
}

TEST(OfflineMarkerTest, TheStatusBarNamesWhenCachedDataWasReceived) {
    struct Case {
        std::optional<LocalDateTime> received;
        const char* text;
    };
    // Seconds appear only when they are nonzero, and the time appears only when it is not
    // midnight. No receive time gives an empty text.
    for (const Case& c : {Case{std::nullopt, ""}, Case{kMonday, "离线数据：2026年12月7日9时5分"},
                          Case{kTuesday, "离线数据：2026年12月8日18时0分30秒"},
                          Case{LocalDateTime{2026, 1, 2, 0, 0, 0}, "离线数据：2026年1月2日"}}) {
        EXPECT_EQ(offline_data_text(c.received), c.text);
    }
}

} // namespace
} // namespace vellora
