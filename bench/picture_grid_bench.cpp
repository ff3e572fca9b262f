// Filling a full picture grid (390 cells: a 1920 x 1080 screen at the
// smallest picture width, 50) from the bundled catalogue service on loopback,
// as the batch image window does it: one job per model on a pool of at most
// 16 at a time, each looking its model up (two catalogue requests), reading
// the 型号 and 图片 fields, downloading the picture and decoding it reduced to
// the cell's size. A cell keeps the encoded bytes (for the zoom window) and
// only that small copy, so the decoded pixels are dropped here.
//
// Reported: the time from the first job queued to the last picture decoded
// (the benchmark's real time) and the peak resident memory of the process
// (service included) as the counter peak_rss_MiB.
#include "catalogue/catalogue.h"
#include "pictures/picture_decoder.h"
#include "pictures/plain_get.h"
#include "workers/async_task.h"

#include "support/bench_support.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr std::size_t kCells = 390;
constexpr std::size_t kConcurrentJobs = 16;
constexpr int kPictureSide = 50;
// The sample model whose picture host does not resolve: it would measure the
// resolver, not the grid.
constexpr const char* kUnresolvableModel = "L38204966";

struct Cell {
    std::string caption;
    std::string bytes;
    bool decoded = false;
};

// The 390 models: the sample catalogue over and over.
vellora::TextList grid_models() {
    vellora::TextList known;
    for (const std::string& model : vellora::bench::catalogue_models()) {
        if (model != kUnresolvableModel) {
            known.push_back(model);
        }
    }
    vellora::TextList models;
    for (std::size_t i = 0; i < kCells; ++i) {
        models.push_back(known[i % known.size()]);
    }
    return models;
}

// Fills every cell through a pool and returns when the last one is done.
std::vector<Cell> fill_grid(const vellora::TextList& models) {
    std::vector<Cell> cells(models.size());
    std::mutex mutex;
    std::condition_variable all_done;
    std::size_t done = 0;
    QThreadPool pool;
    pool.setMaxThreadCount(static_cast<int>(kConcurrentJobs));
    for (std::size_t k = 0; k < models.size(); ++k) {
        pool.start([&, k] {
            Cell& cell = cells[k];
            const std::string record = vellora::catalogue_query(models[k]);
            if (!record.empty()) {
                cell.caption = vellora::record_field_value(record, "型号");
                cell.bytes = vellora::plain_http_get(vellora::record_field_value(record, "图片"));
                cell.decoded = !vellora::decode_picture(cell.bytes, kPictureSide, kPictureSide).empty();
            }
            std::lock_guard lock(mutex);
            if (++done == models.size()) {
                all_done.notify_one();
            }
        });
    }
    std::unique_lock lock(mutex);
    all_done.wait(lock, [&] { return done == models.size(); });
    return cells;
}

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void report(benchmark::State& state, const std::vector<Cell>& cells) {
    std::size_t pictures = 0;
    for (const Cell& cell : cells) {
        pictures += cell.decoded ? 1 : 0;
    }
    state.counters["pictures"] = static_cast<double>(pictures);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}

// The first fill after the service started: every picture is drawn by the
// service on its first request.
void BM_PictureGridFillCold(benchmark::State& state) {
    vellora::bench::ServiceFixture service;
    if (!service.started()) {
        state.SkipWithError(("the bundled service did not start: " + service.error()).c_str());
        return;
    }
    const vellora::TextList models = grid_models();
    std::vector<Cell> cells;
    for (auto _ : state) {
        cells = fill_grid(models);
    }
    report(state, cells);
}
BENCHMARK(BM_PictureGridFillCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Later fills: the service answers its pictures from its cache.
void BM_PictureGridFill(benchmark::State& state) {
    vellora::bench::ServiceFixture service;
    if (!service.started()) {
        state.SkipWithError(("the bundled service did not start: " + service.error()).c_str());
        return;
    }
    const vellora::TextList models = grid_models();
    std::vector<Cell> cells = fill_grid(models);
    for (auto _ : state) {
        cells = fill_grid(models);
    }
    report(state, cells);
}
BENCHMARK(BM_PictureGridFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
