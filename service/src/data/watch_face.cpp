/*
 * Draws a watch face in a given style as a square picture and encodes it as PNG with libpng or as
 * JPEG with libjpeg. draw_watch_face fixes the geometry from the size, then paints six layers in
 * order (background, strap, case, dial, hands, crystal) onto a Canvas of float RGB values. Each
 * later layer blends over what is already there. Shapes are signed distance functions, which
 * Canvas::fill turns into one pixel of anti-aliased coverage, while shading functions give each
 * covered pixel its colour. A size outside 64 to 4096, or a failed encoding, gives an empty text.
 */
#include "data/watch_face.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace vellora::service {

namespace {

constexpr float pi = 3.14159265358979f;

// Channels on the 0 to 255 scale, held as floats, so scaling and mixing may leave that range;
// rgb_bytes clamps only at the end.
struct Colour {
    float r = 0;
    float g = 0;
    float b = 0;
};

Colour colour(Rgb c) {
    return {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b)};
}
Colour scaled(Colour c, float f) {
    return {c.r * f, c.g * f, c.b * f};
}
Colour mixed(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
// Brightness with the Rec. 601 weights. Callers treat a value below 110 as a dark colour that
// needs light ink.
float luminance(Colour c) {
    return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

// Signed distances: negative inside the shape, in pixels.
float circle_distance(float x, float y, float cx, float cy, float r) {
    return std::hypot(x - cx, y - cy) - r;
}

// Distance to the closest point of segment a-b. The projection t is clamped to [0, 1], so past an
// end the distance is measured to that end point. Example: segment (0,0)-(10,0) and point (15,3)
// give t = 1.5, clamped to 1, hence hypot(5, 3), about 5.83. A zero-length segment measures to a.
float segment_distance(float x, float y, float ax, float ay, float bx, float by) {
    const float dx = bx - ax;
    const float dy = by - ay;
    const float length2 = dx * dx + dy * dy;
    const float t = length2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / length2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// Rounded box whose corners are circles of `radius` set in from the box edge. Example with centre
// (0,0), half sizes 10 and radius 0: point (13,0) gives qx = 3 and qy = -10, so it lies 3 outside.
// Point (5,0) gives qx = -5 and qy = -10, so -5, five pixels inside.
float box_distance(float x, float y, float cx, float cy, float half_w, float half_h, float radius) {
    const float qx = std::abs(x - cx) - (half_w - radius);
    const float qy = std::abs(y - cy) - (half_h - radius);
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

// A face of the style's shape around (cx, cy): a circle of radius r, or a
// square of half-side r whose corners are rounded by corner * r.
float face_distance(const WatchFaceStyle& style, float x, float y, float cx, float cy, float r, float corner) {
    return style.square_case ? box_distance(x, y, cx, cy, r, r, corner * r) : circle_distance(x, y, cx, cy, r);
}

// An RGB canvas painted with anti-aliased shapes given as distance functions.
class Canvas {
public:
    // Starts black; paint_background then covers every pixel first.
    explicit Canvas(int size) : size_(size), pixels_(static_cast<std::size_t>(size) * size * 3, 0.0f) {}

    int size() const { return size_; }

    // Paints every pixel of the box [x0, x1] x [y0, y1] that the shape covers,
    // with coverage from the distance (one pixel of soft edge).
    template <class Distance, class Shade>
    void fill(float x0, float y0, float x1, float y1, Distance distance, Shade shade, float opacity = 1.0f) {
        // The box grows by one pixel to hold the soft edge and is clamped to the canvas, so a
        // shape running off the edge is cut rather than written out of range.
        const int left = std::max(0, static_cast<int>(std::floor(x0)) - 1);
        const int top = std::max(0, static_cast<int>(std::floor(y0)) - 1);
        const int right = std::min(size_ - 1, static_cast<int>(std::ceil(x1)) + 1);
        const int bottom = std::min(size_ - 1, static_cast<int>(std::ceil(y1)) + 1);
        for (int py = top; py <= bottom; ++py) {
            for (int px = left; px <= right; ++px) {
                const float x = static_cast<float>(px) + 0.5f;
                const float y = static_cast<float>(py) + 0.5f;
                // A distance of -0.5 or less gives full coverage, 0.5 or more gives none, and 0 on
                // the edge gives 0.5; the result is then scaled by opacity.
                const float coverage = std::clamp(0.5f - distance(x, y), 0.0f, 1.0f) * opacity;
                if (coverage > 0) {
                    blend(px, py, shade(x, y), coverage);
                }
            }
        }
    }

    // Moves the pixel toward c by alpha: alpha 1 replaces the pixel, while 0.35 keeps 65% of the
    // old colour.
    void blend(int px, int py, Colour c, float alpha) {
        float* p = &pixels_[(static_cast<std::size_t>(py) * size_ + px) * 3];
        p[0] += (c.r - p[0]) * alpha;
        p[1] += (c.g - p[1]) * alpha;
        p[2] += (c.b - p[2]) * alpha;
    }

    std::vector<unsigned char> rgb_bytes() const {
        std::vector<unsigned char> out(pixels_.size());
        std::transform(pixels_.begin(), pixels_.end(), out.begin(),
                       [](float v) { return static_cast<unsigned char>(std::clamp(v, 0.0f, 255.0f) + 0.5f); });
        return out;
    }

private:
    int size_;
    std::vector<float> pixels_;
};

void circle(Canvas& canvas, float cx, float cy, float r, Colour c, float opacity = 1.0f) {
    canvas.fill(
        cx - r, cy - r, cx + r, cy + r, [=](float x, float y) { return circle_distance(x, y, cx, cy, r); },
        [=](float, float) { return c; }, opacity);
}

void stroke(Canvas& canvas, float ax, float ay, float bx, float by, float half_width, Colour c) {
    // half_width is subtracted from the segment distance, which gives a capsule with round ends.
    // The fill box is the segment's bounds grown by half_width.
    canvas.fill(
        std::min(ax, bx) - half_width, std::min(ay, by) - half_width, std::max(ax, bx) + half_width,
        std::max(ay, by) + half_width,
        [=](float x, float y) { return segment_distance(x, y, ax, ay, bx, by) - half_width; },
        [=](float, float) { return c; });
}

// Unit direction of a clock position: `turns` of a full circle clockwise from 12.
float dir_x(float turns) {
    // With y growing downward, turns 0 points up, 0.25 points right (3 o'clock) and 0.5 points
    // down.
    return std::sin(turns * 2 * pi);
}
float dir_y(float turns) {
    return -std::cos(turns * 2 * pi);
}

// Roman numerals drawn as straight strokes, upright, centred on (cx, cy).
void roman_numeral(Canvas& canvas, std::string_view numeral, float cx, float cy, float height, Colour c) {
    const float narrow = 0.22f * height;
    const float wide = 0.55f * height;
    const float gap = 0.1f * height;
    float width = -gap;
    for (char letter : numeral) {
        width += (letter == 'I' ? narrow : wide) + gap;
    }
    float x = cx - width / 2;
    const float top = cy - height / 2;
    const float bottom = cy + height / 2;
    const float pen = 0.07f * height;
    for (char letter : numeral) {
        const float w = letter == 'I' ? narrow : wide;
        if (letter == 'I') {
            stroke(canvas, x + w / 2, top, x + w / 2, bottom, pen, c);
        } else if (letter == 'V') {
            stroke(canvas, x, top, x + w / 2, bottom, pen, c);
            stroke(canvas, x + w, top, x + w / 2, bottom, pen, c);
        } else {
            stroke(canvas, x, top, x + w, bottom, pen, c);
            stroke(canvas, x + w, top, x, bottom, pen, c);
        }
        x += w + gap;
    }
}

void paint_background(Canvas& canvas) {
    const float s = static_cast<float>(canvas.size());
    // The distance is always -1, so every pixel is fully covered and replaced. The colour is a
    // top-to-bottom gradient, darkened by 12% of the distance from the centre as a fraction of the
    // size, which comes to about 8% at the corners.
    canvas.fill(
        0, 0, s, s, [](float, float) { return -1.0f; },
        [=](float x, float y) {
            const float vignette = std::hypot(x - s / 2, y - s / 2) / s;
            return scaled(mixed(Colour{250, 250, 251}, Colour{218, 221, 226}, y / s), 1.0f - 0.12f * vignette);
        });
}

void paint_strap(Canvas& canvas, const WatchFaceStyle& style, float cx, float cy, float half_w) {
    const float s = static_cast<float>(canvas.size());
    // A bracelet takes the case colour, while a strap takes its own.
    const Colour base = colour(style.bracelet ? style.case_colour : style.strap);
    const float link = 0.05f * s;
    const auto shade = [=](float x, float y) {
        const float across = (x - cx) / half_w;
        if (!style.bracelet) {
            return scaled(base, 0.82f + 0.18f * std::cos(across * pi / 2));
        }
        // row is the position within a link of 0.05 s along the strap. Its first 8%, and the lines
        // at 34% of the half width across, are darkened to 0.62 as seams, and the centre links are
        // lighter than the outer ones.
        const float row = std::fmod(std::abs(y - cy) + 1000 * link, link) / link;
        const bool centre_link = std::abs(across) < 0.34f;
        const float polish = centre_link ? 1.12f : 0.92f;
        const float seam = row < 0.08f || std::abs(std::abs(across) - 0.34f) < 0.02f ? 0.62f : 1.0f;
        return scaled(base, polish * seam * (0.9f + 0.1f * std::cos(across * pi / 2)));
    };
    for (const float side : {-1.0f, 1.0f}) {
        // Two straps, centred 0.36 s above and below the centre with half height 0.25 s, so their
        // inner ends lie under where the case is painted next.
        const float strap_cy = cy + side * 0.36f * s;
        const float half_h = 0.25f * s;
        canvas.fill(
            cx - half_w, strap_cy - half_h, cx + half_w, strap_cy + half_h,
            [=](float x, float y) { return box_distance(x, y, cx, strap_cy, half_w, half_h, 0.03f * s); }, shade);
        if (!style.bracelet) {
            // Stitching runs along both long edges every 0.028 s: light thread on a dark strap,
            // and a darker shade of the strap otherwise.
            const Colour thread = luminance(base) < 110 ? Colour{214, 200, 170} : scaled(base, 0.6f);
            for (float y = strap_cy - half_h + 6; y < strap_cy + half_h; y += 0.028f * s) {
                for (const float edge : {-1.0f, 1.0f}) {
                    const float x = cx + edge * (half_w - 0.022f * s);
                    stroke(canvas, x, y, x, y + 0.012f * s, 1.1f, thread);
                }
            }
        }
    }
}

void paint_case(Canvas& canvas, const WatchFaceStyle& style, float cx, float cy, float case_r) {
    const float s = static_cast<float>(canvas.size());
    const Colour metal = colour(style.case_colour);
    const auto metal_shade = [=](float x, float y) {
        const float angle = std::atan2(y - cy, x - cx);
        return scaled(metal, 0.78f + 0.32f * (0.5f + 0.5f * std::cos(angle + 3 * pi / 4)));
    };
    // The layers below run shadow, lugs, crown, case and bezel, each covering the one before where
    // they overlap.
    const auto case_distance = [=](float x, float y) { return face_distance(style, x, y, cx, cy, case_r, 0.22f); };
    // Soft shadow under the case.
    canvas.fill(
        cx - case_r - 30, cy - case_r - 30, cx + case_r + 40, cy + case_r + 40,
        [=](float x, float y) { return case_distance(x - 8, y - 12) / 26.0f - 0.5f; },
        [](float, float) {
            return Colour{90, 92, 98};
        },
        0.35f);
    // Lugs and crown.
    for (const float sx : {-1.0f, 1.0f}) {
        for (const float sy : {-1.0f, 1.0f}) {
            // Lugs sit 0.62 case_r to each side and 0.95 case_r up or down, so they reach beyond
            // the case toward the straps.
            const float lx = cx + sx * 0.62f * case_r;
            const float ly = cy + sy * 0.95f * case_r;
            canvas.fill(
                lx - 0.1f * s, ly - 0.1f * s, lx + 0.1f * s, ly + 0.1f * s,
                [=](float x, float y) { return box_distance(x, y, lx, ly, 0.07f * case_r, 0.22f * case_r, 6); },
                metal_shade);
        }
    }
    const float crown_x = cx + case_r + 0.035f * s;
    canvas.fill(
        crown_x - 0.05f * s, cy - 0.05f * s, crown_x + 0.05f * s, cy + 0.05f * s,
        [=](float x, float y) { return box_distance(x, y, crown_x, cy, 0.04f * s, 0.042f * s, 4); },
        [=](float, float y) { return scaled(metal, std::fmod(y + 100, 5.0f) < 2.0f ? 0.7f : 1.05f); });
    canvas.fill(cx - case_r, cy - case_r, cx + case_r, cy + case_r, case_distance, metal_shade);
    // Polished bezel.
    const float bezel = 0.9f * case_r;
    // The bezel, at 0.9 case_r, is painted over the case body with a light that changes around the
    // angle, leaving a ring of the case shading outside it.
    canvas.fill(
        cx - case_r, cy - case_r, cx + case_r, cy + case_r,
        [=](float x, float y) { return face_distance(style, x, y, cx, cy, bezel, 0.2f); },
        [=](float x, float y) {
            const float angle = std::atan2(y - cy, x - cx);
            return scaled(metal, 0.95f + 0.25f * std::cos(angle - pi / 4));
        });
}

void paint_dial(Canvas& canvas, const WatchFaceStyle& style, float cx, float cy, float dial_r) {
    const Colour dial = colour(style.dial);
    // On a dark dial the markers use a near-white ink; on a light dial they take the hands colour.
    const bool dark = luminance(dial) < 110;
    const Colour ink = dark ? Colour{236, 236, 232} : colour(style.hands);
    canvas.fill(
        cx - dial_r, cy - dial_r, cx + dial_r, cy + dial_r,
        [=](float x, float y) { return face_distance(style, x, y, cx, cy, dial_r, 0.18f); },
        [=](float x, float y) {
            const float angle = std::atan2(y - cy, x - cx);
            const float radius = std::hypot(x - cx, y - cy) / dial_r;
            const float sunburst = 1.0f + 0.07f * std::cos(2 * angle + pi / 3) + 0.012f * std::cos(48 * angle);
            return scaled(dial, sunburst * (1.04f - 0.1f * radius * radius));
        });
    for (int minute = 0; minute < 60; ++minute) {
        // Every fifth minute is left for an hour marker.
        if (minute % 5 == 0) {
            continue;
        }
        const float t = static_cast<float>(minute) / 60;
        stroke(canvas, cx + dir_x(t) * 0.93f * dial_r, cy + dir_y(t) * 0.93f * dial_r, cx + dir_x(t) * 0.97f * dial_r,
               cy + dir_y(t) * 0.97f * dial_r, 0.7f, ink);
    }
    // Four is written IIII. Index 0 is the 12 o'clock position.
    static constexpr std::array<std::string_view, 12> roman = {"XII", "I",   "II",   "III", "IIII", "V",
                                                               "VI",  "VII", "VIII", "IX",  "X",    "XI"};
    for (int hour = 0; hour < 12; ++hour) {
        // Hour 3 gives way to the date window, and hours 3, 6 and 9 give way to the chronograph
        // subdials drawn below.
        if ((style.date_window && hour == 3) || (style.chronograph && (hour == 3 || hour == 6 || hour == 9))) {
            continue;
        }
        const float t = static_cast<float>(hour) / 12;
        const float dx = dir_x(t);
        const float dy = dir_y(t);
        switch (style.markers) {
        case HourMarkers::Bars: {
            // The 12 o'clock bar is drawn wider.
            const float width = hour == 0 ? 3.6f : 2.4f;
            stroke(canvas, cx + dx * 0.74f * dial_r, cy + dy * 0.74f * dial_r, cx + dx * 0.9f * dial_r,
                   cy + dy * 0.9f * dial_r, width, ink);
            break;
        }
        case HourMarkers::Roman:
            roman_numeral(canvas, roman[static_cast<std::size_t>(hour)], cx + dx * 0.77f * dial_r,
                          cy + dy * 0.77f * dial_r, 0.15f * dial_r, ink);
            break;
        case HourMarkers::Dots:
            circle(canvas, cx + dx * 0.84f * dial_r, cy + dy * 0.84f * dial_r, 0.05f * dial_r, ink);
            circle(canvas, cx + dx * 0.84f * dial_r, cy + dy * 0.84f * dial_r, 0.03f * dial_r, Colour{240, 238, 214});
            break;
        case HourMarkers::Diamonds: {
            const float mx = cx + dx * 0.84f * dial_r;
            const float my = cy + dy * 0.84f * dial_r;
            const float r = 0.035f * dial_r;
            circle(canvas, mx, my, r + 1.5f, scaled(colour(style.case_colour), 0.9f));
            circle(canvas, mx, my, r, Colour{250, 252, 255});
            stroke(canvas, mx - 2 * r, my, mx + 2 * r, my, 0.5f, Colour{255, 255, 255});
            stroke(canvas, mx, my - 2 * r, mx, my + 2 * r, 0.5f, Colour{255, 255, 255});
            break;
        }
        }
    }
    if (style.chronograph) {
        // Subdials sit at 3, 6 and 9 o'clock, lighter than a dark dial and darker than a light
        // one. Each has twelve ticks and a hand pointing 0.3 turns past its own direction.
        for (const float t : {0.25f, 0.5f, 0.75f}) {
            const float sx = cx + dir_x(t) * 0.47f * dial_r;
            const float sy = cy + dir_y(t) * 0.47f * dial_r;
            const float r = 0.2f * dial_r;
            circle(canvas, sx, sy, r, scaled(dial, dark ? 1.35f : 0.86f));
            for (int tick = 0; tick < 12; ++tick) {
                const float tt = static_cast<float>(tick) / 12;
                stroke(canvas, sx + dir_x(tt) * 0.78f * r, sy + dir_y(tt) * 0.78f * r, sx + dir_x(tt) * 0.95f * r,
                       sy + dir_y(tt) * 0.95f * r, 0.6f, ink);
            }
            stroke(canvas, sx, sy, sx + dir_x(t + 0.3f) * 0.8f * r, sy + dir_y(t + 0.3f) * 0.8f * r, 1.0f, ink);
        }
    }
    if (style.date_window) {
        // The window sits at 3 o'clock, 0.72 dial_r out, with two dark strokes standing for the
        // two digits of a date.
        const float wx = cx + 0.72f * dial_r;
        canvas.fill(
            wx - 20, cy - 14, wx + 20, cy + 14,
            [=](float x, float y) { return box_distance(x, y, wx, cy, 0.09f * dial_r, 0.065f * dial_r, 2); },
            [](float, float) {
                return Colour{250, 250, 248};
            });
        const float h = 0.07f * dial_r;
        stroke(canvas, wx - 0.03f * dial_r, cy - h / 2, wx - 0.03f * dial_r, cy + h / 2, 0.9f, Colour{30, 30, 30});
        stroke(canvas, wx + 0.02f * dial_r, cy - h / 2, wx + 0.02f * dial_r, cy + h / 2, 0.9f, Colour{30, 30, 30});
    }
}

void paint_hands(Canvas& canvas, const WatchFaceStyle& style, float cx, float cy, float dial_r) {
    const Colour hand = colour(style.hands);
    const bool dark_dial = luminance(colour(style.dial)) < 110;
    // The lume stripe is near-white on dark dials; otherwise it is the hands colour made 1.5 times
    // brighter, clamped later.
    const Colour lume = dark_dial ? Colour{232, 232, 222} : scaled(hand, 1.5f);
    const auto draw_hand = [&](float turns, float length, float width) {
        const float ex = cx + dir_x(turns) * length * dial_r;
        const float ey = cy + dir_y(turns) * length * dial_r;
        // Each hand is three strokes: a dark shadow offset by (2, 3), the hand itself, then a
        // narrower lume stripe from 0.2 dial_r out to the tip.
        stroke(canvas, cx + 2, cy + 3, ex + 2, ey + 3, width, Colour{40, 40, 40});
        stroke(canvas, cx, cy, ex, ey, width, dark_dial ? scaled(colour(style.case_colour), 1.05f) : hand);
        stroke(canvas, cx + dir_x(turns) * 0.2f * dial_r, cy + dir_y(turns) * 0.2f * dial_r, ex, ey, width * 0.4f,
               lume);
    };
    // The hands show 10:10:35. The hour hand sits (10 + 10/60) / 12 = 0.847 turns round, the
    // minute hand at 10/60 and the seconds hand at 35/60.
    draw_hand((10.0f + 10.0f / 60) / 12, 0.52f, 4.2f);
    draw_hand(10.0f / 60, 0.8f, 3.0f);
    const float seconds = 35.0f / 60;
    const Colour red{196, 32, 36};
    // The seconds hand starts 0.18 dial_r behind the centre and reaches 0.9 dial_r out; two discs
    // then cap the centre.
    stroke(canvas, cx - dir_x(seconds) * 0.18f * dial_r, cy - dir_y(seconds) * 0.18f * dial_r,
           cx + dir_x(seconds) * 0.9f * dial_r, cy + dir_y(seconds) * 0.9f * dial_r, 1.1f, red);
    circle(canvas, cx, cy, 6.5f, scaled(colour(style.case_colour), 1.05f));
    circle(canvas, cx, cy, 3.0f, red);
}

void paint_crystal(Canvas& canvas, float cx, float cy, float dial_r) {
    // Fills the part of the dial that lies outside a larger circle moved down and to the right,
    // which leaves a crescent toward the upper left, in white at 10%. The fill box stops at cy, so
    // only the upper part of that crescent is painted.
    canvas.fill(
        cx - dial_r, cy - dial_r, cx + dial_r, cy,
        [=](float x, float y) {
            const float inside = circle_distance(x, y, cx, cy, dial_r);
            const float away = circle_distance(x, y, cx + 0.35f * dial_r, cy + 0.35f * dial_r, 1.05f * dial_r);
            // max(inside, -away) is the distance to the region that is inside the dial and outside
            // the moved circle.
            return std::max(inside, -away);
        },
        [](float, float) {
            return Colour{255, 255, 255};
        },
        0.1f);
}

std::string encode_png(const std::vector<unsigned char>& rgb, int size) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGB;
    // Compress once into a buffer of the worst-case size instead of asking for the size first.
    png_alloc_size_t length = PNG_IMAGE_PNG_SIZE_MAX(image);
    std::string out(length, '\0');
    // A row stride of 0 tells libpng the rows are packed, size * 3 bytes each. The colormap is
    // null because the format has none.
    if (!png_image_write_to_memory(&image, out.data(), &length, 0, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    out.resize(length);
    return out;
}

// base must stay the first member: jpeg_error_exit casts the library's err pointer, which points
// at base, back to the whole struct to reach jump.
struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Takes the place of libjpeg's error_exit, which must not return, with a jump back to the setjmp
// in compress_jpeg.
void jpeg_error_exit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// Compresses into a malloc'ed buffer; no C++ object with a destructor lives
// between setjmp and a possible longjmp.
bool compress_jpeg(const unsigned char* rgb, int size, unsigned char** buffer, unsigned long* length) {
    jpeg_compress_struct info{};
    JpegErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpeg_error_exit;
    // setjmp returns 0 on the first call and 1 after a libjpeg error jumps here; in that case the
    // compressor is destroyed and false is returned.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // jpeg_mem_dest makes libjpeg allocate the output and set *buffer and *length as it writes;
    // encode_jpeg releases the buffer with free.
    jpeg_mem_dest(&info, buffer, length);
    info.image_width = static_cast<JDIMENSION>(size);
    info.image_height = static_cast<JDIMENSION>(size);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Quality 90. TRUE limits the quantization tables to baseline values.
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Row n starts n * size * 3 bytes in. libjpeg takes a non-const row pointer but only reads
        // from it while compressing.
        JSAMPROW row = const_cast<unsigned char*>(rgb) + static_cast<std::size_t>(info.next_scanline) * size * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

std::string encode_jpeg(const std::vector<unsigned char>& rgb, int size) {
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    const bool ok = compress_jpeg(rgb.data(), size, &buffer, &length);
    // There is no output on failure or when no buffer exists. free accepts the null pointer left
    // when no buffer was made.
    std::string out = ok && buffer ? std::string(reinterpret_cast<const char*>(buffer), length) : std::string();
    std::free(buffer);
    return out;
}

} // namespace

std::string draw_watch_face(const WatchFaceStyle& style, PictureFormat format, int size) {
    // Sizes outside 64 to 4096 give no picture.
    if (size < 64 || size > 4096) {
        return {};
    }
    Canvas canvas(size);
    const float s = static_cast<float>(size);
    const float cx = s / 2;
    const float cy = s / 2;
    // The case spans 60% of the width and the dial 80% of the case. With size 512, case_r = 153.6,
    // dial_r = 122.88 and the strap half width is 0.21 x 512 = 107.52.
    const float case_r = 0.3f * s;
    const float dial_r = 0.8f * case_r;
    paint_background(canvas);
    paint_strap(canvas, style, cx, cy, 0.21f * s);
    paint_case(canvas, style, cx, cy, case_r);
    paint_dial(canvas, style, cx, cy, dial_r);
    paint_hands(canvas, style, cx, cy, dial_r);
    paint_crystal(canvas, cx, cy, dial_r);
    const std::vector<unsigned char> rgb = canvas.rgb_bytes();
    // Any format other than Png is encoded as JPEG.
    return format == PictureFormat::Png ? encode_png(rgb, size) : encode_jpeg(rgb, size);
}

} // namespace vellora::service
