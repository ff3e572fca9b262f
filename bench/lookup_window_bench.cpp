// The single-model lookup in the real main window, shown offscreen, against
// the bundled catalogue service.
//
// BM_LookupClickToDetail: from the click on 按钮开始解析 until the detail box
// has painted the model's text (its viewport's first paint after the text
// was set), on loopback. The counter whole_lookup is the time from the click
// until the lookup is over: prices, detail and the decoded picture shown.
// BM_LookupLongestStall: a lookup against a service that answers every
// request after 3 s. The counter longest_stall is the longest stretch in
// which the GUI thread did not get back to waiting for events (from the event
// dispatcher's awake to its next aboutToBlock, the click itself included):
// the time the window could neither paint, tick its clock nor answer, as a
// network wait held on the GUI thread would show. Time in which the GUI
// thread was ready to run but waited for a processor (other programs keeping
// both cores busy) is not the program's stall and is taken off, as the
// kernel reports it in /proc/thread-self/schedstat.
// For comparison, a 5 ms timer on the GUI thread gives the longest gap
// between two of its ticks (longest_gap_wall), and a bare thread sleeping
// 5 ms at a time gives how late this machine wakes a sleeper at worst
// (machine_wakeup_late): gaps the GUI thread spent asleep, waiting for a
// wake-up the machine was late to deliver, are not stalls of the program.
#include "app/ui/qt_text.h"

#include "support/bench_support.h"
#include "support/window_bench.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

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

// Notes the time of the detail box's first paint after its text changed.
class DetailPaintClock : public QObject {
public:
    DetailPaintClock(QTextEdit* detail, const QElapsedTimer& since_click) : since_click_(since_click) {
        connect(detail, &QTextEdit::textChanged, this, [this] { text_set_ = true; });
        detail->viewport()->installEventFilter(this);
    }
    void restart() {
        text_set_ = false;
        painted_at_ns_ = -1;
    }
    qint64 painted_at_ns() const { return painted_at_ns_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {

        if (event->type() == QEvent::Paint && text_set_ && painted_at_ns_ < 0) {
            painted_at_ns_ = since_click_.nsecsElapsed();
        }
        return false;
    }

private:
    const QElapsedTimer& since_click_;
    bool text_set_ = false;
    qint64 painted_at_ns_ = -1;
};

void BM_LookupClickToDetail(benchmark::State& state) {
    vellora::bench::ServiceFixture service;
    if (!service.started()) {
        state.SkipWithError(("the bundled service did not start: " + service.error()).c_str());
        return;
    }
    auto window = vellora::bench::priced_main_window();
    window->findChild<QLineEdit*>(QStringLiteral("编辑框实例型号"))->setText(QString::fromLatin1(kModel));
    window->findChild<QPushButton*>(QStringLiteral("按钮开始解析"))->click(); // the service draws the picture once
    QElapsedTimer since_click;
    DetailPaintClock clock(window->findChild<QTextEdit*>(QStringLiteral("超级编辑框_具体参数显示")), since_click);
    qint64 whole_ns = 0;
    for (auto _ : state) {
        window->findChild<QTextEdit*>(QStringLiteral("超级编辑框_具体参数显示"))->clear();
        QCoreApplication::processEvents();
        clock.restart();
        since_click.start();
        window->findChild<QPushButton*>(QStringLiteral("按钮开始解析"))->click();
        const qint64 returned_ns = since_click.nsecsElapsed();
        whole_ns += returned_ns;
        // A paint that had no wait to run in comes with the next events.
        QCoreApplication::processEvents();
        const qint64 painted_ns = clock.painted_at_ns() >= 0 ? clock.painted_at_ns() : returned_ns;
        state.SetIterationTime(static_cast<double>(painted_ns) / 1e9);
    }
    if (window->findChild<QTextEdit*>(QStringLiteral("超级编辑框_具体参数显示"))->toPlainText().isEmpty()) {
        state.SkipWithError("the lookup showed no detail");
    }
    state.counters["whole_lookup"] =
        benchmark::Counter(static_cast<double>(whole_ns) / 1e9, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LookupClickToDetail)->Unit(benchmark::kMillisecond)->UseManualTime();

// The longest stretch of the GUI thread between waking for events and going
// back to wait for them, less its time queued for a processor.
class BusyStretches {
public:
    explicit BusyStretches(QAbstractEventDispatcher* dispatcher) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &context_, [this] { begin(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &context_, [this] { end(); });
    }
    void begin() {
        if (!busy_) {
            busy_ = true;
            queued_at_begin_ = run_queue_wait_ns();
            since_begin_.start();
        }
    }
    void end() {
        if (busy_) {
            busy_ = false;
            longest_ns_ = std::max(longest_ns_, since_begin_.nsecsElapsed() - (run_queue_wait_ns() - queued_at_begin_));
        }
    }
    qint64 longest_ns() const { return longest_ns_; }

private:
    QObject context_;
    bool busy_ = false;
    qint64 queued_at_begin_ = 0;
    QElapsedTimer since_begin_;
    qint64 longest_ns_ = 0;
};

// How late, at worst, a thread that sleeps 5 ms at a time is woken, until stopped.
class WakeupLateness {
public:
    WakeupLateness()
        : thread_([this] {
              constexpr auto kSleep = std::chrono::milliseconds(5);
              while (!stop_) {
                  const auto before = std::chrono::steady_clock::now();
                  std::this_thread::sleep_for(kSleep);
                  const auto late = std::chrono::steady_clock::now() - before - kSleep;
                  worst_ns_ = std::max<qint64>(worst_ns_, std::chrono::nanoseconds(late).count());
              }
          }) {}
    qint64 stop() {
        stop_ = true;
        thread_.join();
        return worst_ns_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<qint64> worst_ns_{0};
    std::thread thread_;
};

void BM_LookupLongestStall(benchmark::State& state) {
    vellora::bench::ServiceFixture service(3000);
    if (!service.started()) {
        state.SkipWithError(("the bundled service did not start: " + service.error()).c_str());
        return;
    }
    auto window = vellora::bench::priced_main_window();
    window->findChild<QLineEdit*>(QStringLiteral("编辑框实例型号"))->setText(QString::fromLatin1(kModel));
    qint64 longest_ns = 0;
    qint64 longest_gap_ns = 0;
    qint64 wakeup_late_ns = 0;
    for (auto _ : state) {
        QElapsedTimer since_tick;
        QTimer ticker;
        ticker.setInterval(5);
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest_gap_ns = std::max(longest_gap_ns, since_tick.nsecsElapsed());
            since_tick.restart();
        });
        WakeupLateness machine;
        BusyStretches stretches(QAbstractEventDispatcher::instance());
        since_tick.start();
        ticker.start();
        stretches.begin();
        window->findChild<QPushButton*>(QStringLiteral("按钮开始解析"))->click();
        stretches.end();
        longest_gap_ns = std::max(longest_gap_ns, since_tick.nsecsElapsed());
        longest_ns = std::max(longest_ns, stretches.longest_ns());
        wakeup_late_ns = std::max(wakeup_late_ns, machine.stop());
    }
    if (window->findChild<QTextEdit*>(QStringLiteral("超级编辑框_具体参数显示"))->toPlainText().isEmpty()) {
        state.SkipWithError("the lookup showed no detail");
    }
    state.counters["longest_stall"] = static_cast<double>(longest_ns) / 1e9;
    state.counters["longest_gap_wall"] = static_cast<double>(longest_gap_ns) / 1e9;
    state.counters["machine_wakeup_late"] = static_cast<double>(wakeup_late_ns) / 1e9;
}
BENCHMARK(BM_LookupLongestStall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return vellora::bench::run_window_benchmarks(argc, argv);
}
