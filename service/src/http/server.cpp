/*
 * Runs the HTTP/1.1 server on Boost.Asio and Beast. Server::listen binds the acceptor and creates
 * one io_context per I/O thread plus a worker thread_pool. The accept loop then hands each new
 * socket, in turn, to a loop as a Connection over a plain or TLS stream. Each Connection carries
 * one request through a fixed chain (wait_for_request, begin_request, find_header_end,
 * read_header, read_body, dispatch, run_handler, send) and then waits for the next request or
 * closes. Every connection holds a Core of references into Server::Impl, so stop() ends the loops
 * before anything those references reach is destroyed.
 */
#include "http/server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace vellora::service::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Each read asks for this much more room in the buffer; a larger request just takes several reads,
// each appended to what came before.
constexpr std::size_t read_chunk = 4096;
// The body a route takes when the server was given no limits of its own.
constexpr std::size_t default_body_limit = 64 << 10;
// Connections the kernel queues for the service before it accepts them.
constexpr int accept_queue = 4096;
// A connection closed after a refusal may still carry the rest of the refused
// request; it is read and dropped this long at most, so closing does not reset
// the connection and lose the answer on its way to the client.
constexpr auto drain_time = std::chrono::seconds(3);
// Accepting is tried again this soon after it failed (out of descriptors).
constexpr auto accept_retry = std::chrono::milliseconds(50);
// Content type of the short explanations that refuse() sends.
constexpr std::string_view text_type = "text/plain; charset=utf-8";

// Streams bound to their event loop's own executor type (not the type-erased
// default), which spares every operation an indirection.
using LoopExecutor = asio::io_context::executor_type;
using PlainStream = beast::basic_stream<tcp, LoopExecutor>;
using SecureStream = beast::ssl_stream<PlainStream>;

// Only space and tab count, the two whitespace characters HTTP allows inside header lines.
bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Views the readable bytes without copying; a later prepare, commit or consume can invalidate the
// view, so callers take a fresh one after each read.
std::string_view view_of(const beast::flat_buffer& buffer) {
    const auto data = buffer.data();
    return {static_cast<const char*>(data.data()), data.size()};
}

// The answer as it goes on the wire: status line, headers and body in one
// piece, so it leaves in one write.
std::string serialize(const Response& response, bool head, bool close) {
    std::string out;
    // 160 bytes is a guess for the status line and headers; the string still grows if they are
    // longer.
    out.reserve(160 + response.body.size());
    out += "HTTP/1.1 ";
    out += std::to_string(response.status);
    out += ' ';
    out += reason_phrase(response.status);
    out += "\r\n";
    for (const auto& [name, value] : response.headers) {
        out += name;
        out += ": ";
        // A line break in a value would end the header and start another.
        for (const char c : value) {
            out += c == '\r' || c == '\n' ? ' ' : c;
        }
        out += "\r\n";
    }
    // Always written from the body's size, also for HEAD, whose body is left out: a HEAD answer
    // announces the length a GET would get.
    out += "Content-Length: ";
    out += std::to_string(response.body.size());
    out += "\r\n";
    // Keep-alive is HTTP/1.1's default, so only the closing case is stated.
    if (close) {
        out += "Connection: close\r\n";
    }
    out += "\r\n";
    if (!head) {
        out += response.body;
    }
    return out;
}

// What the connections of one server share.
struct Core {
    // References only: Core is built in listen() over Impl's members and must not outlive them.
    const Router& router;
    const ServerSettings& settings;
    const AccessLog& log;
    asio::thread_pool& workers;
};

// One client connection: reads a request, answers it, and waits for the next
// one until either side closes. Every step runs on the thread of the
// connection's event loop; a blocking handler runs on a worker and hands the
// answer back to that loop.
template <typename Stream> class Connection : public std::enable_shared_from_this<Connection<Stream>> {
public:
    // Decided at compile time from the stream type; it turns on the handshake in start() and the
    // TLS shutdown in close_gracefully().
    static constexpr bool secure = std::is_same_v<Stream, SecureStream>;

    // timer_ uses the stream's executor, so the delay wait ends on the connection's own loop.
    Connection(Core& core, Stream stream, std::string remote)
        : core_(core), stream_(std::move(stream)), timer_(stream_.get_executor()), remote_(std::move(remote)) {}

    // The accept handler runs on the first loop, so the first step is dispatched onto the loop the
    // socket was given. Each pending operation's handler holds a shared_ptr to the connection, so
    // it lives exactly as long as something is pending. The TLS handshake runs under the request
    // time limit; a failed handshake closes the connection.
    void start() {
        asio::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
            if constexpr (secure) {
                self->tcp().expires_after(self->core_.settings.request_time_limit);
                self->stream_.async_handshake(asio::ssl::stream_base::server, [self](const error_code& ec) {
                    if (ec) {
                        self->close_now();
                    } else {
                        self->wait_for_request();
                    }
                });
            } else {
                self->wait_for_request();
            }
        });
    }

private:
    // The TCP stream beneath any TLS layer. Its expires_after sets one deadline for every
    // operation started after it, so the server uses it as a timer for a whole phase rather than
    // for each read.
    PlainStream& tcp() { return beast::get_lowest_layer(stream_); }

    // Reads what the client has sent into the buffer, then goes on with `next`.
    template <typename Next> void read_more(Next next) {
        // Any error, including the deadline set through tcp(), closes the connection, and `next`
        // is not called.
        stream_.async_read_some(buffer_.prepare(read_chunk),
                                [self = this->shared_from_this(), next](const error_code& ec, std::size_t count) {
                                    if (ec) {
                                        self->close_now();
                                        return;
                                    }
                                    self->buffer_.commit(count);
                                    next();
                                });
    }

    // An idle connection waits for the first byte of its next request; the
    // request's own time starts with it.
    void wait_for_request() {
        // Bytes left over from a pipelined request start the next request at once, with no idle
        // wait.
        if (buffer_.size() > 0) {
            begin_request();
            return;
        }
        // Only the first byte is awaited under the idle limit; begin_request switches to the
        // request limit.
        tcp().expires_after(core_.settings.idle_time_limit);
        read_more([self = this->shared_from_this()] { self->begin_request(); });
    }

    void begin_request() {
        // Blank lines before a request line are skipped (some clients end a
        // body with an extra line break).
        std::size_t blank = 0;
        // The view is taken once, since nothing is consumed inside the loop; e.g. "\r\n\r\nGET /
        // ..." gives blank = 4.
        for (const std::string_view data = view_of(buffer_); data.substr(blank, 2) == "\r\n";) {
            blank += 2;
        }
        buffer_.consume(blank);
        // The buffer held only blank lines, so the connection goes back to idle waiting with a
        // fresh idle deadline.
        if (buffer_.size() == 0) {
            wait_for_request();
            return;
        }
        tcp().expires_after(core_.settings.request_time_limit);
        find_header_end(0);
    }

    // `searched` is how many bytes were already scanned. The search resumes 3 bytes before it, so
    // a terminator split across two reads is still found: "\r\n" ending one read and "\r\n"
    // starting the next.
    void find_header_end(std::size_t searched) {
        const std::string_view data = view_of(buffer_);
        const std::size_t end = data.find("\r\n\r\n", searched > 3 ? searched - 3 : 0);
        const std::size_t limit = core_.settings.header_limit;
        // Reads go on while there is no terminator and the buffer is under the limit; once the
        // buffer reaches the limit without one, the code below refuses with 431.
        if (end == std::string_view::npos && data.size() < limit) {
            read_more([self = this->shared_from_this(), size = data.size()] { self->find_header_end(size); });
            return;
        }
        // Method and target are filled from the raw request line before any check, so the log sees
        // what was sent even for a refused request. With "GET /a b HTTP/1.1", rfind takes the last
        // space and gives the target "/a b".
        request_ = Request{};
        request_.remote_addr = remote_;
        const std::string_view request_line = data.substr(0, data.find("\r\n"));
        const std::size_t space = request_line.find(' ');
        request_.method = std::string(request_line.substr(0, space));
        if (space != std::string_view::npos) {
            const std::string_view rest = request_line.substr(space + 1);
            request_.target = std::string(rest.substr(0, rest.rfind(' ')));
        }
        // A terminator can be found past the limit, because one read may overshoot it: with a
        // limit of 16384 and a terminator at 16381, the block needs 16385 bytes and is refused.
        if (end == std::string_view::npos || end + 4 > limit) {
            refuse(431, "error: the request's headers are too large\n");
            return;
        }
        // The block passed on includes the blank line that ends it.
        read_header(data.substr(0, end + 4));
    }

    void read_header(std::string_view block) {
        // Framing is checked before parsing, so a folded line or a duplicate Content-Length is
        // refused with its own reason, whatever the parser would make of it.
        if (const std::string_view problem = framing_problem(block); !problem.empty()) {
            refuse(400, "error: the request's framing is ambiguous (" + std::string(problem) + ")\n");
            return;
        }
        // Parses the header only. empty_body and eager(false) keep the parser off any body bytes,
        // and its own body limit is lifted because the per-path cap is applied below.
        beast::http::request_parser<beast::http::empty_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(core_.settings.header_limit));
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        parser.eager(false);
        error_code ec;
        parser.put(asio::buffer(block.data(), block.size()), ec);
        const auto& message = parser.get();
        // Only targets starting with '/' are taken; an absolute URL or "*" gets 400.
        if (ec || !parser.is_header_done() || message.target().empty() || message.target().front() != '/') {
            refuse(400, "error: the request could not be read\n");
            return;
        }
        // From here on, the parser's method and target replace the raw ones read from the request
        // line.
        request_.method = std::string(message.method_string());
        request_.target = std::string(message.target());
        for (const auto& field : message) {
            request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        const std::string_view target = request_.target;
        const std::size_t question = target.find('?');
        // The path is the decoded part before the first '?', and the rest becomes params;
        // "/a%20b?x=1" gives the path from "/a%20b" and the query "x=1".
        request_.path = percent_decode(target.substr(0, question), false);
        if (question != std::string_view::npos) {
            request_.params = parse_query(target.substr(question + 1));
        }
        keep_alive_ = message.keep_alive();
        const std::size_t header_size = block.size();
        // Bodies are read by Content-Length only, so any Transfer-Encoding, chunked included, is
        // answered with 411.
        if (request_.has_header("Transfer-Encoding")) {
            refuse(411, "error: send the body with a Content-Length\n");
            return;
        }
        // With no Content-Length, the body is empty.
        const std::uint64_t length = parser.content_length().value_or(0);
        // Without a body_limit callback, every path takes 65536 bytes; the callback gets the
        // decoded path, so each route can have its own cap.
        const std::size_t cap =
            core_.settings.body_limit ? core_.settings.body_limit(request_.path) : default_body_limit;
        // Checked before any body byte is read; the refusal closes the connection, and draining
        // swallows the unread body.
        if (length > cap) {
            refuse(413, "error: the request body is too large\n");
            return;
        }
        buffer_.consume(header_size);
        // length is at most cap, a size_t, so the cast loses nothing.
        read_body(static_cast<std::size_t>(length));
    }

    // Takes the body: what already came with the header, then the rest
    // straight into the request (no second copy of a large upload).
    void read_body(std::size_t length) {
        // E.g. Content-Length 10000 with 3000 body bytes already in the buffer: those 3000 are
        // copied, the body is resized to 10000, and async_read fills the last 7000 in place. Bytes
        // past the body stay in buffer_ for the next request.
        const std::size_t have = std::min(length, buffer_.size());
        request_.body.assign(view_of(buffer_).substr(0, have));
        buffer_.consume(have);
        if (have == length) {
            dispatch();
            return;
        }
        request_.body.resize(length);
        // async_read completes only when all the rest has arrived; a failure or the request
        // deadline closes the connection instead.
        const auto read_rest = [self = this->shared_from_this(), have, length] {
            asio::async_read(self->stream_, asio::buffer(self->request_.body.data() + have, length - have),
                             [self](const error_code& ec, std::size_t) {
                                 if (ec) {
                                     self->close_now();
                                 } else {
                                     self->dispatch();
                                 }
                             });
        };
        // A client that sent Expect: 100-continue waits for this interim answer before sending its
        // body. It only goes out once the size check has passed, and only when body bytes are
        // still missing.
        if (!same_ignoring_case(request_.get_header_value("Expect"), "100-continue")) {
            read_rest();
            return;
        }
        static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
        asio::async_write(stream_, asio::buffer(go_on.data(), go_on.size()),
                          [self = this->shared_from_this(), read_rest](const error_code& ec, std::size_t) {
                              if (ec) {
                                  self->close_now();
                              } else {
                                  read_rest();
                              }
                          });
    }

    // A delay of zero or less skips the timer. The wait's result is not looked at, so the handler
    // runs however the wait ended.
    void dispatch() {
        if (core_.settings.delay.count() <= 0) {
            run_handler();
            return;
        }
        timer_.expires_after(core_.settings.delay);
        timer_.async_wait([self = this->shared_from_this()](const error_code&) { self->run_handler(); });
    }

    // Quick routes run inline on the loop thread. Others run on the worker pool, and send is
    // posted back to the connection's executor, so every later step is again on its loop. No read
    // is pending meanwhile, so request_ and response_ are used by one thread at a time.
    void run_handler() {
        response_ = Response{};
        if (core_.router.work_of(request_) == Work::quick) {
            core_.router.handle(request_, response_);
            send();
            return;
        }
        asio::post(core_.workers, [self = this->shared_from_this()] {
            self->core_.router.handle(self->request_, self->response_);
            asio::post(self->stream_.get_executor(), [self] { self->send(); });
        });
    }

    // Answers a request the server does not route, and closes the connection
    // after it: what follows on it could be the rest of the refused request.
    void refuse(int status, const std::string& why) {
        // The answer still passes through router.finish, like a routed one, before it goes out.
        response_ = Response{};
        response_.status = status;
        response_.set_content(why, text_type);
        core_.router.finish(request_, response_);
        keep_alive_ = false;
        send();
    }

    // The log sees every answer before it is serialized. out_ holds the bytes until the write
    // completes, because asio::buffer refers to them without copying. The request and response are
    // then reset, since the answer now lives in out_.
    void send() {
        if (core_.log) {
            core_.log(request_, response_);
        }
        out_ = serialize(response_, request_.method == "HEAD", !keep_alive_);
        request_ = Request{};
        response_ = Response{};
        // The answer gets a fresh request_time_limit to leave in.
        tcp().expires_after(core_.settings.request_time_limit);
        asio::async_write(stream_, asio::buffer(out_),
                          [self = this->shared_from_this()](const error_code& ec, std::size_t) {
                              // An idle connection keeps no memory of its last exchange.
                              std::string().swap(self->out_);
                              if (ec) {
                                  self->close_now();
                              } else if (!self->keep_alive_) {
                                  self->close_gracefully();
                              } else {
                                  // The buffer's memory is given back only when no pipelined bytes
                                  // wait in it.
                                  if (self->buffer_.size() == 0) {
                                      self->buffer_.shrink_to_fit();
                                  }
                                  self->wait_for_request();
                              }
                          });
    }

    // TLS sends its shutdown and then closes, whatever the result. Plain TCP half-closes its
    // sending side and drains until the client closes or drain_time runs out; either ends as a
    // read error that calls close_now.
    void close_gracefully() {
        tcp().expires_after(drain_time);
        if constexpr (secure) {
            stream_.async_shutdown([self = this->shared_from_this()](const error_code&) { self->close_now(); });
        } else {
            error_code ec;
            tcp().socket().shutdown(tcp::socket::shutdown_send, ec);
            drain();
        }
    }

    void drain() {
        // Cleared on each round, so draining never holds more than one chunk.
        buffer_.clear();
        read_more([self = this->shared_from_this()] { self->drain(); });
    }

    void close_now() {
        error_code ec;
        // Errors are ignored, because the peer may already have closed or reset the socket.
        tcp().socket().shutdown(tcp::socket::shutdown_both, ec);
        tcp().close();
    }

    Core& core_;
    Stream stream_;
    // Used only by dispatch's delay.
    asio::steady_timer timer_;
    std::string remote_;
    // Bytes read but not yet consumed; after a request, they may already hold the start of the
    // next one.
    beast::flat_buffer buffer_;
    Request request_;
    Response response_;
    std::string out_;
    // Set for each request in read_header, and cleared by refuse before the answer is sent.
    bool keep_alive_ = true;
};

} // namespace

// Scans the lines after the request line until the empty line or a line with no CRLF. A block with
// "Content-Length: 5" on two lines counts two and returns the duplicate reason.
std::string_view framing_problem(std::string_view header_block) {
    int content_lengths = 0;
    bool transfer_encoding = false;
    std::size_t at = header_block.find("\r\n");
    while (at != std::string_view::npos) {
        at += 2;
        const std::size_t end = header_block.find("\r\n", at);
        // end == at is the empty line that closes the header, so `line` below is never empty.
        if (end == std::string_view::npos || end == at) {
            break;
        }
        const std::string_view line = header_block.substr(at, end - at);
        at = end;
        if (is_blank(line.front())) {
            return "obsolete line folding";
        }
        // A line with no colon takes the whole line as its name.
        const std::string_view name = line.substr(0, line.find(':'));
        if (name.find_first_of(" \t") != std::string_view::npos) {
            return "a blank in a header's name";
        }
        content_lengths += same_ignoring_case(name, "Content-Length") ? 1 : 0;
        transfer_encoding = transfer_encoding || same_ignoring_case(name, "Transfer-Encoding");
    }
    if (content_lengths > 1) {
        return "Content-Length given more than once";
    }
    if (content_lengths > 0 && transfer_encoding) {
        return "Content-Length with Transfer-Encoding";
    }
    return {};
}

// Returns 0 when the limit cannot be read, and the unchanged soft limit when raising fails; an
// unlimited limit is reported as the largest uint64.
std::uint64_t raise_open_file_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<std::uint64_t>::max()
                                           : static_cast<std::uint64_t>(limit.rlim_cur);
}

struct Server::Impl {
    const Router& router;
    ServerSettings settings;
    AccessLog log;
    // One event loop per I/O thread; a connection stays on the loop that
    // accepted it, so its steps need no lock and never change threads.
    std::vector<std::unique_ptr<asio::io_context>> loops;
    // Work guards keep each run() from returning while no operation is pending; stop() drops them
    // after the loop threads have been joined.
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
    // Only the accept handler, on the first loop, and listen, before the threads start, touch this
    // counter.
    std::size_t next_loop = 0;
    std::optional<asio::ssl::context> tls;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<asio::steady_timer> retry;
    std::unique_ptr<asio::thread_pool> workers;
    std::unique_ptr<Core> core;
    std::vector<std::thread> threads;
    // Stays -1 until listen succeeds.
    int port = -1;

    Impl(const Router& r, ServerSettings s) : router(r), settings(std::move(s)) {}

    // TLS is set up unless both paths are empty; true with the context ready, false with `error`
    // set.
    bool use_tls(std::string& error) {
        if (settings.tls_certificate.empty() && settings.tls_key.empty()) {
            return true;
        }
        tls.emplace(asio::ssl::context::tls_server);
        // Only TLS 1.2 and newer remain: SSLv2, SSLv3, TLS 1.0 and TLS 1.1 are switched off.
        tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                         asio::ssl::context::single_dh_use);
        error_code ec;
        tls->use_certificate_chain_file(settings.tls_certificate.string(), ec);
        if (ec) {
            error = settings.tls_certificate.string() + ": not a usable certificate (" + ec.message() + ")";
            return false;
        }
        tls->use_private_key_file(settings.tls_key.string(), asio::ssl::context::pem, ec);
        if (ec) {
            error = settings.tls_key.string() + ": not a usable private key for the certificate (" + ec.message() + ")";
            return false;
        }
        return true;
    }

    void accept() {
        // Each accepted socket is bound to the next loop in turn: with 2 loops, connections go to
        // loops 0, 1, 0, 1. The acceptor and its handler stay on the first loop.
        asio::io_context& loop = *loops[next_loop++ % loops.size()];
        acceptor->async_accept(
            loop.get_executor(), [this](const error_code& ec, asio::basic_stream_socket<tcp, LoopExecutor> socket) {
                // An aborted wait or a closed acceptor means the server is stopping, so no further
                // accept is started.
                if (ec == asio::error::operation_aborted || !acceptor->is_open()) {
                    return;
                }
                // Other failures, such as running out of descriptors, wait accept_retry before
                // accepting again instead of looping at once.
                if (ec) {
                    retry->expires_after(accept_retry);
                    retry->async_wait([this](const error_code& waited) {
                        if (!waited) {
                            accept();
                        }
                    });
                    return;
                }
                error_code ignored;
                // Answers go out in one write, so Nagle's delay is switched off for them.
                socket.set_option(tcp::no_delay(true), ignored);
                const std::string remote = socket.remote_endpoint(ignored).address().to_string();
                if (tls) {
                    std::make_shared<Connection<SecureStream>>(*core, SecureStream(std::move(socket), *tls), remote)
                        ->start();
                } else {
                    std::make_shared<Connection<PlainStream>>(*core, PlainStream(std::move(socket)), remote)->start();
                }
                // Re-arms the accept for the next client.
                accept();
            });
    }
};

Server::Server(const Router& router, ServerSettings settings)
    : impl_(std::make_unique<Impl>(router, std::move(settings))) {}

// Stopping first ends the loops and threads before Impl and its members are destroyed.
Server::~Server() {
    stop();
}

void Server::set_log(AccessLog log) {
    impl_->log = std::move(log);
}

// Order matters: workers, core, retry and the acceptor all exist before the first accept, and the
// threads start last.
bool Server::listen(const std::string& host, int port, std::string& error) {
    Impl& impl = *impl_;
    // Non-empty loops mean listen already succeeded.
    if (!impl.loops.empty()) {
        error = "the server is already listening";
        return false;
    }
    if (!impl.use_tls(error)) {
        return false;
    }
    std::vector<std::unique_ptr<asio::io_context>> loops;
    // At least one loop; the concurrency hint of 1 matches the single thread that runs each loop.
    for (int i = 0; i < std::max(1, impl.settings.io_threads); ++i) {
        loops.push_back(std::make_unique<asio::io_context>(1));
    }
    error_code ec;
    tcp::resolver resolver(*loops.front());
    // An empty host listens on every IPv4 interface; numeric_service takes the port as a number,
    // and only the first endpoint found is used.
    const auto found = resolver.resolve(host.empty() ? "0.0.0.0" : host, std::to_string(port),
                                        tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || found.empty()) {
        error = ec ? ec.message() : "no such address";
        return false;
    }
    auto acceptor = std::make_unique<tcp::acceptor>(*loops.front());
    const tcp::endpoint endpoint = found.begin()->endpoint();
    acceptor->open(endpoint.protocol(), ec);
    if (!ec) {
        // Lets the port be bound again while old connections on it linger.
        acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor->bind(endpoint, ec);
    }
    if (!ec) {
        acceptor->listen(accept_queue, ec);
    }
    if (ec) {
        error = ec.message();
        return false;
    }
    // Read back from the socket, so port 0 reports the port the system picked.
    impl.port = acceptor->local_endpoint().port();
    impl.workers =
        std::make_unique<asio::thread_pool>(static_cast<std::size_t>(std::max(1, impl.settings.worker_threads)));
    impl.core = std::make_unique<Core>(Core{impl.router, impl.settings, impl.log, *impl.workers});
    impl.retry = std::make_unique<asio::steady_timer>(*loops.front());
    impl.acceptor = std::move(acceptor);
    impl.loops = std::move(loops);
    for (const auto& loop : impl.loops) {
        impl.keep_running.push_back(asio::make_work_guard(*loop));
    }
    // The first accept is queued now and starts once the first loop runs.
    impl.accept();
    for (const auto& loop : impl.loops) {
        impl.threads.emplace_back([&context = *loop] { context.run(); });
    }
    return true;
}

int Server::port() const {
    return impl_->port;
}

bool Server::tls() const {
    return impl_->tls.has_value();
}

// Threads are joined first, so no loop handler runs any more; then workers are joined, so running
// handlers finish, and what they post back to stopped loops is dropped. The acceptor and retry
// timer go before the loops that own them.
void Server::stop() {
    Impl& impl = *impl_;
    if (impl.loops.empty()) {
        return;
    }
    for (const auto& loop : impl.loops) {
        loop->stop();
    }
    for (std::thread& thread : impl.threads) {
        thread.join();
    }
    impl.threads.clear();
    impl.workers->join();
    impl.keep_running.clear();
    impl.acceptor.reset();
    impl.retry.reset();
    // Ends every connection: their pending operations go with their loops.
    impl.loops.clear();
    // Released after the loops, because the connections those loops held referred to the pool
    // through Core.
    impl.workers.reset();
}

} // namespace vellora::service::http
