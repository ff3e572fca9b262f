/*
 * Owns the single AppState; app_state() dereferences it unchecked, so call it only between
 * create_app_state and release_app_state.
 */
#include "app/app_state.h"

namespace vellora {

namespace {
std::unique_ptr<AppState> instance;
}

void create_app_state() {
    instance = std::make_unique<AppState>();
}

void release_app_state() {
    instance.reset();
}

bool app_state_exists() {
    return instance != nullptr;
}

AppState& app_state() {
    return *instance;
}

} // namespace vellora
