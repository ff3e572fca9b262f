// Process-wide set-up of the HTTP library.
#pragma once

namespace vellora {

// Initialises libcurl once, before any thread uses it. Safe to call again.
void initialise_network();

} // namespace vellora
