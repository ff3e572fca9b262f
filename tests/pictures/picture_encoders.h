// Encoders for test pictures, written with libpng and libjpeg so every fixture is made by the test
// itself. An encoder error is a broken test, so it aborts.
#pragma once

#include "pictures/picture_decoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vellora::test {

// Writes `image` as a PNG of the given libpng colour type and bit depth. Grey types take the red
// channel; depths below 8 keep the top bits of each sample; 16-bit samples repeat the 8-bit value in
// both bytes. A type without alpha whose image has pixels with alpha 0 gets a tRNS colour key taken
// from the first of them. A palette holds each distinct RGBA value, with tRNS when any is not opaque.
std::string encode_png(const RgbaImage& image, int colour_type, int bit_depth, bool interlaced);

// A complete 1-bit grey PNG, all black: cheap to make at any size.
std::string encode_black_png(std::uint32_t width, std::uint32_t height, bool interlaced = false);

struct JpegLayout {
    int width = 0;
    int height = 0;
    int components = 3;      // 1 grey, 3 RGB, 4 CMYK samples
    int file_colour_space{}; // J_COLOR_SPACE stored in the file: JCS_GRAYSCALE, JCS_YCbCr, JCS_CMYK, JCS_YCCK
    bool progressive = false;
    bool adobe_marker = true; // only looked at for CMYK and YCCK
};

// Writes packed samples (width * height * components) as a JPEG of quality 95.
std::string encode_jpeg(const JpegLayout& layout, const std::vector<std::uint8_t>& samples);

} // namespace vellora::test
