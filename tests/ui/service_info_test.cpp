/*
 * Tests the main window's service information features: the newer version check, the update log
 * shown on first start or from the menu, and the home text. ServiceInfoTest answers each request
 * for an information record from InfoValues, whose values tests change while the scripted server's
 * thread reads them, and counts requests per key from the bodies the server recorded. ModalCloser
 * closes the modal windows these features open, after an optional inspection, so calls that would
 * wait for a user return. BundledServiceInfoTest runs the bundled catalogue server instead, and
 * the last test points the settings at a closed port.
 */
#include "app/app_state.h"
#include "app/language.h"
#include "app/settings.h"
#include "app/ui/qt_text.h"
#include "app/ui/report_list.h"
#include "lookup/ui/main_window.h"
#include "lookup/ui/service_info.h"
#include "lookup/ui/update_log_window.h"
#include "protocol/catalogue_server.h"
#include "support/controls.h"
#include "support/fake_platform.h"
#include "support/main_window_fixture.h"
#include "support/scripted_server.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vellora {
namespace {

using test::control;

constexpr const char* kLink = "http://update.test/download";

// Closes every modal window as soon as it runs its own loop, after handing it
// to the test; modal windows would otherwise wait for a user.
class ModalCloser {
public:
    // The 5 ms timer only fires while an event loop runs, here the modal window's own loop; the
    // inspector sees the window before it closes, and closed_ counts closed windows.
    explicit ModalCloser(std::function<void(QWidget*)> inspect = {}) : inspect_(std::move(inspect)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++closed_;
                if (inspect_) {
                    inspect_(modal);
                }
                modal->close();
            }
        });
        timer_.start(5);
    }
    int closed() const { return closed_; }

private:
    std::function<void(QWidget*)> inspect_;
    QTimer timer_;
    int closed_ = 0;
};

std::string log_text(QWidget* window) {
    // Reads the log box by the object name that UpdateLogWindowLayoutAndText also checks.
    return std_text(window->findChild<QPlainTextEdit*>(QStringLiteral("编辑框1"))->toPlainText());
}

// The values of the information records the scripted service answers with: the
// test changes them while the service's thread reads them.
class InfoValues {
public:
    InfoValues(std::initializer_list<std::pair<const std::string, std::string>> values) : values_(values) {}
    void set(const std::string& key, const std::string& value) {
        std::lock_guard lock(mutex_);
        values_[key] = value;
    }
    void erase(const std::string& key) {
        std::lock_guard lock(mutex_);
        values_.erase(key);
    }
    // The record of the key a request asks for, or none.
    std::string answer(const std::string& request_body) const {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : values_) {
            // Keys are tried in the map's sorted order and the first one the body names answers,
            // as a one-record JSON array; no match gives an empty array, which counts as no
            // record.
            if (request_body.find("\"filed\":\"" + key + "\"") != std::string::npos) {
                return "[{\"" + key + "\":\"" + value + "\"}]";
            }
        }
        return "[]";
    }

private:
    // Mutable so that the const answer can still lock it.
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

// The information record from a scripted service: each key answers the value
// the test sets (a key without a value gets no record).
class ServiceInfoTest : public test::MainWindowFixture {
protected:
    void SetUp() override {
        // Every request, whatever its method or target, is answered from info's values at that
        // moment.
        server.set_handler([this](const test::ScriptedRequest& request) {
            return test::ScriptedResponse::text(info.answer(request.body));
        });
        write_setting("服务地址", "目录服务：", server.base_address());
        MainWindowFixture::SetUp();
    }

    // Counts recorded requests naming the key, with the same match InfoValues::answer uses.
    std::size_t requests_for(const std::string& key) const {
        std::size_t count = 0;
        for (const test::ScriptedRequest& request : server.requests()) {
            count += request.body.find("\"filed\":\"" + key + "\"") != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // The escaped \r\n reaches the client as a carriage return and line feed, which the log shows
    // as one line break. info is declared before server, so the server is destroyed first.
    InfoValues info{{"加群地址", kLink}, {"更新日志", "第一行\\r\\n第二行"}};
    test::ScriptedServer server;
};

TEST_F(ServiceInfoTest, VersionCheckComparesWithAMarginOfOneTenMillionth) {
    struct Case {
        const char* published;
        bool newer;
    };
    // The running version is 5.31: 5.3100002 is 2e-7 above it and counts as newer, 5.31000005 is
    // only 5e-8 above and does not. v5.4 is not taken as newer, while the full-width ６.0 is.
    const Case cases[] = {
        {"5.31", false}, {"5.32", true},  {"5.3100002", true}, {"5.31000005", false},
        {"v5.4", false}, {"5.30", false}, {"６.0", true},
    };
    for (const Case& c : cases) {
        // Each case records into its own FakePlatform, so exit codes, links and messages start
        // empty; the service address is written again for it.
        test::FakePlatform fresh;
        write_setting("服务地址", "目录服务：", server.base_address());
        info.set("最新版本", c.published);
        EXPECT_EQ(check_for_newer_version(*window), c.newer) << c.published;
        EXPECT_EQ(fresh.exit_code().has_value(), c.newer) << c.published;
        EXPECT_EQ(fresh.opened_links().size(), c.newer ? 1u : 0u) << c.published;
        EXPECT_EQ(fresh.messages().size(), c.newer ? 1u : 0u) << c.published;
        // The published text lands in this box whether or not it is newer.
        EXPECT_EQ(std_text(control<QTextEdit>(*window, "超级编辑框程序最新版本")->toPlainText()), c.published);
    }
}

TEST_F(ServiceInfoTest, NewerVersionOpensTheLinkTellsTheUserAndEndsTheProgram) {
    info.set("最新版本", "5.32");
    // Runs while the message shows, proving the order: link opened first, exit code set only once
    // the box returns.
    fake.on_message = [this](const test::MessageRecord&) {
        EXPECT_EQ(fake.opened_links(), std::vector<std::string>{kLink}) << "the link opens before the message";
        EXPECT_FALSE(fake.exit_code().has_value()) << "the program ends only after the box is closed";
    };

    EXPECT_TRUE(check_for_newer_version(*window));

    ASSERT_EQ(fake.messages().size(), 1u);
    const test::MessageRecord message = fake.messages()[0];
    EXPECT_EQ(message.text, "当前版本为： 5.31 ，为了更好的使用软件，请更新到 5.32\r\n5.32");
    EXPECT_EQ(message.title, kDefaultMessageTitle);
    EXPECT_EQ(message.style, kMessageStylePlain);
    EXPECT_EQ(message.owner, window.get());
    EXPECT_EQ(fake.exit_code(), 0);
    EXPECT_EQ(std_text(control<QLineEdit>(*window, "编辑框_更新地址")->text()), kLink);
    // One request decides the check, and a second fetches the version again for the message text.
    EXPECT_EQ(requests_for("最新版本"), 2u) << "the message asks for the latest version a second time";
}

TEST_F(ServiceInfoTest, NewerVersionMessageIsConvertedOutsideSimplifiedChinese) {
    fake.locale_id = 1028;
    info.set("最新版本", "6.0");
    EXPECT_TRUE(check_for_newer_version(*window));
    ASSERT_EQ(fake.messages().size(), 1u);
    EXPECT_EQ(fake.messages()[0].text, to_traditional("当前版本为： 5.31 ，为了更好的使用软件，请更新到 6.0\r\n6.0"));
    EXPECT_EQ(fake.messages()[0].title, kDefaultMessageTitle);
}

TEST_F(ServiceInfoTest, OnlyWebLinksAreOpenedAndTheProgramEndsAllTheSame) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false},
        {"https://update.test/v5.32", true},
        {"HTTP://update.test/download", true},
        {"file:///etc/passwd", false},
        {"file://C:/Windows/System32/calc.exe", false},
        {"javascript:alert(1)", false},
        {"smb://server/share/setup.exe", false},
        {"mailto:shop@update.test", false},
        {"vellora-handler:run", false},
        {"http:/etc/passwd", false},
        {"/usr/bin/xterm", false},
    };
    for (const auto& [link, opened] : cases) {
        test::FakePlatform fresh;
        write_setting("服务地址", "目录服务：", server.base_address());
        info.set("最新版本", "5.4");
        if (link) {
            info.set("加群地址", *link);
        } else {
            info.erase("加群地址");
        }
        const std::string shown = link.value_or("(none)");
        EXPECT_TRUE(check_for_newer_version(*window)) << shown;
        EXPECT_EQ(fresh.opened_links(), opened ? std::vector<std::string>{*link} : std::vector<std::string>{}) << shown;
        ASSERT_EQ(fresh.messages().size(), 1u) << shown;
        EXPECT_EQ(fresh.messages()[0].text, "当前版本为： 5.31 ，为了更好的使用软件，请更新到 5.4\r\n5.4") << shown;
        EXPECT_EQ(fresh.exit_code(), 0) << shown;
    }
}

TEST_F(ServiceInfoTest, NoAnswerMeansNoVersionCheck) {
    // The default values hold no latest version, so the answer is empty: no newer version, and the
    // link is never requested.
    EXPECT_FALSE(check_for_newer_version(*window));
    EXPECT_TRUE(fake.opened_links().empty());
    EXPECT_TRUE(fake.messages().empty());
    EXPECT_FALSE(fake.exit_code().has_value());
    EXPECT_EQ(requests_for("加群地址"), 0u);
}

TEST_F(ServiceInfoTest, NewerVersionEndsTheCreatedHandlerBeforeTheUpdateLog) {
    info.set("最新版本", "5.32");
    info.set("主页说明", "欢迎");
    // Closes any update log the handler might open; its count proves none was.
    ModalCloser closer;

    // The handler returns false once the newer-version path has ended the program, after filling
    // the home text but not the parameter names.
    EXPECT_FALSE(window->run_created_handler());

    EXPECT_EQ(fake.exit_code(), 0);
    EXPECT_EQ(closer.closed(), 0) << "no update log on the way out";
    EXPECT_EQ(read_setting(kUpdateLogShownSetting.section, kUpdateLogShownSetting.key, "none"), "none");
    EXPECT_EQ(control<ReportList>(*window, "超级列表框_对比参数内容")->cell_text(0, 0), "")
        << "the parameter names are never filled in";
    EXPECT_EQ(std_text(control<QTextEdit>(*window, "超级编辑框_具体参数显示")->toPlainText()), "欢迎");
    ASSERT_EQ(fake.messages().size(), 2u) << "the disclaimer, then the new version";
    EXPECT_EQ(fake.messages()[1].text.rfind("当前版本为： ", 0), 0u);
}

TEST_F(ServiceInfoTest, UpdateLogShowsOnTheFirstStartOnly) {
    struct Case {
        const char* stored; // nullptr: no entry
        bool shown;
    };
    // Only a stored 1 suppresses the log; no entry, an empty string, 0, true and 11 all show it.
    for (const Case c : {Case{nullptr, true}, Case{"", true}, Case{"0", true}, Case{"true", true}, Case{"11", true},
                         Case{"1", false}}) {
        test::FakePlatform fresh;
        write_setting("服务地址", "目录服务：", server.base_address());
        if (c.stored != nullptr) {
            write_setting(kUpdateLogShownSetting.section, kUpdateLogShownSetting.key, c.stored);
        }
        std::string flag_while_open = "not shown";
        std::string text_shown;
        // Captures the flag while the log is open, showing it is written only after closing, plus
        // the text as shown.
        ModalCloser closer([&](QWidget* log) {
            flag_while_open = read_setting(kUpdateLogShownSetting.section, kUpdateLogShownSetting.key, "none");
            text_shown = log_text(log);
            EXPECT_EQ(log->parentWidget(), window.get());
        });

        show_update_log_on_first_start(*window);

        const std::string label = c.stored ? c.stored : "(no entry)";
        EXPECT_EQ(closer.closed(), c.shown ? 1 : 0) << label;
        if (c.shown) {
            EXPECT_EQ(flag_while_open, c.stored ? c.stored : "none") << label << ": \"1\" is written after closing";
            EXPECT_EQ(text_shown, "第一行\n第二行") << label;
        }
        // Afterwards the flag is 1 in every case, including the one that showed nothing.
        EXPECT_EQ(read_setting(kUpdateLogShownSetting.section, kUpdateLogShownSetting.key, ""), "1") << label;
    }
}

TEST_F(ServiceInfoTest, MenuCommandOpensTheLogAnewEachTime) {
    std::vector<std::string> texts;
    // Each trigger builds a new log from a new request, so the second sees the value changed in
    // between.
    ModalCloser closer([&](QWidget* log) { texts.push_back(log_text(log)); });

    control<QAction>(*window, "更新日志")->trigger();
    info.set("更新日志", "新的日志");
    control<QAction>(*window, "更新日志")->trigger();

    EXPECT_EQ(texts, (std::vector<std::string>{"第一行\n第二行", "新的日志"}));
    EXPECT_EQ(requests_for("更新日志"), 2u);
    EXPECT_EQ(read_setting(kUpdateLogShownSetting.section, kUpdateLogShownSetting.key, "none"), "none")
        << "the menu writes no flag";
}

TEST_F(ServiceInfoTest, UpdateLogWindowLayoutAndText) {
    UpdateLogWindow log(window.get());
    EXPECT_EQ(std_text(log.windowTitle()), "更新日志");
    EXPECT_EQ(log.pos(), QPoint(50, 50));
    // Position and size are fixed on construction; on resize the box follows the frame size, so it
    // is never narrower than the requested width.
    EXPECT_EQ(log.size(), QSize(744, 631));
    auto* box = log.findChild<QPlainTextEdit*>(QStringLiteral("编辑框1"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->pos(), QPoint(0, 0));
    EXPECT_EQ(box->font().family(), QStringLiteral("微软雅黑"));
    EXPECT_EQ(box->font().pixelSize(), 16);
    EXPECT_EQ(std_text(box->toPlainText()), "第一行\n第二行");

    log.show();
    for (const QSize size : {QSize(600, 400), QSize(900, 700)}) {
        log.resize(size);
        EXPECT_EQ(box->size(), log.frameGeometry().size());
        EXPECT_GE(box->width(), size.width());
    }
}

TEST_F(ServiceInfoTest, UpdateLogIsConvertedOutsideSimplifiedChineseButNotItsTitle) {
    fake.locale_id = 1028;
    info.set("更新日志", "修正图片显示问题");
    // Built without a parent; its text is fetched on construction, as the next line checks.
    UpdateLogWindow log;
    EXPECT_EQ(std_text(log.log->toPlainText()), to_traditional("修正图片显示问题"));
    EXPECT_NE(std_text(log.log->toPlainText()), "修正图片显示问题");
    EXPECT_EQ(std_text(log.windowTitle()), "更新日志");
}

// The information record of the bundled service.
class BundledServiceInfoTest : public test::MainWindowFixture {
protected:
    void SetUp() override {
        // Port 0 lets the service take any free port, which base_url then reports.
        ASSERT_TRUE(service.start("127.0.0.1", 0, VELLORA_SERVICE_DATA_DIR)) << service.error();
        write_setting("服务地址", "目录服务：", service.base_url());
        MainWindowFixture::SetUp();
    }

    service::CatalogueServer service;
};

TEST_F(BundledServiceInfoTest, HomeTextAndCurrentVersion) {
    show_home_text(*window);
    const std::string home = std_text(control<QTextEdit>(*window, "超级编辑框_具体参数显示")->toPlainText());
    EXPECT_EQ(home.rfind("欢迎使用 Vellora", 0), 0u) << home;
    EXPECT_NE(home.find('\n'), std::string::npos);

    EXPECT_FALSE(check_for_newer_version(*window));
    // The bundled service publishes the program's own version, so nothing is newer and the program
    // keeps running.
    EXPECT_EQ(std_text(control<QTextEdit>(*window, "超级编辑框程序最新版本")->toPlainText()), kProgramVersionText);
    EXPECT_FALSE(fake.exit_code().has_value());
}

TEST(ServiceInfoUnreachableTest, NothingShownWhenTheServiceCannotBeReached) {
    test::FakePlatform fake;
    int port = 0;
    {
        // Created only to obtain a port and destroyed at the end of this block, leaving a port
        // nothing listens on.
        test::ScriptedServer closed;
        port = closed.port();
    }
    write_setting("服务地址", "目录服务：", "http://127.0.0.1:" + std::to_string(port));
    // The app state exists before the window and is released only after the block destroys it.
    create_app_state();
    {
        MainWindow window;
        control<QTextEdit>(window, "超级编辑框_具体参数显示")->setPlainText(QStringLiteral("旧的"));
        show_home_text(window);
        // The old home text is cleared even though no answer arrives.
        EXPECT_EQ(std_text(control<QTextEdit>(window, "超级编辑框_具体参数显示")->toPlainText()), "");
        EXPECT_FALSE(check_for_newer_version(window));
        UpdateLogWindow log(&window);
        EXPECT_EQ(std_text(log.log->toPlainText()), "");
        EXPECT_TRUE(fake.messages().empty());
    }
    release_app_state();
}

} // namespace
} // namespace vellora
