#include "picture/picture_decoder.h"

#include "picture/picture_codecs.h"

#include <new>

namespace vellora {

namespace picture_detail {

RgbaImage allocate_picture(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        static_cast<std::int64_t>(width) * height > kMaxPicturePixels) {
        return {};
    }
    RgbaImage image;
    try {
        image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    } catch (const std::bad_alloc&) {
        return {};
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    return image;
}

} // namespace picture_detail

RgbaImage decode_picture(std::string_view bytes) {
    constexpr std::string_view png_signature{"\x89PNG\r\n\x1a\n", 8};
    constexpr std::string_view jpeg_signature{"\xff\xd8\xff", 3};
    if (bytes.starts_with(png_signature)) {
        return picture_detail::decode_png(bytes);
    }
    if (bytes.starts_with(jpeg_signature)) {
        return picture_detail::decode_jpeg(bytes);
    }
    return {};
}

} // namespace vellora
