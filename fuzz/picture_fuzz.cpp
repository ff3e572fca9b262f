// libFuzzer target for the picture decoder: any bytes must give either an empty image or one whose
// pixel buffer matches its size within the limits.
#include "pictures/picture_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vellora::RgbaImage image =
        vellora::decode_picture(std::string_view(reinterpret_cast<const char*>(data), size));
    if (image.empty()) {
        if (!image.pixels.empty()) {
            std::abort();
        }
        return 0;
    }
    if (image.width > vellora::kMaxPictureSide || image.height > vellora::kMaxPictureSide ||
        static_cast<std::int64_t>(image.width) * image.height > vellora::kMaxPicturePixels ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        std::abort();
    }
    return 0;
}
