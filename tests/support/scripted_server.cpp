/*
 * Runs a loopback HTTP/1.1 server. The constructor binds a free port and starts an acceptor
 * thread, which gives each accepted connection a thread of its own. A connection thread reads a
 * head up to the blank line, then Content-Length bytes of body, records the request and writes
 * whatever the current handler answers. It loops for more requests while the connection stays
 * open. Requests, the handler, open sockets and threads share one mutex, and the stopping flag
 * lets the destructor end the acceptor first and then wake and join every connection thread.
 */
#include "support/scripted_server.h"

#include "support/loopback_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace vellora::test {

namespace {

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

const char* reason_phrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        // Statuses not listed here still get a reason phrase: "Status".
        return "Status";
    }
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // send may send only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error instead of a SIGPIPE that would end the test process.
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool has_header(const ScriptedResponse& response, std::string_view name) {
    return std::any_of(response.headers.begin(), response.headers.end(),
                       [name](const auto& header) { return lower(header.first) == lower(name); });
}

std::string response_head(const ScriptedResponse& response) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason_phrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
    }
    // Without a length, "Connection: close" says the body ends when the socket closes. Otherwise,
    // for the body "hello" and no headers, the head is "HTTP/1.1 200 OK\r\nContent-Length:
    // 5\r\n\r\n".
    if (!response.content_length) {
        head += "Connection: close\r\n";
    } else if (!has_header(response, "Content-Length")) {
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    return head + "\r\n";
}

// Parses the head (request line and header lines, without the blank line).
void parse_head(std::string_view head, ScriptedRequest& request) {
    std::size_t line_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, line_end);
    const std::size_t first_space = request_line.find(' ');
    // For "GET /a HTTP/1.1", the spaces are at 3 and 6, which gives method "GET" and target "/a".
    // A line without a space becomes the method alone, and the target stays empty.
    const std::size_t second_space = request_line.find(' ', first_space + 1);
    request.method = std::string(request_line.substr(0, first_space));
    if (first_space != std::string_view::npos) {
        request.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    }
    // The last header line has no CR LF after it, so line_end becomes npos and substr takes the
    // rest. A head made of the request line alone yields no header lines.
    while (line_end != std::string_view::npos) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        request.header_lines.emplace_back(head.substr(start, line_end - start));
    }
}

} // namespace

std::optional<std::string> ScriptedRequest::header(std::string_view name) const {
    const std::string wanted = lower(name);
    for (const std::string& line : header_lines) {
        const std::size_t colon = line.find(':');
        // The first line whose trimmed, lower-cased name matches wins; a line without a colon is
        // skipped.
        if (colon != std::string::npos && lower(trimmed(line.substr(0, colon))) == wanted) {
            return trimmed(std::string_view(line).substr(colon + 1));
        }
    }
    return std::nullopt;
}

std::vector<std::string> ScriptedRequest::header_names() const {
    std::vector<std::string> names;
    for (const std::string& line : header_lines) {
        // A line without a colon gives its whole text as the name.
        names.push_back(line.substr(0, line.find(':')));
    }
    return names;
}

ScriptedResponse ScriptedResponse::text(std::string body, int status) {
    ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

ScriptedResponse ScriptedResponse::never_answer() {
    ScriptedResponse response;
    response.mode = Mode::never_answer;
    return response;
}

ScriptedResponse ScriptedResponse::close_without_answer() {
    ScriptedResponse response;
    response.mode = Mode::close_without_answer;
    return response;
}

ScriptedResponse ScriptedResponse::redirect(std::string location, int status) {
    ScriptedResponse response;
    response.status = status;
    response.headers.emplace_back("Location", std::move(location));
    return response;
}

ScriptedServer::ScriptedServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) {
        throw std::runtime_error("scripted server: no socket");
    }
    const int reuse = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname reads that port back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("scripted server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedServer::~ScriptedServer() {
    // The acceptor is joined first, so no connection thread is added after the list below is
    // taken.
    stopping_ = true;
    acceptor_.join();
    ::close(listen_fd_);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        for (const int fd : open_connections_) {
            ::shutdown(fd, SHUT_RDWR);
        }
        // The threads are joined outside the lock, because each one takes mutex_ at its end to
        // remove its socket.
        threads.swap(connection_threads_);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

std::string ScriptedServer::base_address() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void ScriptedServer::set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void ScriptedServer::answer_always(ScriptedResponse response) {
    set_handler([response = std::move(response)](const ScriptedRequest&) { return response; });
}

std::vector<ScriptedRequest> ScriptedServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t ScriptedServer::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void ScriptedServer::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

int ScriptedServer::connection_count() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void ScriptedServer::accept_loop() {
    while (!stopping_) {
        const int fd = accept_connection(listen_fd_);
        if (fd < 0) {
            // -1 means a wait passed with no connection, and the loop then checks stopping again.
            continue;
        }
        const int no_delay = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
        std::lock_guard lock(mutex_);
        const int number = ++connections_;
        open_connections_.push_back(fd);
        connection_threads_.emplace_back([this, fd, number] { serve_connection(fd, number); });
    }
}

bool ScriptedServer::pause(int milliseconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
        // Sleeps at most one socket wait at a time, so a server being stopped returns false within
        // about 20 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, kSocketPollMilliseconds)));
    }
    return !stopping_;
}

void ScriptedServer::serve_connection(int fd, int number) {
    std::string buffer;
    bool keep_open = true;
    while (keep_open && !stopping_) {
        // The buffer may already hold the start of the next request, left over from the previous
        // read.
        std::size_t head_end = buffer.find("\r\n\r\n");
        while (head_end == std::string::npos) {
            if (!receive_more(fd, buffer, stopping_)) {
                keep_open = false;
                break;
            }
            head_end = buffer.find("\r\n\r\n");
        }
        if (!keep_open) {
            break;
        }
        ScriptedRequest request;
        request.connection = number;
        parse_head(std::string_view(buffer).substr(0, head_end), request);
        // Answered before the body is read, because a client waiting for 100 Continue holds the
        // body back until then.
        if (lower(request.header("Expect").value_or("")) == "100-continue") {
            write_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }
        // A request without Content-Length is read as having no body.
        const std::size_t body_length = std::stoul(request.header("Content-Length").value_or("0"));
        const std::size_t request_end = head_end + 4 + body_length;
        while (buffer.size() < request_end && keep_open) {
            keep_open = receive_more(fd, buffer, stopping_);
        }
        if (!keep_open) {
            break;
        }
        request.raw = buffer.substr(0, request_end);
        request.body = buffer.substr(head_end + 4, body_length);
        // Only the bytes of this request are dropped; the remainder starts the next request.
        buffer.erase(0, request_end);

        Handler handler;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            // The handler is copied under the lock and called outside it. set_handler can then run
            // at any time, and parallel connections do not wait on each other.
            handler = handler_;
        }
        const ScriptedResponse response = handler ? handler(request) : ScriptedResponse::text("");
        if (response.mode == ScriptedResponse::Mode::close_without_answer) {
            break;
        }
        if (response.mode == ScriptedResponse::Mode::never_answer) {
            std::string ignored;
            // Incoming bytes are read and thrown away until the peer hangs up or the server stops;
            // then the connection is closed.
            while (receive_more(fd, ignored, stopping_)) {
            }
            break;
        }
        if (response.delay_ms > 0 && !pause(response.delay_ms)) {
            break;
        }
        // A HEAD request gets the Content-Length of the full body but no body bytes.
        const std::string_view body = request.method == "HEAD" ? std::string_view() : response.body;
        // The connection stays open only when the head went out, the response had a length, and
        // the client did not ask for Connection: close.
        keep_open = write_all(fd, response_head(response)) && response.content_length &&
                    lower(request.header("Connection").value_or("")) != "close";
        const std::size_t pieces = static_cast<std::size_t>(std::max(response.trickle_pieces, 1));
        // Rounds up: a 10-byte body in 3 pieces goes out as 4, 4 and 2 bytes. trickle_pieces 0
        // counts as 1, and an empty body sends no piece.
        const std::size_t piece_size = (body.size() + pieces - 1) / pieces;
        for (std::size_t offset = 0; offset < body.size(); offset += piece_size) {
            // Pauses come only between pieces, never before the first one.
            if (offset > 0 && !pause(response.trickle_pause_ms)) {
                break;
            }
            if (!write_all(fd, body.substr(offset, piece_size))) {
                break;
            }
        }
    }
    std::lock_guard lock(mutex_);
    // The socket is removed from the list and closed under the lock, so the destructor never shuts
    // down a descriptor number that is already closed.
    std::erase(open_connections_, fd);
    ::close(fd);
}

} // namespace vellora::test
