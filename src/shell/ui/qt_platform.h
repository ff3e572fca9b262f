// The Qt implementation of the platform seam, used by the program.
#pragma once

#include "platform/platform.h"

namespace vellora {

class QtPlatform final : public Platform {
public:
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
    std::string cache_directory() override;
    // Records the code; the created handler that asked returns at once and
    // the program ends in order (ui/application.cpp) with this code.
    void exit_program(int code) override;
    int requested_exit_code() const;

private:
    int requested_exit_code_ = 0;
};

// The Windows locale identifier for a Qt/POSIX locale name such as "zh_CN",
// "zh_TW", "ja_JP", "en_US", "C": 2052, 1028, 1041 or 1033. The C and POSIX
// locales name no language and count as the program's own, 2052.
int locale_id_for_name(const std::string& name);

} // namespace vellora
