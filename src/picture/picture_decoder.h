// Decoding of PNG (libpng) and JPEG (libjpeg) pictures held as encoded bytes.
// The format is recognised from the bytes' signature, never from an address.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vellora {

// Pictures larger than this on a side, or with more pixels in all, are refused.
inline constexpr int kMaxPictureSide = 16384;
inline constexpr std::int64_t kMaxPicturePixels = 64LL * 1000 * 1000;

// Eight-bit RGBA pixels, row by row, 4 bytes a pixel, no padding.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    bool empty() const { return width <= 0 || height <= 0; }
};

// Whether the bytes start like a PNG or a JPEG picture.
bool has_picture_signature(std::string_view bytes);

// The decoded picture, or an empty image for empty, truncated or corrupt
// bytes, anything that is not PNG or JPEG, and pictures over the size limits.
RgbaImage decode_picture(std::string_view bytes);

} // namespace vellora
