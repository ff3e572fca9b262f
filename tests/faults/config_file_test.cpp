// config.ini that cannot be read or written: replaced by a directory, deleted
// while the program runs, made read-only. The program falls back to its
// defaults, never crashes, shows no message beyond its usual ones and never
// leaves a half-written file or a stray temporary one behind.
#include "faults/fault_support.h"

#include "app/ini_file.h"
#include "app/settings.h"
#include "app/ui/qt_text.h"
#include "lookup/ui/update_log_window.h"
#include "rates/exchange_rates.h"
#include "text/gbk.h"
#include "workers/async_task.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vellora::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ConfigFileTest : public FaultTest {
protected:
    void SetUp() override {
        FaultTest::SetUp();
        use_services(down.base_address(), down.base_address());
        write_setting(cost_formula_section(1), cost_formula_key(1), "欧元价*2");
    }

    void TearDown() override {
        ASSERT_TRUE(wait_for_workers(60s));
        std::error_code error;
        fs::permissions(fake.directory(), fs::perms::owner_all, fs::perm_options::add, error);
        FaultTest::TearDown();
    }

    fs::path config() const { return fake.directory() / "config.ini"; }

    // Starts as the program does, closing the update log if it opens.
    void start() {
        QTimer closer;
        closer.setInterval(5);
        QObject::connect(&closer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* log = qobject_cast<UpdateLogWindow*>(widget); log && log->isVisible()) {
                    ++update_logs_shown;
                    log->reject();
                }
            }
        });
        closer.start();
        open_main_window(true);
        closer.stop();
        ASSERT_TRUE(wait_for_workers(60s));
        drain_gui_events();
    }

    // Closes MainWindow the way the user does: its settings are saved.
    void close_main_window() {
        main_window->close();
        drain_gui_events();
    }

    // Only the usual messages: the disclaimer and the rate message of a run
    // without a quotation service.
    void expect_only_usual_messages() const {
        for (const MessageRecord& message : fake.messages()) {
            EXPECT_TRUE(message.title == kDisclaimerTitle || message.text == kNoConnectionMessage) << message.text;
        }
    }

    // Nothing in the program directory but what is expected there.
    void expect_directory_holds_only(const std::vector<std::string>& names) const {
        std::vector<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(fake.directory())) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, names);
    }

    std::string file_bytes() const {
        std::ifstream in(config(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    RefusingPort down;
    int update_logs_shown = 0;
};

TEST_F(ConfigFileTest, ADirectoryInPlaceOfTheFileGivesTheDefaultsAndTakesNoWrites) {
    fs::remove(config());
    fs::create_directory(config());
    start();
    EXPECT_EQ(update_logs_shown, 1) << "the first-start flag cannot be read, so the log shows";
    EXPECT_EQ(std_text(control<QLineEdit>("编辑框_计算成本")->text()), kDefaultCostFormula);
    EXPECT_EQ(std_text(control<QComboBox>("组合框_售价公式")->itemText(18)), kDefaultSaleFormula);

    control<QComboBox>("组合框_成本公式")->setItemText(0, QStringLiteral("1+1"));
    close_main_window();
    EXPECT_TRUE(fs::is_directory(config()));
    EXPECT_TRUE(fs::is_empty(config()));
    expect_directory_holds_only({"config.ini"});
    expect_only_usual_messages();
}

TEST_F(ConfigFileTest, ADirectoryReplacingTheFileWhileRunningTakesNoWrites) {
    start();
    EXPECT_EQ(update_logs_shown, 0);
    EXPECT_EQ(std_text(control<QLineEdit>("编辑框_计算成本")->text()), "欧元价*2");
    fs::remove(config());
    fs::create_directory(config());

    close_main_window();
    EXPECT_TRUE(fs::is_directory(config()));
    expect_directory_holds_only({"config.ini"});
    expect_only_usual_messages();
}

TEST_F(ConfigFileTest, AFileDeletedWhileRunningIsWrittenAnewAndWhole) {
    start();
    fs::remove(config());
    control<QComboBox>("组合框_售价公式")->setItemText(18, QStringLiteral("大陆价*3"));
    close_main_window();

    ASSERT_TRUE(fs::is_regular_file(config()));
    const IniDocument document = IniDocument::from_bytes(file_bytes());
    EXPECT_EQ(document.value("私密ID", "私密ID："), std::optional<std::string>(""));
    EXPECT_EQ(document.value(cost_formula_section(1), cost_formula_key(1)), "欧元价*2");
    EXPECT_EQ(document.value(sale_formula_section(19), sale_formula_key(19)), "大陆价*3");
    for (int slot = 2; slot <= kFormulaSlots; ++slot) {
        EXPECT_EQ(document.value(cost_formula_section(slot), cost_formula_key(slot)), kDefaultCostFormula) << slot;
    }
    expect_directory_holds_only({"config.ini"});
    expect_only_usual_messages();
}

TEST_F(ConfigFileTest, AReadOnlyFileOrFolderIsEitherLeftAsItWasOrWrittenWhole) {
    // Run as an ordinary user the writes fail; run as root they go through.
    // Either way the file is never left half-written.
    struct Case {
        const char* name;
        bool folder;
    };
    for (const Case c : {Case{"read-only file", false}, Case{"read-only folder", true}}) {
        SCOPED_TRACE(c.name);
        start();
        const std::string before = file_bytes();
        control<QComboBox>("组合框_成本公式")->setItemText(0, QStringLiteral("欧元价*3"));
        fs::permissions(c.folder ? fake.directory() : config(),
                        c.folder ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_read);
        close_main_window();
        fs::permissions(fake.directory(), fs::perms::owner_all, fs::perm_options::add);

        const std::string after = file_bytes();
        if (after != before) {
            const IniDocument document = IniDocument::from_bytes(after);
            EXPECT_EQ(document.value(cost_formula_section(1), cost_formula_key(1)), "欧元价*3");
            EXPECT_EQ(document.value(sale_formula_section(19), sale_formula_key(19)), kDefaultSaleFormula);
            EXPECT_EQ(document.value("是否第一次启动", "是否显示更新日志"), "1");
        }
        expect_directory_holds_only({"config.ini"});
        expect_only_usual_messages();
        main_window.reset();
        write_setting(cost_formula_section(1), cost_formula_key(1), "欧元价*2");
    }
}

} // namespace
} // namespace vellora::test
