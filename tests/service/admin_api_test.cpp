// The admin API over HTTP: sessions, the CSRF token, the login limit, and the
// endpoints a dealer's admin page and scripts use.
#include "admin/admin_api.h"
#include "admin/password.h"
#include "data/watch_face.h"
#include "protocol/catalogue_server.h"
#include "store/catalogue_store.h"

#include "common/json.h"
#include "demo_data.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vellora::service {
namespace {

// SetUp stores the admin password; the staff password is set only by tests that run the
// set-password command.
const std::string password = "correct horse";
const std::string staff_password = "shop floor 3";

// Each test gets its own server on a loopback port over a copy of the demo data in a fresh
// temporary directory, with the admin password hash stored before any request is sent.
class AdminApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, which tests read back through base_url() and
        // port().
        ASSERT_TRUE(server_.start("127.0.0.1", 0, test::copy_demo_data(dir_))) << server_.error();
        std::string error;
        ASSERT_TRUE(server_.store().set_password_hash(hash_password(password), error)) << error;
    }

    // A new client per request means no connection or cookie carries over, so the session travels
    // only in the headers a test passes.
    httplib::Client client() { return httplib::Client(server_.base_url()); }

    // Logs in; the headers every later request carries (cookie and token).
    httplib::Headers log_in(const std::string& with = password) {
        httplib::Client http = client();
        // The JSON body is built by concatenation, so a password used here must contain no quote
        // or backslash.
        const httplib::Result login = http.Post("/api/login", "{\"password\":\"" + with + "\"}", "application/json");
        EXPECT_TRUE(login && login->status == 200);
        if (!login) {
            return {};
        }
        const std::string cookie = login->get_header_value("Set-Cookie");
        // Only the name=value part before the first ';' is sent back; attributes such as HttpOnly
        // belong to Set-Cookie alone.
        const httplib::Headers with_cookie = {{"Cookie", cookie.substr(0, cookie.find(';'))}};
        const httplib::Result session = http.Get("/api/session", with_cookie);
        EXPECT_TRUE(session && session->status == 200);
        const std::string body = session ? session->body : "";
        // The token is taken from the first ':"' in the session body up to the next quote. This
        // holds only while the token is the first string value in that JSON, ahead of the role.
        const std::size_t start = body.find(":\"") + 2;
        httplib::Headers headers = with_cookie;
        headers.emplace("X-CSRF-Token", body.substr(start, body.find('"', start) - start));
        return headers;
    }

    // Any method other than POST, PUT and DELETE is sent as GET, including HEAD. DELETE drops the
    // body and type, so table rows can carry a body for every method.
    httplib::Result send(const std::string& method, const std::string& path, const std::string& body,
                         const httplib::Headers& headers, const std::string& type = "application/json") {
        httplib::Client http = client();
        if (method == "POST") {
            return http.Post(path.c_str(), headers, body, type.c_str());
        }
        if (method == "PUT") {
            return http.Put(path.c_str(), headers, body, type.c_str());
        }
        if (method == "DELETE") {
            return http.Delete(path.c_str(), headers);
        }
        return http.Get(path.c_str(), headers);
    }

    // `headers` with If-Match naming the revision of the model as GET gives it now.
    httplib::Headers at_current_revision(const std::string& model, const httplib::Headers& headers) {
        // The current ETag is copied into If-Match, so the change that follows succeeds only if
        // nobody changed the model after this read. A failed read sends an empty If-Match.
        const httplib::Result read = send("GET", "/api/models/" + model, "", headers);
        EXPECT_TRUE(read && read->status == 200);
        httplib::Headers out = headers;
        out.emplace("If-Match", read ? read->get_header_value("ETag") : "");
        return out;
    }

    // A failed read yields "(none)", which is unquoted and so never equals a real ETag.
    std::string etag_of(const std::string& model, const httplib::Headers& headers) {
        const httplib::Result read = send("GET", "/api/models/" + model, "", headers);
        return read && read->status == 200 ? read->get_header_value("ETag") : "(none)";
    }

    // dir_ is declared before server_, so the server is destroyed before the temporary directory
    // is removed.
    vellora::test::TempDir dir_;
    CatalogueServer server_;
};

struct Call {
    std::string method;
    std::string path;
    std::string body;
};

// 型号 comes first and equals the model in the address, a condition the model_not_address refusal
// enforces.
const std::string model_body =
    R"({"fields":[{"name":"型号","value":"L43214116"},{"name":"品牌","value":"浪琴"},{"name":"人民币","value":"13100"}]})";

// These are the state-changing routes, with logout among them. The bodies are valid, so only
// missing credentials can explain a refusal.
const std::vector<Call> changing_calls = {
    {"PUT", "/api/models/L43214116", model_body},
    {"DELETE", "/api/models/L43214116", ""},
    {"POST", "/api/imports?file=a.csv", "型号,人民币\r\nL43214116,13100\r\n"},
    {"POST", "/api/imports?file=a.csv&dry_run=1", "型号,人民币\r\nL43214116,13100\r\n"},
    {"POST", "/api/imports/1/undo", ""},
    {"PUT", "/api/info", R"({"fields":[{"name":"编号","value":"tarnwel"}]})"},
    {"PUT", "/api/quotations/1326", R"({"currency":"欧元","rows":[["1","2","3","4","5"]]})"},
    {"PUT", "/api/pictures/x.png", "not a picture"},
    {"POST", "/api/logout", ""},
};

// Bodies meant to exhaust the parser or to be read two ways get a plain 400
// with a JSON error, change nothing, and the service carries on.
TEST_F(AdminApiTest, HostileJsonBodiesAreRefusedCleanly) {
    // Each body is sent to PUT /api/info with a valid session and token, so nothing but the body
    // itself can cause the refusal.
    const httplib::Headers session = log_in();
    const std::string fields_start = R"({"fields":[{"name":"编号","value":"tarnwel"},{"name":"最新版本","value":)";
    // The bodies, in order: 200000 open brackets; 100000 nested objects; a 20-deep array beside
    // valid fields; an exponent far out of range; two numbers of 300000 digits; an overlong UTF-8
    // form; an encoded surrogate; an escaped lone surrogate; a duplicate key inside a field and at
    // the top level; and a flat array of 150001 elements.
    const std::string hostile[] = {
        std::string(200000, '['),
        std::string(100000, '{') + "\"a\":" + std::string(100000, '}'),
        fields_start + "\"9.9\"}],\"x\":[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]}",
        fields_start + "1e999999}]}",
        fields_start + "\"" + std::string(300000, '9') + "\"}], \"n\":-" + std::string(300000, '9') + "e99999}",
        fields_start + "\"\xC0\xAF\"}]}",
        fields_start + "\"\xED\xA0\x80\"}]}",
        fields_start + "\"\\ud800\"}]}",
        R"({"fields":[{"name":"编号","value":"tarnwel","value":"other"}]})",
        R"({"fields":[],"fields":[{"name":"编号","value":"tarnwel"}]})",
        [] {
            // "[0" followed by 150000 copies of ",0" and "]" makes 150001 elements in 300003
            // bytes.
            std::string many = "[0";
            for (int i = 0; i < 150000; ++i) {
                many += ",0";
            }
            return many + "]";
        }(),
    };
    for (const std::string& body : hostile) {
        const httplib::Result refused = send("PUT", "/api/info", body, session);
        // Only the first 60 bytes are printed, so a failure does not dump bodies of hundreds of
        // kilobytes.
        ASSERT_TRUE(refused) << body.substr(0, 60);
        EXPECT_EQ(refused->status, 400) << body.substr(0, 60);
        // The refusal itself must be well-formed JSON with an error key, even for a body the
        // parser gave up on.
        const JsonParseResult answer = parse_json(refused->body);
        ASSERT_TRUE(answer.ok) << refused->body;
        EXPECT_TRUE(answer.value.contains("error")) << refused->body;
    }
    const httplib::Result info = send("GET", "/api/info", "", session);
    ASSERT_TRUE(info && info->status == 200);
    // 9.9 was in the first body after otherwise valid fields. It must appear nowhere, and 最新版本
    // must still hold the demo value 5.31, so no body was partly applied.
    EXPECT_EQ(info->body.find("9.9"), std::string::npos) << info->body;
    EXPECT_EQ(*server_.snapshot()->find("info", "tarnwel")->value("最新版本"), "5.31");
}

// Every refusal names its code and says why in Chinese, from the one table
// of messages; a refused field of a model is named too.
TEST_F(AdminApiTest, RefusalsNameTheirCodeAndSayWhyInChinese) {
    const httplib::Headers session = log_in();
    // If-None-Match * marks a create; these rows carry no cookie, so the loop below merges in the
    // session.
    const httplib::Headers is_new = {{"If-None-Match", "*"}};
    // A0 to A199 plus A make 201 models, one more than the limit of 200.
    std::string many_models = "/api/model-rows?model=A";
    for (int i = 0; i < 200; ++i) {
        many_models += "&model=A" + std::to_string(i);
    }
    const struct {
        std::string method;
        std::string path;
        std::string body;
        httplib::Headers headers;
        int status;
        Json refusal;
    } cases[] = {
        {"GET", "/api/models?prefix=L", "", {}, 401, {{"error", "not_logged_in"}, {"message", "请先登录。"}}},
        {"GET", "/api/session", "", {}, 401, {{"error", "not_logged_in"}, {"message", "请先登录。"}}},
        {"GET",
         "/api/models?limit=0",
         "",
         session,
         400,
         {{"error", "bad_page"}, {"message", "offset 必须是不小于 0 的整数，limit 必须是 1 到 200 的整数。"}}},
        {"GET",
         "/api/models/NOSUCH1",
         "",
         session,
         404,
         {{"error", "no_such_model"}, {"message", "目录里没有型号 NOSUCH1。"}}},
        {"PUT",
         "/api/models/NEW7",
         "[1]",
         is_new,
         400,
         {{"error", "body_not_json"}, {"message", "请求内容必须是一个 JSON 对象。"}}},
        {"PUT",
         "/api/models/L43214116",
         model_body,
         session,
         428,
         {{"error", "revision_needed"}, {"message", error_message(ErrorCode::revision_needed)}}},
        {"PUT",
         "/api/models/NEW7",
         R"({"fields":[{"name":"型号","value":"NEW7"},{"name":"人民币","value":"1"}]})",
         is_new,
         400,
         {{"error", "new_model_needs_brand"}, {"message", "新型号必须填写品牌。"}}},
        {"PUT",
         "/api/models/NEW7",
         R"({"fields":[{"name":"型号","value":"NEW7"},{"name":"品牌","value":"浪琴"},{"name":"人民币","value":"13,100"}]})",
         is_new,
         400,
         {{"error", "not_a_number"}, {"message", "“13,100”不是数字，这一格没有导入"}, {"field", "人民币"}}},
        {"PUT",
         "/api/models/NEW7",
         R"({"fields":[{"name":"型号","value":"NEW8"},{"name":"品牌","value":"浪琴"}]})",
         is_new,
         400,
         {{"error", "model_not_address"}, {"message", "第一个字段必须是“型号”，其值与地址中的型号相同。"}}},
        {"PUT",
         "/api/info",
         R"({"fields":[{"name":"最新版本","value":"9"}]})",
         session,
         400,
         {{"error", "info_needs_id"}, {"message", "资料记录必须有字段“编号”。"}}},
        {"POST",
         "/api/imports",
         "型号\r\nL1\r\n",
         session,
         400,
         {{"error", "file_name_needed"}, {"message", "请用 ?file=名称.xlsx 或 ?file=名称.csv 给出文件名。"}}},
        {"POST",
         "/api/imports?file=a.txt",
         "型号\r\nL1\r\n",
         session,
         400,
         {{"error", "import_refused"}, {"message", "a.txt: 只能导入 .xlsx 或 .csv 文件"}}},
        {"POST",
         "/api/imports/99/undo",
         "",
         session,
         400,
         {{"error", "no_such_import"}, {"message", "没有导入 #99。"}}},
        {"PUT",
         "/api/pictures/x.gif",
         "GIF89a",
         session,
         400,
         {{"error", "picture_wrong_type"}, {"message", "图片名必须以 .png、.jpg 或 .jpeg 结尾。"}}},
        {"PUT",
         "/api/pictures/x.png",
         "not a picture",
         session,
         400,
         {{"error", "picture_not_png"}, {"message", "这不是完整的 PNG 图片。"}}},
        {"GET",
         many_models,
         "",
         session,
         400,
         {{"error", "too_many_models_asked"}, {"message", "一次最多查询 200 个型号。"}}},
        {"POST",
         "/api/login",
         R"({"password":"wrong"})",
         {},
         401,
         {{"error", "wrong_password"}, {"message", "密码不对，请重新输入。"}}},
    };
    for (const auto& c : cases) {
        httplib::Headers headers = c.headers;
        // A non-GET row without a cookie gets the session merged in, except the login row. GET
        // rows keep exactly their own headers, which is how the two 401 rows reach the server
        // without a session.
        if (c.method != "GET" && c.headers.count("Cookie") == 0 && c.path != "/api/login") {
            headers.insert(session.begin(), session.end());
        }
        const httplib::Result answer = send(c.method, c.path, c.body, headers);
        ASSERT_TRUE(answer) << c.path;
        EXPECT_EQ(answer->status, c.status) << c.method << " " << c.path << " " << answer->body;
        // The whole answer object is compared, so an extra or missing key fails; a refused model
        // field adds the key field.
        EXPECT_EQ(parse_json(answer->body).value, c.refusal) << c.method << " " << c.path << " " << answer->body;
    }
    // The already-undone refusal needs an import made first, so it is checked after the table.
    // This import is #1, since the table's import attempts were all refused.
    const httplib::Result undone =
        send("POST", "/api/imports?file=a.csv", "型号,人民币\r\nL43214116,13100\r\n", session, "text/csv");
    ASSERT_TRUE(undone && undone->status == 200);
    const httplib::Result first = send("POST", "/api/imports/1/undo", "", session);
    ASSERT_TRUE(first && first->status == 200) << (first ? first->body : "");
    const httplib::Result again = send("POST", "/api/imports/1/undo", "", session);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 400);
    EXPECT_EQ(parse_json(again->body).value,
              Json({{"error", "import_already_undone"}, {"message", "导入 #1 已经撤销过了。"}}))
        << again->body;
}

TEST(Messages, EveryRefusalHasItsOwnNameAndAChineseMessage) {
    std::set<std::string_view> names;
    // The loop walks every ErrorCode from 0 to backup_failed, so it relies on backup_failed being
    // the last value. A code added after it would go unchecked.
    for (int i = 0; i <= static_cast<int>(ErrorCode::backup_failed); ++i) {
        const auto code = static_cast<ErrorCode>(i);
        EXPECT_TRUE(names.insert(error_code_name(code)).second) << error_code_name(code);
        // A message must contain a byte of 0x80 or above, meaning non-ASCII text, unless it is
        // just the argument "x" passed in.
        const std::string message = error_message(code, {"x"});
        EXPECT_TRUE(
            std::any_of(message.begin(), message.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) ||
            message == "x")
            << error_code_name(code) << ": " << message;
    }
}

// A call without a session is 401 even when it carries a token. With a session but a missing or
// wrong token it is 403, so the session check comes first.
TEST_F(AdminApiTest, EveryChangeIsRefusedWithoutSessionOrCsrfToken) {
    const httplib::Headers session = log_in();
    httplib::Headers without_token = session;
    without_token.erase("X-CSRF-Token");
    httplib::Headers wrong_token = without_token;
    wrong_token.emplace("X-CSRF-Token", "0000");
    for (const Call& call : changing_calls) {
        // Only a token is sent, with no cookie, so the 401 shows that a token alone opens nothing.
        const httplib::Result anonymous = send(call.method, call.path, call.body, {{"X-CSRF-Token", "0000"}});
        ASSERT_TRUE(anonymous);
        EXPECT_EQ(anonymous->status, 401) << call.method << " " << call.path;
        for (const httplib::Headers& headers : {without_token, wrong_token}) {
            const httplib::Result refused = send(call.method, call.path, call.body, headers);
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->status, 403) << call.method << " " << call.path;
        }
    }
    // Reads need a session too; a model's history, used without headers in another test, is not in
    // this list.
    for (const std::string path :
         {"/api/models?prefix=L", "/api/models/L43214116", "/api/imports", "/api/info", "/api/quotations"}) {
        const httplib::Result anonymous = send("GET", path, "", {});
        ASSERT_TRUE(anonymous);
        EXPECT_EQ(anonymous->status, 401) << path;
    }
    // An empty history and no imports show that none of the refused calls ran.
    EXPECT_TRUE(server_.store().history("L43214116").empty());
    EXPECT_TRUE(server_.store().imports().empty());
}

// One login succeeds, then six wrong ones follow. The first five get 401 and the sixth gets 429.
// After that, even the correct password gets 429, so the limit blocks every login, not only wrong
// ones.
TEST_F(AdminApiTest, SessionCookieIsHttpOnlyAndStrictAndLoginsAreLimited) {
    httplib::Client http = client();
    const httplib::Result none = http.Get("/api/session");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 401);
    const httplib::Result login = http.Post("/api/login", "{\"password\":\"" + password + "\"}", "application/json");
    ASSERT_TRUE(login);
    const std::string cookie = login->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    int last = 0;
    for (int i = 0; i < 6; ++i) {
        const httplib::Result wrong = http.Post("/api/login", "{\"password\":\"guess\"}", "application/json");
        ASSERT_TRUE(wrong);
        last = wrong->status;
        EXPECT_EQ(last, i < 5 ? 401 : 429) << i;
    }
    const httplib::Result right = http.Post("/api/login", "{\"password\":\"" + password + "\"}", "application/json");
    ASSERT_TRUE(right);
    EXPECT_EQ(right->status, 429);
}

// Sixty wrong logins race. At most five may get 401, meaning they were checked, and every other
// request must get 429. A failed connection is stored as -1 and breaks the sum.
TEST_F(AdminApiTest, OfSixtyWrongPasswordsSentAtOnceAtMostFiveAreChecked) {
    constexpr int senders = 60;
    std::vector<int> statuses(senders);
    std::vector<std::thread> threads;
    for (int i = 0; i < senders; ++i) {
        threads.emplace_back([this, &statuses, i] {
            const httplib::Result wrong =
                client().Post("/api/login", "{\"password\":\"guess " + std::to_string(i) + "\"}", "application/json");
            // Each thread writes only its own slot, so the vector needs no lock.
            statuses[static_cast<std::size_t>(i)] = wrong ? wrong->status : -1;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_LE(std::count(statuses.begin(), statuses.end(), 401), 5);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401) + std::count(statuses.begin(), statuses.end(), 429),
              senders);
}

TEST(LoginSite, OnlyTheServicesOwnPagesAndScriptsMayLogIn) {
    const struct {
        const char* origin;
        const char* fetch_site;
        bool refused;
    } cases[] = {
        {"", "", false},
        {"http://127.0.0.1:18080", "", false},
        {"http://127.0.0.1:18080", "same-origin", false},
        {"http://LOCALHOST:18080", "", false},
        {"", "none", false},
        {"http://evil.example", "", true},
        {"http://127.0.0.1:18081", "", true},
        {"http://127.0.0.1:18080.evil.example", "", true},
        {"null", "", true},
        {"", "cross-site", true},
        {"", "same-site", true},
        {"http://127.0.0.1:18080", "cross-site", true},
    };
    for (const auto& c : cases) {
        // The LOCALHOST origin is paired with a lowercase localhost Host, which tests that the
        // comparison ignores case.
        const std::string host =
            std::string(c.origin).find("LOCALHOST") != std::string::npos ? "localhost:18080" : "127.0.0.1:18080";
        EXPECT_EQ(login_from_another_site(c.origin, c.fetch_site, host), c.refused)
            << c.origin << " / " << c.fetch_site;
    }
}

// Sixteen logins carrying the correct password but a foreign Origin or Sec-Fetch-Site get 403 and
// no cookie. A same-origin login afterwards still succeeds, so refusals by site do not count
// toward the five-try limit.
TEST_F(AdminApiTest, ALoginPostedByAnotherSiteIsRefusedAndDoesNotLockTheAdminOut) {
    const std::string body = "{\"password\":\"" + password + "\"}";
    for (int i = 0; i < 8; ++i) {
        for (const httplib::Headers& foreign : {httplib::Headers{{"Origin", "http://evil.example"}},
                                                httplib::Headers{{"Sec-Fetch-Site", "cross-site"}}}) {
            const httplib::Result refused = send("POST", "/api/login", body, foreign);
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->status, 403) << refused->body;
            EXPECT_EQ(refused->get_header_value("Set-Cookie"), "");
        }
    }
    // The page's own headers name exactly the server's base URL and same-origin.
    const httplib::Headers own = {{"Origin", server_.base_url()}, {"Sec-Fetch-Site", "same-origin"}};
    const httplib::Result login = send("POST", "/api/login", body, own);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200) << login->body;
}

// Two sessions are opened, then the password is changed through a second store on the same data
// directory. Both sessions must get 401 at once for reads and writes, so the server notices a
// change made outside its own connection.
TEST_F(AdminApiTest, ANewPasswordEndsEveryOpenSessionAtOnce) {
    const httplib::Headers first = log_in();
    const httplib::Headers second = log_in();
    {
        // set-password runs as a process of its own, with its own connection to the database.
        std::string error;
        // The inner scope closes the second store before any request is sent.
        const std::unique_ptr<CatalogueStore> other = CatalogueStore::open(dir_.path() / "data", error);
        ASSERT_TRUE(other) << error;
        ASSERT_TRUE(other->set_password_hash(hash_password("a new password"), error)) << error;
    }
    for (const httplib::Headers& session : {first, second}) {
        const httplib::Result read = send("GET", "/api/session", "", session);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->status, 401);
        const httplib::Result write =
            send("PUT", "/api/info", R"({"fields":[{"name":"编号","value":"tarnwel"}]})", session);
        ASSERT_TRUE(write);
        EXPECT_EQ(write->status, 401);
    }
    const httplib::Result login = send("POST", "/api/login", "{\"password\":\"a new password\"}", {});
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200);
}

// Sets a password the way the shop does: the command, in a process of its
// own, reading the password from standard input. Its exit status.
int set_password_command(const std::filesystem::path& data, const std::string& role, const std::string& secret) {
    // The data path is wrapped in single quotes for the shell, and all output is discarded, so
    // only the exit status reports the result.
    const std::string command = std::string(VELLORA_SERVICE_BINARY) + " set-password --data '" + data.string() +
                                "' --role " + role + " >/dev/null 2>&1";
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe) {
        return -1;
    }
    // The password goes to standard input followed by a newline. pclose then waits for the command
    // and returns its wait status.
    std::fputs((secret + "\n").c_str(), pipe);
    // The result is -1 when the command did not exit normally, as it is when popen fails.
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Staff may use only the session, model search, read and history, brands, model-rows and logout.
// Exact path shapes count: a trailing slash, an extra segment or an unknown route is refused, and
// HEAD is allowed on models but not on the database.
TEST(StaffRole, StaffReadModelsAndNothingElse) {
    const struct {
        const char* method;
        const char* path;
        bool staff;
    } cases[] = {
        {"GET", "/api/session", true},
        {"HEAD", "/api/models", true},
        {"GET", "/api/models", true},
        {"GET", "/api/models/L43214116", true},
        {"GET", "/api/models/L43214116/history", true},
        {"GET", "/api/brands", true},
        {"GET", "/api/model-rows", true},
        {"POST", "/api/logout", true},
        {"PUT", "/api/models/L43214116", false},
        {"DELETE", "/api/models/L43214116", false},
        {"POST", "/api/models/L43214116", false},
        {"GET", "/api/models/", false},
        {"GET", "/api/models/L43214116/history/x", false},
        {"GET", "/api/models/a/b", false},
        {"POST", "/api/imports", false},
        {"POST", "/api/imports/columns", false},
        {"POST", "/api/imports/1/undo", false},
        {"GET", "/api/imports", false},
        {"PUT", "/api/info", false},
        {"GET", "/api/info", false},
        {"PUT", "/api/quotations/1326", false},
        {"GET", "/api/quotations", false},
        {"PUT", "/api/pictures/x.png", false},
        {"GET", "/api/catalogue.xlsx", false},
        {"HEAD", "/api/catalogue.db", false},
        {"GET", "/api/catalogue.db", false},
        {"GET", "/api/a-route-added-later", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(role_allows(Role::staff, c.method, c.path), c.staff) << c.method << " " << c.path;
        // Every row, including unknown routes, must be allowed for the admin role.
        EXPECT_TRUE(role_allows(Role::admin, c.method, c.path)) << c.method << " " << c.path;
    }
}

// The staff password is set by the real command. An admin import then creates import #1 and a
// history entry for L47094216, giving the staff reads something to show.
TEST_F(AdminApiTest, TheStaffPasswordSearchesAndReadsButEveryChangeAndDownloadIsRefused) {
    ASSERT_EQ(set_password_command(dir_.path() / "data", "staff", staff_password), 0);
    const httplib::Headers admin = log_in();
    const httplib::Result imported =
        send("POST", "/api/imports?file=a.csv", "型号,人民币\r\nL47094216,23456\r\n", admin, "text/csv");
    ASSERT_TRUE(imported && imported->status == 200);

    const httplib::Headers staff = log_in(staff_password);
    const httplib::Result session = send("GET", "/api/session", "", staff);
    ASSERT_TRUE(session);
    EXPECT_NE(session->body.find("\"role\":\"staff\""), std::string::npos) << session->body;
    const httplib::Result admin_session = send("GET", "/api/session", "", admin);
    ASSERT_TRUE(admin_session);
    EXPECT_NE(admin_session->body.find("\"role\":\"admin\""), std::string::npos) << admin_session->body;

    // The picture is valid, so a refused upload can only be the role's doing.
    const std::string png = draw_watch_face({}, PictureFormat::Png, 64);
    const std::string fresh = R"({"fields":[{"name":"型号","value":"NEW9"},{"name":"品牌","value":"浪琴"}]})";
    // Each change carries a valid condition (the current ETag or If-None-Match *), so the role is
    // the only reason left for a 403. Downloads and admin-only reads are included.
    const struct {
        std::string method;
        std::string path;
        std::string body;
        httplib::Headers condition;
    } refused[] = {
        {"PUT", "/api/models/L43214116", model_body, {{"If-Match", etag_of("L43214116", admin)}}},
        {"PUT", "/api/models/NEW9", fresh, {{"If-None-Match", "*"}}},
        {"DELETE", "/api/models/L43214116", "", {{"If-Match", etag_of("L43214116", admin)}}},
        {"POST", "/api/imports?file=b.csv", "型号,人民币\r\nL43214116,13100\r\n", {}},
        {"POST", "/api/imports?file=b.csv&dry_run=1", "型号,人民币\r\nL43214116,13100\r\n", {}},
        {"POST", "/api/imports/columns?file=b.csv", "型号,人民币\r\nL43214116,13100\r\n", {}},
        {"POST", "/api/imports/1/undo", "", {}},
        {"PUT", "/api/info", R"({"fields":[{"name":"编号","value":"tarnwel"},{"name":"最新版本","value":"9"}]})", {}},
        {"PUT", "/api/quotations/1326", R"({"currency":"欧元","rows":[["1","2","3","4","5"]]})", {}},
        {"PUT", "/api/pictures/staff.png", png, {}},
        {"GET", "/api/catalogue.xlsx", "", {}},
        {"GET", "/api/catalogue.db", "", {}},
        {"GET", "/api/imports", "", {}},
        {"GET", "/api/info", "", {}},
        {"GET", "/api/quotations", "", {}},
    };
    // The staff session cookie and token are used with each row's condition headers added.
    for (const auto& call : refused) {
        httplib::Headers headers = staff;
        headers.insert(call.condition.begin(), call.condition.end());
        const httplib::Result answer = send(call.method, call.path, call.body, headers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 403) << "staff " << call.method << " " << call.path << " " << answer->body;
        EXPECT_EQ(answer->body, json_text({{"error", "staff_only_reads"},
                                           {"message", "员工账号只能搜索和查看型号；这需要管理密码。"}}))
            << call.path;
        // A missing Content-Disposition shows that no file was handed out along with the refusal.
        EXPECT_EQ(answer->get_header_value("Content-Disposition"), "") << call.path;
    }
    // The store is checked afterwards: no history, no NEW9, the one import not undone, info
    // unchanged and no picture file written.
    EXPECT_TRUE(server_.store().history("L43214116").empty());
    EXPECT_FALSE(server_.store().model("NEW9"));
    ASSERT_EQ(server_.store().imports().size(), 1u);
    EXPECT_FALSE(server_.store().imports().front().undone);
    EXPECT_EQ(*server_.snapshot()->find("info", "tarnwel")->value("最新版本"), "5.31");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data" / "pictures" / "staff.png"));

    // The reads staff may make include a picture served under /pictures/.
    for (const std::string path : {"/api/models?prefix=L43", "/api/models/L43214116", "/api/models/L47094216/history",
                                   "/api/brands", "/api/model-rows?model=L43214116", "/pictures/T1374071104100.jpg"}) {
        const httplib::Result answer = send("GET", path, "", staff);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200) << "staff GET " << path << " " << answer->body;
    }
    // The history shows the value 23456 from the admin's import.
    const httplib::Result history = send("GET", "/api/models/L47094216/history", "", staff);
    EXPECT_NE(history->body.find("\"new\":\"23456\""), std::string::npos) << history->body;

    // The same requests from the admin's session are carried out: the refusals above are the role's.
    for (const auto& call : refused) {
        httplib::Headers headers = admin;
        headers.insert(call.condition.begin(), call.condition.end());
        const httplib::Result answer = send(call.method, call.path, call.body, headers);
        ASSERT_TRUE(answer);
        EXPECT_NE(answer->status, 401) << "admin " << call.method << " " << call.path;
        EXPECT_NE(answer->status, 403) << "admin " << call.method << " " << call.path << " " << answer->body;
    }
    // NEW9 now exists, created by the admin's If-None-Match * PUT in the loop above.
    EXPECT_TRUE(server_.store().model("NEW9"));

    // Staff may log out, and afterwards the same headers get 401.
    const httplib::Result logout = send("POST", "/api/logout", "", staff);
    ASSERT_TRUE(logout);
    EXPECT_EQ(logout->status, 200);
    const httplib::Result after = send("GET", "/api/models/L43214116", "", staff);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 401);
}

TEST_F(AdminApiTest, ANewPasswordEndsOnlyTheSessionsOfItsOwnRole) {
    ASSERT_EQ(set_password_command(dir_.path() / "data", "staff", staff_password), 0);
    // The command must refuse a password that is already the other role's, and an unknown role.
    EXPECT_NE(set_password_command(dir_.path() / "data", "staff", password), 0) << "the admin password for staff";
    EXPECT_NE(set_password_command(dir_.path() / "data", "admin", staff_password), 0) << "the staff password for admin";
    EXPECT_NE(set_password_command(dir_.path() / "data", "owner", "an owner password"), 0) << "no such role";
    // A session counts as open when GET /api/session still answers 200.
    const auto open = [this](const httplib::Headers& session) {
        const httplib::Result read = send("GET", "/api/session", "", session);
        return read && read->status == 200;
    };
    const httplib::Headers admin = log_in();
    const httplib::Headers staff = log_in(staff_password);
    ASSERT_TRUE(open(admin) && open(staff));

    // Changing one role's password ends only that role's sessions.
    ASSERT_EQ(set_password_command(dir_.path() / "data", "staff", "a new staff password"), 0);
    EXPECT_FALSE(open(staff));
    EXPECT_TRUE(open(admin));
    const httplib::Headers staff_again = log_in("a new staff password");
    ASSERT_TRUE(open(staff_again));

    // The admin change leaves the new staff session open. The old staff password was already
    // replaced, so it gets 401.
    ASSERT_EQ(set_password_command(dir_.path() / "data", "admin", "a new admin password"), 0);
    EXPECT_FALSE(open(admin));
    EXPECT_TRUE(open(staff_again));
    const httplib::Result old_staff = send("POST", "/api/login", "{\"password\":\"" + staff_password + "\"}", {});
    ASSERT_TRUE(old_staff);
    EXPECT_EQ(old_staff->status, 401);
}

// Dots, hyphens, underscores, slashes and blanks are dropped and letters are upper-cased, so every
// form of L2.793.4.78.6 lists L27934786 first. "l4.321" becomes the prefix L4321, whose first
// listed model is L43214112.
TEST_F(AdminApiTest, TheModelPrefixIsCleanedAsTheDesktopCleansTypedModelNumbers) {
    const httplib::Headers session = log_in();
    const struct {
        const char* typed;
        const char* first;
    } cases[] = {
        {"L2.793.4.78.6", "L27934786"}, {"l2.793.4.78.6", "L27934786"}, {"L2-793-4-78-6", "L27934786"},
        {"l2_793_4_78_6", "L27934786"}, {"L2/793/4/78/6", "L27934786"}, {" L2 793 4 78 6 ", "L27934786"},
        {"L27934786", "L27934786"},     {"l4.321", "L43214112"},
    };
    // Every byte but letters and digits percent-encoded, as a browser sends the box's text.
    const auto query_value = [](std::string_view text) {
        // Letters and digits pass through unchanged; every other byte, including each byte of a
        // multi-byte character, becomes %XX.
        std::string out;
        for (const char c : text) {
            // Four bytes fit '%', two hex digits and the terminating NUL.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            out += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : std::string(escaped);
        }
        return out;
    };
    for (const auto& c : cases) {
        const httplib::Result found = send("GET", "/api/models?prefix=" + query_value(c.typed), "", session);
        ASSERT_TRUE(found);
        ASSERT_EQ(found->status, 200) << c.typed;
        const Json answer = parse_json(found->body).value;
        ASSERT_TRUE(answer.contains("models") && !answer["models"].empty()) << c.typed << " " << found->body;
        EXPECT_EQ(answer["models"][0][0]["value"], c.first) << c.typed;
    }
    // Changing only the last digit finds nothing, and the answer reports a total of 0.
    const httplib::Result none = send("GET", "/api/models?prefix=L2.793.4.78.7", "", session);
    ASSERT_TRUE(none);
    EXPECT_NE(none->body.find("\"total\":0,"), std::string::npos) << none->body;
}

// A dry run reports one new and one changed model with written false. The real import gets id 1
// and a summary line. Undo then puts the old price back and removes the new model.
TEST_F(AdminApiTest, ImportDryRunApplyUndoAndPublicHistory) {
    const httplib::Headers session = log_in();
    const std::string list = "品牌,型号,人民币\r\n浪琴,L43214116,13100\r\n浪琴,NEW1,100\r\n";
    const httplib::Result dry = send("POST", "/api/imports?file=秋季.csv&dry_run=1", list, session, "text/csv");
    ASSERT_TRUE(dry);
    EXPECT_EQ(dry->status, 200) << dry->body;
    EXPECT_NE(dry->body.find("\"written\":false,\"new\":1,\"changed\":1"), std::string::npos) << dry->body;
    const httplib::Result applied = send("POST", "/api/imports?file=秋季.csv", list, session, "text/csv");
    ASSERT_TRUE(applied);
    EXPECT_NE(applied->body.find("\"id\":1,"), std::string::npos) << applied->body;
    EXPECT_NE(applied->body.find("import 1: 1 new, 1 changed, 0 unchanged, 0 refused"), std::string::npos);

    // History is public: it is read with no headers. It names the field, the old and new price,
    // and the file name as its source.
    const httplib::Result history = send("GET", "/api/models/L43214116/history", "", {});
    ASSERT_TRUE(history);
    EXPECT_EQ(history->status, 200);
    EXPECT_EQ(history->body.rfind("{\"model\":\"L43214116\",\"changes\":[{\"time\":\"", 0), 0u) << history->body;
    EXPECT_NE(history->body.find("\"field\":\"人民币\",\"old\":\"12500\",\"new\":\"13100\",\"source\":\"秋季.csv\"}]}"),
              std::string::npos)
        << history->body;
    // A model with no changes still answers 200 with an empty list.
    const httplib::Result empty = send("GET", "/api/models/L27934786/history", "", {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->body, "{\"model\":\"L27934786\",\"changes\":[]}");

    const httplib::Result undo = send("POST", "/api/imports/1/undo", "", session);
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->status, 200) << undo->body;
    EXPECT_EQ(*server_.snapshot()->find("浪琴", "L43214116")->value("人民币"), "12500");
    EXPECT_FALSE(server_.snapshot()->find("md", "NEW1"));
}

// A brand and text search limited to one row returns the model's fields as a list whose first
// entry is 型号. A limit of 100000 is outside 1 to 200 and gets 400.
TEST_F(AdminApiTest, ModelsAreSearchedReadWrittenAndDeletedWithTheirFieldsInOrder) {
    const httplib::Headers session = log_in();
    const httplib::Result search =
        send("GET", "/api/models?brand=%E6%B5%AA%E7%90%B4&text=%E5%98%89%E5%B2%9A&limit=1", "", session);
    ASSERT_TRUE(search);
    EXPECT_EQ(search->status, 200);
    EXPECT_NE(search->body.find("\"limit\":1,\"models\":[[{\"name\":\"型号\""), std::string::npos) << search->body;
    const httplib::Result bad_page = send("GET", "/api/models?limit=100000", "", session);
    ASSERT_TRUE(bad_page);
    EXPECT_EQ(bad_page->status, 400);

    const httplib::Result put =
        send("PUT", "/api/models/L43214116", model_body, at_current_revision("L43214116", session));
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 200) << put->body;
    // The ETag is the revision in quotes, so the body's revision is the tag without its first and
    // last character.
    const std::string revision = put->get_header_value("ETag");
    EXPECT_EQ(put->body, R"({"model":"L43214116","brand":"浪琴","revision":)" +
                             revision.substr(1, revision.size() - 2) +
                             R"(,"fields":[{"name":"型号","value":"L43214116"},)"
                             R"({"name":"品牌","value":"浪琴"},{"name":"人民币","value":"13100"}]})");
    // A comma-grouped price is refused in a model write with 400, and the record keeps its earlier
    // value.
    const std::string bad_price =
        R"({"fields":[{"name":"型号","value":"L43214116"},{"name":"人民币","value":"13,100"}]})";
    const httplib::Result refused =
        send("PUT", "/api/models/L43214116", bad_price, at_current_revision("L43214116", session));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    const httplib::Result deleted =
        send("DELETE", "/api/models/L43214116", "", at_current_revision("L43214116", session));
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->status, 200);
    const httplib::Result gone = send("GET", "/api/models/L43214116", "", session);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
}

// Both admins read the same revision, and the first save changes the ETag. The second admin's PUT
// and DELETE each get 412 with the current ETag and the current record, whose third field holds
// the first admin's 13100. The stored price stays 13100.
TEST_F(AdminApiTest, TheSecondOfTwoAdminsSavingOneModelIsToldItChangedAndLosesNothing) {
    const httplib::Headers first = at_current_revision("L43214116", log_in());
    const httplib::Headers second = at_current_revision("L43214116", log_in());
    const std::string price_of_first =
        R"({"fields":[{"name":"型号","value":"L43214116"},{"name":"品牌","value":"浪琴"},{"name":"人民币","value":"13100"}]})";
    const std::string price_of_second =
        R"({"fields":[{"name":"型号","value":"L43214116"},{"name":"品牌","value":"浪琴"},{"name":"人民币","value":"9900"}]})";
    const httplib::Result saved = send("PUT", "/api/models/L43214116", price_of_first, first);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;
    EXPECT_NE(saved->get_header_value("ETag"), first.find("If-Match")->second);

    for (const std::string method : {"PUT", "DELETE"}) {
        const httplib::Result late = send(method, "/api/models/L43214116", price_of_second, second);
        ASSERT_TRUE(late);
        EXPECT_EQ(late->status, 412) << method << " " << late->body;
        EXPECT_EQ(late->get_header_value("ETag"), saved->get_header_value("ETag")) << method;
        const Json answer = parse_json(late->body).value;
        ASSERT_TRUE(answer.contains("current")) << late->body;
        EXPECT_EQ(answer["current"]["fields"][2]["value"], "13100") << method;
    }
    EXPECT_EQ(*server_.snapshot()->find("浪琴", "L43214116")->value("人民币"), "13100");
}

TEST_F(AdminApiTest, AChangeWithoutTheRevisionItWasMadeOnIsRefused) {
    const httplib::Headers session = log_in();
    // No condition gives 428. Any condition that does not name the current revision exactly gives
    // 412, including a weak W/ form of the current tag and an unquoted number. If-None-Match *
    // fails because the model exists.
    const struct {
        const char* name;
        httplib::Headers condition;
        int put;
        int del;
    } cases[] = {
        {"no condition", {}, 428, 428},
        {"a revision of no model", {{"If-Match", "\"123456789\""}}, 412, 412},
        {"a weak tag", {{"If-Match", "W/" + etag_of("L43214116", session)}}, 412, 412},
        {"an unquoted revision", {{"If-Match", "1"}}, 412, 412},
        {"a new model expected", {{"If-None-Match", "*"}}, 412, 412},
    };
    for (const auto& c : cases) {
        httplib::Headers headers = session;
        headers.insert(c.condition.begin(), c.condition.end());
        const httplib::Result put = send("PUT", "/api/models/L43214116", model_body, headers);
        ASSERT_TRUE(put);
        EXPECT_EQ(put->status, c.put) << c.name << " " << put->body;
        const httplib::Result del = send("DELETE", "/api/models/L43214116", "", headers);
        ASSERT_TRUE(del);
        EXPECT_EQ(del->status, c.del) << c.name << " " << del->body;
    }
    // No history entry means that none of the ten refused calls wrote anything.
    EXPECT_TRUE(server_.store().history("L43214116").empty());

    // If-None-Match * creates a model only when it does not exist yet.
    httplib::Headers create = session;
    create.emplace("If-None-Match", "*");
    const std::string fresh = R"({"fields":[{"name":"型号","value":"NEW9"},{"name":"品牌","value":"浪琴"}]})";
    const httplib::Result made = send("PUT", "/api/models/NEW9", fresh, create);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->status, 200) << made->body;
    const httplib::Result again = send("PUT", "/api/models/NEW9", fresh, create);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 412) << "a second add of the same model";
    // If-Match * matches any existing revision, so the delete succeeds.
    httplib::Headers anything = session;
    anything.emplace("If-Match", "*");
    const httplib::Result gone = send("DELETE", "/api/models/NEW9", "", anything);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 200);
    // After the deletion, If-Match * matches nothing, and the 412 carries a null current record.
    const httplib::Result put_deleted = send("PUT", "/api/models/NEW9", fresh, anything);
    ASSERT_TRUE(put_deleted);
    EXPECT_EQ(put_deleted->status, 412) << "the model was deleted meanwhile";
    EXPECT_TRUE(parse_json(put_deleted->body).value.at("current").is_null()) << put_deleted->body;
}

// The revision changes with every real change, not only with direct edits. An import that changes
// nothing keeps the ETag, an import that changes the price raises it, and undo raises it again
// instead of going back.
TEST_F(AdminApiTest, ImportsUndoAndRestoreRaiseTheRevision) {
    const httplib::Headers session = log_in();
    const std::string opened = etag_of("L43214116", session);
    // Each import sends a one-row CSV setting the price of L43214116.
    const auto import = [&](const std::string& price) {
        const httplib::Result done =
            send("POST", "/api/imports?file=a.csv", "型号,人民币\r\nL43214116," + price + "\r\n", session, "text/csv");
        EXPECT_TRUE(done && done->status == 200);
    };
    import("12500");
    // 12500 is the price already stored, so nothing changes, yet the import still takes id 1.
    EXPECT_EQ(etag_of("L43214116", session), opened) << "an import that changes nothing keeps the revision";
    import("13100");
    const std::string imported = etag_of("L43214116", session);
    EXPECT_NE(imported, opened);
    // An edit made with the tag read before the import gets 412.
    httplib::Headers stale = session;
    stale.emplace("If-Match", opened);
    const httplib::Result late = send("PUT", "/api/models/L43214116", model_body, stale);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 412) << "an edit form opened before the import";

    // The price-changing import is #2, because the unchanged import took #1.
    const httplib::Result undo = send("POST", "/api/imports/2/undo", "", session);
    ASSERT_TRUE(undo);
    ASSERT_EQ(undo->status, 200) << undo->body;
    const std::string undone = etag_of("L43214116", session);
    EXPECT_NE(undone, imported);
    EXPECT_NE(undone, opened);

    // The record is kept before deletion, so it can be sent back unchanged and its revision
    // compared.
    const std::optional<ModelEntry> before_delete = server_.store().model("L43214116");
    const httplib::Result deleted =
        send("DELETE", "/api/models/L43214116", "", at_current_revision("L43214116", session));
    ASSERT_TRUE(deleted && deleted->status == 200);
    httplib::Headers restore = session;
    restore.emplace("If-None-Match", "*");
    // "{\"fields\":[" is 11 characters long, so every field but the first gets a leading comma.
    std::string fields = "{\"fields\":[";
    for (const auto& [name, value] : before_delete->record.fields) {
        fields += (fields.size() > 11 ? "," : "") + std::string("{\"name\":") + json_quote(name) +
                  ",\"value\":" + json_quote(value) + "}";
    }
    const httplib::Result restored = send("PUT", "/api/models/L43214116", fields + "]}", restore);
    ASSERT_TRUE(restored);
    ASSERT_EQ(restored->status, 200) << restored->body;
    // The re-created model gets a tag that differs from every earlier one, and its revision is
    // above the one held before deletion.
    for (const std::string& earlier : {opened, imported, undone}) {
        EXPECT_NE(restored->get_header_value("ETag"), earlier);
    }
    EXPECT_GT(server_.store().model("L43214116")->revision, before_delete->revision);
}

TEST_F(AdminApiTest, PicturesAreKeptOnlyWhenTheyDecode) {
    const httplib::Headers session = log_in();
    const std::string png = draw_watch_face({}, PictureFormat::Png, 64);
    const std::string jpeg = draw_watch_face({}, PictureFormat::Jpeg, 64);
    // A picture is kept only when its bytes fully decode as the type its name ends in. A
    // half-length file fails, a PNG named .jpg fails, a .html name fails, and a name carrying an
    // encoded ../ gets 404.
    const struct {
        std::string name;
        std::string bytes;
        int status;
    } cases[] = {
        {"new.png", png, 200},
        {"new.jpg", jpeg, 200},
        {"cut.png", png.substr(0, png.size() / 2), 400},
        {"cut.jpg", jpeg.substr(0, jpeg.size() / 2), 400},
        {"wrong.jpg", png, 400},
        {"page.html", png, 400},
        {"..%2Fcatalogue.db", png, 404},
    };
    for (const auto& c : cases) {
        const httplib::Result put =
            send("PUT", "/api/pictures/" + c.name, c.bytes, session, "application/octet-stream");
        ASSERT_TRUE(put);
        EXPECT_EQ(put->status, c.status) << c.name << " " << put->body;
    }
    // The picture is served back byte for byte, and no refused upload leaves a file behind.
    const httplib::Result served = client().Get("/pictures/new.png");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, png);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data" / "pictures" / "cut.png"));
}

// An info record with two fields is stored with two fields.
TEST_F(AdminApiTest, InformationAndQuotationsAreEdited) {
    const httplib::Headers session = log_in();
    const httplib::Result info =
        send("PUT", "/api/info", R"({"fields":[{"name":"编号","value":"tarnwel"},{"name":"最新版本","value":"5.31"}]})",
             session);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->status, 200) << info->body;
    EXPECT_EQ(server_.snapshot()->find("info", "tarnwel")->fields.size(), 2u);
    const httplib::Result rates =
        send("PUT", "/api/quotations/1326", R"({"currency":"欧元","rows":[["1","2","3","4","5"]]})", session);
    ASSERT_TRUE(rates);
    EXPECT_EQ(rates->status, 200) << rates->body;
    // A quotation row of five cells is stored as one row.
    EXPECT_EQ(server_.snapshot()->quotation("1326")->rows.size(), 1u);
    // A row of one cell is refused.
    const httplib::Result bad = send("PUT", "/api/quotations/1326", R"({"currency":"欧元","rows":[["1"]]})", session);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

// The request head only: the answer must come before any body is sent.
std::string answer_to_head(int port, const std::string& path, std::size_t length) {
    // A raw socket is used because only the head may be sent; the server must answer 413 before
    // any body arrives, or read would block.
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(sock);
        return {};
    }
    // The Content-Length header announces a body that is never sent.
    const std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                             "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    EXPECT_EQ(write(sock, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    char buffer[512];
    // One read of up to 512 bytes is enough to see the status line. Both a failed connection and a
    // closed socket give empty text.
    const ssize_t got = read(sock, buffer, sizeof buffer);
    close(sock);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

TEST_F(AdminApiTest, BodiesOverTheirRoutesCapAreRefusedUnread) {
    for (const std::string path : {"/index/api/watch_api_index", "/api/login", "/api/models/L43214116"}) {
        // 2 << 20 is 2097152 bytes (2 MiB), over the cap of these three routes, and each must
        // answer with a 413 status line.
        EXPECT_EQ(answer_to_head(server_.port(), path, 2 << 20).rfind("HTTP/1.1 413", 0), 0u) << path;
    }
    // Imports have a larger cap, so 64 << 20 (64 MiB) is announced to get 413.
    EXPECT_EQ(answer_to_head(server_.port(), "/api/imports?file=a.csv", 64 << 20).rfind("HTTP/1.1 413", 0), 0u);
}

} // namespace
} // namespace vellora::service
