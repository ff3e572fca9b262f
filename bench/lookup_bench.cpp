// One single-model lookup against the bundled catalogue service on loopback:
// the two catalogue requests and the picture download, as a lookup does them.
#include "catalogue/catalogue.h"
#include "pictures/picture_decoder.h"
#include "pictures/plain_get.h"

#include "support/bench_support.h"

#include <benchmark/benchmark.h>

namespace {

void BM_LookupRoundTrip(benchmark::State& state) {
    vellora::bench::ServiceFixture service;
    if (!service.started()) {
        state.SkipWithError(("the bundled service did not start: " + service.error()).c_str());
        return;
    }
    for (auto _ : state) {
        const std::string record = vellora::catalogue_query("L43214116");
        const std::string picture = vellora::plain_http_get(vellora::record_field_value(record, "图片"));
        benchmark::DoNotOptimize(vellora::decode_picture(picture));
    }
}
BENCHMARK(BM_LookupRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
