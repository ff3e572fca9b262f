// Lookups while the catalogue service cannot be reached: the record and the
// picture of a model looked up before come from the offline cache.
#include "app/endpoints.h"
#include "catalogue/catalogue.h"
#include "net/reachability.h"
#include "pictures/plain_get.h"

#include "support/bench_support.h"

#include <benchmark/benchmark.h>

namespace {

constexpr const char* kModel = "L43214116";

// One lookup as the lookup window does it: the record, then its picture.
bool look_up() {
    const vellora::CatalogueAnswer lookup = vellora::fetch_record(kModel);
    const std::string picture = vellora::plain_http_get(vellora::record_field_value(lookup.text, "图片"));
    return lookup.cached_at.has_value() && !picture.empty();
}

// The model looked up once while the service answered, then the service stopped.
bool prepare_offline(vellora::bench::ServiceFixture& service, benchmark::State& state) {
    if (!service.started()) {
        state.SkipWithError(("the bundled service did not start: " + service.error()).c_str());
        return false;
    }
    vellora::catalogue_query(kModel);
    vellora::plain_http_get(vellora::record_field_value(vellora::catalogue_query(kModel), "图片"));
    service.stop();
    return true;
}

// Lookups while the service is remembered as unreachable: cache reads only.
void BM_LookupFromCache(benchmark::State& state) {
    vellora::bench::ServiceFixture service;
    if (!prepare_offline(service, state)) {
        return;
    }
    if (!look_up()) { // the first failure
        state.SkipWithError("the first offline lookup found nothing in the cache");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(look_up());
    }
}
BENCHMARK(BM_LookupFromCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration: the service fails once (the first failure, not timed), then
// the next lookup is timed; it must not wait on the network.
void BM_LookupAfterFirstFailure(benchmark::State& state) {
    vellora::bench::ServiceFixture service;
    if (!prepare_offline(service, state)) {
        return;
    }
    const std::string origin = vellora::address_origin(vellora::catalogue_base_address());
    for (auto _ : state) {
        state.PauseTiming();
        vellora::reachability_memory().note_answer(origin);
        look_up();
        state.ResumeTiming();
        if (!look_up()) {
            state.SkipWithError("a lookup after the first failure found nothing in the cache");
            return;
        }
    }
}
BENCHMARK(BM_LookupAfterFirstFailure)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
