/*
 * Starts a virtual X server (Xvfb) on the first free display number and drives it through external
 * tools: xdotool for clicks, typing, keys and finding windows, xclip for the clipboard, and
 * ImageMagick's import for screenshots. libX11 is loaded at run time only to ask a window to
 * close. start must succeed before anything else: the tool runs use environment(), and
 * request_close connects to display_ directly. Every tool run has a ten-second limit, and failures
 * come back as false, nullopt or an empty Screenshot.
 */
#include "e2e/x_session.h"

#include "text/text_util.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <dlfcn.h>

#include <X11/Xlib.h>

namespace vellora::e2e {

namespace {

// Display numbers are tried from the first to the last, and each one counts as free only when
// neither its socket nor its lock file exists.
constexpr int kFirstDisplay = 90;
constexpr int kLastDisplay = 199;
constexpr Milliseconds kToolTimeLimit(10000);
constexpr Milliseconds kServerStartLimit(10000);

bool display_taken(int number) {
    const std::string n = std::to_string(number);
    return std::filesystem::exists("/tmp/.X11-unix/X" + n) || std::filesystem::exists("/tmp/.X" + n + "-lock");
}

// True when the X server with this process ID holds the display's lock file
// and listens on its socket.
bool server_owns_display(pid_t pid, int number) {
    const std::string n = std::to_string(number);
    std::ifstream lock("/tmp/.X" + n + "-lock");
    long owner = 0;
    // The lock file holds the server's process ID as text. Comparing it with pid tells our Xvfb
    // apart from another server that took the same number between display_taken and start.
    return lock >> owner && owner == pid && std::filesystem::exists("/tmp/.X11-unix/X" + n);
}

std::string trimmed(std::string text) {
    // Only trailing newlines, carriage returns and spaces go, so "Vellora\n" becomes "Vellora".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The values of xdotool's "--shell" output ("X=50" lines).
std::optional<int> shell_value(const std::string& output, const std::string& name) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with(name + "=")) {
            // The prefix includes "=", so "X" never matches "WIDTH=". atoi turns a non-numeric
            // value into 0, not nullopt.
            return std::atoi(line.c_str() + name.size() + 1);
        }
    }
    return std::nullopt;
}

// libX11, opened at run time: the test binary is not linked against it, and
// only the close request needs it.
class Xlib {
public:
    // When the library or any symbol is missing, loaded() is false and request_close gives up
    // without touching the display.
    Xlib() : library_(::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL)) {
        if (library_ != nullptr) {
            open_display = symbol<decltype(&XOpenDisplay)>("XOpenDisplay");
            intern_atom = symbol<decltype(&XInternAtom)>("XInternAtom");
            send_event = symbol<decltype(&XSendEvent)>("XSendEvent");
            sync = symbol<decltype(&XSync)>("XSync");
            close_display = symbol<decltype(&XCloseDisplay)>("XCloseDisplay");
        }
    }
    ~Xlib() {
        if (library_ != nullptr) {
            ::dlclose(library_);
        }
    }
    Xlib(const Xlib&) = delete;
    Xlib& operator=(const Xlib&) = delete;

    bool loaded() const { return open_display && intern_atom && send_event && sync && close_display; }

    decltype(&XOpenDisplay) open_display = nullptr;
    decltype(&XInternAtom) intern_atom = nullptr;
    decltype(&XSendEvent) send_event = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XCloseDisplay) close_display = nullptr;

private:
    // dlsym returns void*; the cast to the header's own function pointer type lets the calls be
    // type-checked against Xlib's declarations.
    template <typename Function> Function symbol(const char* name) {
        return reinterpret_cast<Function>(::dlsym(library_, name));
    }

    void* library_;
};

} // namespace

bool XSession::start(const std::filesystem::path& log_dir, std::string& error) {
    // Width x height x 24-bit depth, the form Xvfb's -screen option takes.
    const std::string size = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
    for (int number = kFirstDisplay; number <= kLastDisplay; ++number) {
        if (display_taken(number)) {
            continue;
        }
        const std::string name = ":" + std::to_string(number);
        const std::filesystem::path log = log_dir / ("xvfb" + std::to_string(number) + ".log");
        // -nolisten tcp limits the server to its local socket. -noreset keeps the server from
        // resetting each time its last client disconnects, which happens after every tool run.
        if (!server_.start({"Xvfb", name, "-screen", "0", size, "-nolisten", "tcp", "-noreset"}, {}, "",
                           log.string())) {
            error = "Xvfb could not be started";
            return false;
        }
        // The server either comes up on the display or ends (the display was taken meanwhile).
        const auto ours = [&] { return server_owns_display(server_.pid(), number); };
        // The result is ignored: the check below decides. A server that still runs but does not
        // own the display after the limit is stopped, and the next number is tried.
        wait_until([&] { return ours() || !server_.running(); }, kServerStartLimit);
        if (server_.running() && ours()) {
            display_ = name;
            return true;
        }
        server_.stop();
    }
    // Reached only when every number in the range was taken or no server came up on it.
    error = "no free X display between :" + std::to_string(kFirstDisplay) + " and :" + std::to_string(kLastDisplay);
    return false;
}

CommandResult XSession::xdotool(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_command(argv, environment(), kToolTimeLimit);
}

bool XSession::click(int x, int y) const {
    return xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}).ok();
}

bool XSession::type_text(const std::string& text) const {
    // Two milliseconds between keystrokes.
    return xdotool({"type", "--delay", "2", text}).ok();
}

bool XSession::press_keys(const std::vector<std::string>& keys) const {
    std::vector<std::string> arguments{"key"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return xdotool(arguments).ok();
}

std::optional<std::string> XSession::clipboard_text() const {
    // The clipboard selection rather than the primary one, because that is the one ctrl+c fills.
    const CommandResult result = run_command({"xclip", "-o", "-selection", "clipboard"}, environment(), kToolTimeLimit);
    if (!result.ok()) {
        return std::nullopt;
    }
    return result.out;
}

std::vector<WindowInfo> XSession::visible_windows(pid_t pid) const {
    std::vector<WindowInfo> windows;
    // search prints one decimal window ID a line, which stoul turns back into the ID below.
    const CommandResult found = xdotool({"search", "--onlyvisible", "--pid", std::to_string(pid)});
    for (const std::string& line : split_text(found.out, "\n")) {
        if (line.empty()) {
            continue;
        }
        const CommandResult geometry = xdotool({"getwindowgeometry", "--shell", line});
        const CommandResult name = xdotool({"getwindowname", line});
        const auto x = shell_value(geometry.out, "X");
        const auto y = shell_value(geometry.out, "Y");
        const auto width = shell_value(geometry.out, "WIDTH");
        const auto height = shell_value(geometry.out, "HEIGHT");
        if (!geometry.ok() || !x || !y || !width || !height) {
            continue; // the window went away meanwhile
        }
        // The result of getwindowname is not checked, so a failed lookup gives an empty title.
        windows.push_back({std::stoul(line), *x, *y, *width, *height, trimmed(name.out)});
    }
    return windows;
}

Screenshot XSession::screenshot() const {
    const CommandResult result =
        run_command({"import", "-window", "root", "-depth", "8", "rgb:-"}, environment(), kToolTimeLimit);
    Screenshot shot;
    const std::size_t size = static_cast<std::size_t>(kScreenWidth) * kScreenHeight;
    if (!result.ok() || result.out.size() != size * 3) {
        return shot;
    }
    shot.width = kScreenWidth;
    shot.height = kScreenHeight;
    shot.pixels.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Pixel i lies at column i % width of row i / width.
        shot.pixels[i] = {static_cast<std::uint8_t>(result.out[3 * i]),
                          static_cast<std::uint8_t>(result.out[3 * i + 1]),
                          static_cast<std::uint8_t>(result.out[3 * i + 2])};
    }
    return shot;
}

bool XSession::save_window_picture(const WindowInfo& window, const std::filesystem::path& path) const {
    // The geometry is WxH+X+Y, for example 800x600+50+50. +repage drops the canvas offset, so the
    // saved picture starts at 0,0.
    const std::string crop = std::to_string(window.width) + "x" + std::to_string(window.height) + "+" +
                             std::to_string(window.x) + "+" + std::to_string(window.y);
    return run_command({"import", "-window", "root", "-crop", crop, "+repage", path.string()}, environment(),
                       kToolTimeLimit)
        .ok();
}

bool XSession::request_close(const WindowInfo& window) const {
    const Xlib xlib;
    if (!xlib.loaded()) {
        return false;
    }
    Display* connection = xlib.open_display(display_.c_str());
    if (connection == nullptr) {
        return false;
    }
    // A ClientMessage of type WM_PROTOCOLS carrying WM_DELETE_WINDOW is the close request a window
    // manager would send. With no window manager running, the test sends it itself.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.id;
    event.xclient.message_type = xlib.intern_atom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(xlib.intern_atom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = xlib.send_event(connection, window.id, False, NoEventMask, &event);
    // The sync makes the event reach the server before the connection closes. The return value
    // only says the event was sent, not that the program reacted.
    xlib.sync(connection, False);
    xlib.close_display(connection);
    return sent != 0;
}

} // namespace vellora::e2e
