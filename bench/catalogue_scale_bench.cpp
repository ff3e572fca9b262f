// The catalogue service with a large generated catalogue: VELLORA_SCALE_MODELS
// models (1 000 000 unless set), made from JSON files at the first start.
// Measures the start to the first protocol answer, the lookup median, the time
// from an admin edit (made on the store, and sent as a PUT to the admin API)
// until the protocol serves it, the memory after many edits
// (VELLORA_SCALE_EDITS, 1000 unless set), the database's size against the same
// rows in one plain table, the import of a CSV of every model against the
// sqlite3 shell's .import of that file into an indexed table (each side's
// fastest of three, taking turns), lookups and history reads during that import, the undo of the
// import, the import of the same rows as an .xlsx workbook and the export.
#include "admin/password.h"
#include "common/host_io.h"
#include "import/catalogue_export.h"
#include "import/importer.h"
#include "protocol/catalogue_server.h"
#include "store/catalogue_store.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vellora::service::CatalogueServer;

int setting(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

const int models = setting("VELLORA_SCALE_MODELS", 1000000);
const int edits = setting("VELLORA_SCALE_EDITS", 1000);
const char* const brands[] = {"浪琴", "天梭", "欧米茄", "美度", "卡地亚"};

std::string model_number(int i) {
    return "S" + std::to_string(10000000 + i);
}

const char* brand_of(int i) {
    return brands[static_cast<std::size_t>(i) * std::size(brands) / static_cast<std::size_t>(models)];
}

const char* const field_names[] = {"型号",   "品牌", "系列", "名称", "机芯类型", "表壳尺寸",
                                   "人民币", "欧元", "港币", "美元", "描述",     "图片"};

// The fields of generated model `i`, in the order of field_names.
std::vector<std::string> model_values(int i) {
    return {model_number(i),
            brand_of(i),
            "系列" + std::to_string(i % 40),
            "自动机械腕表",
            "自动机械",
            "40毫米",
            std::to_string(10000 + i % 5000),
            "1390",
            "12800",
            "1550",
            "生成的演示型号。",
            model_number(i) + ".png"};
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The processor time, user and system, that this process (or its finished
// children) used so far, in seconds: on a busy machine it is steadier than the
// time on the clock.
double processor_seconds(int who = RUSAGE_SELF) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A figure of /proc/self/status (VmRSS, VmHWM), in bytes.
double process_memory(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::atof(line.c_str() + key.size() + 1) * 1024.0;
        }
    }
    return 0;
}

// Starts VmHWM afresh at the current resident size.
void reset_peak_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

class Catalogue {
public:
    Catalogue() : dir_(fs::temp_directory_path() / ("vellora-scale-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(dir_ / "catalogue");
        const int per_brand = models / static_cast<int>(std::size(brands));
        for (int b = 0; b < static_cast<int>(std::size(brands)); ++b) {
            std::ofstream out(dir_ / "catalogue" / ("brand" + std::to_string(b) + ".json"));
            out << "{\"brand\":\"" << brands[b] << "\",\"models\":[";
            const int end = b + 1 == static_cast<int>(std::size(brands)) ? models : (b + 1) * per_brand;
            for (int i = b * per_brand; i < end; ++i) {
                out << (i == b * per_brand ? "" : ",") << '{';
                const std::vector<std::string> values = model_values(i);
                for (std::size_t f = 0; f < values.size(); ++f) {
                    out << (f == 0 ? "" : ",") << '"' << field_names[f] << "\":\"" << values[f] << '"';
                }
                out << '}';
            }
            out << "]}";
        }
        // The first start makes the database; it is not what is measured, and
        // runs in a child process so that the memory it took is not counted.
        const pid_t child = ::fork();
        if (child == 0) {
            CatalogueServer seeding;
            const bool started = seeding.start("127.0.0.1", 0, dir_);
            seeding.stop();
            ::_exit(started ? 0 : 1);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            error_ = "the database could not be made from the generated JSON files";
        }
    }
    ~Catalogue() {
        server_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    const fs::path& dir() const { return dir_; }
    const std::string& error() const { return error_; }
    // The service, started when no benchmark started it yet.
    CatalogueServer& server() {
        if (!server_) {
            start();
        }
        return *server_;
    }

    // Starts the service on the database made before; the time until it answers a lookup, in seconds.
    double start() {
        const auto begin = Clock::now();
        server_ = std::make_unique<CatalogueServer>();
        if (!server_->start("127.0.0.1", 0, dir_)) {
            error_ = server_->error();
            return -1;
        }
        httplib::Client client(server_->base_url());
        const httplib::Result result = client.Post("/index/api/watch_api_index", lookup(0), "application/json");
        return result && result->status == 200 && result->body.size() > 100 ? seconds_since(begin) : -1;
    }

    static std::string lookup(int i, std::string_view field = "*") {
        return "{\"from\":\"" + std::string(brand_of(i)) + "\",\"model\":\"" + model_number(i) + "\",\"filed\":\"" +
               std::string(field) + "\",\"page\":\"1\",\"pagesize\":\"1\"}";
    }

    // Every model with all its fields as CSV.
    fs::path whole_catalogue() const {
        const fs::path path = dir_ / "catalogue.csv";
        std::ofstream out(path);
        for (std::size_t f = 0; f < std::size(field_names); ++f) {
            out << (f == 0 ? "" : ",") << field_names[f];
        }
        out << '\n';
        for (int i = 0; i < models; ++i) {
            const std::vector<std::string> values = model_values(i);
            for (std::size_t f = 0; f < values.size(); ++f) {
                out << (f == 0 ? "" : ",") << values[f];
            }
            out << '\n';
        }
        return path;
    }

    // Every model as a CSV price list whose 人民币 differ with `round`.
    fs::path price_list(int round) const {
        const fs::path path = dir_ / ("list" + std::to_string(round) + ".csv");
        std::ofstream out(path);
        out << "型号,品牌,系列,名称,人民币,欧元,港币,美元\n";
        for (int i = 0; i < models; ++i) {
            out << model_number(i) << ',' << brand_of(i) << ",系列" << i % 40 << ",自动机械腕表,"
                << 20000 + round * 100 + i % 97 << ",1390,12800,1550\n";
        }
        return path;
    }

    // The price list of `round` as an .xlsx workbook as Excel writes one
    // (texts in the shared strings, prices as numbers); written by a child
    // process, so that the writer's memory is not the benchmark's.
    fs::path price_workbook(int round) const {
        const fs::path path = dir_ / ("list" + std::to_string(round) + ".xlsx");
        const pid_t child = ::fork();
        if (child == 0) {
            lxw_workbook* workbook = workbook_new(path.c_str());
            lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
            const char* const titles[] = {"型号", "品牌", "系列", "名称", "人民币", "欧元", "港币", "美元"};
            for (lxw_col_t c = 0; c < std::size(titles); ++c) {
                worksheet_write_string(sheet, 0, c, titles[c], nullptr);
            }
            for (int i = 0; i < models; ++i) {
                const auto row = static_cast<lxw_row_t>(i + 1);
                worksheet_write_string(sheet, row, 0, model_number(i).c_str(), nullptr);
                worksheet_write_string(sheet, row, 1, brand_of(i), nullptr);
                worksheet_write_string(sheet, row, 2, ("系列" + std::to_string(i % 40)).c_str(), nullptr);
                worksheet_write_string(sheet, row, 3, "自动机械腕表", nullptr);
                worksheet_write_number(sheet, row, 4, 20000 + round * 100 + i % 97, nullptr);
                worksheet_write_number(sheet, row, 5, 1390, nullptr);
                worksheet_write_number(sheet, row, 6, 12800, nullptr);
                worksheet_write_number(sheet, row, 7, 1550, nullptr);
            }
            ::_exit(workbook_close(workbook) == LXW_NO_ERROR ? 0 : 1);
        }
        int status = 0;
        const bool written =
            child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return written ? path : fs::path();
    }

private:
    fs::path dir_;
    std::string error_;
    std::unique_ptr<CatalogueServer> server_;
};

Catalogue& catalogue() {
    static Catalogue made;
    return made;
}

bool ready(benchmark::State& state) {
    if (catalogue().error().empty()) {
        // Started here, before any benchmark's threads ask for it.
        catalogue().server();
    }
    if (!catalogue().error().empty()) {
        state.SkipWithError(("the service did not start: " + catalogue().error()).c_str());
        return false;
    }
    return true;
}

// Median and 99th percentile of lookups on one kept-alive connection, in
// seconds: `count` of them, or as long as `until_false` holds.
std::pair<double, double> lookup_latencies(int count, const std::atomic<bool>* until_false = nullptr) {
    httplib::Client client(catalogue().server().base_url());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    std::vector<double> seconds;
    for (int i = 0; count < 0 ? until_false->load() : i < count; ++i) {
        const int model = static_cast<int>((static_cast<unsigned>(i) * 2654435761u) % static_cast<unsigned>(models));
        const auto start = Clock::now();
        const httplib::Result result =
            client.Post("/index/api/watch_api_index", Catalogue::lookup(model), "application/json");
        seconds.push_back(seconds_since(start));
        if (!result || result->status != 200 || result->body.size() < 100) {
            return {-1, -1};
        }
    }
    if (seconds.empty()) {
        return {0, 0};
    }
    std::sort(seconds.begin(), seconds.end());
    return {seconds[seconds.size() / 2], seconds[seconds.size() * 99 / 100]};
}

// Changes one model's 人民币 to `price` as the admin page does, from a thread
// of its own as each admin request has.
bool edit(int i, int price) {
    bool done = false;
    std::thread([&] {
        vellora::service::CatalogueStore& store = catalogue().server().store();
        std::optional<vellora::service::ModelEntry> entry = store.model(model_number(i));
        if (!entry) {
            return;
        }
        for (auto& [name, value] : entry->record.fields) {
            if (name == "人民币") {
                value = std::to_string(price);
            }
        }
        std::string error;
        done = store.put_model(entry->record, {vellora::service::ModelPrecondition::Kind::revision, entry->revision},
                               error) == vellora::service::ChangeOutcome::done;
    }).join();
    return done;
}

void BM_StartToFirstAnswer(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        seconds = catalogue().start();
    }
    if (seconds < 0) {
        state.SkipWithError(("the service did not answer: " + catalogue().error()).c_str());
        return;
    }
    state.counters["seconds"] = seconds;
    state.counters["models"] = models;
}
BENCHMARK(BM_StartToFirstAnswer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_LookupMedian(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    std::pair<double, double> latencies;
    for (auto _ : state) {
        latencies = lookup_latencies(5000);
    }
    if (latencies.first < 0) {
        state.SkipWithError("a lookup was not answered");
        return;
    }
    state.counters["median"] = latencies.first;
    state.counters["p99"] = latencies.second;
}
BENCHMARK(BM_LookupMedian)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Whether lookups on `client` answer model `i`'s 人民币 as `price` within a
// minute of `start`; they are sent one after another until one does.
bool served(httplib::Client& client, int i, int price, Clock::time_point start) {
    const std::string expected = "\"" + std::to_string(price) + "\"";
    while (seconds_since(start) <= 60) {
        const httplib::Result result =
            client.Post("/index/api/watch_api_index", Catalogue::lookup(i, "人民币"), "application/json");
        if (result && result->body.find(expected) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void report_latencies(benchmark::State& state, std::vector<double>& seconds) {
    std::sort(seconds.begin(), seconds.end());
    state.counters["median"] = seconds[seconds.size() / 2];
    state.counters["slowest"] = seconds.back();
}

// From the start of an edit until a lookup on another connection answers the new price.
void BM_EditToServed(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    httplib::Client client(catalogue().server().base_url());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    std::vector<double> seconds;
    int round = 0;
    for (auto _ : state) {
        const int model = (round * 7919) % models;
        const int price = 900000 + ++round;
        const auto start = Clock::now();
        if (!edit(model, price)) {
            state.SkipWithError("the edit was refused");
            return;
        }
        if (!served(client, model, price, start)) {
            state.SkipWithError("the edit was not served within a minute");
            return;
        }
        seconds.push_back(seconds_since(start));
    }
    report_latencies(state, seconds);
}
BENCHMARK(BM_EditToServed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// An admin session on the running service: the cookie and the CSRF token
// every change sends.
std::optional<httplib::Headers> admin_session() {
    const std::string password = "bench password";
    std::string error;
    if (!catalogue().server().store().set_password_hash(vellora::service::hash_password(password), error)) {
        return std::nullopt;
    }
    httplib::Client client(catalogue().server().base_url());
    const httplib::Result login = client.Post("/api/login", "{\"password\":\"" + password + "\"}", "application/json");
    if (!login || login->status != 200) {
        return std::nullopt;
    }
    const std::string cookie = login->get_header_value("Set-Cookie");
    const std::string& body = login->body;
    const std::size_t start = body.find("\"csrf\":\"") + 8;
    return httplib::Headers{{"Cookie", cookie.substr(0, cookie.find(';'))},
                            {"X-CSRF-Token", body.substr(start, body.find('"', start) - start)}};
}

// The body of a PUT /api/models/… that gives model `i` the 人民币 `price`.
std::string model_body(int i, int price) {
    const std::vector<std::string> values = model_values(i);
    std::string body = "{\"fields\":[";
    for (std::size_t f = 0; f < values.size(); ++f) {
        const std::string value = std::string(field_names[f]) == "人民币" ? std::to_string(price) : values[f];
        body += (f == 0 ? "" : ",") + std::string("{\"name\":\"") + field_names[f] + "\",\"value\":\"" + value + "\"}";
    }
    return body + "]}";
}

// From the start of a PUT to the admin API, logged in, until a lookup on
// another connection answers the new price: the edit end to end, as the
// admin page makes it. The model's ETag is read before the clock starts.
void BM_EditOverHttpToServed(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    const std::optional<httplib::Headers> session = admin_session();
    if (!session) {
        state.SkipWithError("the admin login failed");
        return;
    }
    httplib::Client admin(catalogue().server().base_url());
    httplib::Client reader(catalogue().server().base_url());
    for (httplib::Client* client : {&admin, &reader}) {
        client->set_keep_alive(true);
        client->set_tcp_nodelay(true);
    }
    std::vector<double> seconds;
    int round = 0;
    for (auto _ : state) {
        const int model = (round * 6007 + 13) % models;
        const int price = 700000 + ++round;
        const std::string path = "/api/models/" + model_number(model);
        const httplib::Result read = admin.Get(path.c_str(), *session);
        if (!read || read->status != 200) {
            state.SkipWithError("the model could not be read");
            return;
        }
        httplib::Headers headers = *session;
        headers.emplace("If-Match", read->get_header_value("ETag"));
        const auto start = Clock::now();
        const httplib::Result put = admin.Put(path.c_str(), headers, model_body(model, price), "application/json");
        if (!put || put->status != 200) {
            state.SkipWithError(("the edit was refused: " + (put ? put->body : std::string("no answer"))).c_str());
            return;
        }
        if (!served(reader, model, price, start)) {
            state.SkipWithError("the edit was not served within a minute");
            return;
        }
        seconds.push_back(seconds_since(start));
    }
    report_latencies(state, seconds);
}
BENCHMARK(BM_EditOverHttpToServed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_MemoryOverEdits(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    const double before = process_memory("VmRSS");
    double after_tenth = 0;
    for (auto _ : state) {
        for (int e = 0; e < edits; ++e) {
            if (!edit((e * 104729) % models, 500000 + e)) {
                state.SkipWithError("an edit was refused");
                return;
            }
            if (e + 1 == edits / 10) {
                after_tenth = process_memory("VmRSS");
            }
        }
    }
    const double mib = 1024.0 * 1024.0;
    state.counters["rss_before_mib"] = before / mib;
    state.counters["rss_after_tenth_mib"] = after_tenth / mib;
    state.counters["rss_after_mib"] = process_memory("VmRSS") / mib;
    state.counters["edits"] = edits;
}
BENCHMARK(BM_MemoryOverEdits)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The sqlite3 shell's .import of `csv` into a new database, into a table
// whose first column is its primary key when `indexed` (else the shell makes
// the table from the title row); its time in seconds, and the shell's
// processor time in `processor`.
double sqlite_import(const fs::path& csv, const fs::path& db, bool indexed, double* processor = nullptr) {
    std::error_code ignored;
    fs::remove(db, ignored);
    const std::string script =
        std::string(indexed ? "CREATE TABLE t(型号 TEXT PRIMARY KEY, 品牌 TEXT, 系列 TEXT, 名称 TEXT, 人民币 TEXT, "
                              "欧元 TEXT, 港币 TEXT, 美元 TEXT);\n.import --csv --skip 1 "
                            : ".import --csv ") +
        csv.string() + " t\n";
    // What the benchmarks before wrote reaches the disk first, so that
    // neither side's time includes writing back the other's files.
    ::sync();
    const auto start = Clock::now();
    const double children_before = processor_seconds(RUSAGE_CHILDREN);
    FILE* shell = ::popen(("sqlite3 " + db.string()).c_str(), "w");
    if (!shell) {
        return -1;
    }
    std::fputs(script.c_str(), shell);
    if (::pclose(shell) != 0) {
        return -1;
    }
    if (processor) {
        *processor = processor_seconds(RUSAGE_CHILDREN) - children_before;
    }
    return seconds_since(start);
}

void BM_DatabaseSizeAgainstOneTable(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    double reference = 0;
    double size = 0;
    double journal = 0;
    for (auto _ : state) {
        if (sqlite_import(catalogue().whole_catalogue(), catalogue().dir() / "plain.db", false) < 0) {
            state.SkipWithError("the sqlite3 shell failed");
            return;
        }
        reference = static_cast<double>(fs::file_size(catalogue().dir() / "plain.db"));
        std::error_code ignored;
        size = static_cast<double>(fs::file_size(catalogue().dir() / "catalogue.db"));
        journal = static_cast<double>(fs::file_size(catalogue().dir() / "catalogue.db-wal", ignored));
    }
    state.counters["catalogue_mb"] = size / 1e6;
    state.counters["write_ahead_log_mb"] = journal / 1e6;
    state.counters["one_table_mb"] = reference / 1e6;
    state.counters["ratio"] = size / reference;
}
BENCHMARK(BM_DatabaseSizeAgainstOneTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

std::int64_t import_id = 0;
double import_seconds = 0;
double import_processor_seconds = 0;

// The whole process's peak memory since the last reset_peak_memory(), in MiB.
double peak_mib() {
    return process_memory("VmHWM") / 1024.0 / 1024.0;
}

// Imports the price list `file` as the import command does, the file read
// as it reads it; its time in seconds (and processor time in `processor`)
// and its peak memory above the memory before, in bytes.
std::optional<vellora::service::ImportSummary> import_file(const fs::path& file, double& seconds, double& peak,
                                                           std::string& error, double* processor = nullptr) {
    ::sync();
    reset_peak_memory();
    const double base = process_memory("VmRSS");
    const auto start = Clock::now();
    const double processor_before = processor_seconds();
    const std::optional<std::string> bytes = vellora::service::read_file_bytes(file);
    if (!bytes) {
        error = file.string() + ": cannot be read";
        return std::nullopt;
    }
    std::optional<vellora::service::ImportSummary> summary = vellora::service::import_price_list(
        catalogue().server().store(), *bytes, {file.filename().string(), "", false, false}, error);
    seconds = seconds_since(start);
    if (processor) {
        *processor = processor_seconds() - processor_before;
    }
    peak = process_memory("VmHWM") - base;
    return summary && summary->changed == models ? summary : std::nullopt;
}

void BM_ImportCsvAgainstSqliteShell(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    // The machine may be busy with other work, so each side runs three times,
    // taking turns, and its fastest run counts: the shell imports the same list
    // each time, the service three lists that each change every model's price.
    constexpr int runs[] = {1, 4, 5};
    double reference = -1;
    double reference_processor = 0;
    double slowest = 0;
    double peak = 0;
    double process_peak = 0;
    std::optional<vellora::service::ImportSummary> summary;
    std::string error;
    for (auto _ : state) {
        for (const int round : runs) {
            const fs::path list = catalogue().price_list(round);
            double processor = 0;
            const double shell = sqlite_import(list, catalogue().dir() / "reference.db", true, &processor);
            reference = shell < 0 ? -1 : round == runs[0] ? shell : std::min(reference, shell);
            reference_processor = round == runs[0] ? processor : std::min(reference_processor, processor);
            double seconds = 0;
            double run_peak = 0;
            summary = import_file(list, seconds, run_peak, error, &processor);
            if (!summary) {
                break;
            }
            import_seconds = round == runs[0] ? seconds : std::min(import_seconds, seconds);
            import_processor_seconds = round == runs[0] ? processor : std::min(import_processor_seconds, processor);
            slowest = std::max(slowest, seconds);
            peak = std::max(peak, run_peak);
            process_peak = std::max(process_peak, peak_mib());
        }
    }
    if (!summary || reference < 0) {
        state.SkipWithError(("the import failed: " + error).c_str());
        return;
    }
    state.counters["seconds"] = import_seconds;
    state.counters["slowest_seconds"] = slowest;
    state.counters["sqlite_seconds"] = reference;
    state.counters["ratio"] = import_seconds / reference;
    state.counters["processor_seconds"] = import_processor_seconds;
    state.counters["sqlite_processor_seconds"] = reference_processor;
    state.counters["processor_ratio"] = import_processor_seconds / reference_processor;
    state.counters["peak_above_start_mib"] = peak / 1024.0 / 1024.0;
    state.counters["peak_mib"] = process_peak;
}
BENCHMARK(BM_ImportCsvAgainstSqliteShell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Lookups on one connection and a model's history every 5 ms while another import runs.
void BM_ReadsDuringImport(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    std::atomic<bool> importing{true};
    std::vector<double> history_seconds;
    std::pair<double, double> lookups;
    std::thread readers([&] {
        std::thread history([&] {
            while (importing) {
                const auto start = Clock::now();
                catalogue().server().store().history(model_number(0));
                history_seconds.push_back(seconds_since(start));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        lookups = lookup_latencies(-1, &importing);
        history.join();
    });
    std::optional<vellora::service::ImportSummary> summary;
    std::string error;
    for (auto _ : state) {
        double seconds = 0;
        double peak = 0;
        summary = import_file(catalogue().price_list(2), seconds, peak, error);
    }
    importing = false;
    readers.join();
    if (!summary || lookups.first < 0) {
        state.SkipWithError(("the import failed: " + error).c_str());
        return;
    }
    import_id = summary->id;
    std::sort(history_seconds.begin(), history_seconds.end());
    state.counters["lookup_median"] = lookups.first;
    state.counters["lookup_p99"] = lookups.second;
    state.counters["history_p99"] = history_seconds.empty() ? 0 : history_seconds[history_seconds.size() * 99 / 100];
}
BENCHMARK(BM_ReadsDuringImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_UndoImport(benchmark::State& state) {
    if (!ready(state) || import_id == 0) {
        state.SkipWithError("there is no import to undo");
        return;
    }
    double seconds = 0;
    double processor = 0;
    std::string error;
    reset_peak_memory();
    for (auto _ : state) {
        const auto start = Clock::now();
        const double processor_before = processor_seconds();
        if (!catalogue().server().store().undo_import(import_id, error)) {
            state.SkipWithError(("the undo failed: " + error).c_str());
            return;
        }
        seconds = seconds_since(start);
        processor = processor_seconds() - processor_before;
    }
    state.counters["seconds"] = seconds;
    state.counters["ratio_to_import"] = seconds / import_seconds;
    state.counters["processor_ratio_to_import"] = processor / import_processor_seconds;
    state.counters["peak_mib"] = peak_mib();
}
BENCHMARK(BM_UndoImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The price list of every model as an .xlsx workbook; its time against the
// CSV's and its peak memory.
void BM_ImportXlsx(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    const fs::path workbook = catalogue().price_workbook(3);
    if (workbook.empty()) {
        state.SkipWithError("the workbook could not be written");
        return;
    }
    double seconds = 0;
    double peak = 0;
    std::optional<vellora::service::ImportSummary> summary;
    std::string error;
    for (auto _ : state) {
        summary = import_file(workbook, seconds, peak, error);
    }
    if (!summary) {
        state.SkipWithError(("the import failed: " + error).c_str());
        return;
    }
    state.counters["seconds"] = seconds;
    state.counters["peak_above_start_mib"] = peak / 1024.0 / 1024.0;
    state.counters["peak_mib"] = peak_mib();
}
BENCHMARK(BM_ImportXlsx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ExportXlsx(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    double peak = 0;
    std::string error;
    for (auto _ : state) {
        reset_peak_memory();
        const double base = process_memory("VmRSS");
        if (!vellora::service::export_catalogue(*catalogue().server().snapshot(), catalogue().dir() / "export.xlsx",
                                                error)) {
            state.SkipWithError(("the export failed: " + error).c_str());
            return;
        }
        peak = process_memory("VmHWM") - base;
    }
    state.counters["peak_above_start_mib"] = peak / 1024.0 / 1024.0;
    state.counters["peak_mib"] = peak_mib();
}
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
