/*
 * Checks a picture size against the limits and allocates a zeroed RGBA buffer for the format
 * decoders. It also routes encoded bytes to the PNG or JPEG decoder by their leading signature;
 * any other bytes give an empty image.
 */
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

namespace {
constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::string_view kJpegSignature{"\xff\xd8\xff", 3};
} // namespace

bool has_picture_signature(std::string_view bytes) {
    return bytes.starts_with(kPngSignature) || bytes.starts_with(kJpegSignature);
}

RgbaImage decode_picture(std::string_view bytes) {
    if (bytes.starts_with(kPngSignature)) {
        return picture_detail::decode_png(bytes);
    }
    if (bytes.starts_with(kJpegSignature)) {
        return picture_detail::decode_jpeg(bytes);
    }
    return {};
}

} // namespace vellora
