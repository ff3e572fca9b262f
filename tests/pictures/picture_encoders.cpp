/*
 * Builds PNG and JPEG test fixtures in memory with libpng and libjpeg and returns the encoded
 * bytes as a string. PNG output always goes through start_png, which creates the libpng write
 * structures, sends every written chunk into the caller's string and sets the header. The caller
 * then adds any palette or transparency chunks, writes the info and builds the rows, and
 * finish_png writes the rows, closes the file and frees the structures. JPEG output uses a libjpeg
 * memory destination, which is copied into a string and then freed. The error hooks for both
 * libraries print the message and abort instead of returning.
 */
#include "picture_encoders.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

#include <jpeglib.h>

namespace vellora::test {
namespace {

// Installed as libpng's error callback. It never returns, so the encoders need no setjmp handling
// and have no failure path.
void abort_on_png_error(png_structp, png_const_charp message) {
    std::fprintf(stderr, "libpng while writing a test picture: %s\n", message);
    std::abort();
}

// Write callback. The io pointer is the std::string given to png_set_write_fn, so each chunk
// libpng emits is appended to the caller's output in order.
void append_png_bytes(png_structp png, png_bytep data, std::size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// libpng takes a flush callback alongside the write one, and appending to a string has nothing to
// flush.
void flush_nothing(png_structp) {}

// Replaces libjpeg's error_exit. format_message fills the JMSG_LENGTH_MAX buffer with the text of
// the current error before the abort.
void abort_on_jpeg_error(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    std::fprintf(stderr, "libjpeg while writing a test picture: %s\n", message);
    std::abort();
}

using Rgba = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t>;

// Pixels are packed row by row, four bytes each, in R, G, B, A order. For example, x 2, y 1 in a
// 3-wide image starts at byte (1*3+2)*4 = 20. The size_t cast keeps the offset out of int
// arithmetic.
Rgba pixel_at(const RgbaImage& image, int x, int y) {
    const std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Appends one sample scaled from an 8-bit value. At depth 16 the byte is written twice, so 0xAB
// becomes 0xABAB, which is value*257. Below depth 8 only the top bits are kept: at depth 2, 200 >>
// 6 = 3.
void put_sample(std::vector<png_byte>& row, unsigned value, int bit_depth) {
    if (bit_depth == 16) {
        row.push_back(static_cast<png_byte>(value));
        row.push_back(static_cast<png_byte>(value));
    } else {
        row.push_back(static_cast<png_byte>(value >> (8 - bit_depth)));
    }
}

// Scales an 8-bit value the same way put_sample does, so that a tRNS key equals the samples
// written for that colour. For example, 200 becomes 51400 at depth 16 and 12 at depth 4.
png_uint_16 key_sample(unsigned value, int bit_depth) {
    return static_cast<png_uint_16>(bit_depth == 16 ? value * 257 : value >> (8 - bit_depth));
}

// Holds the two libpng handles between start_png and finish_png. They are freed only by
// finish_png.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// After this call the order must be: optional PLTE/tRNS setup, then png_write_info, then
// finish_png. out must outlive the writer because libpng keeps its address as the io pointer.
PngWriter start_png(std::string& out, std::uint32_t width, std::uint32_t height, int colour_type, int bit_depth,
                    bool interlaced) {
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, abort_on_png_error, nullptr);
    writer.info = png_create_info_struct(writer.png);
    png_set_write_fn(writer.png, &out, append_png_bytes, flush_nothing);
    png_set_IHDR(writer.png, writer.info, width, height, bit_depth, colour_type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    return writer;
}

// rows must hold one pointer per image row, each pointing to a complete row. png_write_image
// creates the Adam7 passes itself when interlacing is on. Destroying the structures sets both
// handles to null.
void finish_png(PngWriter& writer, png_bytepp rows) {
    png_write_image(writer.png, rows);
    png_write_end(writer.png, nullptr);
    png_destroy_write_struct(&writer.png, &writer.info);
}

} // namespace

// colour_type and bit_depth must be a pair that libpng accepts, or its error handler aborts.
std::string encode_png(const RgbaImage& image, int colour_type, int bit_depth, bool interlaced) {
    std::string out;
    PngWriter writer = start_png(out, image.width, image.height, colour_type, bit_depth, interlaced);
    png_structp png = writer.png;
    png_infop info = writer.info;

    // Used only for palette output. Each distinct RGBA value gets an index in the order it first
    // appears, scanning rows from top to bottom. palette and palette_alpha are parallel arrays.
    std::map<Rgba, int> palette_index;
    std::vector<png_color> palette;
    std::vector<png_byte> palette_alpha;
    bool any_translucent = false;
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const Rgba colour = pixel_at(image, x, y);
                // emplace succeeds only for a colour not seen before, so the new index is the
                // current palette size.
                if (palette_index.emplace(colour, static_cast<int>(palette.size())).second) {
                    const auto [r, g, b, a] = colour;
                    palette.push_back({r, g, b});
                    palette_alpha.push_back(a);
                    any_translucent = any_translucent || a != 0xff;
                }
            }
        }
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        // tRNS is written only when some entry is not fully opaque, so an all-opaque palette has
        // no transparency chunk.
        if (any_translucent) {
            png_set_tRNS(png, info, palette_alpha.data(), static_cast<int>(palette_alpha.size()), nullptr);
        }
    } else if (!(colour_type & PNG_COLOR_MASK_ALPHA)) {
        // For grey or RGB without alpha, the first fully transparent pixel in memory order
        // supplies the colour key. Every other alpha value is dropped, so an opaque pixel of the
        // same colour also decodes as transparent.
        for (std::size_t i = 0; i < image.pixels.size() / 4; ++i) {
            const std::uint8_t* p = image.pixels.data() + i * 4;
            if (p[3] == 0) {
                png_color_16 key{};
                // Grey takes the red channel, as the grey rows below do.
                key.gray = key_sample(p[0], bit_depth);
                key.red = key_sample(p[0], bit_depth);
                key.green = key_sample(p[1], bit_depth);
                key.blue = key_sample(p[2], bit_depth);
                png_set_tRNS(png, info, nullptr, 0, &key);
                // A colour key holds one colour, so the search stops at the first match.
                break;
            }
        }
    }
    // The info chunks must be written before png_set_packing is set and before any row.
    png_write_info(png, info);
    // The rows below hold one sample per byte even at depths 1, 2 and 4. Packing makes libpng pack
    // them into bits.
    if (bit_depth < 8) {
        png_set_packing(png);
    }

    // Each row is filled completely before its data pointer is taken, so the pointers stay valid
    // until finish_png.
    std::vector<std::vector<png_byte>> rows(image.height);
    std::vector<png_bytep> row_pointers;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const Rgba colour = pixel_at(image, x, y);
            const auto [r, g, b, a] = colour;
            switch (colour_type) {
            case PNG_COLOR_TYPE_PALETTE:
                // at() always finds the colour, because the first pass put every pixel's colour
                // into the map.
                rows[y].push_back(static_cast<png_byte>(palette_index.at(colour)));
                break;
            case PNG_COLOR_TYPE_GRAY:
                put_sample(rows[y], r, bit_depth);
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                put_sample(rows[y], r, bit_depth);
                put_sample(rows[y], a, bit_depth);
                break;
            // Covers RGB and RGB_ALPHA; alpha is appended only for the second.
            default:
                put_sample(rows[y], r, bit_depth);
                put_sample(rows[y], g, bit_depth);
                put_sample(rows[y], b, bit_depth);
                if (colour_type == PNG_COLOR_TYPE_RGB_ALPHA) {
                    put_sample(rows[y], a, bit_depth);
                }
            }
        }
        row_pointers.push_back(rows[y].data());
    }
    finish_png(writer, row_pointers.data());
    return out;
}

// Needs no pixel buffer. One zeroed row of ceil(width/8) bytes, for example 2 bytes for 9 pixels,
// is shared by every row pointer. It is already bit-packed, so packing is not turned on.
std::string encode_black_png(std::uint32_t width, std::uint32_t height, bool interlaced) {
    std::string out;
    PngWriter writer = start_png(out, width, height, PNG_COLOR_TYPE_GRAY, 1, interlaced);
    png_write_info(writer.png, writer.info);
    std::vector<png_byte> row((width + 7) / 8, 0);
    std::vector<png_bytep> rows(height, row.data());
    finish_png(writer, rows.data());
    return out;
}

// samples must hold width*height*components bytes, with rows packed and no padding.
std::string encode_jpeg(const JpegLayout& layout, const std::vector<std::uint8_t>& samples) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // error_exit is replaced after jpeg_std_error has set the defaults, so any libjpeg error
    // aborts.
    info.err = jpeg_std_error(&errors);
    errors.error_exit = abort_on_jpeg_error;
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows buffer itself. buffer and size are complete only after
    // jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);

    info.image_width = static_cast<JDIMENSION>(layout.width);
    info.image_height = static_cast<JDIMENSION>(layout.height);
    info.input_components = layout.components;
    // The input space follows the component count: 1 is grey, 3 is RGB, and any other count is
    // CMYK.
    info.in_color_space = layout.components == 1 ? JCS_GRAYSCALE : layout.components == 3 ? JCS_RGB : JCS_CMYK;
    // jpeg_set_defaults reads in_color_space, so it must come after that field is set. It must
    // also come before the colour-space, quality and progression overrides, which it would
    // otherwise reset.
    jpeg_set_defaults(&info);
    // libjpeg converts the samples from the input space to this stored space.
    jpeg_set_colorspace(&info, static_cast<J_COLOR_SPACE>(layout.file_colour_space));
    if (layout.components == 4) {
        info.write_Adobe_marker = layout.adobe_marker ? TRUE : FALSE;
    }
    // TRUE limits the quantisation tables to baseline values.
    jpeg_set_quality(&info, 95, TRUE);
    if (layout.progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    // Bytes per scanline. Each jpeg_write_scanlines call writes one row and advances next_scanline
    // by one.
    const std::size_t stride = static_cast<std::size_t>(layout.width) * layout.components;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The memory destination's buffer is copied out, then released with free.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

} // namespace vellora::test
