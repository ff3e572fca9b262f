// Helpers for the fault tests: a scripted catalogue that answers like the
// service, a raw loopback server that streams huge or endless bodies without
// holding them, a port that refuses connections, peak-memory readings and a
// MainWindow fixture on the fake platform.
#pragma once

#include "support/catalogue_answers.h"

#include "app/app_state.h"
#include "lookup/ui/main_window.h"
#include "support/fake_platform.h"
#include "support/gui_eventually.h"
#include "support/memory_peaks.h"
#include "support/scripted_server.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vellora::test {

// Lets the GUI events now pending run, deferred deletions included.
void drain_gui_events();

// The process's peak resident size so far, in bytes.
std::int64_t peak_resident_bytes();
// How far a fault may raise the peak: generous, and larger under a sanitizer,
// whose shadow memory and quarantine count as well. A body kept whole (1 GB,
// or one that never ends) is far beyond it.
std::int64_t allowed_peak_growth();

// The fields of a catalogue record in order.
using Fields = ServiceFields;

// Answers catalogue requests the way the service does: the brand of a known
// model, then its record; "[]" for anything else. Thread-safe.
class ScriptedCatalogue {
public:
    void add(Fields fields);
    ScriptedResponse answer(const ScriptedRequest& request) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Fields> models_;
};

// A catalogue record with the usual fields and the given picture address.
Fields watch_record(const std::string& model, const std::string& brand, const std::string& picture_url);

// A loopback server for bodies too large to hold: every request is answered
// with status 200 and a body made on the fly, sent until it is complete, the
// client hangs up or the server stops.
class StreamingServer {
public:
    struct Body {
        std::string prefix;       // the first bytes of the body (a picture signature, say)
        std::int64_t length = -1; // the announced and sent length; -1: chunked and endless
        char filler = 'x';        // what follows the prefix
    };

    explicit StreamingServer(Body body);
    ~StreamingServer();
    StreamingServer(const StreamingServer&) = delete;
    StreamingServer& operator=(const StreamingServer&) = delete;

    std::string base_address() const;
    int request_count() const { return requests_.load(); }
    // Bytes sent so far, over every connection.
    std::int64_t bytes_sent() const { return sent_.load(); }

private:
    void accept_loop();
    void serve(int fd);
    bool send_all(int fd, const char* data, std::size_t size);

    Body body_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::atomic<std::int64_t> sent_{0};
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// A loopback port that is bound but not listening: every connection to it is
// refused at once, and no other socket can take the port meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::string base_address() const;

private:
    int fd_ = -1;
    int port_ = 0;
};

// The texts the program shows in these tests.
inline constexpr const char* kDisclaimerTitle = "免责申明！";
inline constexpr const char* kNotFoundMessage = "型号没找到，请核实型号是否正确";

// Every test runs on its own fake platform (own program directory and
// config.ini) with AppState built and the update log counted as shown.
class FaultTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Points the program at the catalogue and the quotation pages.
    void use_services(const std::string& catalogue_base, const std::string& quotation_base) const;

    // A new MainWindow; run_created_handler when asked.
    MainWindow& open_main_window(bool run_created_handler);
    // Types the model and clicks 按钮开始解析.
    void look_up(const std::string& model) const;
    std::string detail_text() const;

    // The texts of the messages shown so far, in order.
    std::vector<std::string> message_texts() const;
    // The messages without the disclaimer of the created handler.
    std::vector<std::string> messages_besides_disclaimer() const;

    template <typename T> T* control(const char* name) const {
        return main_window->findChild<T*>(QString::fromUtf8(name));
    }

    FakePlatform fake;
    std::unique_ptr<MainWindow> main_window;
};

} // namespace vellora::test
