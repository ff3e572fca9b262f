// The service and the picture and quotation addresses answering garbage:
// random bytes, a body of 100 MiB, a body that never ends, JSON cut short,
// markers without their ends, pictures that are huge, endless or no pictures.
// The program shows the documented empty results, keeps its memory bounded
// and does not crash.
#include "faults/fault_support.h"
#include "support/png_pictures.h"

#include "app/app_state.h"
#include "app/ui/qt_text.h"
#include "batch/ui/batch_list_table.h"
#include "batch/ui/batch_price_window.h"
#include "pictures/plain_get.h"
#include "pictures/ui/batch_image_window.h"
#include "pictures/ui/picture_box.h"
#include "rates/exchange_rates.h"
#include "workers/async_task.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vellora::test {
namespace {

using namespace std::chrono_literals;

// The large bodies below are multiples of this: 100 * kMiB is 104,857,600 bytes and 1024 * kMiB is
// one GiB, both computed as std::int64_t.
constexpr std::int64_t kMiB = 1024 * 1024;
// The caption a grid cell keeps when no record fills it; both cells of the catalogue-garbage case
// must still show it.
constexpr const char* kGridCaption = "展示型号";

// A quotation page with a row for each of the four currencies.
std::string quotation_page() {
    // Each currency row has its marker and then three cells on CRLF lines; the third cell, 781.23,
    // is what the euro box shows as 7.8123 in the catalogue-garbage test.
    std::string page = "<table>\r\n";
    for (const RateCurrency& currency : kRateCurrencies) {
        page +=
            "<tr>" + std::string(currency.row_marker) + "\r\n<td>1</td>\r\n<td>2</td>\r\n<td>781.23</td>\r\n</tr>\r\n";
    }
    return page + "</table>\r\n";
}

// Deterministic for a given seed, so a failing case repeats with the very same bytes.
std::string random_bytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes) {
        // Each byte is the low eight bits of one generator output.
        byte = static_cast<char>(generator() & 0xff);
        if (byte == '{') {
            byte = '['; // no record may start by chance
        }
    }
    return bytes;
}

// The PNG with its header claiming width x height; the header's checksum is
// made right, so the decoder has to refuse it for its size.
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
    // Starts from a valid picture so that only the size fields differ; ihdr is the offset of the
    // chunk type, so the width begins 4 bytes after it and the height 8.
    std::string png = png_bytes(0x808080);
    const std::size_t ihdr = png.find("IHDR");
    for (int i = 0; i < 4; ++i) {
        // Big-endian: i = 0 writes the top byte (shift 24) and i = 3 the lowest; 20000 =
        // 0x00004E20 becomes the bytes 00 00 4E 20.
        png[ihdr + 4 + static_cast<std::size_t>(i)] = static_cast<char>(width >> (24 - 8 * i));
        png[ihdr + 8 + static_cast<std::size_t>(i)] = static_cast<char>(height >> (24 - 8 * i));
    }
    // The CRC covers the four type bytes and the 13 data bytes of IHDR, hence 4 + 13 from ihdr,
    // and it is stored right after them at ihdr + 17.
    const auto crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(png.data() + ihdr), static_cast<uInt>(4 + 13)));
    for (int i = 0; i < 4; ++i) {
        png[ihdr + 17 + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (24 - 8 * i));
    }
    return png;
}

// One hostile answer: served from memory by a scripted server, or made on the
// fly by a streaming one when it is too large to hold.
struct Garbage {
    const char* name;
    // Used only when stream is empty.
    ScriptedResponse answer;
    // When set, the body is made on the fly and answer is ignored.
    std::optional<StreamingServer::Body> stream;
};

// Serves one Garbage on its own loopback server.
class GarbageServer {
public:
    // Exactly one of the two servers is made, chosen by whether the body has to be streamed.
    explicit GarbageServer(const Garbage& garbage) {
        if (garbage.stream) {
            stream_ = std::make_unique<StreamingServer>(*garbage.stream);
        } else {
            scripted_ = std::make_unique<ScriptedServer>();
            scripted_->answer_always(garbage.answer);
        }
    }
    // Reads whichever server the constructor made; the other pointer stays null.
    std::string base_address() const { return stream_ ? stream_->base_address() : scripted_->base_address(); }

private:
    std::unique_ptr<ScriptedServer> scripted_;
    std::unique_ptr<StreamingServer> stream_;
};

// Keeps the body and every other field of the response and changes only the status, as for the 502
// error page below.
ScriptedResponse with_status(ScriptedResponse response, int status) {
    response.status = status;
    return response;
}

std::vector<Garbage> catalogue_garbage() {
    // The escaped brand key with its opening quote, so the broken bodies start the way a brand
    // answer starts and only then go wrong.
    const std::string brand = "\"\\u54c1\\u724c\":\"";
    // Five answers held in memory (noise, cut JSON, unended markers, an error status, a dropped
    // connection) and two streamed ones too large to keep: 100 MiB long, and chunked without end.
    return {
        {"random bytes", ScriptedResponse::text(random_bytes(64 * 1024, 7)), std::nullopt},
        {"JSON cut short", ScriptedResponse::text("[{" + brand + "\\u6d6a\\u7434"), std::nullopt},
        {"markers without ends",
         ScriptedResponse::text("[{" + brand + "{\"\\u578b\\u53f7\":\"L43214116\",\"\\u54c1\\u724c\":\"\\u"),
         std::nullopt},
        {"an error page", with_status(ScriptedResponse::text("<html><body>502 Bad Gateway</body></html>"), 502),
         std::nullopt},
        {"no answer at all", ScriptedResponse::close_without_answer(), std::nullopt},
        {"a body of 100 MiB", {}, StreamingServer::Body{"[{" + brand, 100 * kMiB, 'x'}},
        {"a body that never ends", {}, StreamingServer::Body{"[{" + brand, -1, 'x'}},
    };
}

class GarbageAnswersTest : public FaultTest {
protected:
    void SetUp() override {
        FaultTest::SetUp();
        // Every case gets a well-formed quotation page, so the rate boxes can fill while the
        // catalogue answers garbage.
        quotations.answer_always(ScriptedResponse::text(quotation_page()));
    }

    void TearDown() override {
        // grid is a QPointer, so it reads null once a test deleted the window, and deleting null
        // does nothing; the window goes first so its pool work is then waited for.
        delete grid.data();
        // waitForDone(0) only polls, so eventually repeats it until the grid's pool is idle; all
        // workers must then end within 60 seconds before the base fixture tears the platform down.
        ASSERT_TRUE(eventually([] { return picture_grid_pool().waitForDone(0); }));
        ASSERT_TRUE(wait_for_workers(60s));
        FaultTest::TearDown();
    }

    std::string caption() const { return std_text(control<QPushButton>("按钮开始解析")->text()); }

    ScriptedServer quotations;
    QPointer<BatchImageWindow> grid;
};

TEST_F(GarbageAnswersTest, CatalogueGarbageGivesEmptyResultsEverywhere) {
    // Peak resident size only grows, so one reading before all cases and one after bound the
    // largest case, not the sum of them.
    const std::int64_t peak_before = peak_resident_bytes();
    for (const Garbage& garbage : catalogue_garbage()) {
        SCOPED_TRACE(garbage.name);
        // A fresh server per case; it outlives the windows, which are reset before the iteration
        // ends.
        GarbageServer server(garbage);
        use_services(server.base_address(), quotations.base_address());
        // Messages pile up over the cases, so each case counts from what was there before it.
        const std::size_t messages_before = fake.messages().size();

        // Start: no home text, no version, no update.
        open_main_window(true);
        EXPECT_EQ(detail_text(), "");
        EXPECT_EQ(std_text(control<QTextEdit>("超级编辑框程序最新版本")->toPlainText()), "");
        EXPECT_FALSE(fake.exit_code().has_value());
        EXPECT_TRUE(fake.opened_links().empty());

        // A lookup: the model is not found, nothing else changes.
        look_up("L43214116");
        EXPECT_EQ(detail_text(), "");
        EXPECT_EQ(caption(), "开始解析");
        ASSERT_TRUE(wait_for_workers(60s));
        drain_gui_events();
        const auto messages = fake.messages();
        ASSERT_EQ(messages.size(), messages_before + 2) << "the disclaimer and the not-found message";
        EXPECT_EQ(messages.back().text, kNotFoundMessage);
        EXPECT_EQ(control<QLineEdit>("编辑框_欧元汇率")->text(), QStringLiteral("7.8123"))
            << "the rates came from elsewhere";

        // The windows below ask through the same capped exchange as the
        // lookup; a body without end is streamed through it once only.
        if (garbage.stream && garbage.stream->length < 0) {
            // The continue skips the reset at the end of the loop, so the window is dropped here.
            main_window.reset();
            continue;
        }

        // A batch run: both models are not found.
        BatchPriceWindow* batch = open_batch_price_window(main_window.get(), *main_window);
        batch->models_edit->setPlainText(QStringLiteral("L43214116\nT0636101605200"));
        batch->price_button->click();
        // Not-found models are listed one per line, each ending in a newline, in list order.
        EXPECT_EQ(std_text(batch->not_found_edit->toPlainText()), "L43214116\nT0636101605200\n");
        // Column 2 holds the model once a record was found; empty means the row got none.
        EXPECT_EQ(batch->rows->cell_text(0, 2), "");
        EXPECT_EQ(batch->rows->cell_text(1, 2), "");

        // The picture grid: the cells keep their captions and show no picture.
        grid = new BatchImageWindow;
        grid->models_edit->setPlainText(QStringLiteral("L43214116\nT0636101605200"));
        grid->show_button->click();
        ASSERT_TRUE(eventually([] { return picture_grid_pool().waitForDone(0); }));
        drain_gui_events();
        for (std::size_t k = 0; k < 2; ++k) {
            // The cells are read from app_state, and their members are cast through QWidget to the
            // label and picture box the grid uses.
            const PictureGridCell& cell = app_state().picture_grid.at(k);
            EXPECT_EQ(std_text(static_cast<QLabel*>(static_cast<QWidget*>(cell.caption))->text()), kGridCaption);
            EXPECT_FALSE(static_cast<PictureBox*>(static_cast<QWidget*>(cell.picture_box))->has_picture());
        }
        delete grid.data();
        // Neither the batch run nor the grid added a message: the count is still the disclaimer
        // and the not-found message.
        EXPECT_EQ(fake.messages().size(), messages_before + 2);
        main_window.reset();
        drain_gui_events();
    }
    EXPECT_LT(peak_resident_bytes() - peak_before, allowed_peak_growth());
}

TEST_F(GarbageAnswersTest, EscapesThatDecodeToNothingValidStillShowARecord) {
    // Lone surrogates, bad hex digits and a backslash at the very end.
    const std::string record = "[{\"\\u578b\\u53f7\":\"L1\\ud800\\uZZZZ\",\"\\u54c1\\u724c\":\"\\udc00x\\u12\","
                               "\"\\u7cfb\\u5217\":\"\\\"}]";
    ScriptedServer server;
    server.answer_always(ScriptedResponse::text(record));
    use_services(server.base_address(), quotations.base_address());
    // The created handler does not run, so no disclaimer is shown and any message at all would be
    // a fault.
    open_main_window(false);
    look_up("L1");
    EXPECT_TRUE(fake.messages().empty());
    EXPECT_EQ(caption(), "解析完毕");
    // rfind at position 0 only checks a prefix: the detail text must start with the model line,
    // whatever the broken escapes after it became.
    EXPECT_EQ(detail_text().rfind("型    号 ： L1", 0), 0u) << detail_text();
}

TEST_F(GarbageAnswersTest, QuotationGarbageLeavesTheBoxesAloneAndOnlyNoPageAtAllIsReported) {
    struct Case {
        Garbage garbage;
        // Whether the case adds the no-connection message after the disclaimer; only the two
        // streamed bodies are expected to.
        bool reported;
    };
    const Case cases[] = {
        {{"random bytes", ScriptedResponse::text(random_bytes(64 * 1024, 11)), std::nullopt}, false},
        {{"a row without its lines", ScriptedResponse::text("<td>欧元</td>\r\n<td>1</td>"), std::nullopt}, false},
        {{"a row without cells",
          ScriptedResponse::text("<td>欧元</td>\r\n\r\n\r\n<td>781.23\r\n<td>美元</td><td></td>"), std::nullopt},
         false},
        {{"a body of 100 MiB", {}, StreamingServer::Body{quotation_page(), 100 * kMiB, ' '}}, true},
        {{"a body that never ends", {}, StreamingServer::Body{quotation_page(), -1, ' '}}, true},
    };
    const std::int64_t peak_before = peak_resident_bytes();
    // Every catalogue connection is refused, so only the quotation answer decides what the rate
    // boxes show.
    RefusingPort no_catalogue;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.garbage.name);
        GarbageServer server(c.garbage);
        use_services(no_catalogue.base_address(), server.base_address());
        const std::size_t messages_before = fake.messages().size();
        open_main_window(true);
        // The rates come from a worker started with the window; waiting for it and draining events
        // lets its result reach the boxes before they are read.
        ASSERT_TRUE(wait_for_workers(60s));
        drain_gui_events();
        for (QLineEdit* box : {control<QLineEdit>("编辑框_欧元汇率"), control<QLineEdit>("编辑框_美元汇率"),
                               control<QLineEdit>("编辑框_港币汇率"), control<QLineEdit>("编辑框_瑞郎汇率")}) {
            EXPECT_EQ(box->text(), QString()) << std_text(box->objectName());
        }
        // The label must show this time even though no rate was taken from the page.
        EXPECT_EQ(std_text(control<QLabel>("标签_汇率时间")->text()), "12月12日10时30分15秒");
        const auto messages = fake.messages();
        // One message is the disclaimer of the created handler; a reported case adds exactly one
        // more.
        ASSERT_EQ(messages.size(), messages_before + (c.reported ? 2 : 1));
        if (c.reported) {
            EXPECT_EQ(messages.back().text, kNoConnectionMessage);
        }
        main_window.reset();
    }
    EXPECT_LT(peak_resident_bytes() - peak_before, allowed_peak_growth());
}

class PictureGarbageTest : public GarbageAnswersTest {
protected:
    // Counts the finished GETs of the platform, the comparison's and the
    // grid's picture downloads among them.
    void SetUp() override {
        GarbageAnswersTest::SetUp();
        // The count goes up only after plain_http_get returns, so finished_gets counts completed
        // downloads, whatever they brought back.
        fake.http_handler = [this](const std::string& url) {
            std::string body = plain_http_get(url);
            ++finished_gets;
            return body;
        };
    }

    std::atomic<int> finished_gets{0};
};

TEST_F(PictureGarbageTest, PicturesThatAreHugeEndlessOrNoPicturesShowNothing) {
    // The eight-byte PNG signature, so the endless body begins like a picture.
    const std::string signature = "\x89PNG\r\n\x1a\n";
    const Garbage pictures[] = {
        {"a picture of 1 GiB", {}, StreamingServer::Body{png_bytes(0x123456), 1024 * kMiB, '\0'}},
        {"a picture that never ends", {}, StreamingServer::Body{signature, -1, '\x7f'}},
        {"a web page", ScriptedResponse::text("<html><body>not a picture</body></html>"), std::nullopt},
        {"a picture claiming 20000 x 20000 pixels", ScriptedResponse::text(png_claiming(20000, 20000)), std::nullopt},
        {"a picture cut in half", ScriptedResponse::text(png_bytes(0x654321, QSize(64, 64)).substr(0, 120)),
         std::nullopt},
        {"JPEG markers and noise", ScriptedResponse::text("\xff\xd8\xff\xe0" + random_bytes(4096, 3)), std::nullopt},
    };
    const std::int64_t peak_before = peak_resident_bytes();
    for (const Garbage& picture : pictures) {
        SCOPED_TRACE(picture.name);
        GarbageServer picture_server(picture);
        // A catalogue per case whose record points at this case's picture server; the lambda holds
        // it by reference, and both live until the iteration ends.
        ScriptedCatalogue catalogue;
        catalogue.add(watch_record("L43214116", "浪琴", picture_server.base_address() + "/L43214116.png"));
        ScriptedServer catalogue_server(
            [&catalogue](const ScriptedRequest& request) { return catalogue.answer(request); });
        use_services(catalogue_server.base_address(), quotations.base_address());
        open_main_window(false);
        // gets is the expected total of finished GETs: those before this case, then one for the
        // lookup's picture and one for the comparison's.
        int gets = finished_gets;

        // The lookup: the record is shown, the picture box stays empty.
        look_up("L43214116");
        EXPECT_EQ(caption(), "解析完毕");
        EXPECT_EQ(detail_text().rfind("型    号 ： L43214116", 0), 0u);
        EXPECT_FALSE(control<PictureBox>("图片框1")->has_picture());
        gets += 1;

        // The comparison: its picture worker gets nothing it can show.
        control<QRadioButton>("单选框_多个对比")->click();
        control<QPlainTextEdit>("编辑框对比型号")->setPlainText(QStringLiteral("L43214116"));
        control<QPushButton>("按钮开始对比")->click();
        gets += 1;
        // Waits until both downloads finished, so the comparison's box is checked only once its
        // worker got its answer.
        ASSERT_TRUE(eventually([&] { return finished_gets == gets; }));
        drain_gui_events();
        EXPECT_FALSE(control<PictureBox>("图片框_对比型号1")->has_picture());

        // The grid: the caption is the model's, the picture stays empty.
        grid = new BatchImageWindow;
        grid->models_edit->setPlainText(QStringLiteral("L43214116"));
        grid->show_button->click();
        ASSERT_TRUE(eventually([] { return picture_grid_pool().waitForDone(0); }));
        drain_gui_events();
        const PictureGridCell& cell = app_state().picture_grid.at(0);
        // A found record gives the cell the model as caption, where the catalogue garbage left
        // kGridCaption.
        EXPECT_EQ(std_text(static_cast<QLabel*>(static_cast<QWidget*>(cell.caption))->text()), "L43214116");
        EXPECT_FALSE(static_cast<PictureBox*>(static_cast<QWidget*>(cell.picture_box))->has_picture());
        delete grid.data();

        // No bad picture may be reported as a message; without the created handler there is not
        // even the disclaimer.
        EXPECT_TRUE(fake.messages().empty());
        main_window.reset();
        drain_gui_events();
    }
    // The bound holds for the 1 GiB and the endless picture too, so neither body was kept whole.
    EXPECT_LT(peak_resident_bytes() - peak_before, allowed_peak_growth());
}

} // namespace
} // namespace vellora::test
