#include "catalogue_server.h"

#include "admin_api.h"
#include "admin_pages.h"
#include "admin_tools.h"
#include "catalogue_data.h"
#include "catalogue_store.h"
#include "host_io.h"
#include "protocol.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vellora::service {

namespace {

constexpr const char* api_path = "/index/api/watch_api_index";
constexpr const char* quotation_path = "/search/whpj/search.jsp";
constexpr std::string_view picture_prefix = "/pictures/";
// The protocol's requests are well under 1 KiB; a larger body is refused
// from its Content-Length, before a byte of it is read. The admin routes
// (under /api/) have caps of their own.
constexpr std::size_t max_request_body = 64 << 10;
constexpr std::size_t logged_body_bytes = 200;
// Each connection has a thread of its own up to this many at once, so clients
// that hold their connections open do not keep others waiting.
constexpr std::size_t max_serving_threads = 256;
// Connections the kernel queues for the service before it accepts them.
constexpr int max_waiting_connections = 512;
using Clock = std::chrono::steady_clock;

bool is_wildcard(const std::string& host) {
    return host.empty() || host == "0.0.0.0" || host == "::";
}

// A host as it stands in a URL: IPv6 literals in brackets.
std::string url_host(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// A Host header that can stand in a URL as it is.
bool plausible_host_header(const std::string& value) {
    if (value.empty() || value.size() > 255) {
        return false;
    }
    for (const char c : value) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '-' || c == ':' || c == '[' || c == ']';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

std::string content_type_for(std::string_view file) {
    const std::size_t dot = file.rfind('.');
    std::string extension(dot == std::string_view::npos ? std::string_view() : file.substr(dot + 1));
    for (char& c : extension) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    static const std::map<std::string, std::string, std::less<>> types = {{"png", "image/png"},   {"jpg", "image/jpeg"},
                                                                          {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
                                                                          {"webp", "image/webp"}, {"bmp", "image/bmp"}};
    const auto hit = types.find(extension);
    return hit == types.end() ? "application/octet-stream" : hit->second;
}

bool plain_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The bytes of `path` when, with every symbolic link on the way followed, it
// is a regular file inside `root` (a canonical path); nothing otherwise, so a
// link in the data directory cannot hand out a file from elsewhere.
std::optional<std::string> read_file_inside(const std::filesystem::path& root, const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec || !std::filesystem::is_regular_file(real, ec)) {
        return std::nullopt;
    }
    if (std::mismatch(root.begin(), root.end(), real.begin(), real.end()).first != root.end()) {
        return std::nullopt;
    }
    return read_file_bytes(real);
}

// The request body for the log: at most a few hundred bytes, on one line,
// never cut inside a UTF-8 character.
std::string log_excerpt(const std::string& body) {
    std::size_t length = std::min(body.size(), logged_body_bytes);
    while (length < body.size() && length > 0 && (static_cast<unsigned char>(body[length]) & 0xC0) == 0x80) {
        --length;
    }
    std::string out = body.substr(0, length);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20) {
            c = ' ';
        }
    }
    return length < body.size() ? out + "..." : out;
}

// The largest body a route takes.
std::size_t body_cap(const std::string& path) {
    return path.rfind("/api/", 0) == 0 ? request_body_cap(path) : max_request_body;
}

// Why a request's body is refused before it is read: 411 for a body of
// unknown length, 413 for one over its route's cap; 0 when it is taken.
int body_refusal(const httplib::Request& request) {
    if (request.has_header("Transfer-Encoding")) {
        return 411;
    }
    const std::string length_text = request.get_header_value("Content-Length");
    std::size_t length = 0;
    const auto [end, ec] = std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
    const bool too_large =
        !length_text.empty() &&
        (ec != std::errc() || end != length_text.data() + length_text.size() || length > body_cap(request.path));
    return too_large ? 413 : 0;
}

// No route of the service reads a form, so a body is taken as the bytes sent
// whatever its Content-Type says. Left as a form, a body sent as
// application/x-www-form-urlencoded (what curl's --data-binary says unless
// told otherwise) would be parsed into parameters, and refused with 413 when
// over the library's form cap of 8 KiB.
void take_body_as_bytes(httplib::Request& request) {
    if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
        request.headers.erase("Content-Type");
    }
}

std::string log_time() {
    return local_time_text("%Y-%m-%d %H:%M:%S");
}

// A connection's socket with one time limit for a whole request to arrive
// (request line, headers and body) and one for its answer to leave, instead of
// a time-out per read: a client that trickles a byte now and then is cut off
// when its request's time is up.
class TimeLimitedStream final : public httplib::Stream {
public:
    TimeLimitedStream(socket_t sock, Clock::duration time_limit, std::function<bool()> stopped)
        : sock_(sock), time_limit_(time_limit), stopped_(std::move(stopped)) {}

    // A new request begins: its time starts now.
    void start_request() {
        deadline_ = Clock::now() + time_limit_;
        answering_ = false;
    }
    // Waits up to `idle` for the next request to begin.
    bool wait_for_request(Clock::duration idle) const { return buffered_ > 0 || wait(POLLIN, idle) > 0; }

    bool is_readable() const override { return buffered_ > 0 || wait(POLLIN, deadline_ - Clock::now()) > 0; }
    bool is_writable() const override { return wait(POLLOUT, deadline_ - Clock::now()) > 0; }

    ssize_t read(char* ptr, size_t size) override {
        if (buffered_ == 0) {
            if (!is_readable()) {
                return -1;
            }
            const ssize_t received = recv(sock_, buffer_.data(), buffer_.size(), 0);
            if (received <= 0) {
                return received;
            }
            start_ = 0;
            buffered_ = static_cast<std::size_t>(received);
        }
        const std::size_t count = std::min(size, buffered_);
        std::memcpy(ptr, buffer_.data() + start_, count);
        start_ += count;
        buffered_ -= count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!answering_) {
            answering_ = true;
            deadline_ = Clock::now() + time_limit_;
        }
        if (!is_writable()) {
            return -1;
        }
        return send(sock_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(getsockname, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    // Waits at most `duration` for `events`: 1 ready, 0 not yet, -1 closed,
    // failed or the server stopping (looked at every 50 ms).
    int wait(short events, Clock::duration duration) const {
        const Clock::time_point until = Clock::now() + duration;
        while (!stopped_()) {
            const Clock::duration left = until - Clock::now();
            if (left <= Clock::duration::zero()) {
                return 0;
            }
            const auto slice = std::chrono::ceil<std::chrono::milliseconds>(
                std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
            pollfd entry{sock_, events, 0};
            const int ready = poll(&entry, 1, static_cast<int>(slice.count()));
            if (ready > 0) {
                return (entry.revents & (events | POLLHUP)) != 0 ? 1 : -1;
            }
            if (ready < 0 && errno != EINTR) {
                return -1;
            }
        }
        return -1;
    }

    template <typename Query> void address_of(Query query, std::string& ip, int& port) const {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        char host[NI_MAXHOST] = {};
        char service[NI_MAXSERV] = {};
        if (query(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                        NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = std::atoi(service);
        }
    }

    socket_t sock_;
    Clock::duration time_limit_;
    std::function<bool()> stopped_;
    Clock::time_point deadline_ = Clock::now() + time_limit_;
    bool answering_ = false;
    std::array<char, 4096> buffer_{};
    std::size_t start_ = 0;
    std::size_t buffered_ = 0;
};

// The library's server with each request held to a time limit as a whole.
class TimeLimitedServer final : public httplib::Server {
public:
    Clock::duration request_time_limit = std::chrono::seconds(10);

    // The library listens with a queue of 5 connections not yet accepted; a
    // client opening its batch's connections at once overflows it, and each
    // connection refused that way is tried again only a second later. Listening
    // again on the bound socket widens the queue.
    void widen_accept_queue() { ::listen(svr_sock_, max_waiting_connections); }

private:
    bool process_and_close_socket(socket_t sock) override {
        bool ok = false;
        {
            TimeLimitedStream stream(sock, request_time_limit, [this] { return svr_sock_ == INVALID_SOCKET; });
            for (std::size_t left = keep_alive_max_count_;
                 left > 0 && stream.wait_for_request(std::chrono::seconds(keep_alive_timeout_sec_)); --left) {
                stream.start_request();
                bool closed = false;
                bool refused = false;
                ok = process_request(stream, left == 1, closed, [&refused](httplib::Request& request) {
                    take_body_as_bytes(request);
                    // A body refused unread ends the connection: what follows
                    // on it is that body, not a next request.
                    refused = body_refusal(request) != 0;
                    if (refused) {
                        request.set_header("Connection", "close");
                    }
                });
                if (refused) {
                    ok = false;
                }
                if (!ok || closed) {
                    break;
                }
            }
        }
        if (ok) {
            shutdown(sock, SHUT_RDWR);
            close(sock);
        } else {
            drain_and_close(sock);
        }
        return ok;
    }

    // A connection that ended on a request the server could not take may
    // still have unread bytes (a body refused from its Content-Length, read
    // as the next request). Closing it then resets the connection, and the
    // client loses the answer it was sent; so the sending side is shut first
    // and whatever the client still sends is read and dropped, for a few
    // seconds at most.
    static void drain_and_close(socket_t sock) {
        shutdown(sock, SHUT_WR);
        const Clock::time_point until = Clock::now() + std::chrono::seconds(3);
        std::array<char, 16384> sink{};
        for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
            pollfd entry{sock, POLLIN, 0};
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
            if (poll(&entry, 1, static_cast<int>(left.count())) <= 0 || recv(sock, sink.data(), sink.size(), 0) <= 0) {
                break;
            }
        }
        close(sock);
    }
};

// Runs every connection at once on a thread of its own, up to
// max_serving_threads; threads that finish wait for the next connection.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> job) override {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (jobs_.size() > idle_ && threads_.size() < max_serving_threads) {
            ++idle_; // counted idle from its start, so a burst does not start a thread per job
            threads_.emplace_back([this] { work(); });
        } else {
            wake_.notify_one();
        }
    }

    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) {
                return;
            }
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
            ++idle_;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

} // namespace

struct CatalogueServer::Impl {
    TimeLimitedServer server;
    std::thread thread;
    std::atomic<bool> finished{false};
    std::unique_ptr<CatalogueStore> store;
    std::unique_ptr<AdminApi> admin;
    // Picks up changes another process (an import on the command line) made.
    std::thread refresher;
    std::mutex refresher_mutex;
    std::condition_variable refresher_wake;
    bool stopping = false;
    LogSink log;
    QuotationSource quotation_source;
    std::filesystem::path admin_dir;
    std::string host;
    int port = -1;
    int delay_ms = 0;
    int client_connections = kDefaultClientConnections;
    std::string error;
    std::filesystem::path data_root;
    std::mutex pictures_mutex;
    std::map<std::string, std::string, std::less<>> drawn_cache;

    std::string picture_base(const httplib::Request& request) const {
        std::string authority = url_host(host) + ":" + std::to_string(port);
        if (is_wildcard(host)) {
            const std::string header = request.get_header_value("Host");
            authority = plausible_host_header(header) ? header : "127.0.0.1:" + std::to_string(port);
        }
        return "http://" + authority + std::string(picture_prefix);
    }

    // A file of data/pictures as it is, else a drawn picture (drawn once).
    std::optional<std::string> picture(const std::string& name) {
        if (!plain_file_name(name)) {
            return std::nullopt;
        }
        const std::shared_ptr<const CatalogueData> data = store->snapshot();
        if (std::optional<std::string> file = read_file_inside(data_root, data->picture_dir() / name)) {
            return file;
        }
        const DrawnPicture* drawn = data->drawn_picture(name);
        if (!drawn) {
            return std::nullopt;
        }
        {
            std::lock_guard lock(pictures_mutex);
            if (const auto hit = drawn_cache.find(name); hit != drawn_cache.end()) {
                return hit->second;
            }
        }
        std::string bytes = draw_watch_face(drawn->style, drawn->format);
        std::lock_guard lock(pictures_mutex);
        return drawn_cache.emplace(name, std::move(bytes)).first->second;
    }

    void install_routes() {
        server.new_task_queue = [] { return new ConnectionThreads; };
        // Address reuse only: a second service on a port that is in use must fail
        // instead of sharing the port (which the library's default would allow).
        server.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        // Answers go out at once: without this, the second segment of an answer
        // on a kept-alive connection waits for the client's delayed ACK (~40 ms).
        server.set_tcp_nodelay(true);
        // Idle kept-alive connections are closed after a second, so stopping the
        // service never waits long for a client that keeps its connection open.
        server.set_keep_alive_timeout(1);
        // The library's cap is the largest any route takes (an uploaded price
        // list); each route's own cap is checked on Content-Length before the
        // body is read, and bodies of unknown length are refused.
        server.set_payload_max_length(request_body_cap("/api/imports"));
        server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
            if (const int refusal = body_refusal(request)) {
                response.status = refusal;
                response.set_content(refusal == 411 ? "error: send the body with a Content-Length\n"
                                                    : "error: the request body is too large\n",
                                     "text/plain; charset=utf-8");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (delay_ms > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server.Post(api_path, [this](const httplib::Request& request, httplib::Response& response) {
            const Answer answer = answer_catalogue_request(*store->snapshot(), request.body, picture_base(request));
            response.status = answer.status;
            response.set_header(kClientConnectionsHeader, std::to_string(client_connections));
            response.set_content(answer.body, answer.content_type.c_str());
        });
        server.Get(api_path, [](const httplib::Request&, httplib::Response& response) {
            response.status = 405;
            response.set_header("Allow", "POST");
            response.set_content("error: send the catalogue request as a POST with a JSON body\n",
                                 "text/plain; charset=utf-8");
        });
        server.Get(quotation_path, [this](const httplib::Request& request, httplib::Response& response) {
            const std::string pjname = request.get_param_value("pjname");
            response.set_content(quotation_source ? quotation_source(pjname)
                                                  : quotation_page(*store->snapshot(), pjname, std::time(nullptr)),
                                 "text/html; charset=utf-8");
        });
        server.Get(std::string(picture_prefix) + "(.+)",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       const std::string name = request.matches[1];
                       if (std::optional<std::string> bytes = picture(name)) {
                           response.set_content(*bytes, content_type_for(name).c_str());
                       } else {
                           response.status = 404;
                           response.set_content("error: no such picture\n", "text/plain; charset=utf-8");
                       }
                   });
        admin = std::make_unique<AdminApi>(*store);
        admin->install(server);
        install_admin_tools(server, *admin, *store);
        serve_admin_pages(server, admin_dir);
        server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
            if (response.body.empty()) {
                const std::string what =
                    response.status == 404 ? "nothing is served at this address" : "the request was refused";
                response.set_content("error: " + what + " (status " + std::to_string(response.status) + ")\n",
                                     "text/plain; charset=utf-8");
            }
        });
        server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            response.status = 500;
            response.set_content("error: the service failed to answer this request\n", "text/plain; charset=utf-8");
        });
        server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
            if (!log) {
                return;
            }
            std::string line = log_time();
            for (const std::string& part : {request.remote_addr, request.method, request.target,
                                            std::to_string(response.status), std::to_string(response.body.size())}) {
                line += ' ';
                line += part;
            }
            line += " bytes";
            // Admin requests carry passwords and uploaded files: never logged.
            if (!request.body.empty() && request.path.rfind("/api/", 0) != 0) {
                line += ' ';
                line += log_excerpt(request.body);
            }
            log(line);
        });
    }
};

CatalogueServer::CatalogueServer() : impl_(std::make_unique<Impl>()) {}

CatalogueServer::~CatalogueServer() {
    stop();
}

void CatalogueServer::set_log(LogSink sink) {
    impl_->log = std::move(sink);
}

void CatalogueServer::set_quotation_source(QuotationSource source) {
    impl_->quotation_source = std::move(source);
}

void CatalogueServer::set_request_time_limit(std::chrono::milliseconds limit) {
    impl_->server.request_time_limit = limit;
}

void CatalogueServer::set_admin_dir(std::filesystem::path dir) {
    impl_->admin_dir = std::move(dir);
}

void CatalogueServer::set_client_connections(int connections) {
    impl_->client_connections = std::clamp(connections, 1, kMaxClientConnections);
}

bool CatalogueServer::start(const std::string& host, int port, const std::filesystem::path& data_dir, int delay_ms) {
    Impl& impl = *impl_;
    if (impl.store) {
        impl.error = "the service was already started";
        return false;
    }
    if (port < 0 || port > 65535) {
        impl.error = "the port must be between 0 and 65535";
        return false;
    }
    impl.store = CatalogueStore::open(data_dir, impl.error);
    if (!impl.store) {
        return false;
    }
    std::error_code ec;
    impl.data_root = std::filesystem::canonical(data_dir, ec);
    if (ec) {
        impl.error = data_dir.string() + ": cannot be resolved to a full path";
        return false;
    }
    impl.host = host;
    impl.delay_ms = std::max(0, delay_ms);
    impl.install_routes();
    const int bound =
        port == 0 ? impl.server.bind_to_any_port(host) : (impl.server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        impl.error = "cannot listen on " + url_host(host) + ":" + std::to_string(port);
        return false;
    }
    impl.port = bound;
    impl.server.widen_accept_queue();
    impl.thread = std::thread([&impl] {
        impl.server.listen_after_bind();
        impl.finished = true;
    });
    impl.refresher = std::thread([&impl] {
        std::unique_lock lock(impl.refresher_mutex);
        while (!impl.refresher_wake.wait_for(lock, std::chrono::seconds(1), [&impl] { return impl.stopping; })) {
            lock.unlock();
            impl.store->refresh();
            lock.lock();
        }
    });
    // stop() only reaches a server that has begun listening, so make sure it has.
    while (!impl.server.is_running() && !impl.finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int CatalogueServer::port() const {
    return impl_->port;
}

std::string CatalogueServer::base_url() const {
    return "http://" + url_host(impl_->host) + ":" + std::to_string(impl_->port);
}

const std::string& CatalogueServer::error() const {
    return impl_->error;
}

std::shared_ptr<const CatalogueData> CatalogueServer::snapshot() const {
    return impl_->store->snapshot();
}

CatalogueStore& CatalogueServer::store() {
    return *impl_->store;
}

void CatalogueServer::stop() {
    impl_->server.stop();
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
    {
        std::lock_guard lock(impl_->refresher_mutex);
        impl_->stopping = true;
    }
    impl_->refresher_wake.notify_all();
    if (impl_->refresher.joinable()) {
        impl_->refresher.join();
    }
}

} // namespace vellora::service
