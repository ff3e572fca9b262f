/*
 * Tests RecordPrefetch, which fetches catalogue answers for a list of models from a ScriptedServer
 * with several workers. The fixture's handler answers only models starting with "K" and pauses 20
 * ms per request, so overlapping requests push most_at_once up. It counts brand requests per model
 * and, when allowance is set, sends X-Catalogue-Connections. Tests ask for fetching up to an index
 * with request_through. They then poll answer(i) or wait on arrival(i), and finally wait for the
 * workers so that none outlives the server and counters.
 */
#include "app/settings.h"
#include "batch/record_prefetch.h"
#include "support/catalogue_answers.h"
#include "support/fake_platform.h"
#include "support/scripted_server.h"
#include "workers/async_task.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace vellora {
namespace {

using test::request_body_value;
using test::ScriptedRequest;
using test::ScriptedResponse;
using test::ScriptedServer;

// A service that knows every model starting with "K", answers after a short
// pause and counts how many requests it serves at the same time. An
// application runs, as in the program: Qt finds its futures' thread pool
// through it.
class PrefetchTest : public ::testing::Test {
protected:
    // Points the program's catalogue setting at this test server.
    void SetUp() override { write_setting("服务地址", "目录服务：", server.base_address()); }
    // Runs before the fixture's members are destroyed, so no worker still calls into the handler.
    void TearDown() override { ASSERT_TRUE(wait_for_workers(std::chrono::seconds(20))); }

    ScriptedResponse answer(const ScriptedRequest& request) {
        // serving counts requests in progress. The peak goes into most_at_once under the mutex,
        // because that counter is a plain int.
        const int now = ++serving;
        {
            std::lock_guard lock(mutex);
            most_at_once = std::max(most_at_once, now);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --serving;
        ScriptedResponse answer = answer_text(request);
        // With allowance 0 no header is sent.
        if (const int allowed = allowance) {
            answer.headers = {{"X-Catalogue-Connections", std::to_string(allowed)}};
        }
        return answer;
    }

    ScriptedResponse answer_text(const ScriptedRequest& request) {
        const std::string model = request_body_value(request.body, "model");
        if (model.empty() || model[0] != 'K') {
            return ScriptedResponse::text("[]");
        }
        // Requests with from=md are counted per model; the tests use these counts to show how many
        // models were fetched and that each was fetched once.
        if (request_body_value(request.body, "from") == "md") {
            std::lock_guard lock(mutex);
            ++brand_requests[model];
            return ScriptedResponse::text(test::service_record({{"品牌", "B"}}));
        }
        return ScriptedResponse::text(test::service_record({{"型号", model}}));
    }

    // Waits until model index i has its answer.
    CatalogueAnswer answer_of(const RecordPrefetch& prefetch, std::size_t i) const {
        // Polls every 2 ms for up to 20 s; on timeout it records a failure and returns an empty
        // answer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (const std::optional<CatalogueAnswer> arrived = prefetch.answer(i)) {
                return *arrived;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "no answer for model " << i;
        return {};
    }

    // argc and argv are declared before application, so they are built first and stay valid for
    // the QCoreApplication's whole life.
    int argc = 1;
    char name[5] = "test";
    char* argv[1] = {name};
    QCoreApplication application{argc, argv};
    test::FakePlatform fake;
    std::atomic<int> serving{0};
    std::atomic<int> allowance{0}; // the connections the service says it allows; 0: it says nothing
    std::mutex mutex;
    int most_at_once = 0;
    std::map<std::string, int> brand_requests;
    // Declared last, the server is built after and destroyed before the counters and mutex its
    // handler uses.
    ScriptedServer server{[this](const ScriptedRequest& request) { return answer(request); }};
};

TEST_F(PrefetchTest, EveryModelGetsItsAnswerAndARepeatedModelIsFetchedOnce) {
    // Ten distinct models start with "K"; "X2" and the empty model come back NotFound.
    const TextList models = {"K1", "X2", "K3", "K1", "", "K4", "K3", "K5", "K6", "K7", "K8", "K9", "K10", "K11"};
    RecordPrefetch prefetch(models, 4);
    EXPECT_FALSE(prefetch.answer(0)) << "nothing is fetched before it is asked for";
    prefetch.request_through(models.size() - 1);
    for (std::size_t i = 0; i < models.size(); ++i) {
        const CatalogueAnswer got = answer_of(prefetch, i);
        const bool known = !models[i].empty() && models[i][0] == 'K';
        EXPECT_EQ(got.status, known ? CatalogueStatus::Found : CatalogueStatus::NotFound) << models[i];
        EXPECT_EQ(got.text, known ? "型号\":\"" + models[i] + "\"" : "") << models[i];
    }
    std::lock_guard lock(mutex);
    for (const auto& [model, count] : brand_requests) {
        EXPECT_EQ(count, 1) << model;
    }
    // Ten brand requests, one per distinct K model: the repeated K1 and K3 did not cause second
    // fetches.
    EXPECT_EQ(brand_requests.size(), 10u);
    EXPECT_LE(most_at_once, 4) << "no more requests at once than connections";
    EXPECT_GE(most_at_once, 2) << "the records are fetched in parallel";
}

TEST_F(PrefetchTest, TheNumberOfConnectionsFollowsWhatTheServiceAllows) {
    TextList models;
    for (int i = 1; i <= 60; ++i) {
        models.push_back("K" + std::to_string(i));
    }
    const struct {
        const char* what;
        std::size_t connections;
        std::size_t most;
        int allowance;
        int at_least; // requests served at once, at the most
        int at_most;
    } cases[] = {
        {"a fixed number stays", 4, 0, 12, 2, 4},
        {"a service that says nothing", 4, 16, 0, 2, 4},
        {"a service that allows more", 4, 16, 12, 5, 12},
        {"no more than the client's own most", 4, 16, 64, 5, 16},
    };
    for (const auto& c : cases) {
        // Set before each case, since the handler reads it on every request.
        allowance = c.allowance;
        {
            std::lock_guard lock(mutex);
            most_at_once = 0;
        }
        RecordPrefetch prefetch(models, c.connections, c.most);
        prefetch.request_through(models.size() - 1);
        for (std::size_t i = 0; i < models.size(); ++i) {
            ASSERT_TRUE(answer_of(prefetch, i).found()) << c.what << ", model " << i;
        }
        // The previous case's workers must be gone before the next case resets the peak.
        ASSERT_TRUE(wait_for_workers(std::chrono::seconds(20)));
        std::lock_guard lock(mutex);
        EXPECT_GE(most_at_once, c.at_least) << c.what;
        EXPECT_LE(most_at_once, c.at_most) << c.what;
    }
}

TEST_F(PrefetchTest, AServiceThatAllowsFewerGetsFewer) {
    TextList models;
    for (int i = 1; i <= 40; ++i) {
        models.push_back("K" + std::to_string(i));
    }
    allowance = 2;
    RecordPrefetch prefetch(models, 8, 16);
    prefetch.request_through(models.size() - 1);
    // Each of the first eight fetches ends its worker when it sees the
    // allowance; by the twentieth answer those are gone.
    ASSERT_TRUE(answer_of(prefetch, 19).found());
    // Gives the workers above the allowance time to end before the peak is measured again.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        std::lock_guard lock(mutex);
        most_at_once = 0;
    }
    for (std::size_t i = 0; i < models.size(); ++i) {
        ASSERT_TRUE(answer_of(prefetch, i).found()) << i;
    }
    std::lock_guard lock(mutex);
    EXPECT_LE(most_at_once, 2);
    EXPECT_GE(most_at_once, 1);
}

TEST_F(PrefetchTest, NothingBeyondTheModelItStopsAfterIsFetched) {
    const TextList models = {"K1", "K2", "K3", "K4", "K5", "K6"};
    RecordPrefetch prefetch(models, 1);
    prefetch.request_through(1);
    // Fetching stops after index 1, so the later request_through must start nothing beyond it.
    prefetch.stop_after(1);
    prefetch.request_through(models.size() - 1);
    EXPECT_EQ(answer_of(prefetch, 1).text, "型号\":\"K2\"");
    EXPECT_TRUE(answer_of(prefetch, 0).found());
    ASSERT_TRUE(wait_for_workers(std::chrono::seconds(20)));
    for (std::size_t i = 2; i < models.size(); ++i) {
        EXPECT_FALSE(prefetch.answer(i)) << i;
    }
    std::lock_guard lock(mutex);
    // Only K1 and K2 reached the service.
    EXPECT_EQ(brand_requests.size(), 2u);
}

TEST_F(PrefetchTest, EachModelsArrivalFinishesWithItsOwnAnswer) {
    const TextList models = {"K1", "K2", "X3", "K1", "K5"};
    RecordPrefetch prefetch(models, 3);
    prefetch.request_through(models.size() - 1);
    for (std::size_t i = 0; i < models.size(); ++i) {
        // Each future, including those for the repeated K1 and the unknown X3, finishes with
        // exactly one result.
        QFuture<CatalogueAnswer> arrival = prefetch.arrival(i);
        arrival.waitForFinished();
        ASSERT_EQ(arrival.resultCount(), 1) << i;
        const CatalogueAnswer answer = arrival.result();
        EXPECT_EQ(answer.found(), models[i][0] == 'K') << i;
        if (answer.found()) {
            EXPECT_EQ(answer.text, "型号\":\"" + models[i] + "\"") << i;
        }
    }
}

TEST_F(PrefetchTest, ADestroyedPrefetchCancelsTheAnswersStillToCome) {
    const TextList models = {"K1", "K2", "K3"};
    QFuture<CatalogueAnswer> never_asked;
    {
        RecordPrefetch prefetch(models, 1);
        // Index 2 is never requested; destroying the prefetch must cancel its future without a
        // result.
        never_asked = prefetch.arrival(2);
    }
    never_asked.waitForFinished();
    EXPECT_TRUE(never_asked.isCanceled());
    EXPECT_EQ(never_asked.resultCount(), 0);
}

TEST_F(PrefetchTest, ADestroyedPrefetchStartsNothingMore) {
    const TextList models = {"K1", "K2", "K3", "K4", "K5", "K6", "K7", "K8"};
    {
        RecordPrefetch prefetch(models, 2);
        prefetch.request_through(models.size() - 1);
    }
    ASSERT_TRUE(wait_for_workers(std::chrono::seconds(20)));
    std::lock_guard lock(mutex);
    // Two connections allow at most two fetches to be under way when the prefetch is destroyed.
    EXPECT_LE(brand_requests.size(), 2u) << "at most the fetches already under way";
}

} // namespace
} // namespace vellora
