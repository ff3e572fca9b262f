// libpng reports errors by longjmp to a setjmp point. write_rows is a C-style
// frame: it owns nothing with a destructor and writes only into the caller's
// buffer through the write callback, so a longjmp never skips a destructor.
#include "pictures/png_encoder.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>

namespace vellora {

namespace {

void on_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void append_bytes(png_structp png, png_bytep data, std::size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void flush_nothing(png_structp) {}

// Writes the picture through png and info into out; false when libpng failed.
bool write_rows(png_structp png, png_infop info, const RgbaImage& image, std::string* out) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_write_fn(png, out, append_bytes, flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(image.pixels.data() + stride * static_cast<std::size_t>(y)));
    }
    png_write_end(png, info);
    return true;
}

} // namespace

std::string encode_png(const RgbaImage& image) {
    if (image.empty() ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
        return {};
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (png == nullptr) {
        return {};
    }
    png_infop info = png_create_info_struct(png);
    std::string out;
    const bool written = info != nullptr && write_rows(png, info, image, &out);
    png_destroy_write_struct(&png, &info);
    return written ? out : std::string();
}

std::optional<PngSize> png_size(std::string_view png) {
    constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    if (png.size() < 24 || !png.starts_with(kSignature)) {
        return std::nullopt;
    }
    const auto big_endian = [png](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value = value << 8 | static_cast<unsigned char>(png[at + i]);
        }
        return value;
    };
    const std::uint32_t width = big_endian(16);
    const std::uint32_t height = big_endian(20);
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff) {
        return std::nullopt;
    }
    return PngSize{static_cast<int>(width), static_cast<int>(height)};
}

} // namespace vellora
