// Encoding of RGBA pictures as PNG (libpng), for pictures the program writes
// into files of its own, such as the small pictures of a quote sheet.
#pragma once

#include "pictures/picture_decoder.h"

#include <optional>
#include <string>
#include <string_view>

namespace vellora {

// The picture as PNG bytes (8-bit RGBA, no resolution chunk, so readers take
// it at 96 dpi); "" for an empty picture or when libpng fails.
std::string encode_png(const RgbaImage& image);

// The width and height that a PNG's header gives; nothing for bytes that do
// not begin like a PNG with its header chunk.
struct PngSize {
    int width = 0;
    int height = 0;
};
std::optional<PngSize> png_size(std::string_view png);

} // namespace vellora
