/*
 * Serves the catalogue over HTTP: the protocol endpoint, the quotation page, pictures, and the
 * admin page and API. start opens the store from the data directory, installs the routes on the
 * router, listens, and then starts a thread that calls the store's refresh about once a second
 * until stop. Each handler works on one store snapshot, so an answer never mixes two versions of
 * the catalogue. A pre-routing check answers 421 to admin requests whose Host is not one of the
 * service's own names, and a post-routing step adds security headers to every response.
 */
#include "protocol/catalogue_server.h"

#include "admin/admin_api.h"
#include "admin/admin_pages.h"
#include "admin/admin_tools.h"
#include "common/host_io.h"
#include "data/catalogue_data.h"
#include "http/server.h"
#include "protocol/protocol.h"
#include "store/catalogue_store.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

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
constexpr const char* text_type = "text/plain; charset=utf-8";
// Pages of this service that are not the admin page (the quotation pages) may
// hold text from elsewhere; a browser shows them without running anything.
constexpr const char* foreign_page_policy = "sandbox; default-src 'none'";

// An empty host or either any-address means listening on every interface, so the host itself
// cannot stand in a URL.
bool is_wildcard(const std::string& host) {
    return host.empty() || host == "0.0.0.0" || host == "::";
}

// A host as it stands in a URL: IPv6 literals in brackets.
std::string url_host(const std::string& host) {
    // Any colon is taken to mean IPv6: "::1" becomes "[::1]".
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// A Host header that can stand in a URL as it is.
bool plausible_host_header(const std::string& value) {
    // Only letters, digits, '.', '-', ':', '[' and ']' are allowed, so a picture base built from
    // the header stays a plain host and port.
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
    // The extension is lower-cased, so "FACE.PNG" gives image/png; a name without a dot or with an
    // unknown extension gives application/octet-stream.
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
    // Refuses names that could leave the picture directory or cut a path short: separators, "."
    // and "..", and NUL.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The bytes of `path` when, with every symbolic link on the way followed, it
// is a regular file inside `root` (a canonical path); nothing otherwise, so a
// link in the data directory cannot hand out a file from elsewhere.
std::optional<std::string> read_file_inside(const std::filesystem::path& root, const std::filesystem::path& path) {
    std::error_code ec;
    // canonical follows every link and fails for a file that does not exist, so a dangling link
    // yields nothing.
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec || !std::filesystem::is_regular_file(real, ec)) {
        return std::nullopt;
    }
    // The comparison is by path component, not by prefix: with root /data/pics, the path
    // /data/pics2/a.png is refused because its last component differs.
    if (std::mismatch(root.begin(), root.end(), real.begin(), real.end()).first != root.end()) {
        return std::nullopt;
    }
    return read_file_bytes(real);
}

// The request body for the log: at most a few hundred bytes, on one line,
// never cut inside a UTF-8 character.
std::string log_excerpt(const std::string& body) {
    std::size_t length = std::min(body.size(), logged_body_bytes);
    // If the cut would land on a continuation byte, it moves back to the start of that character.
    // Example: a two-byte character at bytes 199 and 200 gets cut before byte 199.
    while (length < body.size() && length > 0 && (static_cast<unsigned char>(body[length]) & 0xC0) == 0x80) {
        --length;
    }
    std::string out = body.substr(0, length);
    for (char& c : out) {
        // Control bytes become spaces, so the excerpt cannot break the log line.
        if (static_cast<unsigned char>(c) < 0x20) {
            c = ' ';
        }
    }
    return length < body.size() ? out + "..." : out;
}

// The largest body a route takes.
std::size_t body_cap(const std::string& path) {
    // Paths under /api/ get their cap from the admin side; every other path gets 64 KiB.
    return path.rfind("/api/", 0) == 0 ? request_body_cap(path) : max_request_body;
}

// The time of a log line; formatted once a second per serving thread, since
// every request logs it.
std::string log_time() {
    // Because the cache is per thread, no locking is needed, and each thread formats the time at
    // most once per second.
    thread_local std::time_t formatted_at = -1;
    thread_local std::string text;
    if (const std::time_t now = std::time(nullptr); now != formatted_at) {
        formatted_at = now;
        text = local_time_text("%Y-%m-%d %H:%M:%S");
    }
    return text;
}

// Appends a part of a request line as the log shows it: control characters,
// which could end the line or move the cursor of whoever reads the log, as
// \xHH (and so a backslash too, to keep the escapes unambiguous).
void append_escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Example: a newline is written as \x0A and a backslash as \x5C.
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
            out += buffer;
        } else {
            out += c;
        }
    }
}

std::string lowercase(std::string text) {
    for (char& c : text) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    return text;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool under_admin(std::string_view path) {
    // Matches "/admin" and paths below it, but not "/administrator".
    return path == "/admin" || starts_with(path, "/admin/");
}

// The admin page and the admin API, except a model's public history.
bool needs_own_host(const http::Request& request) {
    if (under_admin(request.path)) {
        return true;
    }
    if (!starts_with(request.path, "/api/")) {
        return false;
    }
    // regex_match must match the whole path, and [^/]+ is one segment, so only GET or HEAD of
    // /api/models/NAME/history stays public. Any other method on that path, and every other /api/
    // path, needs an own host.
    static const std::regex history("/api/models/[^/]+/history");
    return !((request.method == "GET" || request.method == "HEAD") && std::regex_match(request.path, history));
}

} // namespace

struct CatalogueServer::Impl {
    http::Router router;
    http::ServerSettings settings;
    std::unique_ptr<http::Server> server;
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
    std::vector<std::string> allowed_hosts;
    std::string host;
    // Known once the server listens, when its first requests may already be
    // answered (a request to port 0 learns the port only then).
    std::atomic<int> port = -1;
    int client_connections = kDefaultClientConnections;
    std::string error;
    std::filesystem::path data_root;
    std::mutex pictures_mutex;
    // Drawn pictures by name, guarded by pictures_mutex. An entry is added for each distinct drawn
    // name that is requested.
    std::map<std::string, std::string, std::less<>> drawn_cache;

    std::string scheme() const { return server && server->tls() ? "https://" : "http://"; }

    std::string picture_base(const http::Request& request) const {
        std::string authority = url_host(host) + ":" + std::to_string(port);
        if (is_wildcard(host)) {
            const std::string header = request.get_header_value("Host");
            authority = plausible_host_header(header) ? header : "127.0.0.1:" + std::to_string(port);
        }
        return scheme() + authority + std::string(picture_prefix);
    }

    // The Host names the admin page answers to, each with or without the port.
    bool own_host(const std::string& header) const {
        // The comparison ignores case, since allowed_hosts are stored lower-cased. Example: on
        // port 8080 the header "LOCALHOST:8080" matches. On a wildcard, the wildcard address
        // itself is not an accepted name.
        const std::string name = lowercase(header);
        const std::string with_port = ":" + std::to_string(port);
        const auto is = [&](const std::string& allowed) { return name == allowed || name == allowed + with_port; };
        return (!is_wildcard(host) && is(lowercase(url_host(host)))) || is("localhost") || is("127.0.0.1") ||
               is("[::1]") || std::any_of(allowed_hosts.begin(), allowed_hosts.end(), is);
    }

    // A file of data/pictures as it is, else a drawn picture (drawn once).
    std::optional<std::string> picture(const std::string& name) {
        if (!plain_file_name(name)) {
            return std::nullopt;
        }
        // One snapshot is used for the whole call, so the directory and the drawn entry come from
        // the same catalogue version.
        const std::shared_ptr<const CatalogueData> data = store->snapshot();
        if (std::optional<std::string> file = read_file_inside(data_root, data->picture_dir() / name)) {
            return file;
        }
        const DrawnPicture* drawn = data->drawn_picture(name);
        if (!drawn) {
            return std::nullopt;
        }
        {
            // The lock is released while drawing, so two threads may draw the same picture.
            // emplace keeps whichever bytes were stored first, and both threads return those.
            std::lock_guard lock(pictures_mutex);
            if (const auto hit = drawn_cache.find(name); hit != drawn_cache.end()) {
                return hit->second;
            }
        }
        std::string bytes = draw_watch_face(drawn->style, drawn->format);
        std::lock_guard lock(pictures_mutex);
        return drawn_cache.emplace(name, std::move(bytes)).first->second;
    }

    void log_request(const http::Request& request, const http::Response& response) {
        if (!log) {
            return;
        }
        // The reserve covers the variable parts plus room for the status, the size and the
        // separators.
        std::string line = log_time();
        line.reserve(line.size() + request.remote_addr.size() + request.target.size() + 48);
        line += ' ';
        line += request.remote_addr;
        line += ' ';
        append_escaped(line, request.method);
        line += ' ';
        append_escaped(line, request.target);
        line += ' ';
        line += std::to_string(response.status);
        line += ' ';
        line += std::to_string(response.body.size());
        line += " bytes";
        // Admin requests carry passwords and uploaded files: never logged.
        if (!request.body.empty() && !starts_with(request.path, "/api/")) {
            line += ' ';
            line += log_excerpt(request.body);
        }
        log(line);
    }

    void install_routes() {
        // Returning true answers the request here without routing it; returning false lets routing
        // go on.
        router.set_pre_routing_handler([this](const http::Request& request, http::Response& response) {
            if (needs_own_host(request) && !own_host(request.get_header_value("Host"))) {
                response.status = 421;
                response.set_content("error: the admin page answers only to this service's own host names; "
                                     "start the service with --allowed-host NAME for another one\n",
                                     text_type);
                return true;
            }
            return false;
        });
        router.Post(
            api_path,
            [this](const http::Request& request, http::Response& response) {
                // Each request takes a fresh snapshot. The header tells the client how many
                // connections to use.
                const Answer answer = answer_catalogue_request(*store->snapshot(), request.body, picture_base(request));
                response.status = answer.status;
                response.set_header(kClientConnectionsHeader, std::to_string(client_connections));
                response.set_content(answer.body, answer.content_type);
            },
            http::Work::quick);
        // A GET on the protocol path gets 405 with Allow: POST instead of the generic 404.
        router.Get(
            api_path,
            [](const http::Request&, http::Response& response) {
                response.status = 405;
                response.set_header("Allow", "POST");
                response.set_content("error: send the catalogue request as a POST with a JSON body\n", text_type);
            },
            http::Work::quick);
        router.Get(quotation_path, [this](const http::Request& request, http::Response& response) {
            const std::string pjname = request.get_param_value("pjname");
            // A quotation source, when one is set, replaces the built-in page; otherwise the page
            // is built from the snapshot and the current time.
            response.set_content(quotation_source ? quotation_source(pjname)
                                                  : quotation_page(*store->snapshot(), pjname, std::time(nullptr)),
                                 "text/html; charset=utf-8");
        });
        // The pattern captures everything after /pictures/, but picture() refuses names holding a
        // separator, so "a/b.png" gets 404.
        router.Get(std::string(picture_prefix) + "(.+)",
                   [this](const http::Request& request, http::Response& response) {
                       const std::string& name = request.matches[1];
                       if (std::optional<std::string> bytes = picture(name)) {
                           response.set_content(std::move(*bytes), content_type_for(name));
                       } else {
                           response.status = 404;
                           response.set_content("error: no such picture\n", text_type);
                       }
                   });
        // The admin API needs the store opened in start, so it is created here and not in the
        // constructor.
        admin = std::make_unique<AdminApi>(*store);
        admin->install(router);
        install_admin_tools(router, *admin, *store);
        serve_admin_pages(router, admin_dir);
        router.set_error_handler([](const http::Request&, http::Response& response) {
            // Only empty bodies get a message, so a handler's own error text is kept.
            if (response.body.empty()) {
                const std::string what =
                    response.status == 404 ? "nothing is served at this address" : "the request was refused";
                response.set_content("error: " + what + " (status " + std::to_string(response.status) + ")\n",
                                     text_type);
            }
        });
        // nosniff goes on every response. The sandbox policy goes on HTML pages outside /admin.
        // Over TLS, Secure is added to Set-Cookie.
        router.set_post_routing_handler([this](const http::Request& request, http::Response& response) {
            response.set_header("X-Content-Type-Options", "nosniff");
            if (!under_admin(request.path) && starts_with(response.get_header_value("Content-Type"), "text/html")) {
                response.set_header("Content-Security-Policy", foreign_page_policy);
            }
            if (server->tls() && response.has_header("Set-Cookie")) {
                response.set_header("Set-Cookie", response.get_header_value("Set-Cookie") + "; Secure");
            }
        });
    }
};

CatalogueServer::CatalogueServer() : impl_(std::make_unique<Impl>()) {
    // The cap is chosen per path when a request arrives, so oversized bodies are refused from
    // their Content-Length.
    impl_->settings.body_limit = [](std::string_view path) { return body_cap(std::string(path)); };
}

CatalogueServer::~CatalogueServer() {
    // Stopping first ends the server and joins the refresher before the members it uses are
    // destroyed.
    stop();
}

void CatalogueServer::set_log(LogSink sink) {
    impl_->log = std::move(sink);
}

void CatalogueServer::set_quotation_source(QuotationSource source) {
    impl_->quotation_source = std::move(source);
}

void CatalogueServer::set_request_time_limit(std::chrono::milliseconds limit) {
    impl_->settings.request_time_limit = limit;
}

void CatalogueServer::set_admin_dir(std::filesystem::path dir) {
    impl_->admin_dir = std::move(dir);
}

void CatalogueServer::set_client_connections(int connections) {
    // Out-of-range values are pulled into range: 0 becomes 1, and anything above
    // kMaxClientConnections becomes that maximum.
    impl_->client_connections = std::clamp(connections, 1, kMaxClientConnections);
}

void CatalogueServer::set_tls_files(std::filesystem::path certificate, std::filesystem::path key) {
    impl_->settings.tls_certificate = std::move(certificate);
    impl_->settings.tls_key = std::move(key);
}

void CatalogueServer::add_allowed_host(std::string name) {
    // Stored lower-cased so that own_host can compare the lower-cased Host header with it
    // directly.
    impl_->allowed_hosts.push_back(lowercase(std::move(name)));
}

// The order matters: the store opens first, the data root is resolved for read_file_inside, the
// routes that use the store are installed, and only then does the server listen. A negative delay
// counts as 0.
bool CatalogueServer::start(const std::string& host, int port, const std::filesystem::path& data_dir, int delay_ms) {
    Impl& impl = *impl_;
    // A started service is never started again; a second call fails.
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
    impl.settings.delay = std::chrono::milliseconds(std::max(0, delay_ms));
    impl.install_routes();
    impl.server = std::make_unique<http::Server>(impl.router, impl.settings);
    impl.server->set_log(
        [&impl](const http::Request& request, const http::Response& response) { impl.log_request(request, response); });
    std::string why;
    if (!impl.server->listen(host, port, why)) {
        const bool tls_files = !impl.settings.tls_certificate.empty() || !impl.settings.tls_key.empty();
        // With TLS files given, a "not a usable" message already names the file and is kept as it
        // is. Any other failure is wrapped with the address.
        impl.error = tls_files && why.find(": not a usable") != std::string::npos
                         ? why
                         : "cannot listen on " + url_host(host) + ":" + std::to_string(port) + " (" + why + ")";
        return false;
    }
    // Read back from the server, so that with port 0 this is the port the system chose.
    impl.port = impl.server->port();
    // wait_for returns true only once stopping is set, and otherwise refresh runs about once a
    // second. The mutex is released during refresh, so stop can set the flag without waiting for a
    // refresh to finish.
    impl.refresher = std::thread([&impl] {
        std::unique_lock lock(impl.refresher_mutex);
        while (!impl.refresher_wake.wait_for(lock, std::chrono::seconds(1), [&impl] { return impl.stopping; })) {
            lock.unlock();
            impl.store->refresh();
            lock.lock();
        }
    });
    return true;
}

int CatalogueServer::port() const {
    return impl_->port;
}

std::string CatalogueServer::base_url() const {
    return impl_->scheme() + url_host(impl_->host) + ":" + std::to_string(impl_->port);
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
    // The server stops first, so that no new requests arrive. The flag is set under the mutex so
    // the refresher cannot miss the wake-up. After the join, joinable is false, so a second stop
    // does not join again.
    if (impl_->server) {
        impl_->server->stop();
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
