// The platform seam: everything the toolkit or the operating system does that a
// test cannot sit through or must control. The program installs the Qt
// implementation (shell/ui/qt_platform.h); tests install a fake that records calls.
// No handler calls a message box, the clipboard, the clock or the screen directly.
#pragma once

#include "text/text_util.h"

#include <optional>
#include <string>

namespace vellora {

// An opaque window or control handle (a QWidget* in the Qt implementation).
using WindowRef = void*;

struct ScreenSize {
    int width = 0;
    int height = 0;
};

// Message-box styles: OK without icon, OK with the warning icon.
inline constexpr int kMessageStylePlain = 0;
inline constexpr int kMessageStyleWarning = 48;
// The title of a box for which no title is given.
inline constexpr const char* kDefaultMessageTitle = "信息：";
// The caption of the input box.
inline constexpr const char* kInputBoxTitle = "请输入：";

class Platform {
public:
    virtual ~Platform() = default;

    // A task-modal message box; returns when the user closed it.
    virtual void message_box(WindowRef owner, const std::string& text, const std::string& title, int style) = 0;
    // The input box titled kInputBoxTitle with the buttons "确认输入(&O)" and
    // "取消(&C)". Returns the entered text, or nothing when cancelled.
    virtual std::optional<std::string> input_box(WindowRef owner, const std::string& prompt, bool masked) = 0;
    virtual void set_clipboard_text(const std::string& text) = 0;
    // Hands a link to the desktop to open (in a browser).
    virtual void open_link(const std::string& link) = 0;
    // Shows a folder in the file manager.
    virtual void open_folder(const std::string& path) = 0;
    virtual ScreenSize screen_size() = 0;
    // The system default locale as a Windows locale identifier (2052, 1028, 1041, 1033 ...).
    virtual int system_locale_id() = 0;
    virtual LocalDateTime now() = 0;
    // A plain HTTP GET: the body bytes, empty on any failure.
    virtual std::string http_get(const std::string& url) = 0;
    // The directory that holds the program, without a trailing separator.
    virtual std::string program_directory() = 0;
    // Whether files can be created in the program directory (not so for a
    // program installed in /usr/bin).
    virtual bool program_directory_writable() = 0;
    // The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
    virtual std::string user_config_directory() = 0;
    // The user's documents folder (XDG_DOCUMENTS_DIR, else ~/Documents).
    virtual std::string user_documents_directory() = 0;
    // The directory of Vellora's offline cache ($XDG_CACHE_HOME/vellora, by
    // default ~/.cache/vellora), without a trailing separator.
    virtual std::string cache_directory() = 0;
    // Ends the program with this exit code after the exit cleanup. It
    // returns: callers return at once after calling it, and the program then
    // ends in order, its threads joined (a test fake only records the code).
    virtual void exit_program(int code) = 0;
};

// The installed platform. The program and every test install one before use.
Platform& platform();
// Installs a platform (not owned; nullptr uninstalls). Returns the previous one.
Platform* set_platform(Platform* implementation);

// Shorthand for a message box with the default title and no icon.
void show_message(WindowRef owner, const std::string& text, const std::string& title = kDefaultMessageTitle,
                  int style = kMessageStylePlain);

} // namespace vellora
