// The rule for model numbers shared by every way data enters the catalogue
// and by the admin search: the service cleans them with the desktop's own
// cleaner, which removes ".", " ", "-", "/" and "_" from what users type, so
// a stored model number holding one of them could never be found.
#pragma once

#include "pricing/model_numbers.h"

namespace vellora::service {

using vellora::clean_model_number;

} // namespace vellora::service
