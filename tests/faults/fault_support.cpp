/*
 * Support code for the fault tests. It holds a scripted catalogue that answers lookups by model,
 * and a loopback HTTP server that streams a body of a set length, or chunks without end, from one
 * thread per connection. It also holds a port that is bound but never listens, and the FaultTest
 * fixture. FaultTest::SetUp creates AppState and writes the first-start flag, use_services points
 * the settings at these servers, and TearDown destroys MainWindow and drains its deferred
 * deletions before AppState is released.
 */
#include "faults/fault_support.h"

#include "support/loopback_io.h"

#include "app/settings.h"
#include "app/ui/qt_text.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace vellora::test {

namespace {

// The largest piece of filler sent at once; a fixed-length body is written in pieces of at most
// 256 KiB.
constexpr std::size_t kStreamPiece = 256 * 1024;

// A socket bound to a free loopback port; -1 when that failed.
int bound_loopback_socket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then reads back the one it chose.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Chunk sizes in chunked transfer encoding are hexadecimal, so a 262144-byte piece is announced as
// "40000".
std::string hex(std::size_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%zx", value);
    return text;
}

} // namespace

void drain_gui_events() {
    QCoreApplication::processEvents();
    // Objects passed to deleteLater are destroyed here; the second processEvents handles whatever
    // their destruction posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

std::int64_t peak_resident_bytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes, so it is scaled to bytes.
    return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

std::int64_t allowed_peak_growth() {
    constexpr std::int64_t kMiB = 1024 * 1024;
    return 400 * kMiB + sanitizer_memory_overhead();
}

void ScriptedCatalogue::add(Fields fields) {
    std::lock_guard lock(mutex_);
    // The first field's value is the key, which is why watch_record lists the model first; adding
    // the same model again replaces the earlier record.
    const std::string model = fields.front().second;
    models_[model] = std::move(fields);
}

ScriptedResponse ScriptedCatalogue::answer(const ScriptedRequest& request) const {
    std::lock_guard lock(mutex_);
    // A request whose "model" value is unknown gets an empty JSON array.
    const auto found = models_.find(request_body_value(request.body, "model"));
    if (found == models_.end()) {
        return ScriptedResponse::text("[]");
    }
    return ScriptedResponse::text(service_lookup_answer(request.body, found->second));
}

Fields watch_record(const std::string& model, const std::string& brand, const std::string& picture_url) {
    return {{"型号", model},       {"品牌", brand},       {"系列", "测试系列"}, {"人民币", "12500"},
            {"欧元", "1390"},      {"美元", "1550"},      {"港币", "12800"},    {"表壳尺寸", "29毫米"},
            {"表壳厚度", "5毫米"}, {"图片", picture_url}, {"机芯类型", "石英"}};
}

StreamingServer::StreamingServer(Body body) : body_(std::move(body)) {
    listen_fd_ = bound_loopback_socket(port_);
    if (listen_fd_ < 0 || ::listen(listen_fd_, 16) != 0) {
        throw std::runtime_error("streaming server: cannot listen on loopback");
    }
    // The acceptor starts only after the socket listens, so a client that has the port never meets
    // a refusal.
    acceptor_ = std::thread([this] { accept_loop(); });
}

StreamingServer::~StreamingServer() {
    // stopping_ ends accept_loop and every send_all. The acceptor is joined first so connections_
    // and threads_ stop growing. The shutdowns then wake connection threads blocked in reads, and
    // descriptors are closed only after those threads are joined.
    stopping_ = true;
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (const int fd : connections_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    for (std::thread& thread : threads_) {
        thread.join();
    }
    for (const int fd : connections_) {
        ::close(fd);
    }
    ::close(listen_fd_);
}

std::string StreamingServer::base_address() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void StreamingServer::accept_loop() {
    while (!stopping_) {
        const int fd = accept_connection(listen_fd_);
        if (fd < 0) {
            continue;
        }
        // Taken because the destructor reads connections_ under the same mutex.
        std::lock_guard lock(mutex_);
        connections_.push_back(fd);
        threads_.emplace_back([this, fd] { serve(fd); });
    }
}

bool StreamingServer::send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        if (stopping_) {
            return false;
        }
        pollfd watched{fd, POLLOUT, 0};
        // The timeout makes the loop check stopping_ at least every kSocketPollMilliseconds, even
        // when the client has stopped reading.
        if (::poll(&watched, 1, kSocketPollMilliseconds) <= 0) {
            continue;
        }
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; a partial send only
        // advances data and size, and sent_ counts every byte written.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        sent_ += sent;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Reads a request (head and announced body) and answers it; repeats on the
// connection while the client keeps it and the bodies end.
void StreamingServer::serve(int fd) {
    std::string received;
    const std::string filler(kStreamPiece, body_.filler);
    while (!stopping_) {
        std::size_t head_end = received.find("\r\n\r\n");
        while (head_end == std::string::npos) {
            if (!receive_more(fd, received, stopping_)) {
                return;
            }
            head_end = received.find("\r\n\r\n");
        }
        std::size_t body_length = 0;
        // Only a Content-Length header inside the head counts, and only with this exact spelling.
        // The number starts 15 characters on, past "Content-Length:", and stoul skips the space,
        // so "Content-Length: 12" gives 12.
        const std::size_t length_at = received.find("Content-Length:");
        if (length_at != std::string::npos && length_at < head_end) {
            body_length = std::stoul(received.substr(length_at + 15));
        }
        const std::size_t request_end = head_end + 4 + body_length;
        while (received.size() < request_end) {
            if (!receive_more(fd, received, stopping_)) {
                return;
            }
        }
        // Bytes past this request stay in received and start the next request on the connection.
        received.erase(0, request_end);
        ++requests_;

        // A negative length asks for a chunked body that never ends.
        const bool endless = body_.length < 0;
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n" +
                                 (endless ? std::string("Transfer-Encoding: chunked\r\n")
                                          : "Content-Length: " + std::to_string(body_.length) + "\r\n") +
                                 "\r\n";
        if (!send_all(fd, head.data(), head.size())) {
            return;
        }
        if (endless) {
            const std::string first = hex(body_.prefix.size()) + "\r\n" + body_.prefix + "\r\n";
            // An empty prefix is not sent as a chunk, because a zero-size chunk would end the
            // body.
            if (!body_.prefix.empty() && !send_all(fd, first.data(), first.size())) {
                return;
            }
            const std::string piece = hex(filler.size()) + "\r\n" + filler + "\r\n";
            // Filler chunks go out until sending fails or the server stops; no closing chunk is
            // ever sent, and the connection is dropped.
            while (send_all(fd, piece.data(), piece.size())) {
            }
            return;
        }
        std::int64_t left = body_.length;
        // The prefix is cut to the length: a length of 10 with a 16-byte prefix sends 10 bytes and
        // no filler.
        const std::size_t prefix = std::min<std::size_t>(body_.prefix.size(), static_cast<std::size_t>(left));
        if (!send_all(fd, body_.prefix.data(), prefix)) {
            return;
        }
        left -= static_cast<std::int64_t>(prefix);
        // For example, length 600000 with no prefix sends 262144, 262144 and 75712 bytes.
        while (left > 0) {
            const std::size_t size = std::min<std::size_t>(filler.size(), static_cast<std::size_t>(left));
            if (!send_all(fd, filler.data(), size)) {
                return;
            }
            left -= static_cast<std::int64_t>(size);
        }
    }
}

RefusingPort::RefusingPort() {
    // Bound but never listening, so connections to the port are refused while no other socket can
    // take it.
    fd_ = bound_loopback_socket(port_);
    if (fd_ < 0) {
        throw std::runtime_error("refusing port: cannot bind on loopback");
    }
}

RefusingPort::~RefusingPort() {
    ::close(fd_);
}

std::string RefusingPort::base_address() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void FaultTest::SetUp() {
    create_app_state();
    // With the flag at "1" the update log stays closed, so a test sees it only when config.ini
    // cannot be read.
    write_setting("是否第一次启动", "是否显示更新日志", "1");
}

void FaultTest::TearDown() {
    // The window and anything it released through deleteLater are destroyed before AppState goes.
    main_window.reset();
    drain_gui_events();
    release_app_state();
}

void FaultTest::use_services(const std::string& catalogue_base, const std::string& quotation_base) const {
    write_setting("服务地址", "目录服务：", catalogue_base);
    write_setting("服务地址", "汇率服务：", quotation_base);
}

MainWindow& FaultTest::open_main_window(bool run_created_handler) {
    main_window = std::make_unique<MainWindow>();
    if (run_created_handler) {
        // Tests pass true to get the start-up work the program does after creating the window,
        // such as the rate worker and the update log.
        main_window->run_created_handler();
    }
    return *main_window;
}

void FaultTest::look_up(const std::string& model) const {
    control<QLineEdit>("编辑框实例型号")->setText(qt_text(model));
    control<QPushButton>("按钮开始解析")->click();
}

std::string FaultTest::detail_text() const {
    return std_text(control<QTextEdit>("超级编辑框_具体参数显示")->toPlainText());
}

std::vector<std::string> FaultTest::message_texts() const {
    std::vector<std::string> texts;
    for (const MessageRecord& message : fake.messages()) {
        texts.push_back(message.text);
    }
    return texts;
}

std::vector<std::string> FaultTest::messages_besides_disclaimer() const {
    std::vector<std::string> texts;
    for (const MessageRecord& message : fake.messages()) {
        if (message.title != kDisclaimerTitle) {
            texts.push_back(message.text);
        }
    }
    return texts;
}

} // namespace vellora::test
