// The bundled catalogue service as an object: loads a data directory, listens
// on a host and port and answers on background threads until stopped. The
// executable vellora-service wraps it; tests and benchmarks run it in-process
// on a free loopback port.
//
//     vellora::service::CatalogueServer server;
//     if (!server.start("127.0.0.1", 0, data_dir)) { ... server.error() ... }
//     ... talk to server.base_url() ...
//     server.stop();   // also done by the destructor
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vellora::service {

class CatalogueData;
class CatalogueStore;

// The header of catalogue answers that tells a client how many connections it
// may keep busy at once; a batch of lookups uses that many in parallel.
inline constexpr const char* kClientConnectionsHeader = "X-Catalogue-Connections";
inline constexpr int kDefaultClientConnections = 32;
inline constexpr int kMaxClientConnections = 128;

class CatalogueServer {
public:
    // Receives one line per request (no line break at the end), as its answer
    // goes out, on the thread that sends it; a sink that writes to a stream
    // should leave flushing to a timer rather than flush every line.
    using LogSink = std::function<void(const std::string& line)>;

    CatalogueServer();
    ~CatalogueServer();
    CatalogueServer(const CatalogueServer&) = delete;
    CatalogueServer& operator=(const CatalogueServer&) = delete;

    // Gives the quotation page of a currency code.
    using QuotationSource = std::function<std::string(const std::string& pjname)>;

    // Set before start(); called from the serving threads.
    void set_log(LogSink sink);
    // Set before start(): the quotation pages come from `source` (a relay of
    // the bank's pages) instead of the demo rates of the data directory.
    void set_quotation_source(QuotationSource source);
    // The time a client has to send a whole request (request line, headers and
    // body), and again to take its answer; the connection is closed when it
    // runs out. 10 seconds unless set before start().
    void set_request_time_limit(std::chrono::milliseconds limit);
    // Set before start(): the folder of the admin page served at /admin/
    // (see admin_pages.h); without it /admin/ answers 404.
    void set_admin_dir(std::filesystem::path dir);
    // Set before start(): how many connections one client may keep busy at
    // once, told to clients on every catalogue answer in the header
    // X-Catalogue-Connections (kDefaultClientConnections unless set; clamped
    // to 1..kMaxClientConnections).
    void set_client_connections(int connections);
    // Set before start(): serve HTTPS only, with this certificate chain and
    // private key (PEM files); the admin session cookie is then Secure.
    void set_tls_files(std::filesystem::path certificate, std::filesystem::path key);
    // Set before start(): one more name (with or without ":port") the admin
    // page and admin API answer to. Besides these they answer only to the
    // listening address, localhost, 127.0.0.1 and [::1] (each with or without
    // the port); any other Host gets 421, so a web page whose name is made to
    // point at the shop's service cannot use the admin's session there.
    void add_allowed_host(std::string name);

    // Opens the catalogue database of `data_dir` (made from its JSON files
    // when absent), binds `host`:`port` (port 0 picks a free port) and starts
    // serving. Every request is answered `delay_ms` milliseconds late (a slow
    // network for demonstrations). False, with error() saying why, when the
    // data cannot be loaded, the address cannot be bound or the TLS files
    // cannot be used. One start per object.
    bool start(const std::string& host, int port, const std::filesystem::path& data_dir, int delay_ms = 0);

    // The port listened on, or -1 before a successful start.
    int port() const;
    // "http://host:port" of the listening address ("https://" with TLS).
    std::string base_url() const;
    const std::string& error() const;

    // The data answered now, and the store it comes from (after a successful start).
    std::shared_ptr<const CatalogueData> snapshot() const;
    CatalogueStore& store();

    // Stops listening and waits for the serving threads; safe to call twice.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vellora::service
