/*
 * Holds the helpers shared by the PNG and JPEG decoders and the public entry points. A decoder
 * checks the header size with picture_size_allowed and picks the output size with fitted_size. It
 * then holds a DecodeMemory share of a process-wide budget for the whole decode and feeds
 * full-size RGBA rows to a RowReducer before taking the result. RowReducer sums each block of
 * source pixels that maps to one output pixel, band by band, with colour weighted by alpha.
 */
#include "pictures/picture_decoder.h"

#include "pictures/picture_codecs.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

namespace vellora {

namespace picture_detail {

namespace {

// Bytes held by live DecodeMemory objects; read and changed only under budget_mutex, and
// budget_freed is notified after each release.
std::mutex budget_mutex;
std::condition_variable budget_freed;
std::size_t budget_used = 0;

} // namespace

bool picture_size_allowed(std::uint32_t width, std::uint32_t height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           static_cast<std::int64_t>(width) * height <= kMaxPicturePixels;
}

PictureSize fitted_size(std::uint32_t width, std::uint32_t height, int max_width, int max_height) {
    // A maximum below 1 counts as 1, so a zero or negative limit still yields at least one pixel.
    const auto limit_width = static_cast<std::uint32_t>(std::max(max_width, 1));
    const auto limit_height = static_cast<std::uint32_t>(std::max(max_height, 1));
    if (width <= limit_width && height <= limit_height) {
        return {width, height};
    }
    // The smaller ratio keeps the aspect ratio: 4000 x 3000 into 800 x 800 gives min(0.2, 0.267) =
    // 0.2, so 800 x 600.
    const double scale = std::min(static_cast<double>(limit_width) / width, static_cast<double>(limit_height) / height);
    const auto side = [scale](std::uint32_t length, std::uint32_t limit) {
        // A very thin picture would round a side to zero, as 10000 x 1 into 100 x 100 gives 0.01
        // rows, so each side is clamped to 1..limit.
        return std::clamp(static_cast<std::uint32_t>(std::lround(length * scale)), std::uint32_t{1}, limit);
    };
    return {side(width, limit_width), side(height, limit_height)};
}

DecodeMemory::DecodeMemory(std::size_t bytes) {
    // Zero is counted as one byte so that ok() can tell a held share from a refused one.
    bytes = std::max<std::size_t>(bytes, 1);
    if (bytes > kDecodeMemoryBudget) {
        return;
    }
    std::unique_lock lock(budget_mutex);
    // The predicate is rechecked on each wake-up, so waiters released together proceed only while
    // the total stays within the budget.
    budget_freed.wait(lock, [bytes] { return budget_used + bytes <= kDecodeMemoryBudget; });
    budget_used += bytes;
    bytes_ = bytes;
}

DecodeMemory::~DecodeMemory() {
    if (bytes_ == 0) {
        return;
    }
    {
        std::lock_guard lock(budget_mutex);
        budget_used -= bytes_;
    }
    budget_freed.notify_all();
}

RowReducer::RowReducer(std::uint32_t source_width, std::uint32_t source_height, PictureSize target)
    : source_width_(source_width), source_height_(source_height),
      copying_(target.width == source_width && target.height == source_height) {
    try {
        image_.pixels.resize(std::size_t{target.width} * target.height * 4);
        if (!copying_) {
            column_of_.resize(source_width);
            column_width_.resize(target.width);
            sums_.resize(std::size_t{target.width} * 4);
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    for (std::uint32_t x = 0; x < column_of_.size(); ++x) {
        // Source columns are spread evenly: 10 into 4 gives output columns 0,0,0,1,1,2,2,2,3,3, so
        // column widths 3,2,3,2.
        column_of_[x] = static_cast<std::uint32_t>(std::uint64_t{x} * target.width / source_width);
        ++column_width_[column_of_[x]];
    }
    image_.width = static_cast<int>(target.width);
    image_.height = static_cast<int>(target.height);
    allocated_ = true;
}

std::size_t RowReducer::memory_needed(std::uint32_t source_width, PictureSize target) {
    return std::size_t{target.width} * target.height * 4 + std::size_t{source_width} * 4 +
           std::size_t{target.width} * (4 + 4 * 8);
}

void RowReducer::add_row(const std::uint8_t* rgba) {
    if (rows_added_ >= source_height_) {
        return;
    }
    const std::size_t stride = std::size_t{source_width_} * 4;
    if (copying_) {
        std::memcpy(image_.pixels.data() + rows_added_ * stride, rgba, stride);
        ++rows_added_;
        return;
    }
    // Source row y falls into output row y * output height / source height: with 7 rows into 3,
    // rows 0-2 go to 0, 3-4 to 1 and 5-6 to 2.
    const auto band = static_cast<std::uint32_t>(std::uint64_t{rows_added_} *
                                                 static_cast<std::uint32_t>(image_.height) / source_height_);
    if (band != band_) {
        finish_band();
        band_ = band;
    }
    for (std::uint32_t x = 0; x < source_width_; ++x, rgba += 4) {
        std::uint64_t* sum = sums_.data() + std::size_t{column_of_[x]} * 4;
        const std::uint64_t alpha = rgba[3];
        // Colour is weighted by alpha so that transparent pixels do not tint the average.
        sum[0] += rgba[0] * alpha;
        sum[1] += rgba[1] * alpha;
        sum[2] += rgba[2] * alpha;
        sum[3] += alpha;
    }
    ++band_rows_;
    // The last band has no following row to close it, so it is finished here.
    if (++rows_added_ == source_height_) {
        finish_band();
    }
}

void RowReducer::finish_band() {
    if (band_rows_ == 0) {
        return;
    }
    std::uint8_t* out = image_.pixels.data() + std::size_t{band_} * static_cast<std::size_t>(image_.width) * 4;
    for (std::size_t column = 0; column < column_width_.size(); ++column, out += 4) {
        std::uint64_t* sum = sums_.data() + column * 4;
        const std::uint64_t alpha = sum[3];
        const std::uint64_t count = std::uint64_t{band_rows_} * column_width_[column];
        for (int channel = 0; channel < 3; ++channel) {
            // A fully transparent block gets zero colour instead of a division by zero.
            out[channel] = alpha == 0 ? 0 : static_cast<std::uint8_t>((sum[channel] + alpha / 2) / alpha);
        }
        out[3] = static_cast<std::uint8_t>((alpha + count / 2) / count);
        std::fill(sum, sum + 4, 0);
    }
    band_rows_ = 0;
}

RgbaImage RowReducer::take() {
    // An image with rows still missing is refused rather than returned half filled.
    if (!allocated_ || rows_added_ < source_height_) {
        return {};
    }
    return std::move(image_);
}

} // namespace picture_detail

namespace {
constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::string_view kJpegSignature{"\xff\xd8\xff", 3};
} // namespace

bool has_picture_signature(std::string_view bytes) {
    return bytes.starts_with(kPngSignature) || bytes.starts_with(kJpegSignature);
}

RgbaImage decode_picture(std::string_view bytes) {
    // Passing the side limit as the maximum means no reduction, since larger pictures are refused
    // anyway.
    return decode_picture(bytes, kMaxPictureSide, kMaxPictureSide);
}

RgbaImage decode_picture(std::string_view bytes, int max_width, int max_height) {
    if (bytes.starts_with(kPngSignature)) {
        return picture_detail::decode_png(bytes, max_width, max_height);
    }
    if (bytes.starts_with(kJpegSignature)) {
        return picture_detail::decode_jpeg(bytes, max_width, max_height);
    }
    return {};
}

} // namespace vellora
