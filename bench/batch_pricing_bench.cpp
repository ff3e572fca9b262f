// Pricing a batch of 1000 models against the bundled catalogue service on
// loopback, row by row as the batch window does it: clean and split the model
// list, look every model up (two catalogue requests), copy its fields into
// their columns and compute the six price columns with the default formulas.
#include "batch/batch_row.h"
#include "catalogue/catalogue.h"
#include "pricing/model_numbers.h"
#include "text/text_util.h"

#include "support/bench_support.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using vellora::bench::catalogue_models;

// Lines pasted into the model box: the catalogue's models over and over,
// written with separators the clean-up removes, every tenth one unknown.
std::string pasted_model_list(const vellora::TextList& known, int count) {
    std::string pasted;
    for (int i = 0; i < count; ++i) {
        pasted += i % 10 == 9 ? "X-" + std::to_string(i) : known[static_cast<std::size_t>(i) % known.size()] + " ";
        pasted += "\n";
    }
    return pasted;
}

void BM_BatchPricing(benchmark::State& state) {
    const int models_per_run = static_cast<int>(state.range(0));
    vellora::bench::ServiceFixture service(static_cast<int>(state.range(1)));
    const vellora::TextList known = catalogue_models();
    if (known.empty() || !service.started()) {
        state.SkipWithError(("the bundled service did not start: " + service.error()).c_str());
        return;
    }
    const std::string pasted = pasted_model_list(known, models_per_run);
    const vellora::TextList parameters = vellora::split_text(vellora::kBatchParameters, "\n");
    const vellora::RateTexts rates{"780.12", "710.5", "91.23", "802.4"};
    int found = 0;
    for (auto _ : state) {
        const vellora::TextList models = vellora::split_text(vellora::clean_model_list(pasted), "\n");
        found = 0;
        for (const std::string& model : models) {
            vellora::TextList row(vellora::kBatchColumnCount);
            row[vellora::kBatchModelAsRead] = model;
            const std::string record = vellora::catalogue_query(model);
            for (std::size_t j = 0; j < parameters.size(); ++j) {
                const int column = vellora::batch_parameter_column(static_cast<int>(j) + 1, parameters[j]);
                if (column >= 0) {
                    row[static_cast<std::size_t>(column)] = vellora::record_field_value(record, parameters[j]);
                }
            }
            found += row[vellora::kBatchModel].empty() ? 0 : 1;
            const vellora::PriceTexts prices{row[vellora::kBatchEuro], row[vellora::kBatchUsDollar],
                                             row[vellora::kBatchHkDollar], row[vellora::kBatchRenminbi],
                                             row[vellora::kBatchPurchase]};
            benchmark::DoNotOptimize(
                vellora::batch_price_cells(vellora::kDefaultCostFormula, vellora::kDefaultSaleFormula, prices, rates));
        }
    }
    state.SetItemsProcessed(state.iterations() * models_per_run);
    state.counters["found"] = found;
    state.counters["per_model"] =
        benchmark::Counter(static_cast<double>(models_per_run),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arguments: models per run, service delay per request in milliseconds (50
// shows what a remote service costs).
BENCHMARK(BM_BatchPricing)->Args({1000, 0})->Args({40, 50})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
