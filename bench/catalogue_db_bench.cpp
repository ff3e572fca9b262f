// The catalogue service on its database with a generated catalogue of 50 000
// models: protocol answers on loopback (median per request), the import of a
// 10 000-row .xlsx, and protocol answers while such an import runs.
#include "import/importer.h"
#include "protocol/catalogue_server.h"
#include "store/catalogue_store.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Benchmarks the catalogue service on a generated catalogue of 50 000 models, the service making
// its database from JSON files at its first start. The function-local statics catalogue() and
// server() build the data directory once and start one server on it, and all three benchmarks
// share that server and its store. request_latencies times record POSTs on one kept-alive
// connection and returns the median and slowest. The import benchmarks hand price_list workbooks
// to import_price_list on the server's store: once alone, and once on a thread while requests are
// timed until it ends.
constexpr int catalogue_models = 50000;
constexpr int import_rows = 10000;
const char* const brands[] = {"浪琴", "天梭", "欧米茄", "美度", "卡地亚"};

std::string model_number(int i) {
    return "B" + std::to_string(1000000 + i);
}

// A data directory holding the generated catalogue as JSON, from which the
// service makes its database at the first start.
class GeneratedCatalogue {
public:
    GeneratedCatalogue() : dir_(fs::temp_directory_path() / ("vellora-db-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(dir_ / "catalogue");
        // 50000 / 5 gives 10000 per brand, so brand b holds models b*10000 to b*10000+9999; brand
        // 2, for example, holds B1020000 to B1029999.
        const int per_brand = catalogue_models / static_cast<int>(std::size(brands));
        for (int b = 0; b < static_cast<int>(std::size(brands)); ++b) {
            std::string json = "{\"brand\":\"" + std::string(brands[b]) + "\",\"models\":[";
            for (int i = b * per_brand; i < (b + 1) * per_brand; ++i) {
                // The comma is left out before the first model of each brand, which keeps each
                // file's array valid JSON.
                json +=
                    (i == b * per_brand ? "" : ",") + std::string("{\"型号\":\"") + model_number(i) + "\",\"品牌\":\"" +
                    brands[b] + "\",\"系列\":\"系列" + std::to_string(i % 40) +
                    "\",\"名称\":\"自动机械腕表\",\"机芯类型\":\"自动机械\",\"表壳尺寸\":\"40毫米\",\"人民币\":\"" +
                    std::to_string(10000 + i % 5000) + "\",\"欧元\":\"1390\",\"港币\":\"12800\",\"美元\":\"1550\"," +
                    "\"描述\":\"生成的演示型号，用来测量数据库上的应答。\",\"图片\":\"" + model_number(i) + ".png\"}";
            }
            // The temporary stream writes the models, then closes the array and object, and is
            // flushed and closed at the end of the statement.
            std::ofstream(dir_ / "catalogue" / ("brand" + std::to_string(b) + ".json")) << json << "]}";
        }
    }
    ~GeneratedCatalogue() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    const fs::path& dir() const { return dir_; }

    // A 10 000-row price list whose prices differ with `round`, as bytes.
    std::string price_list(int round) const {
        const fs::path path = dir_ / "list.xlsx";
        // Every round rewrites the same list.xlsx, so only the latest list stays on disk.
        lxw_workbook* workbook = workbook_new(path.c_str());
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
        const char* titles[] = {"型号", "品牌", "人民币", "欧元", "港币", "美元"};
        for (lxw_col_t c = 0; c < 6; ++c) {
            worksheet_write_string(sheet, 0, c, titles[c], nullptr);
        }
        for (int i = 0; i < import_rows; ++i) {
            const auto row = static_cast<lxw_row_t>(i + 1);
            // Row i holds catalogue model i*5, every fifth one; the last row, 9999, names model
            // 49995, still inside the catalogue.
            worksheet_write_string(sheet, row, 0, model_number(i * 5).c_str(), nullptr);
            // The brand is the model's index divided by 10000, the same grouping the JSON files
            // use; row 2500 is model 12500 and so 天梭.
            worksheet_write_string(sheet, row, 1, brands[i * 5 / (catalogue_models / 5)], nullptr);
            for (lxw_col_t c = 2; c < 6; ++c) {
                // Prices depend on round, row and column; round 1, row 0, column 2 gives 10000 +
                // 100 + 0 + 2 = 10102.
                worksheet_write_number(sheet, row, c, 10000 + round * 100 + i % 97 + c, nullptr);
            }
        }
        workbook_close(workbook);
        // The finished workbook is read back whole, because import_price_list takes the file's
        // bytes rather than a path.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

private:
    fs::path dir_;
};

GeneratedCatalogue& catalogue() {
    static GeneratedCatalogue generated;
    return generated;
}

vellora::service::CatalogueServer& server() {
    static vellora::service::CatalogueServer running;
    // start runs only on the first call, with port 0 so the system picks a free port; the
    // benchmarks notice a failed start through port() < 0.
    static const bool started = running.start("127.0.0.1", 0, catalogue().dir());
    (void)started;
    return running;
}

std::string record_request(int i) {
    // The brand is chosen with the same division by 10000 as the JSON files, so each request names
    // the brand its model is filed under.
    return "{\"from\":\"" + std::string(brands[(i / (catalogue_models / 5)) % 5]) + "\",\"model\":\"" +
           model_number(i) + "\",\"filed\":\"*\",\"page\":\"1\",\"pagesize\":\"1\"}";
}

// Median and slowest of `count` record requests on one kept-alive connection, in seconds.
std::pair<double, double> request_latencies(int count, const std::atomic<bool>* until_false = nullptr) {
    httplib::Client client(server().base_url());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    std::vector<double> seconds;
    // A negative count means "until the flag turns false", and then until_false must not be null.
    for (int i = 0; count < 0 ? until_false->load() : i < count; ++i) {
        // The multiplication, wrapping in unsigned arithmetic, spreads successive requests over
        // the catalogue; i = 1 asks for model 35761.
        const int model = static_cast<int>((static_cast<unsigned>(i) * 2654435761u) % catalogue_models);
        const auto start = Clock::now();
        const httplib::Result result =
            client.Post("/index/api/watch_api_index", record_request(model), "application/json");
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        // A failed request, a non-200 status or a body under 100 bytes ends the run with {-1, -1},
        // which callers treat as failure.
        if (!result || result->status != 200 || result->body.size() < 100) {
            return {-1, -1};
        }
    }
    // When the import ends before the first request, no time is recorded, and the result is {0,
    // 0}.
    if (seconds.empty()) {
        return {0, 0};
    }
    std::sort(seconds.begin(), seconds.end());
    // With an even count the upper middle is taken: 2000 samples give index 1000.
    return {seconds[seconds.size() / 2], seconds.back()};
}

void BM_ProtocolAnswerFrom50000Models(benchmark::State& state) {
    if (server().port() < 0) {
        state.SkipWithError(("the service did not start: " + server().error()).c_str());
        return;
    }
    std::pair<double, double> latencies;
    for (auto _ : state) {
        latencies = request_latencies(2000);
    }
    if (latencies.first < 0) {
        state.SkipWithError("a record request was not answered");
        return;
    }
    state.counters["median"] = latencies.first;
    state.counters["slowest"] = latencies.second;
}
BENCHMARK(BM_ProtocolAnswerFrom50000Models)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Import10000RowXlsx(benchmark::State& state) {
    if (server().port() < 0) {
        state.SkipWithError(("the service did not start: " + server().error()).c_str());
        return;
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Making the workbook is left out of the timing; ++round gives each iteration new prices,
        // so its rows differ from the last import.
        const std::string bytes = catalogue().price_list(++round);
        state.ResumeTiming();
        std::string error;
        const std::optional<vellora::service::ImportSummary> summary =
            vellora::service::import_price_list(server().store(), bytes, {"list.xlsx", "", false, false}, error);
        // Every one of the 10 000 rows must count as changed, or the benchmark is skipped with the
        // importer's error.
        if (!summary || summary->changed != import_rows) {
            state.SkipWithError(("the import failed: " + error).c_str());
            return;
        }
    }
}
BENCHMARK(BM_Import10000RowXlsx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ProtocolAnswerDuringImport(benchmark::State& state) {
    if (server().port() < 0) {
        state.SkipWithError(("the service did not start: " + server().error()).c_str());
        return;
    }
    std::pair<double, double> latencies;
    // Starting at 100 keeps these lists' prices apart from those of BM_Import10000RowXlsx's rounds
    // 1 to 3.
    int round = 100;
    for (auto _ : state) {
        const std::string bytes = catalogue().price_list(++round);
        std::atomic<bool> importing{true};
        std::thread import([&] {
            std::string error;
            vellora::service::import_price_list(server().store(), bytes, {"list.xlsx", "", false, false}, error);
            // Clearing the flag ends the request loop below, so requests are timed only while the
            // import runs; the import's own result is not checked.
            importing = false;
        });
        latencies = request_latencies(-1, &importing);
        import.join();
    }
    if (latencies.first < 0) {
        state.SkipWithError("a record request was not answered during the import");
        return;
    }
    state.counters["median"] = latencies.first;
    state.counters["slowest"] = latencies.second;
}
BENCHMARK(BM_ProtocolAnswerDuringImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
