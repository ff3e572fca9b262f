// The single-model lookup in the real main window, shown offscreen, against
// the bundled catalogue service.
//
// BM_LookupClickToDetail: from the click on 按钮开始解析 until the detail
// text, the prices and the picture are shown, on loopback.
// BM_LookupLongestStall: a lookup against a service that answers every
// request after 3 s; a 5 ms timer on the GUI thread measures the longest gap
// between two of its ticks during the lookup (the counter longest_stall), the
// time the window could neither paint nor tick its clock.
#include "ui/qt_text.h"

#include "support/bench_support.h"
#include "support/window_bench.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

namespace {

constexpr const char* kModel = "L43214116";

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
    qint64 longest = 0;
    for (auto _ : state) {
        QElapsedTimer since_tick;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, since_tick.restart()); });
        since_tick.start();
        ticker.start();
        window->lookup_button->click();
        longest = std::max(longest, since_tick.elapsed());
    }
    state.counters["longest_stall"] = static_cast<double>(longest) / 1000.0;
}
BENCHMARK(BM_LookupLongestStall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return vellora::bench::run_window_benchmarks(argc, argv);
}
