// From creating MainWindow to its being shown with its created handler run,
// against the bundled service on loopback (home text and version check come
// from it; the first-start log and the disclaimer are already behind the user).
#include "app/app_state.h"
#include "app/settings.h"
#include "lookup/ui/main_window.h"
#include "shell/ui/qt_platform.h"
#include "workers/async_task.h"

#include "support/bench_support.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <clocale>
#include <cstdlib>

namespace {

void BM_StartToShownMainWindow(benchmark::State& state) {
    vellora::bench::ServiceFixture service;
    if (!service.started()) {
        state.SkipWithError(("the bundled service did not start: " + service.error()).c_str());
        return;
    }
    vellora::write_setting("是否第一次启动", "是否显示更新日志", "1");
    vellora::write_setting("私密ID", "私密ID：", "zkzk");
    for (auto _ : state) {
        vellora::create_app_state();
        {
            vellora::MainWindow window;
            window.show();
            window.run_created_handler();
            QCoreApplication::processEvents();
            benchmark::DoNotOptimize(window.isVisible());
            state.PauseTiming();
            vellora::wait_for_workers(std::chrono::seconds(30));
        }
        vellora::release_app_state();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToShownMainWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
