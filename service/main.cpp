// vellora-service: the catalogue service as a program.
//
//     vellora-service --data DIR [--port N] [--host H] [--delay-ms N] [--admin-dir DIR]
//                     [--client-connections N] [--demo-rates | --rates-upstream URL]
//                     [--allowed-host NAME]... [--tls-cert FILE --tls-key FILE]
//     vellora-service import|undo-import|export|backup|set-password --data DIR ...
//
// Serves until SIGINT or SIGTERM; logs one line per request on stdout.
#include "admin/admin_pages.h"
#include "commands/service_commands.h"
#include "http/server.h"
#include "protocol/catalogue_server.h"
#include "rates/rates_relay.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Listening port when --port is not given; print_usage shows the same number.
constexpr int default_port = 18080;
// Below this many open files, a busy shop's clients could run the service out
// of sockets; the limit is told at start so the operator can raise it.
constexpr std::uint64_t low_open_file_limit = 8192;

// The parsed command line. Each member keeps its default unless its option is given; for a
// repeated option the last value wins, except --allowed-host, which collects every name.
struct Options {
    std::string host = "127.0.0.1";
    int port = default_port;
    std::string data_dir;
    std::string admin_dir;
    int delay_ms = 0;
    int client_connections = vellora::service::kDefaultClientConnections;
    bool demo_rates = false;
    std::string rates_upstream = vellora::service::RatesRelay::default_upstream;
    std::vector<std::string> allowed_hosts;
    std::string tls_cert;
    std::string tls_key;
};

void print_usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: vellora-service --data DIR [--port N] [--host H] [--delay-ms N] [--admin-dir DIR]\n"
                 "                       [--client-connections N] [--demo-rates | --rates-upstream URL]\n"
                 "                       [--allowed-host NAME]... [--tls-cert FILE --tls-key FILE]\n"
                 "  --data DIR            the catalogue data directory (see service/README.md)\n"
                 "  --port N              port to listen on (default %d; 0 picks a free port)\n"
                 "  --host H              address to listen on (default 127.0.0.1; 0.0.0.0 for the whole network)\n"
                 "  --delay-ms N          answer every request N milliseconds late (default 0)\n"
                 "  --admin-dir DIR       the admin page's files served at /admin/ (default: beside the\n"
                 "                        installed program in share/vellora/admin, else the source tree)\n"
                 "  --client-connections N\n"
                 "                        connections one client may keep busy at once, told to clients\n"
                 "                        with every catalogue answer (default %d, at most %d)\n"
                 "  --demo-rates          serve the made-up rates of DIR/rates.json (demonstrations only)\n"
                 "  --rates-upstream URL  relay the exchange-rate pages of URL, fetched at most every 10 minutes\n"
                 "                        (default %s)\n"
                 "  --allowed-host NAME   a host name the admin page answers to besides the listening address,\n"
                 "                        localhost, 127.0.0.1 and [::1] (may be repeated)\n"
                 "  --tls-cert FILE       serve HTTPS with this certificate (PEM; with --tls-key)\n"
                 "  --tls-key FILE        the certificate's private key (PEM)\n",
                 default_port, vellora::service::kDefaultClientConnections, vellora::service::kMaxClientConnections,
                 vellora::service::RatesRelay::default_upstream);
}

// Accepts only when the whole text is a non-negative decimal int. "8080" gives 8080, while "",
// "12a", "-3", "+5" and values that overflow int give nothing.
std::optional<int> parse_int(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// Nothing when the command line is wrong (the reason is printed).
std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    bool upstream_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        // --help prints to stdout and exits 0 at once, so options after it are never checked.
        if (name == "--help" || name == "-h") {
            print_usage(stdout);
            std::exit(0);
        }
        if (name == "--demo-rates") {
            options.demo_rates = true;
            continue;
        }
        // This test runs before the name is matched, so an unknown option in last place is
        // reported as needing a value.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "vellora-service: %s needs a value\n", argv[i]);
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        if (name == "--data") {
            options.data_dir = value;
        } else if (name == "--admin-dir") {
            options.admin_dir = value;
        } else if (name == "--host") {
            options.host = value;
        } else if (name == "--allowed-host") {
            options.allowed_hosts.emplace_back(value);
        } else if (name == "--tls-cert") {
            options.tls_cert = value;
        } else if (name == "--tls-key") {
            options.tls_key = value;
        } else if (name == "--rates-upstream") {
            options.rates_upstream = value;
            upstream_given = true;
        } else if (name == "--port" || name == "--delay-ms") {
            const std::optional<int> number = parse_int(value);
            // Port 0 passes, because the listener then picks a free port. --delay-ms takes any
            // non-negative int.
            if (!number || (name == "--port" && *number > 65535)) {
                std::fprintf(stderr, "vellora-service: %s wants a number, not \"%s\"\n", argv[i - 1], argv[i]);
                return std::nullopt;
            }
            (name == "--port" ? options.port : options.delay_ms) = *number;
        } else if (name == "--client-connections") {
            const std::optional<int> number = parse_int(value);
            if (!number || *number < 1 || *number > vellora::service::kMaxClientConnections) {
                std::fprintf(stderr, "vellora-service: --client-connections wants a number from 1 to %d, not \"%s\"\n",
                             vellora::service::kMaxClientConnections, argv[i]);
                return std::nullopt;
            }
            options.client_connections = *number;
        } else {
            // i already points past the value, so argv[i - 1] is the unknown name; its following
            // argument has been taken as its value.
            std::fprintf(stderr, "vellora-service: unknown option %s\n", argv[i - 1]);
            return std::nullopt;
        }
    }
    if (options.data_dir.empty()) {
        std::fprintf(stderr, "vellora-service: --data DIR is required\n");
        return std::nullopt;
    }
    // Refused when exactly one of the two files is given.
    if (options.tls_cert.empty() != options.tls_key.empty()) {
        std::fprintf(stderr, "vellora-service: --tls-cert and --tls-key go together\n");
        return std::nullopt;
    }
    // Tested with upstream_given rather than against the default URL, so naming the default
    // upstream explicitly together with --demo-rates is still refused.
    if (options.demo_rates && upstream_given) {
        std::fprintf(stderr, "vellora-service: --demo-rates and --rates-upstream exclude each other\n");
        return std::nullopt;
    }
    return options;
}

} // namespace

// A service subcommand (import, export, backup and so on) returns its own exit status; nothing
// means serve. Serving exits 2 on a bad command line or upstream URL, 1 if the server cannot
// start, and 0 after SIGINT or SIGTERM.
int main(int argc, char** argv) {
    if (const std::optional<int> status = vellora::service::run_service_command(argc, argv)) {
        return *status;
    }
    const std::optional<Options> options = parse_options(argc, argv);
    if (!options) {
        print_usage(stderr);
        return 2;
    }
    // The serving threads inherit this mask, so the stop signals reach sigwait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Ignored so that writing to a connection the peer has closed fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Log lines go to a large stream buffer, flushed a few times a second
    // (below) rather than once per line.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

    // Every connection is an open file; idle clients of a whole shop can hold many.
    const std::uint64_t open_files = vellora::service::http::raise_open_file_limit();
    // Below the threshold the service only warns and keeps serving with the limit it got.
    if (open_files < low_open_file_limit) {
        std::cout << "vellora-service: at most " << open_files
                  << " open files (connections) at once; raise the hard limit (ulimit -Hn) for more" << std::endl;
    }

    // The server and the relay log through the same lambda. log_mutex keeps their lines whole and
    // also guards the periodic flush below.
    vellora::service::CatalogueServer server;
    std::mutex log_mutex;
    const auto log = [&log_mutex](const std::string& line) {
        std::lock_guard lock(log_mutex);
        std::cout << line << '\n';
    };
    server.set_log(log);
    // With --demo-rates no relay exists, and the server is given no quotation source.
    std::optional<vellora::service::RatesRelay> relay;
    if (!options->demo_rates) {
        relay.emplace(options->rates_upstream, vellora::service::RatesRelay::default_refresh, log);
        std::string error;
        // The upstream URL is checked before anything listens, so a bad URL ends the program with
        // status 2.
        if (!relay->valid(error)) {
            std::fprintf(stderr, "vellora-service: %s\n", error.c_str());
            return 2;
        }
        // The lambda captures the relay by reference. server.stop() is called before main returns,
        // and relay, declared after server, is destroyed before it.
        server.set_quotation_source([&relay](const std::string& pjname) { return relay->page(pjname); });
    }
    server.set_client_connections(options->client_connections);
    for (const std::string& name : options->allowed_hosts) {
        server.add_allowed_host(name);
    }
    if (!options->tls_cert.empty()) {
        server.set_tls_files(options->tls_cert, options->tls_key);
    }
    // An empty --admin-dir means default_admin_dir().
    server.set_admin_dir(options->admin_dir.empty() ? vellora::service::default_admin_dir()
                                                    : std::filesystem::path(options->admin_dir));
    // With port 0, base_url() in the next message shows the port actually chosen.
    if (!server.start(options->host, options->port, options->data_dir, options->delay_ms)) {
        std::fprintf(stderr, "vellora-service: %s\n", server.error().c_str());
        return 1;
    }
    std::cout << "vellora-service: serving " << options->data_dir << " at " << server.base_url() << std::endl;
    std::cout << "vellora-service: exchange rates "
              << (relay ? "relayed from " + options->rates_upstream : std::string("made up (demo rates)")) << std::endl;

    // 200 ms: how long a log line can wait in the stdout buffer before it is flushed.
    const timespec flush_interval{0, 200'000'000};
    // The stop signals are blocked, so they stay pending until they are taken here. sigtimedwait
    // returns a negative value on each 200 ms timeout, and the loop flushes; it returns the signal
    // number (≥ 0) once SIGINT or SIGTERM arrives.
    while (sigtimedwait(&stop_signals, nullptr, &flush_interval) < 0) {
        std::lock_guard lock(log_mutex);
        std::cout.flush();
    }
    // std::endl flushes the last buffered log lines along with this one.
    std::cout << "vellora-service: stopping" << std::endl;
    server.stop();
    return 0;
}
