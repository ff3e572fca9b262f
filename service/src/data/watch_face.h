// Drawn watch faces: the demo pictures of the sample catalogue are painted by
// the service itself (no image files to ship), as PNG or JPEG bytes.
#pragma once

#include <cstdint>
#include <string>

namespace vellora::service {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

enum class HourMarkers { Bars, Roman, Dots, Diamonds };
enum class PictureFormat { Png, Jpeg };

struct WatchFaceStyle {
    Rgb dial{236, 233, 224};
    Rgb case_colour{196, 198, 204};
    Rgb strap{62, 42, 30};
    Rgb hands{32, 44, 86};
    HourMarkers markers = HourMarkers::Bars;
    bool square_case = false;
    // A metal bracelet (links) instead of a strap.
    bool bracelet = false;
    bool date_window = false;
    // Three sub-dials.
    bool chronograph = false;
};

// Paints a watch face `size` pixels square and encodes it; empty on failure.
std::string draw_watch_face(const WatchFaceStyle& style, PictureFormat format, int size = 450);

} // namespace vellora::service
