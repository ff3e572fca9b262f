#include "picture_check.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace vellora::service {

namespace {

std::string check_png(std::string_view bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return std::string("not a PNG picture: ") + image.message;
    }
    if (image.width > max_picture_side || image.height > max_picture_side) {
        png_image_free(&image);
        return "the picture is larger than " + std::to_string(max_picture_side) + " pixels on a side";
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        return std::string("the PNG picture is damaged: ") + image.message;
    }
    return {};
}

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

std::string check_jpeg(std::string_view bytes) {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = [](j_common_ptr common) {
        auto* self = reinterpret_cast<JpegErrors*>(common->err);
        self->manager.format_message(common, self->message);
        std::longjmp(self->jump, 1);
    };
    // A warning (corrupt data the decoder skips over) refuses the picture too.
    errors.manager.emit_message = [](j_common_ptr common, int level) {
        if (level < 0) {
            common->err->error_exit(common);
        }
    };
    std::vector<unsigned char> row;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return std::string("not a whole JPEG picture: ") + errors.message;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (info.image_width > max_picture_side || info.image_height > max_picture_side) {
        jpeg_destroy_decompress(&info);
        return "the picture is larger than " + std::to_string(max_picture_side) + " pixels on a side";
    }
    jpeg_start_decompress(&info);
    row.resize(static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(info.output_components));
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return {};
}

} // namespace

std::string check_picture(std::string_view file_name, std::string_view bytes) {
    if (bytes.size() > max_picture_bytes) {
        return "the picture is larger than " + std::to_string(max_picture_bytes >> 20) + " MiB";
    }
    std::string lower(file_name);
    for (char& c : lower) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    const auto ends_with = [&](std::string_view suffix) {
        return lower.size() > suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (ends_with(".png")) {
        return check_png(bytes);
    }
    if (ends_with(".jpg") || ends_with(".jpeg")) {
        return check_jpeg(bytes);
    }
    return "a picture's name must end in .png, .jpg or .jpeg";
}

} // namespace vellora::service
