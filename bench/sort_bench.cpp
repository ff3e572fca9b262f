// Sorting a batch list of 10000 rows (and 100000 by a number column) × 19 columns by a number column and by a
// text column, in both directions, starting from the same unsorted rows.
#include "batch/list_sorting.h"

#include "support/batch_rows.h"

#include <benchmark/benchmark.h>

namespace {

using vellora::bench::batch_rows;
constexpr int kColumns = vellora::bench::kBatchColumns;

void sort_rows(benchmark::State& state, int column, bool compare_as_text, bool ascending) {
    const std::vector<vellora::TextList> original = batch_rows(static_cast<int>(state.range(0)));
    // Made and freed while the clock is stopped: the sort is measured, not the test data.
    std::vector<vellora::TextList> rows;
    for (auto _ : state) {
        state.PauseTiming();
        rows = original;
        vellora::TextRowsTable table(rows, kColumns);
        state.ResumeTiming();
        vellora::sort_list_view(table, column, compare_as_text, ascending);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kColumns);
}

void BM_SortByProfitAscending(benchmark::State& state) {
    sort_rows(state, 10, false, true);
}
void BM_SortByProfitDescending(benchmark::State& state) {
    sort_rows(state, 10, false, false);
}
void BM_SortByModelAscending(benchmark::State& state) {
    sort_rows(state, 2, true, true);
}
void BM_SortByBrandDescending(benchmark::State& state) {
    sort_rows(state, 3, false, false);
}

void BM_SortAlreadySortedDescending(benchmark::State& state) {
    // Each key goes in front of all keys so far: the most entries move per insertion.
    std::vector<vellora::TextList> original = batch_rows(static_cast<int>(state.range(0)));
    for (std::size_t r = 0; r < original.size(); ++r) {
        original[r][10] = std::to_string(original.size() - r);
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<vellora::TextList> rows = original;
        vellora::TextRowsTable table(rows, kColumns);
        state.ResumeTiming();
        vellora::sort_list_view(table, 10, false, true);
        benchmark::DoNotOptimize(rows.data());
    }
}

BENCHMARK(BM_SortByProfitAscending)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByProfitDescending)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByModelAscending)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByBrandDescending)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortAlreadySortedDescending)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
