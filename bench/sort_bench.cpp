// Sorting a batch list of 10000 rows (and 100000 by a number column) × 19 columns by a number column and by a
// text column, in both directions, starting from the same unsorted rows.
#include "listview/list_sorting.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int kColumns = 19;

std::vector<vellora::TextList> batch_rows(int count) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> price(1000, 900000);
    static const char* const brands[] = {"劳力士", "欧米茄", "Tudor", "百达翡丽", "Longines"};
    static const char* const prefixes[] = {"M", "L", "T", "m", "l", "126", "5711/"};
    std::vector<vellora::TextList> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
        vellora::TextList row(kColumns);
        row[0] = std::to_string(r + 1);
        row[1] = prefixes[random() % std::size(prefixes)] + std::to_string(random() % 100000000);
        row[2] = row[1];
        row[3] = brands[random() % std::size(brands)];
        for (int k = 4; k < kColumns; ++k) {
            // Many equal values, as prices and rates repeat in real lists.
            row[static_cast<std::size_t>(k)] =
                std::to_string(price(random) / 100) + "." + std::to_string(random() % 10);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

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
