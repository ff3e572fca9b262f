// The single-model lookup in the real main window, shown offscreen, against
// the bundled catalogue service.
//
// BM_LookupClickToDetail: from the click on 按钮开始解析 until the detail
// text, the prices and the picture are shown, on loopback.
// BM_LookupLongestStall: a lookup against a service that answers every
// request after 3 s; a 5 ms timer on the GUI thread measures the longest gap
// between two of its ticks during the lookup (the counter longest_stall), the
// time the window could neither paint nor tick its clock. Time in which the
// GUI thread was ready to run but waited for a processor (other programs
// keeping both cores busy) is not the program's stall and is taken off, as the
// kernel reports it in /proc/thread-self/schedstat; the raw gap is the counter
// longest_gap_wall.
#include "ui/qt_text.h"

#include "support/bench_support.h"
#include "support/window_bench.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <fstream>

namespace {

constexpr const char* kModel = "L43214116";

// Nanoseconds this thread has spent ready to run, waiting for a processor.
qint64 run_queue_wait_ns() {
    std::ifstream schedstat("/proc/thread-self/schedstat");
    long long on_cpu = 0;
    long long waiting = 0;
    schedstat >> on_cpu >> waiting;
    return waiting;
}

void BM_LookupClickToDetail(benchmark::State& state) {
    vellora::bench::ServiceFixture service;
    if (!service.started()) {
        state.SkipWithError(("the bundled service did not start: " + service.error()).c_str());
        return;
    }
    auto window = vellora::bench::priced_main_window();
    window->model_edit->setText(QString::fromLatin1(kModel));
    window->lookup_button->click(); // the service draws the picture once
    for (auto _ : state) {
        state.PauseTiming();
        window->detail->clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        window->lookup_button->click();
    }
    if (window->detail->toPlainText().isEmpty()) {
        state.SkipWithError("the lookup showed no detail");
    }
}
BENCHMARK(BM_LookupClickToDetail)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LookupLongestStall(benchmark::State& state) {
    vellora::bench::ServiceFixture service(3000);
    if (!service.started()) {
        state.SkipWithError(("the bundled service did not start: " + service.error()).c_str());
        return;
    }
    auto window = vellora::bench::priced_main_window();
    window->model_edit->setText(QString::fromLatin1(kModel));
    qint64 longest_ns = 0;
    qint64 longest_wall_ns = 0;
    for (auto _ : state) {
        QElapsedTimer since_tick;
        qint64 waited_at_tick = 0;
        const auto tick = [&] {
            const qint64 gap = since_tick.nsecsElapsed();
            const qint64 waited = run_queue_wait_ns();
            longest_wall_ns = std::max(longest_wall_ns, gap);
            longest_ns = std::max(longest_ns, gap - (waited - waited_at_tick));
            since_tick.restart();
            waited_at_tick = waited;
        };
        QTimer ticker;
        ticker.setInterval(5);
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, tick);
        waited_at_tick = run_queue_wait_ns();
        since_tick.start();
        ticker.start();
        window->lookup_button->click();
        tick();
    }
    state.counters["longest_stall"] = static_cast<double>(longest_ns) / 1e9;
    state.counters["longest_gap_wall"] = static_cast<double>(longest_wall_ns) / 1e9;
}
BENCHMARK(BM_LookupLongestStall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return vellora::bench::run_window_benchmarks(argc, argv);
}
