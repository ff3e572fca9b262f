// Exporting a batch list of 10000 rows × 19 columns to an .xlsx workbook.
#include "batch/excel_export.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include <unistd.h>

namespace {

constexpr int kColumns = 19;

std::vector<vellora::TextList> batch_list(int row_count) {
    // The fixed seed of 7 gives the same rows, and so a comparable workbook, on every run.
    std::mt19937 random(7);
    std::vector<vellora::TextList> rows;
    // The header row comes first, so the result has row_count + 1 rows.
    rows.push_back({"序号", "编号", "型号", "品牌", "人民币", "欧元", "美元", "港币", "成本", "售价", "利润额",
                    "利润率", "进价折率", "售价折率", "表盘直径", "表壳厚度", "欧元汇率", "美元汇率", "港币汇率"});
    for (int r = 1; r <= row_count; ++r) {
        vellora::TextList row(kColumns);
        row[0] = std::to_string(r);
        row[1] = "M" + std::to_string(random() % 100000000);
        row[2] = row[1];
        row[3] = "劳力士";
        for (int k = 4; k < kColumns; ++k) {
            // The fraction is not zero-padded: 42 and 5 give "42.5", not "42.05".
            row[static_cast<std::size_t>(k)] =
                std::to_string(random() % 1000000) + "." + std::to_string(random() % 100);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Each iteration overwrites the same path, and the loop stops at the first failed export.
void BM_ExportToExcel(benchmark::State& state) {
    const std::vector<vellora::TextList> rows = batch_list(static_cast<int>(state.range(0)));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vellora-export-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "核价数据.xlsx").string();
    for (auto _ : state) {
        if (!vellora::export_to_excel(rows, path)) {
            state.SkipWithError("the workbook could not be written");
            break;
        }
    }
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    // The header row is counted too: an argument of 1000 gives 1001 × 19 = 19019 cells per
    // iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()) * kColumns);
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_ExportToExcel)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
