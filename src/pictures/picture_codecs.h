// Internal to the picture decoder: the per-format decoders, the shared memory
// budget and the row-by-row reduction they feed.
#pragma once

#include "pictures/picture_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vellora::picture_detail {

// True when a picture of this size may be decoded at all.
bool picture_size_allowed(std::uint32_t width, std::uint32_t height);

// The size a width x height picture is reduced to so that it fits
// max_width x max_height with its aspect ratio kept; its own size when it fits.
struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
PictureSize fitted_size(std::uint32_t width, std::uint32_t height, int max_width, int max_height);

// A share of kDecodeMemoryBudget, held until the object goes away. Reserving
// waits while other decodes hold too much; more than the whole budget is
// refused at once (ok() false).
class DecodeMemory {
public:
    explicit DecodeMemory(std::size_t bytes);
    ~DecodeMemory();
    DecodeMemory(const DecodeMemory&) = delete;
    DecodeMemory& operator=(const DecodeMemory&) = delete;
    bool ok() const { return bytes_ > 0; }

private:
    std::size_t bytes_ = 0;
};

// Builds the reduced picture from the rows of the full one, given one after
// another top to bottom as 8-bit RGBA. Its memory is allocated up front
// (allocated() false when that failed); add_row allocates nothing, so the
// decoders may call it between their setjmp points.
class RowReducer {
public:
    RowReducer(std::uint32_t source_width, std::uint32_t source_height, PictureSize target);
    bool allocated() const { return allocated_; }
    // Working memory besides the source rows: what DecodeMemory should hold.
    static std::size_t memory_needed(std::uint32_t source_width, PictureSize target);
    void add_row(const std::uint8_t* rgba);
    // The picture once every source row was added; empty before.
    RgbaImage take();

private:
    void finish_band();

    std::uint32_t source_width_;
    std::uint32_t source_height_;
    RgbaImage image_;
    bool allocated_ = false;
    bool copying_ = false;
    std::uint32_t rows_added_ = 0;
    std::uint32_t band_ = 0;                  // the output row the current source rows fall into
    std::uint32_t band_rows_ = 0;             // source rows added to it so far
    std::vector<std::uint32_t> column_of_;    // output column of each source column
    std::vector<std::uint32_t> column_width_; // source columns per output column
    std::vector<std::uint64_t> sums_;         // per output column: red, green and blue times alpha, and alpha
};

// Both expect bytes that start with their format's signature.
RgbaImage decode_png(std::string_view bytes, int max_width, int max_height);
RgbaImage decode_jpeg(std::string_view bytes, int max_width, int max_height);

} // namespace vellora::picture_detail
