// The real program as a user meets it: the vellora binary, copied into a fresh
// program directory (so config.ini and 核价数据 land there), runs on a virtual
// X display against the bundled catalogue service on a free loopback port. The
// tests drive it with real mouse and keyboard events and check what a user
// sees or gets: the detail box, the exported workbook, config.ini after closing.
//
// Without a window manager each window sits exactly where the program puts
// it: MainWindow at (50, 50), its central area below the menu bar (found on a
// screenshot), the batch window placed from the screen size.
//
// Set VELLORA_E2E_SCREENSHOT_DIR to a folder to keep pictures of the main
// window after a lookup and of the batch window after a run.
#include "e2e/child_process.h"
#include "e2e/x_session.h"

#include "app/settings.h"
#include "batch/batch_row.h"
#include "common/json.h"
#include "data/catalogue_data.h"
#include "support/fake_platform.h"
#include "text/gbk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace vellora::e2e {
namespace {

using namespace std::chrono_literals;

// Places of controls, as the program lays them out.
struct Place {
    int x;
    int y;
    int width;
    int height;
    int centre_x() const { return x + width / 2; }
    int centre_y() const { return y + height / 2; }
};
// MainWindow, relative to its central area (group position + control position).
constexpr Place kDetailBox{454, 0, 538, 768};
// The model box and the lookup button as laid out in the program's font: they
// make way for the mode radio buttons' texts.
constexpr Place kModelEdit{-5 + 63, 450 + 10, 150, 40};
constexpr Place kLookupButton{-5 + 223, 450 + 10, 56, 40};
constexpr Place kEuroRateBox{-5 + 8, 576 + 14, 64, 32};
// BatchPriceWindow, relative to the window.
constexpr Place kModelsBox{0, 123, 208, 336};
constexpr Place kPriceButton{15, 98, 72, 24};
constexpr Place kExportButton{99, 98, 96, 24};

constexpr Rgb kWhite{255, 255, 255};
constexpr const char* kExportFolder = "核价数据";

struct IniEntry {
    std::string section;
    std::string key;
    std::string value;
};

// config.ini as the program expects it on disk: GBK, CR LF, sections in the given order.
void write_config(const std::filesystem::path& path, const std::vector<IniEntry>& entries) {
    std::vector<std::string> sections;
    for (const IniEntry& entry : entries) {
        if (std::find(sections.begin(), sections.end(), entry.section) == sections.end()) {
            sections.push_back(entry.section);
        }
    }
    std::string text;
    for (const std::string& section : sections) {
        text += "[" + section + "]\r\n";
        for (const IniEntry& entry : entries) {
            if (entry.section == section) {
                text += entry.key + "=" + entry.value + "\r\n";
            }
        }
    }
    std::ofstream(path, std::ios::binary) << utf8_to_gbk(text);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The entries of a GBK config.ini (UTF-8 texts), in file order.
std::vector<IniEntry> parse_config(const std::string& raw) {
    std::vector<IniEntry> entries;
    std::string section;
    for (std::string line : split_text(gbk_to_utf8(raw), "\n")) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.starts_with("[") && line.ends_with("]")) {
            section = line.substr(1, line.size() - 2);
        } else if (const std::size_t equals = line.find('='); equals != std::string::npos) {
            entries.push_back({section, line.substr(0, equals), line.substr(equals + 1)});
        }
    }
    return entries;
}

// The first worksheet of a workbook, one text list a row; an empty cell is "".
// openpyxl reads it, so the check does not depend on the program's own writer.
std::optional<std::vector<TextList>> read_workbook(const std::filesystem::path& path, std::string& error) {
    constexpr const char* kScript = "import json, sys\n"
                                    "import openpyxl\n"
                                    "sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                    "for row in sheet.iter_rows(values_only=True):\n"
                                    "    print(json.dumps(list(row)))\n";
    const CommandResult result = run_command({"/usr/bin/python3", "-c", kScript, path.string()}, {}, 30s);
    if (!result.ok()) {
        error = "openpyxl could not read " + path.string() + ": " + result.err;
        return std::nullopt;
    }
    std::vector<TextList> rows;
    for (const std::string& line : split_text(result.out, "\n")) {
        if (line.empty()) {
            continue;
        }
        const service::JsonParseResult parsed = service::parse_json(line);
        if (!parsed.ok || !parsed.value.is_array()) {
            error = "unexpected row " + line;
            return std::nullopt;
        }
        TextList row;
        for (const service::Json& cell : parsed.value) {
            if (!cell.is_null() && !cell.is_string()) {
                error = "a cell that is not a text in row " + line;
                return std::nullopt;
            }
            row.push_back(cell.is_string() ? cell.get<std::string>() : std::string());
        }
        rows.push_back(row);
    }
    return rows;
}

std::string format_rate(const std::string& per_hundred) {
    char text[64];
    std::snprintf(text, sizeof text, "%.13g", std::strtod(per_hundred.c_str(), nullptr) / 100);
    return text;
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        files.push_back(entry.path());
    }
    return files;
}

// What every test shares: the X display and the catalogue service.
struct Session {
    test::TempDir directory;
    XSession x;
    ChildProcess service;
    std::string service_address;
    std::string error;

    bool start() {
        if (!x.start(directory.path(), error)) {
            return false;
        }
        const std::filesystem::path log = directory.path() / "service.log";
        if (!service.start({VELLORA_SERVICE_BINARY, "--data", VELLORA_SERVICE_DATA_DIR, "--port", "0", "--demo-rates"},
                           {}, "", log.string())) {
            error = "vellora-service could not be started";
            return false;
        }
        // The service announces "... serving DIR at http://127.0.0.1:PORT" once it listens.
        const bool announced = wait_until(
            [&] {
                const std::string text = read_file(log);
                const std::size_t at = text.find(" at http://");
                if (at == std::string::npos || text.find('\n', at) == std::string::npos) {
                    return false;
                }
                service_address = text.substr(at + 4, text.find('\n', at) - at - 4);
                return true;
            },
            10s);
        if (!announced) {
            error = "vellora-service did not start listening: " + read_file(log);
        }
        return announced;
    }
};

class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = std::make_unique<Session>();
        session_->start();
    }
    static void TearDownTestSuite() { session_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(session_ && session_->error.empty()) << (session_ ? session_->error : "");
        runtime_dir_ = program_dir_.path() / "runtime";
        std::filesystem::create_directory(runtime_dir_);
        std::filesystem::permissions(runtime_dir_, std::filesystem::perms::owner_all);
    }

    void TearDown() override { program_.stop(); }

    const XSession& x() const { return session_->x; }
    std::filesystem::path program_dir() const { return program_dir_.path() / "program"; }

    // The entries every test starts with: the service addresses, the first
    // start already behind the user (no modal update log) and the private ID
    // of the hidden mode (no disclaimer, the detail box enabled, the batch
    // window opens without a password).
    std::vector<IniEntry> base_config() const {
        return {{"服务地址", "目录服务：", session_->service_address},
                {"服务地址", "汇率服务：", session_->service_address},
                {"是否第一次启动", "是否显示更新日志", "1"},
                {"私密ID", "私密ID：", "zkzk"}};
    }

    // Copies the program into a fresh program directory with this config.ini,
    // starts it and waits until its main window is shown and painted.
    void start_program(const std::vector<IniEntry>& config) {
        std::filesystem::create_directory(program_dir());
        const std::filesystem::path binary = program_dir() / "vellora";
        std::filesystem::copy_file(VELLORA_BINARY, binary);
        write_config(program_dir() / "config.ini", config);
        EnvironmentChanges environment = x().environment();
        environment.insert(environment.end(), {{"QT_QPA_PLATFORM", "xcb"},
                                               {"LANG", "zh_CN.UTF-8"},
                                               {"LC_ALL", ""},
                                               {"XDG_RUNTIME_DIR", runtime_dir_.string()},
                                               {"XDG_CACHE_HOME", (program_dir_.path() / "cache").string()}});
        const std::filesystem::path log = program_dir_.path() / "vellora.log";
        ASSERT_TRUE(program_.start({binary.string()}, environment, program_dir().string(), log.string()));
        const bool shown = wait_until(
            [&] {
                for (const WindowInfo& window : x().visible_windows(program_.pid())) {
                    if (window.title.starts_with("Vellora")) {
                        main_window_ = window;
                        return true;
                    }
                }
                return !program_.running();
            },
            20s, 100ms);
        ASSERT_TRUE(shown && program_.running()) << "no main window; program output:\n" << read_file(log);
        EXPECT_EQ(main_window_.x, 50);
        EXPECT_EQ(main_window_.y, 50);
        ASSERT_TRUE(wait_until([&] { return find_client_top(); }, 10s, 100ms))
            << "the main window was not painted as expected";
    }

    // The central area starts where the menu bar's colour ends, in the column
    // through the detail box; the box is white inside in the hidden mode.
    bool find_client_top() {
        const Screenshot shot = x().screenshot();
        if (shot.empty()) {
            return false;
        }
        const int column = main_window_.x + kDetailBox.centre_x();
        const Rgb menu_bar = shot.at(column, main_window_.y + 1);
        for (int y = main_window_.y + 2; y < main_window_.y + 80; ++y) {
            if (shot.at(column, y) != menu_bar) {
                if (shot.at(column, y + 3) != kWhite) {
                    return false;
                }
                client_top_ = y;
                return true;
            }
        }
        return false;
    }

    void click_main(const Place& place) const {
        ASSERT_TRUE(x().click(main_window_.x + place.centre_x(), client_top_ + place.centre_y()));
    }
    void click_in(const WindowInfo& window, const Place& place) const {
        ASSERT_TRUE(x().click(window.x + place.centre_x(), window.y + place.centre_y()));
    }

    // Copies the whole text of the box with the keyboard focus, as a user
    // would, and reads it from the clipboard.
    std::string copy_focused_text() const {
        if (!x().press_keys({"ctrl+a", "ctrl+c"})) {
            return "";
        }
        return x().clipboard_text().value_or("");
    }

    // Waits until the box of the main window shows a text that satisfies accept.
    template <typename Accept> bool wait_for_main_box(const Place& box, Accept accept, std::string& last_text) {
        return wait_until(
            [&] {
                click_main(box);
                last_text = copy_focused_text();
                return accept(last_text);
            },
            15s, 100ms);
    }

    // Opens a window through 采购神器 → 批量计算 with the keyboard, after
    // clicking the first menu title, and returns the new top-level window.
    std::optional<WindowInfo> open_batch_window() const {
        std::set<unsigned long> before;
        for (const WindowInfo& window : x().visible_windows(program_.pid())) {
            before.insert(window.id);
        }
        const auto new_windows = [&] {
            std::vector<WindowInfo> found;
            for (const WindowInfo& window : x().visible_windows(program_.pid())) {
                if (!before.contains(window.id)) {
                    found.push_back(window);
                }
            }
            return found;
        };
        if (!x().click(main_window_.x + 12, (main_window_.y + client_top_) / 2)) {
            return std::nullopt;
        }
        // The menu takes the arrow keys once its popup is up.
        if (!wait_until([&] { return !new_windows().empty(); }, 10s)) {
            return std::nullopt;
        }
        if (!x().press_keys({"Right", "Right", "Return"})) {
            return std::nullopt;
        }
        std::optional<WindowInfo> opened;
        wait_until(
            [&] {
                for (const WindowInfo& window : new_windows()) {
                    if (window.width > 500) {
                        opened = window;
                        return true;
                    }
                }
                return false;
            },
            10s, 100ms);
        return opened;
    }

    void keep_picture(const WindowInfo& window, const std::string& name) const {
        if (const char* folder = std::getenv("VELLORA_E2E_SCREENSHOT_DIR")) {
            EXPECT_TRUE(x().save_window_picture(window, std::filesystem::path(folder) / name));
        }
    }

    static std::unique_ptr<Session> session_;
    test::TempDir program_dir_;
    std::filesystem::path runtime_dir_;
    ChildProcess program_;
    WindowInfo main_window_;
    int client_top_ = 0;
};

std::unique_ptr<Session> EndToEnd::session_;

TEST_F(EndToEnd, LookupFillsTheDetailBox) {
    ASSERT_NO_FATAL_FAILURE(start_program(base_config()));

    click_main(kModelEdit);
    ASSERT_TRUE(x().press_keys({"ctrl+a"}));
    ASSERT_TRUE(x().type_text("L43214116"));
    click_main(kLookupButton);

    std::string detail;
    EXPECT_TRUE(wait_for_main_box(
        kDetailBox,
        [](const std::string& text) {
            return text.find("型    号 ： L43214116") != std::string::npos &&
                   text.find("品    牌 ： 浪琴") != std::string::npos;
        },
        detail))
        << "detail box:\n"
        << detail;
    EXPECT_NE(detail.find("表壳尺寸 ： 29毫米"), std::string::npos) << detail;
    keep_picture(main_window_, "main-window.png");
}

// Twenty models as a user would paste them; the first in the dotted form of
// the Longines catalogue, which the list cleans before the run.
struct BatchModel {
    const char* typed;
    const char* model;
};
constexpr BatchModel kBatchModels[] = {
    {"L4.321.4.11.6", "L43214116"},
    {"L47094216", "L47094216"},
    {"L29094783", "L29094783"},
    {"L25284783", "L25284783"}, // no case thickness
    {"L52554716", "L52554716"},
    {"WSSA0018", "WSSA0018"},
    {"WSTA0041", "WSTA0041"},
    {"IW371605", "IW371605"},
    {"IW327009", "IW327009"},
    {"M0054301603100", "M0054301603100"}, // no euro price
    {"M0264301104100", "M0264301104100"},
    {"22218000", "22218000"},
    {"42413402002001", "42413402002001"},
    {"31030425001002", "31030425001002"},
    {"22012412110001", "22012412110001"}, // no euro price
    {"T0636101605200", "T0636101605200"},
    {"T41148333", "T41148333"},
    {"T1374071104100", "T1374071104100"},
    {"T1014101104100", "T1014101104100"}, // no euro price
    {"T1214204405100", "T1214204405100"},
};

// The workbook a user should get for kBatchModels: computed from the sample
// data and the default formulas with the exchange rates of the sample pages.
std::vector<TextList> expected_workbook(const service::CatalogueData& data, const RateTexts& rates) {
    std::vector<TextList> rows{{"序号",     "编号",     "型号",     "品牌",     "人民币",   "欧元",     "美元",
                                "港币",     "成本",     "售价",     "利润额",   "利润率",   "进价折率", "售价折率",
                                "表盘直径", "表壳厚度", "欧元汇率", "美元汇率", "港币汇率", "进价"}};
    int number = 0;
    for (const BatchModel& entry : kBatchModels) {
        const std::optional<service::Record> brand = data.find("md", entry.model);
        const std::optional<service::Record> record =
            brand && brand->value("品牌") ? data.find(*brand->value("品牌"), entry.model) : std::nullopt;
        const auto field = [&record](const char* name) {
            const std::string* value = record ? record->value(name) : nullptr;
            return value != nullptr ? *value : std::string();
        };
        const PriceTexts prices{field("欧元"), field("美元"), field("港币"), field("人民币"), ""};
        const auto computed = batch_price_cells(kDefaultCostFormula, kDefaultSaleFormula, prices, rates);
        TextList row{std::to_string(++number), entry.model, field("型号"),    field("品牌"),
                     prices.renminbi,          prices.euro, prices.us_dollar, prices.hk_dollar};
        for (const BatchCell& cell : computed) {
            row.push_back(cell.text);
        }
        row.insert(row.end(), {field("表壳尺寸"), field("表壳厚度"), rates.euro, rates.us_dollar, rates.hk_dollar, ""});
        rows.push_back(row);
    }
    return rows;
}

TEST_F(EndToEnd, BatchRunOfTwentyModelsExportsTheirPrices) {
    std::string load_error;
    const auto data = service::CatalogueData::load(VELLORA_SERVICE_DATA_DIR, load_error);
    ASSERT_TRUE(data) << load_error;
    // The rate boxes show the spot selling price of the newest row per 100 units.
    RateTexts rates;
    for (auto [code, rate] : {std::pair{"1326", &rates.euro}, std::pair{"1316", &rates.us_dollar},
                              std::pair{"1315", &rates.hk_dollar}, std::pair{"1317", &rates.swiss_franc}}) {
        const service::Quotation* quotation = data->quotation(code);
        ASSERT_TRUE(quotation != nullptr && !quotation->rows.empty()) << code;
        *rate = format_rate(quotation->rows.front()[2]);
    }

    ASSERT_NO_FATAL_FAILURE(start_program(base_config()));
    // The run reads the rates from the main window: wait until they have arrived.
    std::string euro_rate;
    ASSERT_TRUE(wait_for_main_box(
        kEuroRateBox, [&](const std::string& text) { return text == rates.euro; }, euro_rate))
        << "euro rate box: " << euro_rate;

    const std::optional<WindowInfo> batch = open_batch_window();
    ASSERT_TRUE(batch) << "the batch window did not open";
    EXPECT_EQ(batch->x, (XSession::kScreenWidth - 1500) / 2);
    EXPECT_EQ(batch->y, 50);
    EXPECT_EQ(batch->width, XSession::kScreenWidth - 500);
    EXPECT_EQ(batch->height, XSession::kScreenHeight - 200);

    // A click into the model box clears its hint; then one model a line.
    click_in(*batch, kModelsBox);
    std::string typed;
    for (const BatchModel& entry : kBatchModels) {
        ASSERT_TRUE(x().type_text(entry.typed));
        ASSERT_TRUE(x().press_keys({"Return"}));
        typed += std::string(entry.typed) + "\n";
    }
    std::string in_box;
    ASSERT_TRUE(wait_until(
        [&] {
            in_box = copy_focused_text();
            return in_box == typed;
        },
        10s, 100ms))
        << "model box:\n"
        << in_box;

    click_in(*batch, kPriceButton);
    // Both buttons are disabled during the run and a click on them is lost, so
    // 导出核价数据 is clicked until the run is over and a workbook appears.
    const std::filesystem::path export_folder = program_dir() / kExportFolder;
    ASSERT_TRUE(wait_until(
        [&] {
            click_in(*batch, kExportButton);
            return wait_until([&] { return !files_in(export_folder).empty(); }, 1s);
        },
        60s, 10ms))
        << "no workbook in " << export_folder;
    keep_picture(*batch, "batch-window.png");

    const std::vector<TextList> expected = expected_workbook(*data, rates);
    for (const std::filesystem::path& workbook : files_in(export_folder)) {
        SCOPED_TRACE(workbook.string());
        EXPECT_TRUE(workbook.filename().string().ends_with("核价数据.xlsx"));
        std::string error;
        const auto rows = read_workbook(workbook, error);
        ASSERT_TRUE(rows) << error;
        ASSERT_EQ(rows->size(), expected.size());
        for (std::size_t row = 0; row < expected.size(); ++row) {
            EXPECT_EQ((*rows)[row], expected[row]) << "row " << row + 1;
        }
    }
}

TEST_F(EndToEnd, ClosingTheMainWindowWritesAllFortyEntries) {
    const std::string own_cost = "欧元价*8.2+500";
    const std::string own_sale = "大陆价*.9";
    std::vector<IniEntry> config = base_config();
    config.push_back({cost_formula_section(3), cost_formula_key(3), own_cost});
    config.push_back({sale_formula_section(19), sale_formula_key(19), own_sale});
    ASSERT_NO_FATAL_FAILURE(start_program(config));
    // Closing the main window ends the program even while another window is open.
    ASSERT_TRUE(open_batch_window()) << "the batch window did not open";

    ASSERT_TRUE(x().request_close(main_window_));
    ASSERT_TRUE(program_.wait_for_exit(15s)) << "the program did not end after its main window was closed";
    EXPECT_EQ(program_.exit_code(), 0);

    const std::string raw = read_file(program_dir() / "config.ini");
    EXPECT_FALSE(is_valid_utf8(raw)) << "config.ini is not written in GBK";
    EXPECT_EQ(utf8_to_gbk(gbk_to_utf8(raw)), raw);
    EXPECT_EQ(raw.find('\n'), raw.find("\r\n") + 1) << "lines end with CR LF";

    std::map<std::pair<std::string, std::string>, std::string> expected{
        {{"服务地址", "目录服务："}, session_->service_address},
        {{"服务地址", "汇率服务："}, session_->service_address},
        {{"是否第一次启动", "是否显示更新日志"}, "1"},
        {{"私密ID", "私密ID："}, "zkzk"},
    };
    for (int slot = 1; slot <= kFormulaSlots; ++slot) {
        expected[{cost_formula_section(slot), cost_formula_key(slot)}] = slot == 3 ? own_cost : kDefaultCostFormula;
        expected[{sale_formula_section(slot), sale_formula_key(slot)}] = slot == 19 ? own_sale : kDefaultSaleFormula;
    }
    ASSERT_EQ(expected.size(), 42u); // the program's 40 entries and the two service addresses
    const std::vector<IniEntry> entries = parse_config(raw);
    std::map<std::pair<std::string, std::string>, std::string> written;
    for (const IniEntry& entry : entries) {
        written[{entry.section, entry.key}] = entry.value;
    }
    EXPECT_EQ(entries.size(), written.size()) << "an entry is written twice";
    EXPECT_EQ(written, expected);
}

} // namespace
} // namespace vellora::e2e
