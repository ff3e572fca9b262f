// The service's HTTP/1.1 server: event-driven on Boost.Asio and Beast, so a
// connection costs a socket and a few kilobytes, not a thread. A couple of
// I/O threads read requests and write answers; handlers that may block run on
// a small pool of worker threads (see Work in router.h).
//
// Every request is held to time limits as a whole: the header and body must
// arrive within the request time limit once their first byte has come, and
// the answer must leave within it again; an idle kept-alive connection is
// closed after the idle time limit. Requests whose framing two parsers could
// read differently (see framing_problem) are refused with 400 and the
// connection is closed. With a certificate and key, the server speaks TLS only.
//
//     http::Router router;  ... routes ...
//     http::Server server(router, settings);
//     if (!server.listen("127.0.0.1", 0, error)) { ... }
//     ... server.port() ...
//     server.stop();
#pragma once

#include "http/message.h"
#include "http/router.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vellora::service::http {

struct ServerSettings {
    std::chrono::milliseconds request_time_limit = std::chrono::seconds(10);
    std::chrono::milliseconds idle_time_limit = std::chrono::seconds(30);
    // The request line and headers together.
    std::size_t header_limit = 16 << 10;
    // The largest body the request's path takes (from its decoded path); a
    // larger Content-Length is refused with 413 before a byte of it is read.
    std::function<std::size_t(std::string_view path)> body_limit;
    // Every answer waits this long (a slow network for demonstrations).
    std::chrono::milliseconds delay{0};
    int io_threads = 2;
    int worker_threads = 8;
    // Both set: HTTPS with this certificate chain and private key (PEM files).
    std::filesystem::path tls_certificate;
    std::filesystem::path tls_key;
};

// Called once for every answer, also refusals, before it is sent. `request`
// holds what could be read of it (a refused request line only its method and
// target as sent, control characters included).
using AccessLog = std::function<void(const Request& request, const Response& response)>;

class Server {
public:
    Server(const Router& router, ServerSettings settings);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Set before listen().
    void set_log(AccessLog log);

    // Binds `host`:`port` (port 0 picks a free one) and starts serving. False,
    // with `error` saying why, when the address cannot be bound or the TLS
    // files cannot be used.
    bool listen(const std::string& host, int port, std::string& error);
    int port() const;
    bool tls() const;

    // Stops listening, closes every connection and waits for the handlers
    // still running; safe to call twice.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Why the header block of a request (request line through the blank line) has
// ambiguous framing, or "" when it has none: a header line that begins with a
// blank (obsolete line folding), a blank between a header's name and its
// colon, Content-Length given twice, or Content-Length with Transfer-Encoding.
std::string_view framing_problem(std::string_view header_block);

// Raises the limit of open files to the hard limit; returns the limit now in force.
std::uint64_t raise_open_file_limit();

} // namespace vellora::service::http
