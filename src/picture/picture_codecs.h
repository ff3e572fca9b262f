// Internal to the picture decoder: the per-format decoders and the shared size check.
#pragma once

#include "picture/picture_decoder.h"

#include <cstdint>
#include <string_view>

namespace vellora::picture_detail {

// An image of the given size with room for its pixels (all zero), or an empty image when the size is
// over the limits or the memory cannot be had. Decoders call it after reading the header and before
// decoding a single row, so a header that lies about its size costs nothing.
RgbaImage allocate_picture(std::uint32_t width, std::uint32_t height);

// Both expect bytes that start with their format's signature.
RgbaImage decode_png(std::string_view bytes);
RgbaImage decode_jpeg(std::string_view bytes);

} // namespace vellora::picture_detail
