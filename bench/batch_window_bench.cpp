// The batch window, shown offscreen, pricing a pasted list against the bundled
// catalogue service: from the press of 批量查价 until the run has numbered and
// striped the list, repainting included. On loopback the figure is the
// window's own cost per model; with the service 50 ms away it is what a dealer
// waits for a supplier's list. By default the window starts with 8
// connections and follows what the service allows (the bundled service allows
// 32); the remote case is measured that way and with 8 connections fixed.
#include "app/ui/qt_text.h"
#include "batch/ui/batch_list_table.h"
#include "batch/ui/batch_price_window.h"
#include "catalogue/catalogue.h"

#include "support/batch_rows.h"
#include "support/bench_support.h"
#include "support/late_service.h"
#include "support/window_bench.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include <thread>
#include <vector>

namespace {

// The catalogue's models over and over, every tenth one unknown.
std::string pasted_model_list(int count) {
    const vellora::TextList known = vellora::bench::catalogue_models();
    std::string pasted;
    for (int i = 0; i < count; ++i) {
        pasted += i % 10 == 9 ? "X" + std::to_string(i) : known[static_cast<std::size_t>(i) % known.size()];
        pasted += "\n";
    }
    return pasted;
}

// Distinct models that the plain service finds, every one: two requests each.
vellora::TextList distinct_models(int count) {
    const vellora::TextList known = vellora::bench::catalogue_models();
    vellora::TextList models;
    for (int i = 0; i < count; ++i) {
        models.push_back(known[static_cast<std::size_t>(i) % known.size()] + "#" + std::to_string(i));
    }
    return models;
}

// Times, in each iteration, a fresh batch window's run of the pasted list,
// from the press of 批量查价 until the list is numbered and striped.
// connections: what the window fetches records over (0: its default).
void time_batch_runs(benchmark::State& state, const QString& pasted, std::size_t connections) {
    auto main_window = vellora::bench::priced_main_window();
    for (auto _ : state) {
        state.PauseTiming();
        auto* window = vellora::open_batch_price_window(main_window.get(), *main_window);
        if (connections > 0) {
            window->set_prefetch_connections(connections);
        }
        window->models_edit->setPlainText(pasted);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        window->price_button->click();
        QCoreApplication::processEvents();
        state.PauseTiming();
        delete window;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_BatchWindow(benchmark::State& state) {
    const int models = static_cast<int>(state.range(0));
    vellora::bench::ServiceFixture service(static_cast<int>(state.range(1)));
    if (!service.started()) {
        state.SkipWithError(("the bundled service did not start: " + service.error()).c_str());
        return;
    }
    const QString pasted = vellora::qt_text(pasted_model_list(models));
    time_batch_runs(state, pasted, static_cast<std::size_t>(state.range(2)));
    state.counters["per_model"] = benchmark::Counter(
        static_cast<double>(models), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arguments: models pasted, service delay per request in milliseconds,
// connections the window fetches records over (0: the window's default).
BENCHMARK(BM_BatchWindow)->Args({200, 50, 0})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchWindow)->Args({200, 50, 8})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchWindow)->Args({1000, 0, 0})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same run against a plain catalogue service: no allowance header, every
// POST answered 50 ms late, each connection closed after its answer (HTTP/1.0),
// with a Content-Length or (second argument 0) the body ending at the close.
// The window then keeps to its 8 connections; with two requests per model the
// floor is models x 2 / 8 x 50 ms (2.5 s for 200 models), and "of_floor" says
// how far above it the run took.
void BM_BatchWindowLateService(benchmark::State& state) {
    const int models = static_cast<int>(state.range(0));
    constexpr int kDelayMs = 50;
    vellora::bench::ServiceFixture platform; // the platform the windows use
    vellora::bench::LateService late(VELLORA_SERVICE_DATA_DIR, kDelayMs, state.range(1) != 0);
    if (!platform.started() || !late.started()) {
        state.SkipWithError("a service did not start");
        return;
    }
    vellora::write_setting("服务地址", "目录服务：", late.base_url());
    std::string list;
    for (const std::string& model : distinct_models(models)) {
        list += model + "\n";
    }
    const QString pasted = vellora::qt_text(list);
    time_batch_runs(state, pasted, 0);
    const double floor_seconds =
        static_cast<double>(models) * 2 / static_cast<double>(vellora::kDefaultPrefetchConnections) * kDelayMs / 1000;
    state.counters["posts"] = late.posts();
    state.counters["of_floor"] =
        benchmark::Counter(floor_seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BatchWindowLateService)
    ->Args({200, 1})
    ->Args({200, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reference for the run above: a plain client, 8 threads each looking up
// its share of the same 200 models with two requests per model (the catalogue
// client's fetch_record, cache writes included), without any window.
void BM_PlainClientLateService(benchmark::State& state) {
    const int models = static_cast<int>(state.range(0));
    vellora::bench::ServiceFixture platform;
    vellora::bench::LateService late(VELLORA_SERVICE_DATA_DIR, 50);
    if (!platform.started() || !late.started()) {
        state.SkipWithError("a service did not start");
        return;
    }
    vellora::write_setting("服务地址", "目录服务：", late.base_url());
    const vellora::TextList list = distinct_models(models);
    for (auto _ : state) {
        std::vector<std::thread> clients;
        for (std::size_t t = 0; t < vellora::kDefaultPrefetchConnections; ++t) {
            clients.emplace_back([&list, t] {
                for (std::size_t i = t; i < list.size(); i += vellora::kDefaultPrefetchConnections) {
                    benchmark::DoNotOptimize(vellora::fetch_record(list[i]));
                }
            });
        }
        for (std::thread& client : clients) {
            client.join();
        }
    }
    state.counters["posts"] = late.posts();
}
BENCHMARK(BM_PlainClientLateService)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A click on a number column's title in a list of 10000 rows: the sort and
// the repaint that follows. Each click turns the order round, as a dealer
// clicking the title again does.
void BM_SortInTheBatchWindow(benchmark::State& state) {
    const std::vector<vellora::TextList> rows = vellora::bench::batch_rows(static_cast<int>(state.range(0)));
    vellora::bench::ServiceFixture service; // the platform the windows use
    if (!service.started()) {
        state.SkipWithError(("the bundled service did not start: " + service.error()).c_str());
        return;
    }
    auto main_window = vellora::bench::priced_main_window();
    auto* window = vellora::open_batch_price_window(main_window.get(), *main_window);
    window->list->setUpdatesEnabled(false);
    for (const vellora::TextList& row : rows) {
        const int r = window->rows->append_row();
        for (int column = 0; column < vellora::bench::kBatchColumns; ++column) {
            window->rows->set_cell_text(r, column, row[static_cast<std::size_t>(column)]);
        }
    }
    window->list->setUpdatesEnabled(true);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        emit window->list->horizontalHeader()->sectionClicked(10);
        QCoreApplication::processEvents();
    }
    delete window;
}
BENCHMARK(BM_SortInTheBatchWindow)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return vellora::bench::run_window_benchmarks(argc, argv);
}
