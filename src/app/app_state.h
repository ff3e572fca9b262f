// AppState: the program's one record of long-lived global state. Built before
// MainWindow, released once by the exit cleanup, whichever way the program ends.
#pragma once

#include "app/list_colours.h"
#include "platform/platform.h"
#include "text/text_util.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vellora {

// How the detail rich edit box draws its text.
struct CharFormat {
    std::string face = "宋体";
    std::int32_t size = 9;
    std::int32_t offset = 0;
    std::int32_t effects = 0;          // 1 bold, 2 italic, 4 underline, 8 strike-out, 16 protected
    std::uint32_t colour = 0xff000000; // 0x00BBGGRR; 0xff000000 = automatic
};

// A window whose lists carry the colouring delegate.
struct SubclassedWindow {
    std::string window;
};

// One cell of the picture grid: its picture box, its caption label and the
// stop flag of the worker that fills it (null when none was started).
struct PictureGridCell {
    WindowRef picture_box = nullptr;
    WindowRef caption = nullptr;
    std::shared_ptr<std::atomic<bool>> worker_stop;
};

struct AppState {
    CharFormat detail_font;
    std::string private_id;
    TextList parameter_names;
    TextList models_to_compare;
    std::vector<ListColourEntry> row_colours;
    std::vector<SubclassedWindow> subclassed_windows;
    std::vector<PictureGridCell> picture_grid;
    TextList picture_models;
    std::int32_t grid_columns = 0;
    std::int32_t grid_rows = 0;
    std::int32_t zoom_ticks = 0;
    std::int32_t batch_sort_clicks = 0;
};

// Builds AppState with its initial values (start-up step 2).
void create_app_state();
// The exit cleanup: releases AppState. Safe to call more than once; only the first call acts.
void release_app_state();
bool app_state_exists();
// The one AppState; only valid between create_app_state and release_app_state.
AppState& app_state();

} // namespace vellora
