// JPEG through libjpeg: baseline and progressive, greyscale, YCbCr, RGB, CMYK and YCCK, turned into
// 8-bit RGBA.
//
// libjpeg reports errors through error_exit, which here longjmps to a setjmp point. The two steps
// that call libjpeg (read_header, read_pixels) are C-style frames: they own nothing with a
// destructor, keep their state in the caller's JpegReader, and write pixels only into a buffer the
// caller allocated between the two steps. A longjmp therefore never skips a destructor.
#include "picture/picture_codecs.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h uses FILE without declaring it

#include <jerror.h>
#include <jpeglib.h>

namespace vellora::picture_detail {
namespace {

// More scans than any real progressive picture has; a file with more is built to make the decoder
// spin, so it is refused.
constexpr int kMaxScans = 500;

struct JpegErrorManager {
    jpeg_error_mgr base; // first, so libjpeg's pointer to it is a pointer to the whole
    std::jmp_buf jump;
};

struct JpegReader {
    jpeg_decompress_struct info{};
    JpegErrorManager errors{};
    jpeg_progress_mgr progress{};
    bool cmyk = false;

    JpegReader() = default;
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
    // Safe whether or not jpeg_create_decompress ran or finished: libjpeg checks its memory manager.
    ~JpegReader() { jpeg_destroy_decompress(&info); }
};

[[noreturn]] void on_error(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// libjpeg only warns when the data ends early and pads the rest of the picture with grey; such a
// truncated file is refused like any other broken one. Other warnings concern damage libjpeg
// recovers from, and are ignored like the trace messages.
void on_message(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
        on_error(info);
    }
}

void on_output(j_common_ptr) {}

void on_progress(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
        on_error(info);
    }
}

// Reads the markers up to the first scan and picks the colour space to decode into.
bool read_header(JpegReader* reader, const unsigned char* data, std::size_t size) {
    j_decompress_ptr info = &reader->info;
    info->err = jpeg_std_error(&reader->errors.base);
    reader->errors.base.error_exit = on_error;
    reader->errors.base.emit_message = on_message;
    reader->errors.base.output_message = on_output;
    if (setjmp(reader->errors.jump)) {
        return false;
    }
    jpeg_create_decompress(info);
    reader->progress.progress_monitor = on_progress;
    info->progress = &reader->progress;
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);

    switch (info->jpeg_color_space) {
    case JCS_GRAYSCALE:
        info->out_color_space = JCS_GRAYSCALE;
        return true;
    case JCS_YCbCr:
    case JCS_RGB:
        info->out_color_space = JCS_RGB;
        return true;
    case JCS_CMYK:
    case JCS_YCCK:
        info->out_color_space = JCS_CMYK;
        reader->cmyk = true;
        return true;
    default:
        return false;
    }
}

// Decodes every scanline into the start of its RGBA row, leaving the samples packed there.
bool read_pixels(JpegReader* reader, RgbaImage* image) {
    j_decompress_ptr info = &reader->info;
    if (setjmp(reader->errors.jump)) {
        return false;
    }
    jpeg_start_decompress(info);
    // The buffer was sized from the header; decoding must fill exactly that.
    if (info->output_width != static_cast<JDIMENSION>(image->width) ||
        info->output_height != static_cast<JDIMENSION>(image->height)) {
        return false;
    }
    const std::size_t stride = std::size_t{info->output_width} * 4;
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = image->pixels.data() + info->output_scanline * stride;
        jpeg_read_scanlines(info, &row, 1);
    }
    return true;
}

std::uint8_t times(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>((a * b + 127) / 255);
}

// Spreads the packed samples at the start of a row over its RGBA pixels. It runs from the last pixel
// back, so no sample is overwritten before it is read.
void expand_row(std::uint8_t* row, std::size_t width, int components, bool inverted_cmyk) {
    for (std::size_t i = width; i-- > 0;) {
        const std::uint8_t* in = row + i * components;
        std::uint8_t r = in[0];
        std::uint8_t g = in[0];
        std::uint8_t b = in[0];
        if (components == 3) {
            g = in[1];
            b = in[2];
        } else if (components == 4) {
            // Light left by each ink: Adobe writes CMYK inverted (0 is full ink), so its samples already
            // are that light.
            const auto light = [&](int channel) {
                return inverted_cmyk ? in[channel] : static_cast<std::uint8_t>(255 - in[channel]);
            };
            r = times(light(0), light(3));
            g = times(light(1), light(3));
            b = times(light(2), light(3));
        }
        std::uint8_t* out = row + i * 4;
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = 0xff;
    }
}

} // namespace

RgbaImage decode_jpeg(std::string_view bytes) {
    JpegReader reader;
    if (!read_header(&reader, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
        return {};
    }
    RgbaImage image = allocate_picture(reader.info.image_width, reader.info.image_height);
    if (image.empty() || !read_pixels(&reader, &image)) {
        return {};
    }
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    const int components = reader.info.output_components;
    const bool inverted_cmyk = reader.cmyk && reader.info.saw_Adobe_marker;
    for (int y = 0; y < image.height; ++y) {
        expand_row(image.pixels.data() + y * stride, static_cast<std::size_t>(image.width), components, inverted_cmyk);
    }
    return image;
}

} // namespace vellora::picture_detail
