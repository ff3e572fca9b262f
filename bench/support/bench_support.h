// Shared set-up of the benchmarks that talk to the bundled catalogue service:
// a quiet platform whose program directory holds a config.ini naming the
// service, the service itself in-process on a free loopback port, and the
// model numbers of the sample data.
#pragma once

#include "app/settings.h"
#include "pictures/plain_get.h"
#include "platform/platform.h"
#include "text/text_util.h"
#include "workers/async_task.h"

#include "protocol/catalogue_server.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace vellora::bench {

namespace fs = std::filesystem;

// Answers nothing but the program directory and real GETs.
class BenchPlatform final : public Platform {
public:
    explicit BenchPlatform(fs::path directory) : directory_(std::move(directory)) {}
    void message_box(WindowRef, const std::string&, const std::string&, int) override {}
    std::optional<std::string> input_box(WindowRef, const std::string&, bool) override { return {}; }
    void set_clipboard_text(const std::string&) override {}
    void open_link(const std::string&) override {}
    void open_folder(const std::string&) override {}
    ScreenSize screen_size() override { return {1920, 1080}; }
    int system_locale_id() override { return 2052; }
    LocalDateTime now() override { return {}; }
    std::string http_get(const std::string& url) override { return plain_http_get(url); }
    std::string program_directory() override { return directory_.string(); }
    bool program_directory_writable() override { return true; }
    std::string user_config_directory() override { return directory_.string(); }
    std::string user_documents_directory() override { return directory_.string(); }
    std::string cache_directory() override { return (directory_ / "cache").string(); }
    void exit_program(int) override {}

private:
    fs::path directory_;
};

// The bundled service on loopback with the platform installed and pointed at it.
class ServiceFixture {
public:
    explicit ServiceFixture(int delay_ms = 0)
        : directory_(fs::temp_directory_path() / ("vellora-bench-" + std::to_string(::getpid()))),
          platform_((fs::create_directories(directory_), directory_)) {
        set_platform(&platform_);
        started_ = server_.start("127.0.0.1", 0, VELLORA_SERVICE_DATA_DIR, delay_ms);
        if (started_) {
            write_setting("服务地址", "目录服务：", server_.base_url());
            write_setting("服务地址", "汇率服务：", server_.base_url());
        }
    }
    ~ServiceFixture() {
        // The jobs a benchmark started (cache writes, price-history reads) may
        // still use the platform.
        wait_for_workers(std::chrono::minutes(1));
        server_.stop();
        set_platform(nullptr);
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }
    ServiceFixture(const ServiceFixture&) = delete;
    ServiceFixture& operator=(const ServiceFixture&) = delete;

    bool started() const { return started_; }
    // Stops the service: its port then refuses connections.
    void stop() { server_.stop(); }
    std::string error() const { return server_.error(); }

private:
    fs::path directory_;
    BenchPlatform platform_;
    service::CatalogueServer server_;
    bool started_ = false;
};

// The model numbers of the sample data, in file order.
inline TextList catalogue_models() {
    TextList models;
    const std::string marker = "\"型号\": \"";
    for (const auto& entry : fs::directory_iterator(fs::path(VELLORA_SERVICE_DATA_DIR) / "catalogue")) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            const std::size_t start = line.find(marker);
            if (start != std::string::npos) {
                const std::size_t begin = start + marker.size();
                models.push_back(line.substr(begin, line.find('"', begin) - begin));
            }
        }
    }
    return models;
}

} // namespace vellora::bench
