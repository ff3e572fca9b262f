// Uploaded pictures are kept only when they decode completely as the type
// their name gives (PNG for .png, JPEG for .jpg and .jpeg) and stay within
// the size caps.
#pragma once

#include "common/messages.h"

#include <optional>
#include <string_view>

namespace vellora::service {

constexpr std::size_t max_picture_bytes = 8u << 20;
constexpr unsigned max_picture_side = 6000;

// Nothing when `bytes` is a whole picture of the type `file_name` names, else why not.
std::optional<Refusal> check_picture(std::string_view file_name, std::string_view bytes);

} // namespace vellora::service
