// The windows closed while the comparison's pictures, the picture grid and the
// exchange-rate worker are still downloading. The answers arrive afterwards;
// the late workers must touch nothing that is gone (AddressSanitizer and
// ThreadSanitizer builds run this too).
#include "faults/fault_support.h"
#include "support/png_pictures.h"

#include "app/app_state.h"
#include "app/ui/qt_text.h"
#include "catalogue/catalogue.h"
#include "net/web_request.h"
#include "pictures/plain_get.h"
#include "pictures/ui/batch_image_window.h"
#include "rates/exchange_rates.h"
#include "shell/ui/application.h"
#include "shell/ui/qt_platform.h"
#include "workers/async_task.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace vellora::test {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kModels = {"A1", "A2", "A3", "A4", "A5"};

// Holds every request that arrives until it is opened.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        opened_.wait(lock, [this] { return open_; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int waiting_ = 0;
};

std::string quotation_page() {
    std::string page;
    for (const RateCurrency& currency : kRateCurrencies) {
        page += std::string(currency.row_marker) + "\r\n<td>1</td>\r\n<td>2</td>\r\n<td>781.23</td>\r\n";
    }
    return page;
}

class ClosingWhileDownloadingTest : public FaultTest {
protected:
    void SetUp() override {
        FaultTest::SetUp();
        for (const std::string& model : kModels) {
            catalogue.add(watch_record(model, "测试", server.base_address() + "/pictures/" + model + ".png"));
        }
        use_services(server.base_address(), server.base_address());
        fake.http_handler = [this](const std::string& url) {
            std::string body = plain_http_get(url);
            ++finished_gets;
            return body;
        };
    }

    void TearDown() override {
        gate.open();
        // Cancelled downloads end without reaching the gate.
        EXPECT_TRUE(eventually([this] { return finished_gets >= gate.waiting(); }));
        EXPECT_TRUE(eventually([] { return picture_grid_pool().waitForDone(0); }));
        EXPECT_TRUE(wait_for_workers(60s));
        set_exchanges_cancelled(false);
        if (!app_state_exists()) {
            create_app_state();
        }
        delete grid.data();
        FaultTest::TearDown();
    }

    // Answers the catalogue at once; holds the pictures and quotation pages
    // at the gate.
    ScriptedResponse answer(const ScriptedRequest& request) {
        if (request.method == "POST") {
            return catalogue.answer(request);
        }
        gate.pass();
        if (request.target.find("/search/whpj/") != std::string::npos) {
            return ScriptedResponse::text(quotation_page());
        }
        return ScriptedResponse::text(png_bytes(0x2060a0, QSize(32, 32)));
    }

    // MainWindow with the rate worker waiting for its first page, a
    // comparison of three models and a grid of five, all pictures waiting.
    void start_downloads() {
        open_main_window(true);
        control<QRadioButton>("单选框_多个对比")->click();
        control<QPlainTextEdit>("编辑框对比型号")->setPlainText(QStringLiteral("A1\nA2\nA3"));
        control<QPushButton>("按钮开始对比")->click();
        grid = new BatchImageWindow;
        grid->show();
        grid->models_edit->setPlainText(qt_text("A1\nA2\nA3\nA4\nA5"));
        grid->show_button->click();
        ASSERT_TRUE(eventually([this] { return gate.waiting() == 1 + 3 + 5; }));
        drain_gui_events();
    }

    Gate gate;
    ScriptedCatalogue catalogue;
    ScriptedServer server{[this](const ScriptedRequest& request) { return answer(request); }};
    std::atomic<int> finished_gets{0};
    QPointer<BatchImageWindow> grid;
};

TEST_F(ClosingWhileDownloadingTest, WindowsClosedBeforeTheAnswersArriveAreNotTouched) {
    start_downloads();
    delete grid.data();
    main_window->close();
    main_window.reset();
    drain_gui_events();
    EXPECT_TRUE(app_state().picture_grid.empty());

    gate.open();
    // One rate page was waiting; the other three come after it.
    ASSERT_TRUE(eventually([this] { return finished_gets == 1 + 3 + 5 + 3; }));
    ASSERT_TRUE(eventually([] { return picture_grid_pool().waitForDone(0); }));
    ASSERT_TRUE(wait_for_workers(60s));
    drain_gui_events();
    EXPECT_TRUE(app_state().picture_grid.empty());
    EXPECT_EQ(messages_besides_disclaimer(), std::vector<std::string>{});
}

TEST_F(ClosingWhileDownloadingTest, TheProgramEndingBeforeTheAnswersArriveCancelsThemAndJoinsEveryThread) {
    // What the program does when MainWindow is closed: the settings are
    // saved, the event loop ends, the windows go, then the downloads under
    // way are cancelled, every thread is joined and AppState is released,
    // all without waiting for the answers still held at the gate.
    start_downloads();
    main_window->close();
    delete grid.data();
    main_window.reset();
    const auto start = std::chrono::steady_clock::now();
    finish_program();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_TRUE(worker_pool().waitForDone(0));
    EXPECT_TRUE(picture_grid_pool().waitForDone(0));
    EXPECT_FALSE(app_state_exists());
    EXPECT_EQ(gate.waiting(), 1 + 3 + 5) << "no download passed the gate";
    EXPECT_EQ(finished_gets, 1 + 3 + 5 + 3);
    drain_gui_events();
    EXPECT_EQ(messages_besides_disclaimer(), std::vector<std::string>{});
}

} // namespace
} // namespace vellora::test
