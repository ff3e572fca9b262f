// Decoding of PNG (libpng) and JPEG (libjpeg) pictures held as encoded bytes.
// The format is recognised from the bytes' signature, never from an address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vellora {

// Pictures larger than this on a side, or with more pixels in all, are refused.
inline constexpr int kMaxPictureSide = 16384;
inline constexpr std::int64_t kMaxPicturePixels = 64LL * 1000 * 1000;

// The working memory that all decodes running at once share. A decode waits
// until its share is free, and a picture that would need more than all of it
// is refused. Pictures reduced while they are decoded need little: a row of
// the picture and the reduced result; only interlaced PNGs and progressive
// JPEGs hold the whole picture (or its coefficients) while they are decoded.
inline constexpr std::size_t kDecodeMemoryBudget = 128u * 1024u * 1024u;

// Eight-bit RGBA pixels, row by row, 4 bytes a pixel, no padding.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    bool empty() const { return width <= 0 || height <= 0; }
};

// Whether the bytes start like a PNG or a JPEG picture.
bool has_picture_signature(std::string_view bytes);

// The decoded picture at its own size, or an empty image for empty, truncated
// or corrupt bytes, anything that is not PNG or JPEG, and pictures over the
// limits above.
RgbaImage decode_picture(std::string_view bytes);

// The decoded picture reduced, while it is decoded, to fit max_width x
// max_height with its aspect ratio kept (never enlarged): each pixel is the
// alpha-weighted average of the block of picture pixels it covers. Empty in
// the same cases as above.
RgbaImage decode_picture(std::string_view bytes, int max_width, int max_height);

} // namespace vellora
