// The admin page's files (service/admin: index.html, admin.js, admin.css),
// served as they are at /admin/. Every answer carries a strict
// Content-Security-Policy (nothing but the service itself; no inline script);
// X-Content-Type-Options: nosniff comes with every answer of the service.
#pragma once

#include "http/router.h"

#include <filesystem>

namespace vellora::service {

// Where the page's files are when no folder is given: beside an installed
// program (PREFIX/share/vellora/admin next to PREFIX/bin), else the source
// tree the program was built from. Empty when neither holds index.html.
std::filesystem::path default_admin_dir();

// Serves the files of `dir` at /admin/ (and /admin itself redirects there).
// Only plain file names directly in `dir` are served.
void serve_admin_pages(http::Router& router, const std::filesystem::path& dir);

} // namespace vellora::service
