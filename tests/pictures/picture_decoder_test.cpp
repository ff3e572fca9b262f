/*
 * Tests decode_picture by building pictures with the libpng and libjpeg encoding helpers, decoding
 * them and checking the result. PNG cases must come back byte-exact across colour types, bit
 * depths, interlacing and tRNS transparency. JPEG cases are checked only at probe points inside
 * solid quadrants, within a tolerance. Further tests ask for a reduced size, check alpha-weighted
 * averaging, run eight decodes at once against a shared memory budget, and feed broken, oversized
 * or foreign bytes that must decode to an empty picture, built by patching fields at fixed offsets
 * of valid files.
 */
#include "pictures/picture_decoder.h"

#include "picture_encoders.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <functional>
#include <sstream>
#include <thread>
#include <utility>

namespace vellora {
namespace {

using test::encode_black_png;
using test::encode_jpeg;
using test::encode_png;
using test::JpegLayout;

// Opaque gives every pixel alpha 255, Varying changes alpha from pixel to pixel, and Key makes
// some pixels fully transparent in one reserved colour, as a tRNS colour key can express.
enum class Alpha { Opaque, Varying, Key };

// A reference picture a PNG of the given colour type and depth holds without loss: grey where the
// type is grey, sample values the depth can hold, at most 12 colours for a palette, and for Key a
// few fully transparent pixels of one colour no other pixel has.
RgbaImage reference_picture(int width, int height, int colour_type, int bit_depth, Alpha alpha) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    const bool grey = !(colour_type & PNG_COLOR_MASK_COLOR);
    // Sub-byte depths get 1 << depth levels, so 2-bit gives 4. Depths 8 and 16 both use 256
    // levels, because RgbaImage channels are 8-bit.
    const int levels = bit_depth < 8 ? 1 << bit_depth : 256;
    // The key is (1,1,1) for grey types so it stays grey, otherwise (1,2,3), always with alpha 0.
    const std::uint8_t key[4] = {1, grey ? std::uint8_t{1} : std::uint8_t{2}, grey ? std::uint8_t{1} : std::uint8_t{3},
                                 0};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t p[4];
            if (colour_type == PNG_COLOR_TYPE_PALETTE) {
                // The palette index cycles through min(levels, 12) entries, so a 4-bit palette
                // uses 12 colours. Red k*20 differs for each k from 0 to 11, so the entries are
                // distinct. The blue cast wraps, for example k = 5 gives 265, which becomes 9.
                const int k = (x + 3 * y) % std::min(levels, 12);
                p[0] = static_cast<std::uint8_t>(k * 20);
                p[1] = static_cast<std::uint8_t>(255 - k * 17);
                p[2] = static_cast<std::uint8_t>(k * 53);
                p[3] = alpha == Alpha::Varying ? static_cast<std::uint8_t>(k * 21) : 0xff;
            } else {
                const int v = (x * 7 + y * 13) % levels;
                // Each level is spread over the full 0..255 range, so a 2-bit v of 1 becomes 85
                // and v of 3 becomes 255, values the encoder can store exactly at that depth.
                p[0] = static_cast<std::uint8_t>(v * 255 / (levels - 1));
                p[1] = grey ? p[0] : static_cast<std::uint8_t>(x * 11 + y);
                p[2] = grey ? p[0] : static_cast<std::uint8_t>(x * y);
                // The uint8 cast wraps, so alpha sweeps through all values across the picture
                // rather than saturating.
                p[3] = alpha == Alpha::Varying ? static_cast<std::uint8_t>(x * 5 + y * 3) : 0xff;
            }
            if (alpha == Alpha::Key) {
                // Every pixel on every 7th diagonal takes the key. Any other pixel that happens to
                // match the key colour has each channel flipped by 0x80, so (1,1,1) becomes
                // (129,129,129). This keeps the key colour unique to the transparent pixels.
                if ((x + y) % 7 == 0) {
                    std::copy(key, key + 4, p);
                } else if (p[0] == key[0] && p[1] == key[1] && p[2] == key[2]) {
                    p[0] ^= 0x80;
                    p[1] ^= 0x80;
                    p[2] ^= 0x80;
                }
            }
            image.pixels.insert(image.pixels.end(), p, p + 4);
        }
    }
    return image;
}

// Where two pictures of the same size first differ, or "" when they match.
std::string first_difference(const RgbaImage& actual, const RgbaImage& expected) {
    // The loop is bounded by the expected size and indexes actual unchecked. Callers assert equal
    // sizes first. Byte i belongs to pixel i / 4, at x = pixel % width and y = pixel / width.
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
        if (actual.pixels[i] != expected.pixels[i]) {
            const std::size_t pixel = i / 4;
            std::ostringstream out;
            out << "pixel (" << pixel % expected.width << ", " << pixel / expected.width << ") channel " << i % 4
                << ": " << int{actual.pixels[i]} << " instead of " << int{expected.pixels[i]};
            return out.str();
        }
    }
    return "";
}

TEST(DecodePicture, ReadsEveryKindOfPngExactly) {
    struct Case {
        const char* name;
        int colour_type;
        int bit_depth;
        bool interlaced;
        Alpha alpha;
        // Neither default side is a multiple of 8, so rows at 1, 2 and 4 bits per sample end
        // partway through a byte.
        int width = 37;
        int height = 23;
    };
    const Case cases[] = {
        {"palette 8-bit", PNG_COLOR_TYPE_PALETTE, 8, false, Alpha::Opaque},
        {"palette 4-bit with tRNS alpha", PNG_COLOR_TYPE_PALETTE, 4, false, Alpha::Varying},
        {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false, Alpha::Opaque},
        {"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2, false, Alpha::Opaque},
        {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8, false, Alpha::Opaque},
        {"grey 8-bit with tRNS key", PNG_COLOR_TYPE_GRAY, 8, false, Alpha::Key},
        {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16, false, Alpha::Opaque},
        {"grey+alpha 8-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, Alpha::Varying},
        {"grey+alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, Alpha::Varying},
        {"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8, false, Alpha::Opaque},
        {"RGB 8-bit with tRNS key", PNG_COLOR_TYPE_RGB, 8, false, Alpha::Key},
        {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16, false, Alpha::Opaque},
        {"RGBA 8-bit", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, Alpha::Varying},
        {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, Alpha::Varying},
        {"RGB interlaced", PNG_COLOR_TYPE_RGB, 8, true, Alpha::Opaque},
        {"RGBA interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, Alpha::Varying},
        {"grey 2-bit interlaced", PNG_COLOR_TYPE_GRAY, 2, true, Alpha::Opaque},
        {"palette interlaced with tRNS alpha", PNG_COLOR_TYPE_PALETTE, 8, true, Alpha::Varying},
        {"RGB interlaced 1x1", PNG_COLOR_TYPE_RGB, 8, true, Alpha::Opaque, 1, 1},
        {"grey 8-bit at the widest allowed", PNG_COLOR_TYPE_GRAY, 8, false, Alpha::Opaque, kMaxPictureSide, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbaImage expected = reference_picture(c.width, c.height, c.colour_type, c.bit_depth, c.alpha);
        // With no size arguments, decode_picture decodes at the picture's own size.
        const RgbaImage decoded = decode_picture(encode_png(expected, c.colour_type, c.bit_depth, c.interlaced));
        ASSERT_EQ(decoded.width, c.width);
        ASSERT_EQ(decoded.height, c.height);
        ASSERT_EQ(decoded.pixels.size(), expected.pixels.size());
        // Comparing a string makes a failure report the first differing pixel and channel instead
        // of dumping the whole buffer.
        EXPECT_EQ(first_difference(decoded, expected), "");
    }
}

// The channels are ints so they can be compared with EXPECT_NEAR against decoded bytes.
struct Rgb {
    int r, g, b;
};

// Four solid quadrants split at x = 32 and y = 32, so every colour edge falls on a block edge and
// the middle of each quadrant survives compression almost unchanged.
constexpr int kJpegWidth = 70;
constexpr int kJpegHeight = 50;

// Produces interleaved row-major samples, taking the first `components` entries of each quadrant's
// vector. Quadrant index 0 is top-left, 1 top-right, 2 bottom-left and 3 bottom-right.
std::vector<std::uint8_t> quadrant_samples(int components, const std::vector<std::vector<std::uint8_t>>& quadrants) {
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < kJpegHeight; ++y) {
        for (int x = 0; x < kJpegWidth; ++x) {
            const auto& q = quadrants[(y < 32 ? 0 : 2) + (x < 32 ? 0 : 1)];
            samples.insert(samples.end(), q.begin(), q.begin() + components);
        }
    }
    return samples;
}

TEST(DecodePicture, ReadsEveryKindOfJpegClosely) {
    // CMYK inks: full cyan, full magenta, full yellow, and half black over nothing else.
    const std::vector<std::vector<std::uint8_t>> inks = {
        {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 128}};
    // The Adobe-inverted cases store each ink as 255 minus its value, and must decode to the same
    // colours as the plain CMYK case.
    std::vector<std::vector<std::uint8_t>> inverted_inks = inks;
    for (auto& ink : inverted_inks) {
        for (auto& sample : ink) {
            sample = static_cast<std::uint8_t>(255 - sample);
        }
    }
    // Half black leaves 255 - 128 = 127 in each channel, and a full ink zeroes exactly one
    // channel.
    const std::vector<Rgb> ink_colours = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {127, 127, 127}};
    const std::vector<std::vector<std::uint8_t>> colours = {
        {220, 30, 30}, {30, 200, 60}, {40, 60, 210}, {200, 200, 200}};
    const std::vector<Rgb> colour_rgb = {{220, 30, 30}, {30, 200, 60}, {40, 60, 210}, {200, 200, 200}};
    const std::vector<std::vector<std::uint8_t>> greys = {{0}, {80}, {160}, {240}};
    const std::vector<Rgb> grey_rgb = {{0, 0, 0}, {80, 80, 80}, {160, 160, 160}, {240, 240, 240}};

    struct Case {
        const char* name;
        JpegLayout layout;
        const std::vector<std::vector<std::uint8_t>>& quadrants;
        const std::vector<Rgb>& expected;
    };
    // The trailing flag is true only in the two cases named Adobe inverted. The cases hold
    // references to the vectors above, which outlive the array.
    const Case cases[] = {
        {"baseline", {kJpegWidth, kJpegHeight, 3, JCS_YCbCr, false}, colours, colour_rgb},
        {"progressive", {kJpegWidth, kJpegHeight, 3, JCS_YCbCr, true}, colours, colour_rgb},
        {"greyscale", {kJpegWidth, kJpegHeight, 1, JCS_GRAYSCALE, false}, greys, grey_rgb},
        {"greyscale progressive", {kJpegWidth, kJpegHeight, 1, JCS_GRAYSCALE, true}, greys, grey_rgb},
        {"Adobe inverted CMYK", {kJpegWidth, kJpegHeight, 4, JCS_CMYK, false, true}, inverted_inks, ink_colours},
        {"Adobe inverted YCCK", {kJpegWidth, kJpegHeight, 4, JCS_YCCK, false, true}, inverted_inks, ink_colours},
        {"plain CMYK", {kJpegWidth, kJpegHeight, 4, JCS_CMYK, false, false}, inks, ink_colours},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbaImage decoded =
            decode_picture(encode_jpeg(c.layout, quadrant_samples(c.layout.components, c.quadrants)));
        ASSERT_EQ(decoded.width, kJpegWidth);
        ASSERT_EQ(decoded.height, kJpegHeight);
        ASSERT_EQ(decoded.pixels.size(), std::size_t{kJpegWidth} * kJpegHeight * 4);
        // Each probe sits near the middle of its quadrant, far from the x = 32 and y = 32 edges.
        // For example, (50, 41) lies inside x 32..69 and y 32..49, where compression error stays
        // within the tolerance of 6.
        const int probes[4][2] = {{16, 16}, {50, 16}, {16, 41}, {50, 41}};
        for (int q = 0; q < 4; ++q) {
            const auto [x, y] = probes[q];
            const std::uint8_t* p = decoded.pixels.data() + (std::size_t{kJpegWidth} * y + x) * 4;
            SCOPED_TRACE(testing::Message() << "quadrant " << q);
            EXPECT_NEAR(p[0], c.expected[q].r, 6);
            EXPECT_NEAR(p[1], c.expected[q].g, 6);
            EXPECT_NEAR(p[2], c.expected[q].b, 6);
            // JPEG carries no alpha, so every decoded pixel must be fully opaque.
            EXPECT_EQ(p[3], 0xff);
        }
    }
}

// A 37x23 8-bit RGB file, used as the base that the broken-input cases patch.
std::string valid_png() {
    return encode_png(reference_picture(37, 23, PNG_COLOR_TYPE_RGB, 8, Alpha::Opaque), PNG_COLOR_TYPE_RGB, 8, false);
}

// A textured picture, so that most of the file is entropy-coded scan data.
std::string valid_jpeg(bool progressive) {
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < kJpegHeight; ++y) {
        for (int x = 0; x < kJpegWidth; ++x) {
            // Each channel follows its own pattern and wraps through the uint8 cast.
            samples.push_back(static_cast<std::uint8_t>(x * 3 + y));
            samples.push_back(static_cast<std::uint8_t>(x * y));
            samples.push_back(static_cast<std::uint8_t>((x ^ y) * 5));
        }
    }
    return encode_jpeg({kJpegWidth, kJpegHeight, 3, JCS_YCbCr, progressive}, samples);
}

// Writes `size` bytes, most significant first, starting at `at`. For example, 20000 with size 2
// writes 0x4E then 0x20. The string must already reach at + size.
void put_big_endian(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * (size - 1 - i)));
    }
}

// A PNG whose header claims the given size, with a correct CRC, followed by the pixel data of a
// small picture.
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
    std::string png = valid_png();
    // After the 8-byte signature come the IHDR length at 8 and its type at 12. Width sits at 16
    // and height at 20.
    put_big_endian(png, 16, width, 4);
    put_big_endian(png, 20, height, 4);
    // The IHDR CRC covers the 4 type bytes plus 13 data bytes, 17 in all, and is stored right
    // after them at 29. Recomputing it means only the size claim is wrong, not the checksum.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    put_big_endian(png, 29, static_cast<std::uint32_t>(crc), 4);
    return png;
}

// Where the first segment with the given marker starts (its 0xFF byte), walking the segments after
// the start-of-image marker.
std::size_t jpeg_segment(const std::string& jpeg, unsigned char marker) {
    // Starts past the 2-byte start-of-image marker. Each segment is 0xFF, a marker byte, then a
    // 2-byte big-endian length that counts itself, so the next segment is at + 2 + length. The
    // walk only works for markers before the entropy-coded data. If the marker is never found,
    // .at() throws std::out_of_range.
    std::size_t at = 2;
    while (static_cast<unsigned char>(jpeg.at(at + 1)) != marker) {
        at += 2 + (static_cast<unsigned char>(jpeg.at(at + 2)) << 8 | static_cast<unsigned char>(jpeg.at(at + 3)));
    }
    return at;
}

// A baseline JPEG whose frame header claims the given size, followed by the data of a small picture.
std::string jpeg_claiming(std::uint32_t width, std::uint32_t height) {
    std::string jpeg = valid_jpeg(false);
    const std::size_t frame = jpeg_segment(jpeg, 0xc0);
    // A start-of-frame segment has its marker (2 bytes), length (2) and precision (1) first, so
    // height is at +5 and width at +7, each 16 bits.
    put_big_endian(jpeg, frame + 5, height, 2);
    put_big_endian(jpeg, frame + 7, width, 2);
    return jpeg;
}

// A JPEG cut halfway between the start of its first scan and its end.
std::string jpeg_cut_after_first_scan(bool progressive) {
    const std::string jpeg = valid_jpeg(progressive);
    const std::size_t scan = jpeg_segment(jpeg, 0xda);
    // Keeps everything before the scan header plus half of what follows it.
    return jpeg.substr(0, scan + (jpeg.size() - scan) / 2);
}

// A real, complete greyscale JPEG of one colour, decodable were it not for the size limits.
std::string one_colour_jpeg(int width, int height) {
    // Every sample is 0x80, a mid grey.
    return encode_jpeg({width, height, 1, JCS_GRAYSCALE, false},
                       std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 0x80));
}

// A picture of four one-coloured quadrants.
RgbaImage quadrant_picture(int width, int height, const std::vector<std::array<std::uint8_t, 4>>& colours) {
    RgbaImage image{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Splits at width / 2 and height / 2, so 400x200 splits at x = 200 and y = 100.
            const auto& colour = colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
            image.pixels.insert(image.pixels.end(), colour.begin(), colour.end());
        }
    }
    return image;
}

// The RGBA of the pixel at the middle of each quadrant.
std::vector<std::array<int, 4>> quadrant_middles(const RgbaImage& image) {
    std::vector<std::array<int, 4>> out;
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{3, 1}, std::pair{1, 3}, std::pair{3, 3}}) {
        const std::uint8_t* p =
            image.pixels.data() + (std::size_t(image.width) * (image.height * y / 4) + image.width * x / 4) * 4;
        out.push_back({p[0], p[1], p[2], p[3]});
    }
    return out;
}

TEST(DecodePicture, ReducesWhileDecodingToTheSizeAskedFor) {
    const std::vector<std::array<std::uint8_t, 4>> colours = {
        {220, 30, 30, 255}, {30, 200, 60, 255}, {40, 60, 210, 128}, {200, 200, 200, 0}};
    // The PNG source is 400x200 RGBA. The JPEG samples below are 800x400 with three channels and
    // the same quadrant colours, because the JPEG encoder takes no alpha.
    const RgbaImage quadrants = quadrant_picture(400, 200, colours);
    std::vector<std::uint8_t> jpeg_samples;
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 800; ++x) {
            const auto& colour = colours[(y < 200 ? 0 : 2) + (x < 400 ? 0 : 1)];
            jpeg_samples.insert(jpeg_samples.end(), colour.begin(), colour.begin() + 3);
        }
    }
    struct Case {
        const char* name;
        std::string bytes;
        int max_width, max_height;
        int width, height;
        int tolerance; // 0: exact, alpha included; otherwise colours only, alpha opaque
    };
    // Each result keeps the aspect ratio within the limits. 400x200 into 100x100 gives 100x50. A
    // 1000x20 limit gives 40x20. 800x400 into 333x333 gives 333 by 400 * 333 / 800 = 166.5,
    // rounded to 167.
    const Case cases[] = {
        {"PNG", encode_png(quadrants, PNG_COLOR_TYPE_RGB_ALPHA, 8, false), 100, 100, 100, 50, 0},
        {"interlaced PNG", encode_png(quadrants, PNG_COLOR_TYPE_RGB_ALPHA, 8, true), 100, 100, 100, 50, 0},
        {"PNG limited by its height", encode_png(quadrants, PNG_COLOR_TYPE_RGB_ALPHA, 8, false), 1000, 20, 40, 20, 0},
        {"baseline JPEG", encode_jpeg({800, 400, 3, JCS_YCbCr, false}, jpeg_samples), 100, 100, 100, 50, 6},
        {"progressive JPEG", encode_jpeg({800, 400, 3, JCS_YCbCr, true}, jpeg_samples), 100, 100, 100, 50, 6},
        {"JPEG at a scale between eighths", encode_jpeg({800, 400, 3, JCS_YCbCr, false}, jpeg_samples), 333, 333, 333,
         167, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbaImage decoded = decode_picture(c.bytes, c.max_width, c.max_height);
        ASSERT_EQ(decoded.width, c.width);
        ASSERT_EQ(decoded.height, c.height);
        ASSERT_EQ(decoded.pixels.size(), std::size_t(c.width) * c.height * 4);
        const std::vector<std::array<int, 4>> middles = quadrant_middles(decoded);
        for (std::size_t q = 0; q < 4; ++q) {
            SCOPED_TRACE(testing::Message() << "quadrant " << q);
            for (int channel = 0; channel < 3; ++channel) {
                // In the exact cases, the colour of the alpha-0 quadrant is not compared; only its
                // alpha is.
                if (c.tolerance > 0 || colours[q][3] > 0) {
                    EXPECT_NEAR(middles[q][channel], colours[q][channel], c.tolerance);
                }
            }
            // JPEG results are opaque, so their alpha must be 255 even where the source colour had
            // less.
            EXPECT_EQ(middles[q][3], c.tolerance == 0 ? colours[q][3] : 255);
        }
    }
}

TEST(DecodePicture, ReducedPixelsAverageTheirBlockWeightedByAlpha) {
    // Opaque red beside transparent green: the colour is the red, the alpha half.
    const RgbaImage pair{2, 1, {255, 0, 0, 255, 0, 255, 0, 0}};
    // Reducing 2x1 to 1x1 gives red as the colour, since the transparent green carries no weight.
    // The alpha (255 + 0) / 2 = 127.5 comes out as 128.
    const RgbaImage reduced = decode_picture(encode_png(pair, PNG_COLOR_TYPE_RGB_ALPHA, 8, false), 1, 1);
    ASSERT_EQ(reduced.width, 1);
    EXPECT_EQ(reduced.pixels, (std::vector<std::uint8_t>{255, 0, 0, 128}));

    // A picture that fits already comes back exactly as at its own size, never enlarged.
    const std::string small = valid_png();
    const RgbaImage fitting = decode_picture(small, 500, 500);
    const RgbaImage whole = decode_picture(small);
    EXPECT_EQ(fitting.width, 37);
    EXPECT_EQ(fitting.height, 23);
    EXPECT_EQ(fitting.pixels, whole.pixels);
}

TEST(DecodePicture, PicturesThatMustBeHeldWholeShareOneMemoryBudget) {
    // Row by row, a picture of 48 million pixels needs a row and the result.
    const RgbaImage flat = decode_picture(encode_black_png(8000, 6000), 100, 100);
    EXPECT_EQ(flat.width, 100);
    EXPECT_EQ(flat.height, 75);
    // Interlaced, its 192 MB would have to be held at once: more than the whole budget.
    EXPECT_TRUE(decode_picture(encode_black_png(8000, 6000, true), 100, 100).empty());
    // A progressive JPEG keeps the coefficients of the whole picture: refused the same way.
    EXPECT_TRUE(decode_picture(encode_jpeg({16000, 4000, 1, JCS_GRAYSCALE, true},
                                           std::vector<std::uint8_t>(std::size_t{16000} * 4000, 0x80)),
                               100, 100)
                    .empty());

    // Interlaced pictures of 64 MB each, eight at once: they wait for their share and all come out.
    const std::string interlaced = encode_black_png(4000, 4000, true);
    // The results vector is sized before any thread starts, so each thread's reference stays
    // valid. Each thread writes only its own element.
    std::vector<RgbaImage> results(8);
    std::vector<std::thread> threads;
    for (RgbaImage& result : results) {
        // All threads read the same encoded string, captured by reference, which they do not
        // modify.
        threads.emplace_back([&result, &interlaced] { result = decode_picture(interlaced, 50, 50); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // All eight must succeed at the reduced size. Sharing the budget may delay a decode, but never
    // makes it fail.
    for (const RgbaImage& result : results) {
        EXPECT_EQ(result.width, 50);
        EXPECT_EQ(result.height, 50);
    }
}

TEST(DecodePicture, RefusesBrokenOversizedAndForeignBytes) {
    struct Case {
        const char* name;
        // A std::function builds each input lazily, inside that case's SCOPED_TRACE.
        std::function<std::string()> bytes;
    };
    const Case cases[] = {
        {"empty", [] { return std::string(); }},
        {"HTML error page",
         [] {
             return std::string("<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>"
                                "<body><h1>Not Found</h1></body></html>\n");
         }},
        {"PNG signature only", [] { return valid_png().substr(0, 8); }},
        {"PNG cut in the middle of its pixel data",
         [] {
             const std::string png = valid_png();
             return png.substr(0, png.size() / 2);
         }},
        {"PNG with a damaged header",
         [] {
             std::string png = valid_png();
             // Byte 17 lies in the IHDR width field, so the stored CRC no longer matches.
             png[17] ^= 0x40;
             return png;
         }},
        {"PNG with damaged pixel data",
         [] {
             std::string png = valid_png();
             // Flips one bit in the middle byte of the file.
             png[png.size() / 2] ^= 0x40;
             return png;
         }},
        {"PNG claiming 20000x20000", [] { return png_claiming(20000, 20000); }},
        {"PNG claiming 9000x9000", [] { return png_claiming(9000, 9000); }},
        {"JPEG signature only", [] { return std::string("\xff\xd8\xff", 3); }},
        {"JPEG cut in the middle of its scan data", [] { return jpeg_cut_after_first_scan(false); }},
        {"progressive JPEG cut in the middle of its scans", [] { return jpeg_cut_after_first_scan(true); }},
        {"JPEG with a damaged Huffman table",
         [] {
             std::string jpeg = valid_jpeg(false);
             const std::size_t table = jpeg_segment(jpeg, 0xc4);
             // Bytes +5 to +20 of a DHT segment are the 16 code-length counts. Setting each to 255
             // claims 4080 codes.
             std::fill(jpeg.begin() + table + 5, jpeg.begin() + table + 21, '\xff');
             return jpeg;
         }},
        {"JPEG scan using a table it never defined",
         [] {
             std::string jpeg = valid_jpeg(false);
             // At +6 of the scan header is the first component's table selector byte. 0x33 picks
             // DC table 3 and AC table 3.
             jpeg[jpeg_segment(jpeg, 0xda) + 6] = '\x33';
             return jpeg;
         }},
        {"PNG one pixel too wide", [] { return test::encode_black_png(kMaxPictureSide + 1, 1); }},
        {"PNG one column over 64 megapixels", [] { return test::encode_black_png(8001, 8000); }},
        {"JPEG one pixel too wide", [] { return one_colour_jpeg(kMaxPictureSide + 1, 8); }},
        {"JPEG claiming 20000x20000", [] { return jpeg_claiming(20000, 20000); }},
        {"JPEG claiming 9000x9000", [] { return jpeg_claiming(9000, 9000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbaImage decoded = decode_picture(c.bytes());
        // A refusal must give both an empty picture and an empty pixel buffer, not just one of
        // them.
        EXPECT_TRUE(decoded.empty());
        EXPECT_TRUE(decoded.pixels.empty());
    }
}

} // namespace
} // namespace vellora
