// The service against clients on the shop's network that are broken or
// hostile: ones that trickle their requests, send huge bodies, or ask for
// pictures that are links out of the data directory.
#include "client_view.h"
#include "http/server.h"
#include "protocol/catalogue_server.h"
#include "raw_connection.h"

#include "support/fake_platform.h"
#include "support/memory_peaks.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

// The process environment, passed unchanged to the service program that ServiceProcess starts with
// posix_spawn.
extern char** environ;

namespace vellora::service {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vellora::service::test::brand_request;
using vellora::service::test::free_port;
using vellora::service::test::RawConnection;

// The single path of the catalogue lookup protocol; every body built by brand_request is posted
// here.
const std::string api = "/index/api/watch_api_index";
// The exact bytes the service returns for brand_request("L43214116") on the demo data. Tests
// compare whole bodies, so the escapes must stay exactly as the service writes them.
const std::string brand_answer = "{\"\\u54c1\\u724c\":\"\\u6d6a\\u7434\"}";

// Clients that each send the start of a catalogue request and then one more
// header line every `interval`, never finishing, until stopped.
class SlowClients {
public:
    // Opens all `count` connections before the thread starts and sends each one a request line and
    // a Host header, but never the blank line that ends a header, so the server must keep every
    // request open waiting for more.
    SlowClients(int port, int count, std::chrono::milliseconds interval) {
        for (int i = 0; i < count; ++i) {
            connections_.push_back(std::make_unique<RawConnection>(port));
            connections_.back()->send_text("POST " + api + " HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        }
        // Sleeps in 10 ms steps instead of one `interval`, so setting stop_ ends the thread within
        // about 10 ms even when the interval is 2000 ms.
        thread_ = std::thread([this, interval] {
            // The line number makes each added header name distinct: X-Slow-0, X-Slow-1, and so
            // on.
            for (int line = 0; !stop_; ++line) {
                for (const auto& connection : connections_) {
                    connection->send_text("X-Slow-" + std::to_string(line) + ": 1\r\n");
                }
                for (auto waited = 0ms; waited < interval && !stop_; waited += 10ms) {
                    std::this_thread::sleep_for(10ms);
                }
            }
        });
    }
    // Joins the thread in the body, which runs before any member is destroyed, so the thread never
    // reads connections_ after it is gone.
    ~SlowClients() {
        stop_ = true;
        thread_.join();
    }
    // Counts the connections that still report themselves connected; the test checks this once,
    // right after construction.
    int connected() const {
        return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                              [](const auto& connection) { return connection->connected(); }));
    }

private:
    std::vector<std::unique_ptr<RawConnection>> connections_;
    // Atomic because the destructor writes it on the test thread while the worker thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Runs one real lookup every 200 ms for 5 s, each on a fresh connection, while 400 stalled
// requests stay open, and keeps the longest wait seen.
TEST(HostileClients, FourHundredSlowClientsDoNotKeepOthersWaiting) {
    // Both ends of every connection are open files of this process.
    ASSERT_GE(http::raise_open_file_limit(), 1000u);
    CatalogueServer server;
    // Port 0 lets the system pick a free port, which port() and base_url() then report.
    ASSERT_TRUE(server.start("127.0.0.1", 0, VELLORA_SERVICE_DATA_DIR)) << server.error();
    // With a 2000 ms interval, each slow client sends only one header line every 2 s, which keeps
    // it alive without ever finishing.
    SlowClients slow(server.port(), 400, 2000ms);
    ASSERT_EQ(slow.connected(), 400);
    std::this_thread::sleep_for(300ms); // every slow client has been taken on

    Clock::duration slowest{};
    const Clock::time_point attack_end = Clock::now() + 5s;
    int answered = 0;
    while (Clock::now() < attack_end) {
        const Clock::time_point start = Clock::now();
        httplib::Client client(server.base_url());
        // A new Client each round opens a new connection, so every lookup has to be accepted
        // alongside the 400 held ones.
        const httplib::Result result = client.Post(api.c_str(), brand_request("L43214116"), "application/json");
        slowest = std::max(slowest, Clock::now() - start);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->body, brand_answer);
        ++answered;
        std::this_thread::sleep_for(200ms);
    }
    const auto slowest_ms = std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count();
    RecordProperty("slowest_answer_ms", static_cast<int>(slowest_ms));
    std::printf("%d answers during the attack, the slowest after %lld ms\n", answered,
                static_cast<long long>(slowest_ms));
    // The result is checked only after the loop, so every round runs and the slowest time is
    // recorded even when it is over 1 s.
    EXPECT_LT(slowest, 1s);
}

// The 1000 ms limit covers the whole request, so a client cannot stay inside it just by sending
// something often enough.
TEST(HostileClients, ARequestThatDoesNotArriveInTimeIsCutOff) {
    CatalogueServer server;
    server.set_request_time_limit(1000ms);
    ASSERT_TRUE(server.start("127.0.0.1", 0, VELLORA_SERVICE_DATA_DIR)) << server.error();

    // Header lines every 200 ms: each read is quick, the request as a whole is not.
    RawConnection trickling(server.port());
    ASSERT_TRUE(trickling.connected());
    ASSERT_TRUE(trickling.send_text("POST " + api + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    const Clock::time_point start = Clock::now();
    bool cut_off = false;
    // At most 25 lines × 200 ms = 5 s. A cut-off shows either as a failed send or as the server
    // closing the connection.
    for (int line = 0; line < 25 && !cut_off; ++line) {
        std::this_thread::sleep_for(200ms);
        cut_off = !trickling.send_text("X-Slow: 1\r\n") || trickling.closed_by_peer();
    }
    EXPECT_TRUE(cut_off);
    // Allows the 1000 ms limit plus a few 200 ms rounds for the close to be noticed; 2500 ms is
    // far below the 5 s the client would take on its own.
    EXPECT_LT(Clock::now() - start, 2500ms);

    // A body that stops short of its Content-Length is cut off the same way.
    RawConnection short_body(server.port());
    const std::string body = brand_request("L43214116");
    // Announces the full body length but sends only its first 5 bytes, so the body never
    // completes.
    ASSERT_TRUE(short_body.send_text("POST " + api + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 5)));
    // 1500 ms is past the 1000 ms limit, so by now the server should have closed the connection.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(short_body.closed_by_peer());

    // A client that takes its time within the limit is answered.
    httplib::Client client(server.base_url());
    // httplib sends the whole body at once, well inside the limit, and the expected answer shows
    // the limit does not reject ordinary requests.
    const httplib::Result result = client.Post(api.c_str(), body, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, brand_answer);
}

// Creates the parent directories first. Binary mode keeps the bytes unchanged, and the temporary
// stream is flushed and closed at the end of the statement.
void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Only the real picture and the links that resolve to regular files inside the data directory
// (same.png and ../info.json) get 200. A link leading outside, a directory, and a path through a
// linked directory all get 404.
TEST(HostileClients, PicturesAreOnlyRegularFilesInsideTheDataDirectory) {
    vellora::test::TempDir outside;
    // Its text, "shop's network", is searched for in every answer body below, so it must not
    // appear in any other file.
    write_file(outside.path() / "secret.txt", "not for the shop's network");
    vellora::test::TempDir dir;
    const std::filesystem::path data = dir.path() / "data";
    write_file(data / "catalogue" / "longines.json",
               R"({"brand": "浪琴", "models": [{"型号": "L43214116", "图片": "L43214116.png"}]})");
    write_file(data / "pictures" / "L43214116.png", "picture bytes");
    write_file(data / "info.json", R"({"records": [{"编号": "tarnwel", "最新版本": "5.31"}]})");
    std::filesystem::create_directories(data / "pictures" / "folder.png");
    std::filesystem::create_symlink(outside.path() / "secret.txt", data / "pictures" / "out.png");
    std::filesystem::create_symlink("/etc/passwd", data / "pictures" / "passwd.png");
    std::filesystem::create_symlink(outside.path(), data / "pictures" / "elsewhere");
    // A relative link resolves against the link's own directory, so this one points at
    // data/info.json: outside pictures but still inside the data directory.
    std::filesystem::create_symlink("../info.json", data / "pictures" / "info.png");
    std::filesystem::create_symlink("L43214116.png", data / "pictures" / "same.png");

    CatalogueServer server;
    ASSERT_TRUE(server.start("127.0.0.1", 0, data)) << server.error();
    httplib::Client client(server.base_url());
    const std::pair<std::string, int> cases[] = {
        {"/pictures/L43214116.png", 200},
        {"/pictures/same.png", 200},
        {"/pictures/info.png", 200},
        {"/pictures/out.png", 404},
        {"/pictures/passwd.png", 404},
        {"/pictures/folder.png", 404},
        {"/pictures/elsewhere%2Fsecret.txt", 404},
        {"/pictures/elsewhere/secret.txt", 404},
    };
    for (const auto& [path, status] : cases) {
        const httplib::Result result = client.Get(path.c_str());
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, status) << path;
        // Bodies are checked for the files' contents as well as for the status, so leaked content
        // would be caught even under an unexpected status.
        EXPECT_EQ(result->body.find("shop's network"), std::string::npos) << path;
        EXPECT_EQ(result->body.find("root:"), std::string::npos) << path;
    }
}

// The service program as a child, so its memory is its own.
class ServiceProcess {
public:
    // free_port picks the port in the test process before the child starts, because the child is
    // told its port with --port and the test has no other way to learn it.
    ServiceProcess() : port_(free_port()) {
        const std::string port = std::to_string(port_);
        std::vector<std::string> args = {VELLORA_SERVICE_BINARY, "--data", VELLORA_SERVICE_DATA_DIR, "--port", port};
        std::vector<char*> argv;
        // argv holds pointers into the strings of args, so args must stay alive until posix_spawn
        // returns; it does, as a local of this constructor.
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Sends the child's standard output to /dev/null so its output does not mix with the
        // test's.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // On failure pid_ stays -1, which makes the destructor skip the kill and makes
        // wait_until_answering return false at once.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    // SIGKILL ends the child at once, and waitpid reaps it so no zombie outlives the test.
    ~ServiceProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would hold the same pid, and both copies would kill and wait for it.
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Up to 200 tries 25 ms apart, about 5 s plus request time. Any HTTP answer counts as ready,
    // whatever its status.
    bool wait_until_answering() const {
        for (int i = 0; i < 200 && pid_ > 0; ++i) {
            httplib::Client client(base_url());
            if (client.Post(api.c_str(), brand_request("L43214116"), "application/json")) {
                return true;
            }
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }

private:
    int port_;
    pid_t pid_ = -1;
};

TEST(HostileClients, MegabyteBodiesKeepTheServiceSmall) {
    // A client still sending a refused body may meet a closed connection;
    // that must fail its request, not end the test program.
    signal(SIGPIPE, SIG_IGN);
    // Running the service as a child gives it its own process, so the measured peak belongs to the
    // service alone and not to the test's clients.
    ServiceProcess service;
    ASSERT_TRUE(service.wait_until_answering());

    // An array of a million zeros in about 1 MiB, from 32 clients three times each.
    std::string body = "[0";
    // Reserves 2 MiB (2 << 20 bytes) up front, so the growth loop never reallocates.
    body.reserve(2 << 20);
    while (body.size() < (1 << 20) - 2) {
        body += ",0";
    }
    body += ']';
    std::atomic<int> refused{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 32; ++i) {
        // Every thread captures body, service and refused by reference. The body is only read;
        // refused is atomic because all threads add to it.
        clients.emplace_back([&] {
            for (int request = 0; request < 3; ++request) {
                httplib::Client client(service.base_url());
                const httplib::Result result = client.Post(api.c_str(), body, "application/json");
                // A request cut off while sending gives no result and adds nothing, so refused
                // counts only the answers the client actually received as 413.
                refused += result && result->status == 413 ? 1 : 0;
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    httplib::Client client(service.base_url());
    // Checks the service still answers normally after 96 refused bodies, before its memory is
    // read.
    const httplib::Result after = client.Post(api.c_str(), brand_request("L43214116"), "application/json");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, brand_answer);

    const std::int64_t peak = vellora::test::peak_resident_bytes_of(service.pid());
    std::printf("%d of 96 big bodies answered 413 (the others cut off while sending); peak resident memory of the "
                "service %.1f MB\n",
                refused.load(), static_cast<double>(peak) / 1e6);
    RecordProperty("service_peak_rss_kb", static_cast<int>(peak / 1024));
    EXPECT_GT(peak, 0);
    // The ceiling is 100,000,000 bytes plus whatever extra a sanitizer build needs.
    EXPECT_LT(peak, 100'000'000 + vellora::test::sanitizer_memory_overhead());
}

} // namespace
} // namespace vellora::service
