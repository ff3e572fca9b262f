/*
 * Round-trips a small picture through the library PNG encoder, decode_picture and png_size. An
 * empty image, or one whose byte count does not match its size, gives no bytes.
 */
#include "pictures/png_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vellora {
namespace {

TEST(EncodePng, WhatItWritesDecodesToTheSamePixels) {
    RgbaImage image{3, 2, {}};
    // The 24 bytes are all different (0, 11, up to 253), so any channel or pixel out of place
    // changes the decoded bytes.
    for (int i = 0; i < 3 * 2 * 4; ++i) {
        image.pixels.push_back(static_cast<std::uint8_t>(i * 11));
    }
    const std::string png = encode_png(image);
    const RgbaImage decoded = decode_picture(png);
    EXPECT_EQ(decoded.width, 3);
    EXPECT_EQ(decoded.height, 2);
    EXPECT_EQ(decoded.pixels, image.pixels);
    ASSERT_TRUE(png_size(png));
    EXPECT_EQ(png_size(png)->width, 3);
    EXPECT_EQ(png_size(png)->height, 2);
}

TEST(EncodePng, AnEmptyOrInconsistentPictureGivesNoBytes) {
    EXPECT_EQ(encode_png(RgbaImage{}), "");
    EXPECT_EQ(encode_png(RgbaImage{4, 4, std::vector<std::uint8_t>(10)}), "");
    EXPECT_FALSE(png_size(""));
    EXPECT_FALSE(png_size("\x89PNG\r\n\x1a\n"));
}

} // namespace
} // namespace vellora
