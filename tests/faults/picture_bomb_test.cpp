// Picture bombs: a PNG of a few hundred kilobytes that holds 16384 x 3906
// pixels of one colour, as a hostile or broken service could hand out. The
// program shows it as small as its boxes are and keeps its memory in bounds.
#include "faults/fault_support.h"

#include "app/app_state.h"
#include "app/ui/qt_text.h"
#include "pictures/ui/batch_image_window.h"
#include "pictures/ui/picture_box.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>

#include <string>
#include <unistd.h>
#include <vector>

namespace vellora::test {
namespace {

constexpr std::int64_t kMB = 1000 * 1000;
// The targets are for the whole program; this test process holds about this
// much before a case starts, so a case may add the rest. (Run alone, as ctest
// runs each case, the absolute peak printed is what the targets are about.)
constexpr std::int64_t kFreshProcessBytes = 50 * kMB;

// Resets the process's peak and returns what it holds now.
std::int64_t start_measuring() {
    restart_peak_resident_count();
    return resident_bytes_of(getpid());
}

// Prints the peak since start_measuring() and returns how much the case added.
std::int64_t added_by_case(const char* what, std::int64_t at_start) {
    const std::int64_t peak = peak_resident_bytes_of(getpid());
    std::printf("peak resident memory %s: %.0f MB (%.0f MB before)\n", what, static_cast<double>(peak) / kMB,
                static_cast<double>(at_start) / kMB);
    return peak - at_start;
}

void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void no_flush(png_structp) {}

// An RGB PNG of width x height in one colour, written row by row so that its
// pixels are never held whole here either.
std::string one_colour_png(png_uint_32 width, png_uint_32 height) {
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, append_png_bytes, no_flush);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    for (std::size_t x = 0; x < row.size(); x += 3) {
        row[x] = 0x2a;
        row[x + 1] = 0x5b;
        row[x + 2] = 0x8c;
    }
    for (png_uint_32 y = 0; y < height; ++y) {
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

const std::string& bomb() {
    static const std::string bytes = one_colour_png(16384, 3906);
    return bytes;
}

class PictureBombTest : public FaultTest {
protected:
    void SetUp() override {
        FaultTest::SetUp();
        ASSERT_LT(bomb().size(), 300'000u);
        fake.http_handler = [](const std::string& url) {
            return url.find("/pictures/") != std::string::npos ? bomb() : std::string();
        };
    }
    void TearDown() override {
        delete grid.data();
        ASSERT_TRUE(eventually([] { return picture_grid_pool().waitForDone(0); }));
        FaultTest::TearDown();
    }

    ScriptedServer quotations;
    ScriptedCatalogue catalogue;
    ScriptedServer catalogue_server{[this](const ScriptedRequest& request) { return catalogue.answer(request); }};
    QPointer<BatchImageWindow> grid;
};

TEST_F(PictureBombTest, TwentyBombsInTheGridStayUnderFourHundredMegabytes) {
    QStringList models;
    for (int k = 1; k <= 20; ++k) {
        const std::string model = "L4321411" + std::to_string(k);
        catalogue.add(watch_record(model, "浪琴", "http://pictures.test/pictures/" + model + ".png"));
        models << qt_text(model);
    }
    use_services(catalogue_server.base_address(), quotations.base_address());
    grid = new BatchImageWindow;
    grid->width_edit->setText(QStringLiteral("200"));
    grid->reset_button->click();
    ASSERT_TRUE(eventually([this] { return grid->show_button->isEnabled(); }));

    const std::int64_t at_start = start_measuring();
    grid->models_edit->setPlainText(models.join(QStringLiteral("\r\n")));
    grid->show_button->click();
    // Twenty pictures of 64 million pixels each take a while to reduce under a
    // sanitizer's instrumentation.
    ASSERT_TRUE(eventually([] { return picture_grid_pool().waitForDone(0); }, std::chrono::seconds(240)));
    drain_gui_events();
    const std::int64_t added = added_by_case("with 20 picture bombs in the grid", at_start);

    ASSERT_GE(app_state().picture_grid.size(), 20u);
    for (std::size_t k = 0; k < 20; ++k) {
        const auto* box = static_cast<PictureBox*>(static_cast<QWidget*>(app_state().picture_grid[k].picture_box));
        ASSERT_TRUE(box->has_picture()) << k;
        EXPECT_LE(box->image().width(), 200) << k;
        EXPECT_EQ(box->image().pixel(box->image().width() / 2, box->image().height() / 2), qRgb(0x2a, 0x5b, 0x8c)) << k;
    }
    EXPECT_LT(added, 400 * kMB - kFreshProcessBytes + sanitizer_memory_overhead());
}

TEST_F(PictureBombTest, ALookupOfABombStaysUnderOneHundredFiftyMegabytes) {
    catalogue.add(watch_record("L43214116", "浪琴", "http://pictures.test/pictures/L43214116.png"));
    use_services(catalogue_server.base_address(), quotations.base_address());
    open_main_window(false);

    const std::int64_t at_start = start_measuring();
    look_up("L43214116");
    drain_gui_events();
    const std::int64_t added = added_by_case("of a lookup of a picture bomb", at_start);

    ASSERT_TRUE(control<PictureBox>("图片框1")->has_picture());
    const QImage& shown = control<PictureBox>("图片框1")->image();
    EXPECT_LE(shown.width(),
              qCeil(control<PictureBox>("图片框1")->width() * control<PictureBox>("图片框1")->devicePixelRatioF()));
    EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), qRgb(0x2a, 0x5b, 0x8c));
    EXPECT_EQ(control<PictureBox>("图片框1")->picture_bytes(), bomb());
    EXPECT_LT(added, 150 * kMB - kFreshProcessBytes + sanitizer_memory_overhead());
}

} // namespace
} // namespace vellora::test
