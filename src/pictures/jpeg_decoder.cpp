// JPEG through libjpeg: baseline and progressive, greyscale, YCbCr, RGB, CMYK and YCCK, turned into
// 8-bit RGBA. A picture wanted smaller is decoded at the smallest of libjpeg's scales 1/8 to 8/8 that
// is not below the size wanted, and reduced the rest of the way row by row.
//
// libjpeg reports errors through error_exit, which here longjmps to a setjmp point. The two steps
// that call libjpeg (read_header, read_pixels) are C-style frames: they own nothing with a
// destructor, keep their state in the caller's JpegReader, and write pixels only into a buffer the
// caller allocated between the two steps, and into the reducer, which allocates nothing then. A longjmp
// therefore never skips a destructor.
#include "pictures/picture_codecs.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h uses FILE without declaring it
#include <new>
#include <vector>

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

// Sets the scale of decoding to the smallest n/8 at which the picture is still at least `target`, and
// works out the output size for it.
bool plan_output(JpegReader* reader, PictureSize target) {
    j_decompress_ptr info = &reader->info;
    if (setjmp(reader->errors.jump)) {
        return false;
    }
    const auto scaled = [](JDIMENSION length, unsigned eighths) { return (length * eighths + 7) / 8; };
    unsigned eighths = 1;
    while (eighths < 8 &&
           (scaled(info->image_width, eighths) < target.width || scaled(info->image_height, eighths) < target.height)) {
        ++eighths;
    }
    info->scale_num = eighths;
    info->scale_denom = 8;
    jpeg_calc_output_dimensions(info);
    return true;
}

// Bytes of the coefficients libjpeg keeps for the whole picture when it has several scans (every
// progressive picture): 64 coefficients of 2 bytes for each 8 x 8 block of each component. Nothing
// for a picture of one scan, which is decoded as it is read.
std::size_t whole_picture_coefficient_bytes(j_decompress_ptr info) {
    if (!jpeg_has_multiple_scans(info)) {
        return 0;
    }
    std::size_t bytes = 0;
    for (int c = 0; c < info->num_components; ++c) {
        const jpeg_component_info& component = info->comp_info[c];
        // Rounded up to whole MCU rows and columns, as libjpeg allocates them.
        bytes += (std::size_t{component.width_in_blocks} + 8) * (std::size_t{component.height_in_blocks} + 8) * 128;
    }
    return bytes;
}

// Decodes every scanline into `row`, spreads it to RGBA and hands it to the reducer.
bool read_pixels(JpegReader* reader, std::uint8_t* row, JDIMENSION width, JDIMENSION height, RowReducer* reducer) {
    j_decompress_ptr info = &reader->info;
    if (setjmp(reader->errors.jump)) {
        return false;
    }
    jpeg_start_decompress(info);
    // The buffers were sized from the planned output; decoding must fill exactly that.
    if (info->output_width != width || info->output_height != height) {
        return false;
    }
    const int components = info->output_components;
    const bool inverted_cmyk = reader->cmyk && info->saw_Adobe_marker;
    while (info->output_scanline < info->output_height) {
        JSAMPROW samples = row;
        jpeg_read_scanlines(info, &samples, 1);
        expand_row(row, width, components, inverted_cmyk);
        reducer->add_row(row);
    }
    return true;
}

} // namespace

RgbaImage decode_jpeg(std::string_view bytes, int max_width, int max_height) {
    JpegReader reader;
    if (!read_header(&reader, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) ||
        !picture_size_allowed(reader.info.image_width, reader.info.image_height) ||
        !plan_output(&reader, fitted_size(reader.info.image_width, reader.info.image_height, max_width, max_height))) {
        return {};
    }
    const JDIMENSION width = reader.info.output_width;
    const JDIMENSION height = reader.info.output_height;
    const PictureSize target = fitted_size(width, height, max_width, max_height);
    // What libjpeg may allocate: the coefficients of a picture of several scans and its row buffers.
    // Beyond that it fails (it has no backing store) instead of taking more.
    const std::size_t library_bytes = whole_picture_coefficient_bytes(&reader.info) + 8u * 1024 * 1024 +
                                      std::size_t{reader.info.image_width} * 4 * 32;
    const DecodeMemory memory(library_bytes + std::size_t{width} * 4 + RowReducer::memory_needed(width, target));
    if (!memory.ok()) {
        return {};
    }
    reader.info.mem->max_memory_to_use = static_cast<long>(library_bytes);
    std::vector<std::uint8_t> row;
    try {
        row.resize(std::size_t{width} * 4);
    } catch (const std::bad_alloc&) {
        return {};
    }
    RowReducer reducer(width, height, target);
    if (!reducer.allocated() || !read_pixels(&reader, row.data(), width, height, &reducer)) {
        return {};
    }
    return reducer.take();
}

} // namespace vellora::picture_detail
