// A virtual X display for the end-to-end tests and what a user does on it:
// an Xvfb server on a free display number, real input events through xdotool,
// the clipboard through xclip, screenshots through ImageMagick's import, and
// the close request a window manager sends when the close button is clicked.
#pragma once

#include "e2e/child_process.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellora::e2e {

struct WindowInfo {
    unsigned long id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string title;
};

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

// The whole screen, row by row.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    bool empty() const { return pixels.empty(); }
    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x]; }
};

class XSession {
public:
    static constexpr int kScreenWidth = 1920;
    static constexpr int kScreenHeight = 1080;

    XSession() = default;
    ~XSession() = default;
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Starts Xvfb on the first free display from :90 to :199, logging into
    // log_dir. False (with the reason in error) when none came up.
    bool start(const std::filesystem::path& log_dir, std::string& error);
    void stop() { server_.stop(); }

    // ":93"
    const std::string& display() const { return display_; }
    // DISPLAY for a child that should show its windows here.
    EnvironmentChanges environment() const { return {{"DISPLAY", display_}}; }

    // A left click at screen coordinates.
    bool click(int x, int y) const;
    // Types the text (ASCII) into the window with the keyboard focus.
    bool type_text(const std::string& text) const;
    // Presses and releases each key or combination in turn ("ctrl+a", "Return").
    bool press_keys(const std::vector<std::string>& keys) const;
    // The text of the CLIPBOARD selection; nothing when it has no owner.
    std::optional<std::string> clipboard_text() const;

    // The mapped top-level windows of a process (popup menus included).
    std::vector<WindowInfo> visible_windows(pid_t pid) const;
    Screenshot screenshot() const;
    // Saves the part of the screen covered by the window as a PNG file.
    bool save_window_picture(const WindowInfo& window, const std::filesystem::path& path) const;
    // Sends WM_DELETE_WINDOW, as a window manager does when the close button
    // of the window is clicked.
    bool request_close(const WindowInfo& window) const;

private:
    CommandResult xdotool(const std::vector<std::string>& arguments) const;

    ChildProcess server_;
    std::string display_;
};

} // namespace vellora::e2e
