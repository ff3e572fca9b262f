// The rule for model numbers shared by every way data enters the catalogue:
// Vellora removes ".", " ", "-", "/" and "_" from what the user types, so a
// stored model number holding one of them could never be found.
#pragma once

#include <string>
#include <string_view>

namespace vellora::service {

// `model` without the characters Vellora removes from what users type.
std::string clean_model_number(std::string_view model);

} // namespace vellora::service
