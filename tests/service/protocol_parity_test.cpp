// Every answer the service gives for the demo data, compared with the answers
// the service gave when it served the JSON files directly (captured in
// golden/demo_answers.txt): the catalogue requests for every model and field,
// the information record, the quotation pages and every picture. An answer is
// kept as its length and a 64-bit FNV-1a digest of its bytes.
#include "data/catalogue_data.h"
#include "protocol/catalogue_server.h"
#include "protocol/protocol.h"

#include "demo_data.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace vellora::service {
namespace {

// The single endpoint every POST request goes to.
const std::string api = "/index/api/watch_api_index";
// Read by golden_lines, and rewritten by the test when VELLORA_WRITE_GOLDEN is set.
const std::filesystem::path golden_file =
    std::filesystem::path(VELLORA_SERVICE_DATA_DIR) / "../../tests/service/golden/demo_answers.txt";
// 2026-10-01 09:30:00 UTC; the quotation pages stamp their rows from it.
constexpr std::time_t page_time = 1790847000;

// Formats "<byte count> <16 lowercase hex digits>"; an empty input gives "0 " followed by the
// unchanged starting hash.
std::string fingerprint(const std::string& bytes) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const char c : bytes) {
        // The byte is widened as unsigned so that bytes of 0x80 and above do not sign-extend, and
        // the 64-bit multiply wraps modulo 2^64.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    // 48 bytes hold up to 20 length digits, a space, 16 hex digits and the terminator.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%zu %016llx", bytes.size(), static_cast<unsigned long long>(hash));
    return buffer;
}

// The values are spliced in unescaped, so each must be valid inside a JSON string as it stands;
// page and pagesize are always "1".
std::string request(std::string_view from, std::string_view model, std::string_view filed) {
    return "{\"from\":\"" + std::string(from) + "\",\"model\":\"" + std::string(model) + "\",\"filed\":\"" +
           std::string(filed) + "\",\"page\":\"1\",\"pagesize\":\"1\"}";
}

// One line per answer: what was asked, its status and fingerprint. `models`
// are the demo records by brand, as the JSON files list them.
std::vector<std::string> answers(const CatalogueServer& server, const CatalogueData& models,
                                 const CatalogueData& served) {
    httplib::Client client(server.base_url());
    // Picture addresses hold the port, which differs from run to run.
    const std::string port = ":" + std::to_string(server.port()) + "\\/";
    const auto fixed_port = [&](std::string body) {
        for (std::size_t at = body.find(port); at != std::string::npos; at = body.find(port, at)) {
            body.replace(at, port.size(), ":PORT\\/");
        }
        return body;
    };
    std::vector<std::string> lines;
    const auto post = [&](const std::string& body) {
        // A request with no reply still adds a "no answer" line, so the line count matches the
        // golden file and the difference shows per line.
        const httplib::Result result = client.Post(api.c_str(), body, "application/json");
        lines.push_back(
            "POST " + body + " -> " +
            (result ? std::to_string(result->status) + " " + fingerprint(fixed_port(result->body)) : "no answer"));
    };
    const auto get = [&](const std::string& path) {
        // GET bodies are fingerprinted without the port rewrite.
        const httplib::Result result = client.Get(path.c_str());
        lines.push_back("GET " + path + " -> " +
                        (result ? std::to_string(result->status) + " " + fingerprint(result->body) : "no answer"));
    };
    for (const std::string& brand : models.brands()) {
        // For every model: the id as given and ASCII-lowercased, asked through "md" and through
        // the brand. Then every field by name, a missing field, an unknown id (model + "0"), and
        // the picture unless it is an http address.
        for (const Record& record : models.table(brand)->records()) {
            // The model id is taken to be the first field's value.
            const std::string& model = record.fields.front().second;
            std::string lower = model;
            for (char& c : lower) {
                c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
            }
            for (const std::string& id : {model, lower}) {
                post(request("md", id, "*"));
                post(request("md", id, "品牌"));
                post(request(brand, id, "*"));
            }
            for (const auto& [name, value] : record.fields) {
                post(request(brand, model, name));
            }
            post(request(brand, model, "没有的字段"));
            post(request("md", model + "0", "*"));
            if (const std::string* picture = record.value("图片"); picture && picture->rfind("http", 0) != 0) {
                get("/pictures/" + *picture);
            }
        }
    }
    for (const Record& record : models.table("info")->records()) {
        // Each info record is expected to carry 编号, since the pointer is dereferenced unchecked.
        const std::string& id = *record.value("编号");
        post("{\"from\":\"info\",\"编号\":\"" + id + "\",\"filed\":\"*\"}");
        for (const auto& [name, value] : record.fields) {
            post("{\"from\":\"info\",\"编号\":\"" + id + "\",\"filed\":\"" + name + "\"}");
        }
    }
    // Requests with no model, a non-object body, text that is not JSON, and an unknown brand.
    for (const std::string& body : {std::string("{\"from\":\"md\"}"), std::string("[1]"), std::string("not json"),
                                    request("没有的品牌", "L43214116", "*")}) {
        post(body);
    }
    get("/pictures/T1374071104100.jpg");
    get("/pictures/none.png");
    get("/pictures/..%2Finfo.json");
    for (const char* pjname : {"1326", "1316", "1315", "1317", "9999"}) {
        // Pages are rendered from the server's snapshot with the fixed page_time, not fetched over
        // HTTP.
        lines.push_back(std::string("page ") + pjname + " -> " +
                        fingerprint(quotation_page(served, pjname, page_time)));
    }
    return lines;
}

std::vector<std::string> golden_lines() {
    // A missing file yields no lines, which the size assertion then reports.
    std::ifstream in(golden_file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(ProtocolParity, EveryDemoAnswerIsTheSameAsWhenTheServiceReadTheJsonFiles) {
    // The time zone is fixed so that page times stamped in local time match the golden file on any
    // machine.
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    vellora::test::TempDir dir;
    CatalogueServer server;
    // Port 0 gives a free port. The server serves a temporary copy of the demo data, while the
    // models to ask about are loaded from the data directory itself.
    ASSERT_TRUE(server.start("127.0.0.1", 0, test::copy_demo_data(dir))) << server.error();
    std::string error;
    const std::optional<CatalogueData> models = CatalogueData::load(VELLORA_SERVICE_DATA_DIR, error);
    ASSERT_TRUE(models) << error;
    const std::vector<std::string> lines = answers(server, *models, *server.snapshot());
    // After a rewrite the comparison below passes by construction.
    if (std::getenv("VELLORA_WRITE_GOLDEN")) {
        std::ofstream out(golden_file);
        for (const std::string& line : lines) {
            out << line << '\n';
        }
    }
    const std::vector<std::string> golden = golden_lines();
    // Guards against an empty or truncated golden file, which would otherwise pass vacuously.
    ASSERT_GT(golden.size(), 1000u);
    // Counts must match first, so the loop can report each differing line.
    ASSERT_EQ(lines.size(), golden.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], golden[i]);
    }
}

} // namespace
} // namespace vellora::service
