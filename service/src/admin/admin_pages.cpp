/*
 * Registers the admin page routes and decides where their files come from. default_admin_dir looks
 * for a folder holding index.html, first relative to the running program and then at a build-time
 * source path. serve_admin_pages maps each request under /admin/ to one file in that folder, picks
 * its Content-Type from the extension and adds the same security headers to every answer,
 * including the redirect and each 404. An empty folder is accepted, and then every file request
 * answers 404 with a hint about --admin-dir.
 */
#include "admin/admin_pages.h"

#include "common/host_io.h"

#include <map>

namespace vellora::service {

namespace {

// Pictures of the catalogue come from /pictures/ of the same service; a
// picture chosen for upload is previewed from a blob: address.
constexpr const char* content_security_policy =
    "default-src 'self'; img-src 'self' blob:; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

std::string admin_content_type(const std::filesystem::path& file) {
    static const std::map<std::string, std::string, std::less<>> types = {{".html", "text/html; charset=utf-8"},
                                                                          {".js", "text/javascript; charset=utf-8"},
                                                                          {".css", "text/css; charset=utf-8"},
                                                                          {".svg", "image/svg+xml"},
                                                                          {".png", "image/png"},
                                                                          {".ico", "image/x-icon"}};
    // The lookup key keeps its dot, as path::extension gives it, and the match is case sensitive:
    // "admin.js" finds ".js", while ".JS" gets application/octet-stream.
    const auto hit = types.find(file.extension().string());
    return hit == types.end() ? "application/octet-stream" : hit->second;
}

// Both routes call this first, so the headers are on every answer however it ends.
void harden(http::Response& response) {
    response.set_header("Content-Security-Policy", content_security_policy);
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Cache-Control", "no-cache");
}

bool has_index(const std::filesystem::path& dir) {
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable folder from throwing; it just yields
    // false.
    return !dir.empty() && std::filesystem::is_regular_file(dir / "index.html", ec);
}

} // namespace

std::filesystem::path default_admin_dir() {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // From PREFIX/bin/program, two parent_path calls give PREFIX, so the candidate folder is
        // PREFIX/share/vellora/admin.
        const std::filesystem::path installed = program.parent_path().parent_path() / "share" / "vellora" / "admin";
        if (has_index(installed)) {
            return installed;
        }
    }
    const std::filesystem::path source = VELLORA_ADMIN_SOURCE_DIR;
    return has_index(source) ? source : std::filesystem::path();
}

void serve_admin_pages(http::Router& router, const std::filesystem::path& dir) {
    router.Get("/admin", [](const http::Request&, http::Response& response) {
        harden(response);
        response.set_redirect("/admin/");
    });
    // The pattern matches one path segment only, so a nested address such as /admin/a/b never
    // reaches this handler.
    router.Get("/admin/([^/]*)", [dir](const http::Request& request, http::Response& response) {
        harden(response);
        std::string name = request.matches[1];
        name = name.empty() ? "index.html" : name;
        // The pattern already rules out '/'. This also rejects leading dots (so "." and ".."),
        // backslashes and NUL bytes, leaving only files directly in dir.
        const bool plain =
            name.front() != '.' && name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
        const std::filesystem::path file = dir / name;
        const std::optional<std::string> bytes = dir.empty() || !plain ? std::nullopt : read_file_bytes(file);
        if (!bytes) {
            response.status = 404;
            response.set_content(dir.empty() ? "error: the admin page's files were not found; start the service "
                                               "with --admin-dir DIR\n"
                                             : "error: nothing is served at this address\n",
                                 "text/plain; charset=utf-8");
            return;
        }
        response.set_content(*bytes, admin_content_type(file));
    });
}

} // namespace vellora::service
