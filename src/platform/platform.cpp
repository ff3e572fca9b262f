/*
 * Holds the one installed Platform in an atomic pointer, which any thread can read.
 */
#include "platform/platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace vellora {

namespace {
std::atomic<Platform*> installed{nullptr};
}

Platform& platform() {
    Platform* current = installed.load(std::memory_order_acquire);
    if (current == nullptr) {
        std::fputs("vellora: no platform installed\n", stderr);
        // Using the platform before one is installed ends the program with a message.
        std::abort();
    }
    return *current;
}

Platform* set_platform(Platform* implementation) {
    // acq_rel pairs with the acquire load, so a reader sees a fully built implementation.
    return installed.exchange(implementation, std::memory_order_acq_rel);
}

void show_message(WindowRef owner, const std::string& text, const std::string& title, int style) {
    platform().message_box(owner, text, title, style);
}

} // namespace vellora
