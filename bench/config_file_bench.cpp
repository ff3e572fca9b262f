// config.ini of a user who kept a lot in it (98 MB of their own lines beside
// Vellora's 40 entries): a start reads it (open and load the settings) and an
// exit writes it (save the settings), in GBK and in UTF-8.
#include "app/app_state.h"
#include "app/settings.h"
#include "text/gbk.h"

#include "support/bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// 98u << 20 is 98 × 1,048,576 = 102,760,448 bytes; the loop below stops only once the text has
// reached this size, so the file ends up a little larger.
constexpr std::size_t kFileBytes = 98u << 20;

// The user's own sections first, Vellora's entries at the end.
std::string large_config() {
    std::string text;
    // Reserving the whole size up front keeps the string of about 98 MB from being reallocated and
    // copied again and again while the loop appends to it.
    text.reserve(kFileBytes + 8192);
    // Size is checked only before each section, so every section gets all 20 lines, and the text
    // can run past kFileBytes by up to one section.
    for (int section = 0; text.size() < kFileBytes; ++section) {
        text += "[我的笔记" + std::to_string(section) + "]\r\n";
        for (int line = 0; line < 20; ++line) {
            text += "备注" + std::to_string(line) + "=浪琴 L43214116 进货价 12500，售出 13800，客户王先生\r\n";
        }
    }
    // These entries come after all the filler, so reading the settings has to get past about 98 MB
    // of the user's lines to reach them.
    text += "[私密ID]\r\n私密ID：=61357\r\n";
    // Slots run from 1 through kFormulaSlots inclusive, and each slot gets both a cost section and
    // a sale section.
    for (int slot = 1; slot <= vellora::kFormulaSlots; ++slot) {
        text +=
            "[" + vellora::cost_formula_section(slot) + "]\r\n" + vellora::cost_formula_key(slot) + "=欧元价*.9\r\n";
        text += "[" + vellora::sale_formula_section(slot) + "]\r\n" + vellora::sale_formula_key(slot) + "=大陆价\r\n";
    }
    return text;
}

class LargeConfig {
public:
    // The comma expression creates directory_ before platform_ is built from it; this works
    // because directory_ is declared before platform_, and members are initialised in declaration
    // order.
    explicit LargeConfig(bool gbk)
        : directory_(fs::temp_directory_path() / ("vellora-config-bench-" + std::to_string(::getpid()))),
          platform_((fs::create_directories(directory_), directory_)) {
        previous_ = vellora::set_platform(&platform_);
        const std::string text = large_config();
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before create_app_state runs; binary mode keeps the \r\n bytes as written.
        std::ofstream(directory_ / "config.ini", std::ios::binary) << (gbk ? vellora::utf8_to_gbk(text) : text);
        vellora::create_app_state();
    }
    // Teardown runs in the reverse order of construction, and the error_code form of remove_all
    // reports failure through error instead of throwing from the destructor.
    ~LargeConfig() {
        vellora::release_app_state();
        vellora::set_platform(previous_);
        std::error_code error;
        fs::remove_all(directory_, error);
    }

private:
    fs::path directory_;
    vellora::bench::BenchPlatform platform_;
    vellora::Platform* previous_ = nullptr;
};

void BM_StartReadsLargeConfig(benchmark::State& state) {
    // An argument of 1 means GBK and 0 means UTF-8; the file is built outside the timed loop.
    const LargeConfig config(state.range(0) != 0);
    for (auto _ : state) {
        vellora::open_config();
        benchmark::DoNotOptimize(vellora::load_settings());
    }
    state.SetLabel(state.range(0) != 0 ? "GBK" : "UTF-8");
}
BENCHMARK(BM_StartReadsLargeConfig)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_ExitWritesLargeConfig(benchmark::State& state) {
    const LargeConfig config(state.range(0) != 0);
    // Settings are loaded once, outside the timed loop, so each iteration times only the save.
    vellora::open_config();
    const vellora::FormulaLists formulas = vellora::load_settings();
    for (auto _ : state) {
        vellora::save_settings(formulas);
    }
    state.SetLabel(state.range(0) != 0 ? "GBK" : "UTF-8");
}
BENCHMARK(BM_ExitWritesLargeConfig)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

BENCHMARK_MAIN();
