// A scripted HTTP/1.1 server on 127.0.0.1 for tests: it records every request
// exactly as the bytes arrived and answers what the test's handler says,
// including answers that never come, connections closed without an answer,
// late answers and bodies trickled out slowly.
//
//     ScriptedServer server([](const ScriptedRequest& request) {
//         return ScriptedResponse::text("hello");
//     });
//     web_request(server.base_address() + "/path");
//     server.requests()[0].header("Accept")  // "*/*"
//
// The server starts in the constructor on a free port and stops in the
// destructor (every open connection is closed, also those left unanswered).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vellora::test {

struct ScriptedRequest {
    std::string raw;                       // the request as received: request line, headers, blank line, body
    std::string method;                    // "GET", "POST", ...
    std::string target;                    // as on the request line (absolute when sent to a proxy)
    std::vector<std::string> header_lines; // the header lines as sent, in order, without CR LF
    std::string body;
    int connection = 0; // the number of the connection it came on, counted from 1

    // The value of the first header of that name (case-insensitive), trimmed.
    std::optional<std::string> header(std::string_view name) const;
    // The names of the header lines in order, as sent.
    std::vector<std::string> header_names() const;
};

struct ScriptedResponse {
    enum class Mode {
        answer,               // send the answer below
        never_answer,         // read the request, then keep the connection open and silent
        close_without_answer, // close the connection without sending anything
    };

    Mode mode = Mode::answer;
    int status = 200;
    // Header lines in order. Content-Length is added unless given here or
    // content_length is false.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // false: no Content-Length; the body ends when the connection is closed.
    bool content_length = true;
    // Waits this long before answering.
    int delay_ms = 0;
    // More than 1: the body goes out in that many pieces with pauses between them.
    int trickle_pieces = 0;
    int trickle_pause_ms = 0;

    static ScriptedResponse text(std::string body, int status = 200);
    static ScriptedResponse never_answer();
    static ScriptedResponse close_without_answer();
    // A redirect to location with the given status (301, 302, 303, 307, 308).
    static ScriptedResponse redirect(std::string location, int status = 302);
};

class ScriptedServer {
public:
    // Called on a connection thread, possibly on several at once.
    using Handler = std::function<ScriptedResponse(const ScriptedRequest&)>;

    // Binds 127.0.0.1 on a free port and starts serving. Without a handler
    // every request gets 200 with an empty body. Throws when it cannot bind.
    explicit ScriptedServer(Handler handler = {});
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string base_address() const;

    void set_handler(Handler handler);
    // Every request from now on gets this answer.
    void answer_always(ScriptedResponse response);

    // Every request received so far, in order of arrival.
    std::vector<ScriptedRequest> requests() const;
    std::size_t request_count() const;
    void clear_requests();
    // How many connections were accepted so far.
    int connection_count() const;

private:
    void accept_loop();
    void serve_connection(int fd, int number);
    bool pause(int milliseconds) const;

    mutable std::mutex mutex_;
    Handler handler_;
    std::vector<ScriptedRequest> requests_;
    std::vector<int> open_connections_;
    std::vector<std::thread> connection_threads_;
    int connections_ = 0;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
};

} // namespace vellora::test
