// A platform seam for tests: records every call and answers from values the
// test sets. Installing it (the constructor) also points the program directory
// at a fresh temporary folder, so each test gets its own config.ini.
#pragma once

#include "platform/platform.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vellora::test {

// A fresh, empty temporary directory, removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct MessageRecord {
    WindowRef owner = nullptr;
    std::string text;
    std::string title;
    int style = 0;
};

struct InputRecord {
    WindowRef owner = nullptr;
    std::string prompt;
    bool masked = false;
};

class FakePlatform final : public Platform {
public:
    FakePlatform();
    ~FakePlatform() override;
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    void message_box(WindowRef owner, const std::string& text, const std::string& title, int style) override;
    std::optional<std::string> input_box(WindowRef owner, const std::string& prompt, bool masked) override;
    void set_clipboard_text(const std::string& text) override;
    void open_link(const std::string& link) override;
    void open_folder(const std::string& path) override;
    ScreenSize screen_size() override;
    int system_locale_id() override;
    LocalDateTime now() override;
    std::string http_get(const std::string& url) override;
    std::string program_directory() override;
    bool program_directory_writable() override;
    std::string user_config_directory() override;
    std::string user_documents_directory() override;
    // A temporary folder of its own, beside the program directory.
    std::string cache_directory() override;
    void exit_program(int code) override;

    // What the test sets. Answers to input boxes are taken in order; with
    // none queued the box is cancelled.
    ScreenSize screen{1920, 1080};
    int locale_id = 2052;
    LocalDateTime clock{2026, 12, 12, 10, 30, 15};
    std::deque<std::optional<std::string>> input_answers;
    // Answers http_get; when unset, GETs go to the real network code for
    // loopback addresses and read as failed for any other.
    std::function<std::string(const std::string&)> http_handler;
    // Whether the program directory takes files; when unset, the file
    // system's answer for the temporary program directory.
    std::optional<bool> writable_program_directory;
    // Runs while a message box is "open" (for example to check what is written only after it closed).
    std::function<void(const MessageRecord&)> on_message;

    // What the program did. Guarded: workers may call http_get and the clipboard.
    std::vector<MessageRecord> messages() const;
    std::vector<InputRecord> inputs() const;
    std::vector<std::string> clipboard() const;
    std::vector<std::string> opened_links() const;
    std::vector<std::string> opened_folders() const;
    std::vector<std::string> http_requests() const;
    std::optional<int> exit_code() const;

    const std::filesystem::path& directory() const { return temp_.path(); }
    // The user's home of the test: config/ is its configuration folder,
    // documents/ its documents folder (neither exists at first).
    const std::filesystem::path& home() const { return home_.path(); }

private:
    mutable std::mutex mutex_;
    TempDir temp_;
    TempDir home_;
    TempDir cache_;
    Platform* previous_ = nullptr;
    std::vector<MessageRecord> messages_;
    std::vector<InputRecord> inputs_;
    std::vector<std::string> clipboard_;
    std::vector<std::string> links_;
    std::vector<std::string> folders_;
    std::vector<std::string> http_requests_;
    std::optional<int> exit_code_;
};

} // namespace vellora::test
