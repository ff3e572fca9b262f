// PNG through libpng's row interface, every colour type and bit depth turned into 8-bit RGBA, row by
// row into the reduction to the size wanted: only an interlaced picture is held whole while it is
// decoded, since its passes fill in each row several times.
//
// libpng reports errors by longjmp to a setjmp point. The two steps that call libpng
// (read_header, read_rows) are C-style frames: they own nothing with a destructor, keep their state
// in the caller's PngReader, and write pixels only through raw pointers into buffers the caller
// allocated between the two steps. A longjmp therefore never skips a destructor.
#include "pictures/picture_codecs.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

namespace vellora::picture_detail {
namespace {

struct PngSource {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
};

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngSource source;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int passes = 0;

    PngReader() = default;
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

void on_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_source(png_structp png, png_bytep out, std::size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->offset) {
        png_error(png, "truncated");
    }
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

// Reads the chunks up to the image data and sets up the transformations to 8-bit RGBA.
bool read_header(PngReader* reader) {
    png_structp png = reader->png;
    png_infop info = reader->info;
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    // libpng refuses an oversized header itself, before it sizes its row buffers by the width.
    png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
    png_set_read_fn(png, &reader->source, read_source);
    png_read_info(png, info);

    const int colour_type = png_get_color_type(png, info);
    const int bit_depth = png_get_bit_depth(png, info);
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
    }
    if (bit_depth == 16) {
        png_set_scale_16(png);
    }
    if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    // Adds an opaque alpha only where the steps above left none.
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    reader->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    reader->width = png_get_image_width(png, info);
    reader->height = png_get_image_height(png, info);
    return png_get_bit_depth(png, info) == 8 && png_get_channels(png, info) == 4 &&
           png_get_rowbytes(png, info) == static_cast<std::size_t>(reader->width) * 4;
}

// Reads the rows into the reducer. An interlaced picture's passes go into the whole picture in
// `source` first, each filling in the pixels the earlier ones left out; otherwise `source` holds one
// row at a time.
bool read_rows(PngReader* reader, std::uint8_t* source, RowReducer* reducer) {
    if (setjmp(png_jmpbuf(reader->png))) {
        return false;
    }
    const std::size_t stride = static_cast<std::size_t>(reader->width) * 4;
    if (reader->passes == 1) {
        for (png_uint_32 y = 0; y < reader->height; ++y) {
            png_read_row(reader->png, source, nullptr);
            reducer->add_row(source);
        }
        return true;
    }
    for (int pass = 0; pass < reader->passes; ++pass) {
        for (png_uint_32 y = 0; y < reader->height; ++y) {
            png_read_row(reader->png, source + y * stride, nullptr);
        }
    }
    for (png_uint_32 y = 0; y < reader->height; ++y) {
        reducer->add_row(source + y * stride);
    }
    return true;
}

} // namespace

RgbaImage decode_png(std::string_view bytes, int max_width, int max_height) {
    PngReader reader;
    reader.source.data = reinterpret_cast<const unsigned char*>(bytes.data());
    reader.source.size = bytes.size();
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (reader.png == nullptr) {
        return {};
    }
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr || !read_header(&reader) || !picture_size_allowed(reader.width, reader.height)) {
        return {};
    }
    const PictureSize target = fitted_size(reader.width, reader.height, max_width, max_height);
    const std::size_t source_bytes =
        static_cast<std::size_t>(reader.width) * 4 * (reader.passes == 1 ? 1 : reader.height);
    const DecodeMemory memory(source_bytes + RowReducer::memory_needed(reader.width, target));
    if (!memory.ok()) {
        return {};
    }
    std::vector<std::uint8_t> source;
    try {
        source.resize(source_bytes);
    } catch (const std::bad_alloc&) {
        return {};
    }
    RowReducer reducer(reader.width, reader.height, target);
    if (!reducer.allocated() || !read_rows(&reader, source.data(), &reducer)) {
        return {};
    }
    return reducer.take();
}

} // namespace vellora::picture_detail
