// A catalogue service as a plain one may be: it speaks the protocol over the
// sample data, but sends no X-Catalogue-Connections header, answers every
// POST `delay_ms` late, and speaks HTTP/1.0, closing each connection after its
// answer. One thread per connection, on a free loopback port.
//
// A model number written "<catalogue model>#<n>" is answered as the catalogue
// model, so a list of any length can hold distinct models that are all found.
#pragma once

#include "data/catalogue_data.h"
#include "protocol/protocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vellora::bench {

class LateService {
public:
    // With content_length false the answers carry no Content-Length: the body
    // ends where the service closes the connection.
    LateService(const std::filesystem::path& data_dir, int delay_ms, bool content_length = true)
        : delay_ms_(delay_ms), content_length_(content_length) {
        std::string error;
        data_ = service::CatalogueData::load(data_dir, error);
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (!data_ || listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 128) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~LateService() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (acceptor_.joinable()) {
            acceptor_.join();
        }
        std::lock_guard lock(mutex_);
        for (std::thread& connection : connections_) {
            connection.join();
        }
    }
    LateService(const LateService&) = delete;
    LateService& operator=(const LateService&) = delete;

    bool started() const { return port_ > 0; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int posts() const { return posts_; }

private:
    void accept_loop() {
        while (!stopping_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Reads one request, answers it late and closes the connection.
    void serve(int fd) {
        std::string request;
        char buffer[4096];
        std::size_t body_at = std::string::npos;
        std::size_t length = 0;
        while (body_at == std::string::npos || request.size() < body_at + length) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            request.append(buffer, static_cast<std::size_t>(n));
            if (body_at == std::string::npos && (body_at = request.find("\r\n\r\n")) != std::string::npos) {
                body_at += 4;
                const std::size_t field = request.find("Content-Length:");
                length = field < body_at ? std::strtoul(request.c_str() + field + 15, nullptr, 10) : 0;
            }
        }
        ++posts_;
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
        std::string body = request.substr(body_at, length);
        if (const std::size_t mark = body.find('#'); mark != std::string::npos) {
            body.erase(mark, body.find('"', mark) - mark);
        }
        const service::Answer answer = service::answer_catalogue_request(*data_, body, "");
        const std::string reply =
            "HTTP/1.0 " + std::to_string(answer.status) + " OK\r\nContent-Type: " + answer.content_type +
            (content_length_ ? "\r\nContent-Length: " + std::to_string(answer.body.size()) : std::string()) +
            "\r\nConnection: close\r\n\r\n" + answer.body;
        for (std::size_t sent = 0; sent < reply.size();) {
            const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }

    int delay_ms_;
    bool content_length_;
    std::optional<service::CatalogueData> data_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> posts_{0};
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

} // namespace vellora::bench
