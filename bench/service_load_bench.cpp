// The catalogue service under load from many clients, run as a program of its
// own so its memory and context switches are its own:
//   - a lookup on a fresh connection while 2,000 other connections each hold
//     half a request header and trickle a line of it now and then;
//   - the memory of 10,000 idle kept-alive connections;
//   - throughput of catalogue lookups at 64 connections (wrk with a POST),
//     against nginx serving the same answer bytes as a static file in the
//     same run (wrk and nginx-light from Debian; scripts/bench installs them).
// VELLORA_SERVICE_UNDER_TEST names another vellora-service program to measure
// (an older build, for a before-and-after figure).
#include "e2e/child_process.h"
#include "http/server.h"
#include "service/raw_connection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vellora::service::test::free_port;

constexpr int trickling_connections = 2000;
constexpr int idle_connections = 10000;
constexpr int wrk_connections = 64;
constexpr int wrk_seconds = 4;
const std::string api = "/index/api/watch_api_index";
const std::string lookup_body = R"({"from":"md","model":"L43214116","filed":"品牌","page":"1","pagesize":"1"})";

std::string lookup_request() {
    return "POST " + api + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(lookup_body.size()) + "\r\n\r\n" + lookup_body;
}

std::string service_binary() {
    const char* other = std::getenv("VELLORA_SERVICE_UNDER_TEST");
    return other && *other ? other : VELLORA_SERVICE_BINARY;
}

// A blocking connection to 127.0.0.1:port whose reads and writes give up
// after `limit`; -1 when it cannot be made.
int connect_to(int port, std::chrono::milliseconds limit = 5000ms) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    timeval timeout{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string& text) {
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Reads one whole answer; its body, or nothing when it did not come.
std::optional<std::string> read_answer(int fd) {
    std::string received;
    char buffer[4096];
    while (true) {
        const std::size_t end = received.find("\r\n\r\n");
        if (end != std::string::npos) {
            const std::size_t at = received.find("Content-Length: ");
            const std::size_t length = at < end ? std::stoul(received.substr(at + 16)) : 0;
            if (received.size() >= end + 4 + length) {
                return received.substr(end + 4, length);
            }
        }
        const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0) {
            return std::nullopt;
        }
        received.append(buffer, static_cast<std::size_t>(count));
    }
}

// A lookup on a fresh connection: its answer's body, or nothing.
std::optional<std::string> lookup(int port, std::chrono::milliseconds limit = 5000ms) {
    const int fd = connect_to(port, limit);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> body = send_all(fd, lookup_request()) ? read_answer(fd) : std::nullopt;
    close(fd);
    return body;
}

bool wait_until_answering(int port) {
    for (int i = 0; i < 400; ++i) {
        if (lookup(port, 1000ms)) {
            return true;
        }
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

// The service program on a free port, answering.
class Service {
public:
    // On a copy of the demo data without its database, so a program of
    // another version never meets a database it did not make.
    Service() : port_(free_port()), data_(fs::temp_directory_path() / ("vellora-load-data-" + std::to_string(port_))) {
        fs::create_directories(data_);
        for (const auto& entry : fs::directory_iterator(VELLORA_SERVICE_DATA_DIR)) {
            if (entry.path().filename().string().rfind("catalogue.db", 0) != 0) {
                fs::copy(entry.path(), data_ / entry.path().filename(), fs::copy_options::recursive);
            }
        }
        answering_ =
            child_.start({service_binary(), "--data", data_.string(), "--port", std::to_string(port_), "--demo-rates"},
                         {}, "", "/dev/null") &&
            wait_until_answering(port_);
    }
    ~Service() {
        child_.stop();
        std::error_code ignored;
        fs::remove_all(data_, ignored);
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    bool answering() const { return answering_; }
    int port() const { return port_; }
    pid_t pid() const { return child_.pid(); }

private:
    int port_;
    fs::path data_;
    vellora::e2e::ChildProcess child_;
    bool answering_ = false;
};

std::int64_t status_value(const fs::path& status_file, const std::string& key) {
    std::ifstream in(status_file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::atoll(line.c_str() + key.size() + 1);
        }
    }
    return 0;
}

std::int64_t resident_kib(pid_t pid) {
    return status_value("/proc/" + std::to_string(pid) + "/status", "VmRSS");
}

// Context switches of every thread of the process and of its child processes
// (nginx's workers).
std::int64_t context_switches(pid_t pid) {
    std::int64_t total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        total += status_value(task.path() / "status", "voluntary_ctxt_switches") +
                 status_value(task.path() / "status", "nonvoluntary_ctxt_switches");
        std::ifstream children(task.path() / "children");
        for (pid_t child = 0; children >> child;) {
            total += context_switches(child);
        }
    }
    return total;
}

void BM_LookupWhileConnectionsTrickle(benchmark::State& state) {
    vellora::service::http::raise_open_file_limit();
    Service service;
    if (!service.answering()) {
        state.SkipWithError("the service did not start");
        return;
    }
    std::vector<int> trickling;
    for (int i = 0; i < trickling_connections; ++i) {
        const int fd = connect_to(service.port(), 200ms);
        if (fd >= 0 && send_all(fd, "POST " + api + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 90\r\n")) {
            trickling.push_back(fd);
        } else if (fd >= 0) {
            close(fd);
        }
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (int line = 0; !stop; ++line) {
            for (const int fd : trickling) {
                send_all(fd, "X-Trickle-" + std::to_string(line) + ": 1\r\n");
            }
            for (int waited = 0; waited < 100 && !stop; ++waited) {
                std::this_thread::sleep_for(10ms);
            }
        }
    });
    std::this_thread::sleep_for(500ms);
    std::vector<double> seconds;
    int failed = 0;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            const Clock::time_point start = Clock::now();
            failed += lookup(service.port(), 15000ms) ? 0 : 1;
            seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            std::this_thread::sleep_for(150ms);
        }
    }
    stop = true;
    trickle.join();
    for (const int fd : trickling) {
        close(fd);
    }
    std::sort(seconds.begin(), seconds.end());
    state.counters["slowest"] = seconds.back();
    state.counters["median"] = seconds[seconds.size() / 2];
    state.counters["trickling"] = static_cast<double>(trickling.size());
    // A lookup that got no answer counts with the time it waited (up to 15 s).
    state.counters["failed"] = failed;
}
BENCHMARK(BM_LookupWhileConnectionsTrickle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdleKeepAliveConnections(benchmark::State& state) {
    vellora::service::http::raise_open_file_limit();
    Service service;
    if (!service.answering()) {
        state.SkipWithError("the service did not start");
        return;
    }
    const std::int64_t before = resident_kib(service.pid());
    std::vector<int> idle;
    const Clock::time_point give_up = Clock::now() + 60s;
    for (auto _ : state) {
        for (int i = 0; i < idle_connections && Clock::now() < give_up; ++i) {
            const int fd = connect_to(service.port(), 2000ms);
            if (fd >= 0 && send_all(fd, lookup_request()) && read_answer(fd)) {
                idle.push_back(fd);
            } else if (fd >= 0) {
                close(fd);
            }
        }
    }
    std::this_thread::sleep_for(500ms);
    const std::int64_t after = resident_kib(service.pid());
    const auto still_open = std::count_if(idle.begin(), idle.end(), [](int fd) {
        char byte = 0;
        const ssize_t count = recv(fd, &byte, 1, MSG_DONTWAIT);
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    });
    for (const int fd : idle) {
        close(fd);
    }
    state.counters["held_open"] = static_cast<double>(still_open);
    state.counters["rss_mib"] = static_cast<double>(after) / 1024.0;
    state.counters["growth_kib_per_connection"] =
        still_open > 0 ? static_cast<double>(after - before) / static_cast<double>(still_open) : 0.0;
}
BENCHMARK(BM_IdleKeepAliveConnections)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// wrk's requests per second for the POST lookup at `port`, or 0.
double wrk_rate(int port, const fs::path& script) {
    const std::string command = "wrk -t2 -c" + std::to_string(wrk_connections) + " -d" + std::to_string(wrk_seconds) +
                                "s -s '" + script.string() + "' http://127.0.0.1:" + std::to_string(port) + api +
                                " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return 0;
    }
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) {
        output += buffer;
    }
    pclose(pipe);
    const std::size_t at = output.find("Requests/sec:");
    return at == std::string::npos ? 0 : std::atof(output.c_str() + at + 13);
}

bool installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

void BM_ThroughputAgainstNginx(benchmark::State& state) {
    if (!installed("wrk") || !fs::exists("/usr/sbin/nginx")) {
        state.SkipWithError("wrk or nginx is not installed (Debian packages wrk and nginx-light; scripts/bench "
                            "installs them)");
        return;
    }
    Service service;
    const std::optional<std::string> answer = lookup(service.port());
    if (!service.answering() || !answer) {
        state.SkipWithError("the service did not start");
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("vellora-load-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "logs");
    // The answer as a file at the protocol's own path.
    fs::create_directories(dir / fs::path(api).relative_path().parent_path());
    std::ofstream(dir / fs::path(api).relative_path(), std::ios::binary) << *answer;
    std::ofstream(dir / "post.lua") << "wrk.method = \"POST\"\n"
                                       "wrk.headers[\"Content-Type\"] = \"application/json\"\n"
                                       "wrk.body = '"
                                    << lookup_body << "'\n";
    const int nginx_port = free_port();
    // The static module answers a POST to a file with 405; that is turned into
    // the file itself with status 200, so nginx serves the service's answer.
    std::ofstream(dir / "nginx.conf") << "daemon off;\nworker_processes 2;\npid " << (dir / "nginx.pid").string()
                                      << ";\nerror_log " << (dir / "logs/error.log").string()
                                      << ";\nevents { worker_connections 4096; }\nhttp {\n"
                                      << "  access_log " << (dir / "logs/access.log").string()
                                      << " combined buffer=64k flush=1s;\n"
                                      << "  keepalive_requests 100000;\n  server {\n    listen 127.0.0.1:" << nginx_port
                                      << ";\n"
                                      << "    root " << dir.string() << ";\n"
                                      << "    location = " << api
                                      << " { default_type application/json; error_page 405 =200 $uri; }\n  }\n}\n";
    vellora::e2e::ChildProcess nginx;
    nginx.start({"/usr/sbin/nginx", "-p", dir.string(), "-c", (dir / "nginx.conf").string()}, {}, "", "/dev/null");
    const bool nginx_answering = vellora::e2e::wait_until([&] { return lookup(nginx_port, 1000ms) == answer; }, 5000ms);
    if (!nginx_answering) {
        state.SkipWithError("nginx did not serve the service's answer");
        nginx.stop();
        fs::remove_all(dir);
        return;
    }
    const fs::path script = dir / "post.lua";
    // Rounds alternate between the two, and each keeps its best round, so a
    // burst of other work on the machine does not decide the comparison.
    double service_rate = 0;
    double nginx_rate = 0;
    double service_switches = 0;
    double nginx_switches = 0;
    const auto measure = [&script](pid_t pid, int port, double& best_rate, double& switches) {
        const std::int64_t start = context_switches(pid);
        const double rate = wrk_rate(port, script);
        if (rate > best_rate) {
            best_rate = rate;
            switches = static_cast<double>(context_switches(pid) - start) / (rate * wrk_seconds);
        }
    };
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            measure(service.pid(), service.port(), service_rate, service_switches);
            measure(nginx.pid(), nginx_port, nginx_rate, nginx_switches);
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    state.counters["service_requests_per_s"] = service_rate;
    state.counters["nginx_requests_per_s"] = nginx_rate;
    state.counters["ratio_to_nginx"] = nginx_rate > 0 ? service_rate / nginx_rate : 0;
    state.counters["service_switches_per_request"] = service_switches;
    state.counters["nginx_switches_per_request"] = nginx_switches;
    if (service_rate <= 0 || nginx_rate <= 0) {
        state.SkipWithError("wrk measured nothing");
    }
}
BENCHMARK(BM_ThroughputAgainstNginx)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
