// Shared set-up of the benchmarks that drive the real windows offscreen: a
// QApplication, and a shown MainWindow
// with formulas and exchange rates as a dealer would have them.
#pragma once

#include "app/app_state.h"
#include "app/ui/qt_text.h"
#include "app/ui/text_room.h"
#include "lookup/ui/main_window.h"
#include "shell/ui/qt_platform.h"
#include "workers/async_task.h"

#include <QApplication>
#include <QLineEdit>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <memory>

namespace vellora::bench {

// A shown MainWindow (its created handler not run: no version check, no
// exchange-rate worker) with the default formulas and fixed rates, and its
// detail box as the program has it after starting: in the detail font, with
// a Chinese text where the program shows the service's home text.
inline std::unique_ptr<MainWindow> priced_main_window() {
    auto window = std::make_unique<MainWindow>();
    window->apply_detail_font();
    window->findChild<QTextEdit*>(QStringLiteral("超级编辑框_具体参数显示"))
        ->setPlainText(QStringLiteral("欢迎使用名表核价。输入型号，点击开始解析。"));
    window->findChild<QLineEdit*>(QStringLiteral("编辑框_欧元汇率"))->setText(QStringLiteral("780.12"));
    window->findChild<QLineEdit*>(QStringLiteral("编辑框_美元汇率"))->setText(QStringLiteral("710.5"));
    window->findChild<QLineEdit*>(QStringLiteral("编辑框_港币汇率"))->setText(QStringLiteral("91.23"));
    window->findChild<QLineEdit*>(QStringLiteral("编辑框_瑞郎汇率"))->setText(QStringLiteral("802.4"));
    window->show();
    QCoreApplication::processEvents();
    return window;
}

// main() of a window benchmark.
inline int run_window_benchmarks(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    apply_application_style();
    create_app_state();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wait_for_workers(std::chrono::minutes(2));
    release_app_state();
    return 0;
}

} // namespace vellora::bench
