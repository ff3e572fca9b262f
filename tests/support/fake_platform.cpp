/*
 * Implements the test platform: each call the program makes is appended, under one mutex, to a
 * record that the test reads back as a copy, and answers come from public fields the test set
 * beforehand. The constructor installs this object as the platform and keeps the one it replaced.
 * The destructor waits for workers and then puts the replaced platform back. The program, home and
 * cache directories are temporary folders that last as long as the fake.
 */
#include "support/fake_platform.h"

#include "pictures/plain_get.h"
#include "workers/async_task.h"

#include <cstdlib>
#include <random>

#include <unistd.h>

namespace vellora::test {

// previous_ is declared after the three TempDir members, so the folders already exist before the
// program can reach this platform.
FakePlatform::FakePlatform() : previous_(set_platform(this)) {}

// Workers the test started may still be calling into this platform: wait for
// them (letting GUI events run, so one waiting for a message box finishes).
FakePlatform::~FakePlatform() {
    wait_for_workers(std::chrono::seconds(30));
    // The TempDir members are destroyed after this body runs, so the folders are removed only once
    // the previous platform is back.
    set_platform(previous_);
}

void FakePlatform::message_box(WindowRef owner, const std::string& text, const std::string& title, int style) {
    MessageRecord record{owner, text, title, style};
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(record);
    }
    // The callback runs outside the lock, so it may call messages() or another platform method
    // without blocking on the mutex it would otherwise still hold.
    if (on_message) {
        on_message(record);
    }
}

std::optional<std::string> FakePlatform::input_box(WindowRef owner, const std::string& prompt, bool masked) {
    std::lock_guard lock(mutex_);
    inputs_.push_back({owner, prompt, masked});
    // With input_answers {"a", nullopt}, the first box returns "a" and the second is cancelled.
    // Every later box is cancelled too, because the queue is then empty.
    if (input_answers.empty()) {
        return std::nullopt;
    }
    auto answer = input_answers.front();
    input_answers.pop_front();
    return answer;
}

void FakePlatform::set_clipboard_text(const std::string& text) {
    std::lock_guard lock(mutex_);
    clipboard_.push_back(text);
}

void FakePlatform::open_link(const std::string& link) {
    std::lock_guard lock(mutex_);
    links_.push_back(link);
}

void FakePlatform::open_folder(const std::string& path) {
    std::lock_guard lock(mutex_);
    folders_.push_back(path);
}

ScreenSize FakePlatform::screen_size() {
    return screen;
}

int FakePlatform::system_locale_id() {
    return locale_id;
}

LocalDateTime FakePlatform::now() {
    return clock;
}

std::string FakePlatform::http_get(const std::string& url) {
    {
        std::lock_guard lock(mutex_);
        http_requests_.push_back(url);
    }
    // The handler runs outside the lock, so a slow handler does not hold up calls that workers
    // record meanwhile.
    if (http_handler) {
        return http_handler(url);
    }
    // Tests never leave this machine: the program's default quotation host
    // (the bank) and any other outside address read as an unreachable page.
    if (!url.starts_with("http://127.0.0.1:") && !url.starts_with("http://localhost:")) {
        return std::string();
    }
    // Loopback addresses, such as a ScriptedServer's base_address(), get real requests.
    return plain_http_get(url);
}

std::string FakePlatform::program_directory() {
    return temp_.path().string();
}

bool FakePlatform::program_directory_writable() {
    if (writable_program_directory) {
        return *writable_program_directory;
    }
    // This asks the file system for the current permissions, so a test that removes write
    // permission from directory() is seen here.
    return ::access(temp_.path().c_str(), W_OK) == 0;
}

std::string FakePlatform::user_config_directory() {
    // Only the path is built; the config folder is not created here.
    return (home_.path() / "config").string();
}

std::string FakePlatform::user_documents_directory() {
    return (home_.path() / "documents").string();
}

std::string FakePlatform::cache_directory() {
    return cache_.path().string();
}

void FakePlatform::exit_program(int code) {
    std::lock_guard lock(mutex_);
    exit_code_ = code;
}

std::vector<MessageRecord> FakePlatform::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<InputRecord> FakePlatform::inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

std::vector<std::string> FakePlatform::clipboard() const {
    std::lock_guard lock(mutex_);
    return clipboard_;
}

std::vector<std::string> FakePlatform::opened_links() const {
    std::lock_guard lock(mutex_);
    return links_;
}

std::vector<std::string> FakePlatform::opened_folders() const {
    std::lock_guard lock(mutex_);
    return folders_;
}

std::vector<std::string> FakePlatform::http_requests() const {
    std::lock_guard lock(mutex_);
    return http_requests_;
}

std::optional<int> FakePlatform::exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

TempDir::TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    while (true) {
        // Two random draws make the name. create_directory returns false when the name already
        // exists, and then another name is drawn.
        path_ = base / ("vellora-test-" + std::to_string(random()) + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(path_, error)) {
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code error;
    // Write permission is restored first, so the folder can be removed even after a test made it
    // read-only.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(path_, error);
}

} // namespace vellora::test
