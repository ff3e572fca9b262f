/*
 * Decides whether an uploaded picture is kept. check_picture caps the byte size and picks a
 * decoder from the file name's ending. That decoder reads the whole image into a scratch buffer,
 * so a truncated or corrupt file is refused even when its header looks right. Both decoders check
 * the header's width and height before allotting pixel memory. The result is a Refusal carrying an
 * error code, or nothing when the picture passes.
 */
#include "admin/picture_check.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace vellora::service {

namespace {

std::optional<Refusal> check_png(std::string_view bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return refusal(ErrorCode::picture_not_png);
    }
    if (image.width > max_picture_side || image.height > max_picture_side) {
        png_image_free(&image);
        return refusal(ErrorCode::picture_too_wide, {std::to_string(max_picture_side)});
    }
    image.format = PNG_FORMAT_RGBA;
    // As RGBA at the cap of 6000 by 6000, this buffer is 6000 × 6000 × 4 = 144 000 000 bytes.
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        return refusal(ErrorCode::picture_not_png);
    }
    return std::nullopt;
}

struct JpegErrors {
    // manager must stay the first member, because the callbacks receive only a pointer to it and
    // cast that back to JpegErrors to reach jump.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

std::optional<Refusal> check_jpeg(std::string_view bytes) {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    // libjpeg's default error_exit ends the process; this one jumps back to the setjmp below
    // instead.
    errors.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1);
    };
    // A warning (corrupt data the decoder skips over) refuses the picture too.
    errors.manager.emit_message = [](j_common_ptr common, int level) {
        // Negative levels are warnings, which are turned into errors. Non-negative levels are
        // trace messages and are ignored.
        if (level < 0) {
            common->err->error_exit(common);
        }
    };
    std::vector<unsigned char> row;
    // A nonzero return means some libjpeg call below raised an error and jumped here.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return refusal(ErrorCode::picture_not_jpeg);
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (info.image_width > max_picture_side || info.image_height > max_picture_side) {
        jpeg_destroy_decompress(&info);
        return refusal(ErrorCode::picture_too_wide, {std::to_string(max_picture_side)});
    }
    jpeg_start_decompress(&info);
    row.resize(static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(info.output_components));
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return std::nullopt;
}

} // namespace

std::optional<Refusal> check_picture(std::string_view file_name, std::string_view bytes) {
    // max_picture_bytes is 8 MiB, so shifting right by 20 puts 8 in the message.
    if (bytes.size() > max_picture_bytes) {
        return refusal(ErrorCode::picture_too_large, {std::to_string(max_picture_bytes >> 20)});
    }
    std::string lower(file_name);
    for (char& c : lower) {
        // Only ASCII letters are lowered, so "PHOTO.JPG" matches ".jpg".
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    const auto ends_with = [&](std::string_view suffix) {
        // The name must be strictly longer than the suffix, so a name that is just ".png" is
        // refused as the wrong type.
        return lower.size() > suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (ends_with(".png")) {
        return check_png(bytes);
    }
    if (ends_with(".jpg") || ends_with(".jpeg")) {
        return check_jpeg(bytes);
    }
    return refusal(ErrorCode::picture_wrong_type);
}

} // namespace vellora::service
