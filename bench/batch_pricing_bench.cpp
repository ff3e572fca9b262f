// Pricing a batch of 1000 models against the bundled catalogue service on
// loopback, row by row as the batch window does it: clean and split the model
// list, look every model up (two catalogue requests), copy its fields into
// their columns and compute the six price columns with the default formulas.
#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "platform/platform.h"
#include "pricing/batch_row.h"
#include "text/text_util.h"

#include "catalogue_server.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kModels = 1000;

// What the catalogue client needs of the platform: a program directory whose
// config.ini names the service. Nothing else is asked for here.
class BenchPlatform final : public vellora::Platform {
public:
    explicit BenchPlatform(fs::path directory) : directory_(std::move(directory)) {}
    void message_box(vellora::WindowRef, const std::string&, const std::string&, int) override {}
    std::optional<std::string> input_box(vellora::WindowRef, const std::string&, bool) override { return {}; }
    void set_clipboard_text(const std::string&) override {}
    void open_link(const std::string&) override {}
    void open_folder(const std::string&) override {}
    vellora::ScreenSize screen_size() override { return {1920, 1080}; }
    int system_locale_id() override { return 2052; }
    vellora::LocalDateTime now() override { return {}; }
    std::string http_get(const std::string&) override { return {}; }
    std::string program_directory() override { return directory_.string(); }
    void exit_program(int) override {}

private:
    fs::path directory_;
};

// The model numbers of the bundled catalogue, as they appear in its data files.
vellora::TextList catalogue_models() {
    vellora::TextList models;
    const std::string marker = "\"型号\": \"";
    for (const auto& entry : fs::directory_iterator(fs::path(VELLORA_SERVICE_DATA_DIR) / "catalogue")) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            const std::size_t start = line.find(marker);
            if (start != std::string::npos) {
                const std::size_t begin = start + marker.size();
                models.push_back(line.substr(begin, line.find('"', begin) - begin));
            }
        }
    }
    return models;
}

// kModels lines pasted into the model box: the catalogue's models over and
// over, written with separators the clean-up removes, every tenth one unknown.
std::string pasted_model_list(const vellora::TextList& known) {
    std::string pasted;
    for (int i = 0; i < kModels; ++i) {
        pasted += i % 10 == 9 ? "X-" + std::to_string(i) : known[static_cast<std::size_t>(i) % known.size()] + " ";
        pasted += "\n";
    }
    return pasted;
}

void BM_BatchPricing(benchmark::State& state) {
    const fs::path directory = fs::temp_directory_path() / ("vellora-batch-bench-" + std::to_string(::getpid()));
    fs::create_directories(directory);
    BenchPlatform platform(directory);
    vellora::set_platform(&platform);
    vellora::service::CatalogueServer server;
    const vellora::TextList known = catalogue_models();
    if (known.empty() || !server.start("127.0.0.1", 0, VELLORA_SERVICE_DATA_DIR)) {
        state.SkipWithError(("the bundled service did not start: " + server.error()).c_str());
        vellora::set_platform(nullptr);
        return;
    }
    vellora::write_setting("服务地址", "目录服务：", server.base_url());

    const std::string pasted = pasted_model_list(known);
    const vellora::TextList parameters = vellora::split_text(vellora::kBatchParameters, "\n");
    const vellora::RateTexts rates{"780.12", "710.5", "91.23", "802.4"};
    int found = 0;
    for (auto _ : state) {
        const vellora::TextList models = vellora::split_text(vellora::clean_model_list(pasted), "\n");
        found = 0;
        for (const std::string& model : models) {
            vellora::TextList row(vellora::kBatchColumnCount);
            row[vellora::kBatchModelAsRead] = model;
            const std::string record = vellora::catalogue_query(model);
            for (std::size_t j = 0; j < parameters.size(); ++j) {
                const int column = vellora::batch_parameter_column(static_cast<int>(j) + 1, parameters[j]);
                if (column >= 0) {
                    row[static_cast<std::size_t>(column)] = vellora::record_field_value(record, parameters[j]);
                }
            }
            found += row[vellora::kBatchModel].empty() ? 0 : 1;
            const vellora::PriceTexts prices{row[vellora::kBatchEuro], row[vellora::kBatchUsDollar],
                                             row[vellora::kBatchHkDollar], row[vellora::kBatchRenminbi]};
            benchmark::DoNotOptimize(
                vellora::batch_price_texts(vellora::kDefaultCostFormula, vellora::kDefaultSaleFormula, prices, rates));
        }
    }
    state.SetItemsProcessed(state.iterations() * kModels);
    state.counters["found"] = found;
    state.counters["per_model"] = benchmark::Counter(
        static_cast<double>(kModels), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    server.stop();
    vellora::set_platform(nullptr);
    fs::remove_all(directory);
}

BENCHMARK(BM_BatchPricing)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
