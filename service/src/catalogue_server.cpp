#include "catalogue_server.h"

#include "admin_api.h"
#include "admin_pages.h"
#include "admin_tools.h"
#include "catalogue_data.h"
#include "catalogue_store.h"
#include "host_io.h"
#include "protocol.h"

#include <httplib.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/socket.h>

namespace vellora::service {

namespace {

constexpr const char* api_path = "/index/api/watch_api_index";
constexpr const char* quotation_path = "/search/whpj/search.jsp";
constexpr std::string_view picture_prefix = "/pictures/";
constexpr std::size_t logged_body_bytes = 200;
constexpr int serving_threads = 16;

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

std::string log_time() {
    return local_time_text("%Y-%m-%d %H:%M:%S");
}

} // namespace

struct CatalogueServer::Impl {
    httplib::Server server;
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
    std::filesystem::path admin_dir;
    std::string host;
    int port = -1;
    int delay_ms = 0;
    std::string error;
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
        if (std::optional<std::string> file = read_file_bytes(data->picture_dir() / name)) {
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
        server.new_task_queue = [] { return new httplib::ThreadPool(serving_threads); };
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
            if (request.has_header("Transfer-Encoding")) {
                response.status = 411;
                response.set_content("error: send the body with a Content-Length\n", "text/plain; charset=utf-8");
                return httplib::Server::HandlerResponse::Handled;
            }
            const std::string length_text = request.get_header_value("Content-Length");
            std::size_t length = 0;
            const auto [end, ec] = std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
            if (!length_text.empty() && (ec != std::errc() || end != length_text.data() + length_text.size() ||
                                         length > request_body_cap(request.path))) {
                response.status = 413;
                response.set_content("error: the request body is too large\n", "text/plain; charset=utf-8");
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
            response.set_content(answer.body, answer.content_type.c_str());
        });
        server.Get(api_path, [](const httplib::Request&, httplib::Response& response) {
            response.status = 405;
            response.set_header("Allow", "POST");
            response.set_content("error: send the catalogue request as a POST with a JSON body\n",
                                 "text/plain; charset=utf-8");
        });
        server.Get(quotation_path, [this](const httplib::Request& request, httplib::Response& response) {
            response.set_content(
                quotation_page(*store->snapshot(), request.get_param_value("pjname"), std::time(nullptr)),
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

void CatalogueServer::set_admin_dir(std::filesystem::path dir) {
    impl_->admin_dir = std::move(dir);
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
