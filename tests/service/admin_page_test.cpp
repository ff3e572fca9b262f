// What the admin page needs from the service: its files at /admin/ with a
// strict Content-Security-Policy, the list rows with prices and the time of
// the last change, the import column preview, the downloads, and admin
// request bodies (passwords, uploads) kept out of the log.
#include "admin/password.h"
#include "common/json.h"
#include "protocol/catalogue_server.h"
#include "store/catalogue_store.h"

#include "demo_data.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <thread>

namespace vellora::service {
namespace {

// The admin password for every session in this file; the last test checks that it never shows up
// in the log.
const std::string admin_password = "shop counter 7";

// Each test gets a fresh temporary directory with the page files, a server on a free port, and a
// stored password hash, so `session()` can log in.
class AdminPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path pages = dir_.path() / "admin";
        std::filesystem::create_directories(pages);
        std::ofstream(pages / "index.html") << "<!DOCTYPE html><title>admin</title>";
        std::ofstream(pages / "admin.js") << "'use strict';";
        // The dotfile and outside.txt, one level above the page directory, exist on disk. A 404
        // for them therefore shows that the server refused the path, not that the file was
        // missing.
        std::ofstream(pages / ".secret") << "hidden";
        std::ofstream(dir_.path() / "outside.txt") << "outside";
        server_.set_admin_dir(pages);
        // The server calls this sink from its own threads, so every append and every read of
        // `log_` takes `log_mutex_`.
        server_.set_log([this](const std::string& line) {
            std::lock_guard lock(log_mutex_);
            log_ += line + "\n";
        });
        // Port 0 lets the system choose a free port, and `base_url()` then reports it. An ASSERT
        // that fails in SetUp ends the test before its body runs.
        ASSERT_TRUE(server_.start("127.0.0.1", 0, test::copy_demo_data(dir_))) << server_.error();
        std::string error;
        // The hash is stored after `start`, through the running server's store.
        ASSERT_TRUE(server_.store().set_password_hash(hash_password(admin_password), error)) << error;
    }

    // The cookie and CSRF token of a fresh session.
    httplib::Headers session() {
        // Logs in with the fixture password and keeps only the name=value part of Set-Cookie, the
        // text before the first ';'. On failure it returns no headers, so later calls go out
        // anonymous and fail their own checks.
        httplib::Client http(server_.base_url());
        const httplib::Result login =
            http.Post("/api/login", "{\"password\":\"" + admin_password + "\"}", "application/json");
        if (!login || login->status != 200) {
            ADD_FAILURE() << "login refused";
            return {};
        }
        const std::string cookie = login->get_header_value("Set-Cookie");
        const JsonParseResult token = parse_json(login->body);
        return {{"Cookie", cookie.substr(0, cookie.find(';'))},
                {"X-CSRF-Token", token.value["csrf"].get<std::string>()}};
    }

    // Each call opens a new client, so requests share no connection state.
    httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) {
        return httplib::Client(server_.base_url()).Get(path, headers);
    }

    // This is declared first so it is destroyed last, after the server that reads the data copied
    // into it.
    vellora::test::TempDir dir_;
    // Before the server, which logs until it is destroyed.
    std::mutex log_mutex_;
    std::string log_;
    CatalogueServer server_;
};

TEST_F(AdminPageTest, PageFilesAreServedWithAStrictContentSecurityPolicyAndNothingElse) {
    const httplib::Result bare = get("/admin");
    ASSERT_TRUE(bare);
    // Without the trailing slash, the server answers with a redirect rather than the page.
    EXPECT_EQ(bare->status, 302);
    EXPECT_EQ(bare->get_header_value("Location"), "/admin/");
    const httplib::Result index = get("/admin/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    EXPECT_EQ(index->body, "<!DOCTYPE html><title>admin</title>");
    EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // `rfind(x, 0) == 0` tests only for a prefix, so just the start of the policy is fixed here.
    EXPECT_EQ(index->get_header_value("Content-Security-Policy").rfind("default-src 'self';", 0), 0u);
    EXPECT_EQ(index->get_header_value("X-Content-Type-Options"), "nosniff");
    const httplib::Result script = get("/admin/admin.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    // The encoded forms `%2F` and `%2e%2e` check that decoding the path cannot climb out of the
    // page directory. A body without "outside" shows the file's contents were not leaked in the
    // 404 body.
    for (const std::string path : {"/admin/.secret", "/admin/..%2Foutside.txt", "/admin/%2e%2e/outside.txt",
                                   "/admin/../outside.txt", "/admin/missing.js"}) {
        const httplib::Result refused = get(path);
        ASSERT_TRUE(refused) << path;
        EXPECT_EQ(refused->status, 404) << path;
        EXPECT_EQ(refused->body.find("outside"), std::string::npos) << path;
    }
}

// Without `set_admin_dir`, the 404 for the page names the `--admin-dir` option.
TEST(AdminPageFilesTest, ServiceWithoutThePageFilesSaysHowToGiveThem) {
    vellora::test::TempDir dir;
    CatalogueServer server;
    ASSERT_TRUE(server.start("127.0.0.1", 0, test::copy_demo_data(dir))) << server.error();
    const httplib::Result page = httplib::Client(server.base_url()).Get("/admin/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 404);
    EXPECT_NE(page->body.find("--admin-dir"), std::string::npos);
}

TEST_F(AdminPageTest, ListRowsCarryTheGuidePricesAndTheTimeOfTheLastChange) {
    const httplib::Headers headers = session();
    const auto rows = [&] {
        // The lowercase model is matched as L43214116, and NOSUCH is left out, so three models
        // give two rows. The first row is the one asked for first.
        const httplib::Result answer = get("/api/model-rows?model=l43214116&model=NOSUCH&model=WSSA0018", headers);
        EXPECT_TRUE(answer && answer->status == 200);
        // If the request failed, the failure is recorded and an empty body is parsed.
        return parse_json(answer ? answer->body : "").value;
    };
    const Json before = rows();
    ASSERT_EQ(before["rows"].size(), 2u);
    const Json& first = before["rows"][0];
    EXPECT_EQ(first["型号"], "L43214116");
    EXPECT_EQ(first["品牌"], "浪琴");
    EXPECT_EQ(first["人民币"], "12500");
    // A model that has never been edited has an empty change time.
    EXPECT_EQ(first["changed"], "");

    const std::string body =
        R"({"fields":[{"name":"型号","value":"L43214116"},{"name":"品牌","value":"浪琴"},{"name":"人民币","value":"13100"}]})";
    httplib::Headers with_revision = headers;
    // If-Match carries the ETag from a fresh GET of the same model, so the PUT names the revision
    // it replaces.
    with_revision.emplace("If-Match", get("/api/models/L43214116", headers)->get_header_value("ETag"));
    const httplib::Result put =
        httplib::Client(server_.base_url()).Put("/api/models/L43214116", with_revision, body, "application/json");
    ASSERT_TRUE(put);
    ASSERT_EQ(put->status, 200) << put->body;
    const Json after = rows();
    const Json& changed = after["rows"][0];
    EXPECT_EQ(changed["人民币"], "13100");
    // 欧元 is not in the PUT body and reads empty afterwards.
    EXPECT_EQ(changed["欧元"], "");
    // The row's change time is the time of the model's newest history entry.
    EXPECT_EQ(changed["changed"], server_.store().history("L43214116").back().time);
    // WSSA0018 was not edited, so its change time stays empty.
    EXPECT_EQ(after["rows"][1]["changed"], "");
}

TEST_F(AdminPageTest, ImportColumnPreviewMapsTheTitlesAndWritesNothing) {
    const httplib::Headers headers = session();
    // Row 1 is a title line, row 2 is empty, row 3 holds the column titles, and row 4 is one
    // model. The trailing comma gives a fifth column with no title.
    const std::string list = "2026 价目表,,,,\r\n,,,,\r\nRef.,系列,欧元价,Art,\r\nL43214116,嘉岚,1450,x,\r\n";
    struct Case {
        std::string query;
        int header_row;
        std::vector<std::string> targets;
        bool has_model;
    };
    // Case one uses the default layout: row 3 is found as the title row, known titles map to
    // catalogue fields, Art keeps its own name, and the blank column maps to blank. Case two's
    // `map` parameters, "title=target", override two columns. Case three forces row 1, so only its
    // first cell has a title and no model column is found.
    const Case cases[] = {
        {"", 3, {"Ref.:型号", "系列:系列", "欧元价:欧元", "Art:Art", ":"}, true},
        {"&map=" + httplib::detail::encode_query_param("Art=港币") +
             "&map=" + httplib::detail::encode_query_param("系列=忽略"),
         3,
         {"Ref.:型号", "系列:忽略", "欧元价:欧元", "Art:港币", ":"},
         true},
        {"&header_row=1", 1, {"2026 价目表:2026 价目表", ":", ":", ":", ":"}, false},
    };
    for (const Case& c : cases) {
        const httplib::Result answer =
            httplib::Client(server_.base_url())
                .Post("/api/imports/columns?file=autumn.csv" + c.query, headers, list, "text/csv");
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << answer->body;
        const Json preview = parse_json(answer->body).value;
        const Json* layout = preview.contains("layout") ? &preview["layout"] : nullptr;
        ASSERT_TRUE(layout) << answer->body;
        std::vector<std::string> targets;
        for (const Json& column : layout->at("columns")) {
            targets.push_back(column["title"].get<std::string>() + ":" + column["target"].get<std::string>());
        }
        EXPECT_EQ(targets, c.targets) << c.query;
        EXPECT_EQ(layout->at("header_row"), c.header_row) << c.query;
        EXPECT_EQ(preview["has_model"], c.has_model) << c.query;
        EXPECT_EQ(preview["has_brand"], false);
    }
    // A preview writes nothing: the model's first field is unchanged, and there is no history and
    // no import record.
    EXPECT_EQ(server_.store().model("L43214116")->record.fields.front().second, "L43214116");
    EXPECT_TRUE(server_.store().history("L43214116").empty());
    EXPECT_TRUE(server_.store().imports().empty());

    // A file name ending in .txt is refused with 400.
    const httplib::Result wrong_type =
        httplib::Client(server_.base_url()).Post("/api/imports/columns?file=list.txt", headers, "x", "text/plain");
    ASSERT_TRUE(wrong_type);
    EXPECT_EQ(wrong_type->status, 400);
}

TEST_F(AdminPageTest, DownloadsAreTheCatalogueWorkbookAndAnOnlineBackup) {
    const httplib::Headers headers = session();
    const httplib::Result workbook = get("/api/catalogue.xlsx", headers);
    ASSERT_TRUE(workbook);
    ASSERT_EQ(workbook->status, 200);
    // An xlsx workbook is a ZIP archive, so it starts with the ZIP local-header signature.
    EXPECT_EQ(workbook->body.rfind("PK\x03\x04", 0), 0u);
    EXPECT_NE(workbook->get_header_value("Content-Disposition").find("attachment; filename=\"catalogue-"),
              std::string::npos);
    const httplib::Result backup = get("/api/catalogue.db", headers);
    ASSERT_TRUE(backup);
    ASSERT_EQ(backup->status, 200);
    // The length 16 keeps the trailing NUL of the SQLite header, which the literal alone would
    // drop.
    EXPECT_EQ(backup->body.rfind(std::string("SQLite format 3\0", 16), 0), 0u);
    // After both downloads, no file starting with ".download-" is left in the data directory.
    for (const auto& entry : std::filesystem::directory_iterator(server_.store().data_dir())) {
        EXPECT_NE(entry.path().filename().string().rfind(".download-", 0), 0u) << entry.path();
    }
}

TEST_F(AdminPageTest, PageEndpointsNeedTheSessionAndPreviewsTheCsrfToken) {
    for (const std::string path :
         {"/api/brands", "/api/model-rows?model=L43214116", "/api/catalogue.xlsx", "/api/catalogue.db"}) {
        const httplib::Result anonymous = get(path);
        ASSERT_TRUE(anonymous);
        EXPECT_EQ(anonymous->status, 401) << path;
    }
    httplib::Headers without_token = session();
    without_token.erase("X-CSRF-Token");
    httplib::Client http(server_.base_url());
    // A POST with no cookie gets 401. The same POST with a session but no token gets 403, so the
    // session is checked before the token.
    const httplib::Result anonymous = http.Post("/api/imports/columns?file=a.csv", "型号\r\n", "text/csv");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 401);
    const httplib::Result no_token =
        http.Post("/api/imports/columns?file=a.csv", without_token, "型号\r\n", "text/csv");
    ASSERT_TRUE(no_token);
    EXPECT_EQ(no_token->status, 403);
    // A fresh session is used here, since the token was removed from the earlier one.
    const httplib::Result brands = get("/api/brands", session());
    ASSERT_TRUE(brands);
    const Json listed = parse_json(brands->body).value.value("brands", Json::array());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "浪琴"), listed.end()) << brands->body;
}

TEST_F(AdminPageTest, PasswordsAndUploadsNeverReachTheLog) {
    // Logging in sends the password in a request body.
    session();
    // The body of this other request is expected in the log, so the check below shows that admin
    // bodies are left out, not that all bodies are.
    httplib::Client(server_.base_url())
        .Post("/index/api/watch_api_index", R"({"from":"md","model":"L43214116","filed":"*"})", "application/json");
    // A request is logged after its answer has gone out.
    const auto logged = [this](const std::string& text) {
        // Polls up to 200 times, 10 ms apart, for about 2 s in all.
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard lock(log_mutex_);
                if (log_.find(text) != std::string::npos) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    EXPECT_TRUE(logged("POST /api/login 200"));
    EXPECT_TRUE(logged("\"from\":\"md\""));
    // The lock is held until the end of the test, while `log_` is searched.
    std::lock_guard lock(log_mutex_);
    EXPECT_EQ(log_.find(admin_password), std::string::npos) << log_;
}

} // namespace
} // namespace vellora::service
