// The service over HTTP, run in-process on a free loopback port and spoken to
// the way the desktop program speaks to it.
#include "client_view.h"
#include "data/catalogue_data.h"
#include "protocol/catalogue_server.h"

#include "support/fake_platform.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <mutex>
#include <optional>

namespace vellora::service {
namespace {

using namespace vellora::service::test;

// The one address the desktop program posts its catalogue requests to; it takes only POST.
const std::string api = "/index/api/watch_api_index";

// A JSON array of `count` zeros: many values in few bytes.
std::string zeros(std::size_t count) {
    // Starts with one zero and adds ",0" per further value, so zeros(3) is "[0,0,0]" and zeros(0)
    // still gives "[0]".
    std::string out = "[0";
    for (std::size_t i = 1; i < count; ++i) {
        out += ",0";
    }
    return out + "]";
}
// A currency code is appended after pjname=, as the program asks for it.
const std::string quotation_query =
    "/search/whpj/search.jsp?erectDate=&nothing=%E8%AF%B7%E8%BE%93%E5%85%A5%E5%85%B3%E9%94%AE%E5%AD%97&pjname=";

// One server and one loaded copy of the catalogue data are shared by every test in the suite; the
// data is loaded from the same directory as the server, so expected answers come from the very
// records the server serves.
class ServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new CatalogueServer;
        // Port 0 lets the system choose a free loopback port.
        ASSERT_TRUE(server_->start("127.0.0.1", 0, VELLORA_SERVICE_DATA_DIR)) << server_->error();
        std::string error;
        data_ = CatalogueData::load(VELLORA_SERVICE_DATA_DIR, error);
        ASSERT_TRUE(data_) << error;
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // A fresh client per call, so each request opens its own connection to the shared server.
    static httplib::Result post(const std::string& body) {
        httplib::Client client(server_->base_url());
        return client.Post(api.c_str(), body, "application/json");
    }
    // A failed request is recorded as a test failure, and the empty string returned lets the
    // caller's own checks fail too instead of dereferencing an empty result.
    static std::string answer(const std::string& body) {
        const httplib::Result result = post(body);
        EXPECT_TRUE(result);
        return result ? result->body : std::string();
    }
    static httplib::Result get(const std::string& path) {
        httplib::Client client(server_->base_url());
        return client.Get(path.c_str());
    }
    static std::string picture_base() { return server_->base_url() + "/pictures/"; }

    // The record as the program should see it: data fields in order, a bare
    // picture name turned into this server's address.
    static std::vector<std::pair<std::string, std::string>> expected_fields(const Record& record) {
        // Field order is copied as stored, since the server must answer in that order.
        std::vector<std::pair<std::string, std::string>> fields(record.fields.begin(), record.fields.end());
        for (auto& [name, value] : fields) {
            // Only bare picture names get this server's picture address prefixed; a value already
            // starting with "http" is expected unchanged, as AwkwardPictures checks.
            if (name == "图片" && value.rfind("http", 0) != 0) {
                value = picture_base() + value;
            }
        }
        return fields;
    }

    // Inline statics let the suite-wide server and data be defined inside the class.
    static inline CatalogueServer* server_ = nullptr;
    static inline std::optional<CatalogueData> data_;
};

TEST_F(ServiceTest, BrandRequestAnswersTheBrandEscaped) {
    EXPECT_EQ(answer(brand_request("L43214116")), "{\"\\u54c1\\u724c\":\"\\u6d6a\\u7434\"}");
    const std::pair<const char*, const char*> cases[] = {
        {"T0636101605200", "天梭"}, {"22218000", "欧米茄"}, {"42413402002001", "欧米茄"}, {"l43214116", "浪琴"}};
    for (const auto& [model, brand] : cases) {
        EXPECT_EQ(decode(cut(answer(brand_request(model)), "\"\\u54c1\\u724c\":\"", "\"}")), brand) << model;
    }
}

TEST_F(ServiceTest, RecordStartsWithTheModelAndKeepsTheRecordsOrder) {
    const std::string record = answer(record_request("浪琴", "L43214116"));
    // The record must begin with the model and then the brand, both ahead of the record's other
    // fields.
    EXPECT_EQ(record.rfind("{\"\\u578b\\u53f7\":\"L43214116\",\"\\u54c1\\u724c\":\"\\u6d6a\\u7434\",", 0), 0u)
        << record;
    EXPECT_EQ(record.back(), '}');
    // The only closing brace is the last byte, so no value contains a brace that would break the
    // program's cuts.
    EXPECT_EQ(record.find('}'), record.size() - 1);
    const auto fields = record_fields(record);
    EXPECT_EQ(fields, expected_fields(*data_->find("浪琴", "L43214116")));
    EXPECT_EQ(fields.back(), (std::pair<std::string, std::string>{"图片", picture_base() + "L43214116.png"}));
    EXPECT_EQ(picture_base(), "http://127.0.0.1:" + std::to_string(server_->port()) + "/pictures/");
}

// Every sample model through the program's two requests and its marker cuts:
// the brand comes back, and the record splits into exactly its fields.
TEST_F(ServiceTest, EveryModelSurvivesTheProgramsCuts) {
    // The first field of each record in table "md" is the model; at least 60 models are expected.
    const auto& models = data_->table("md")->records();
    ASSERT_GE(models.size(), 60u);
    for (const Record& entry : models) {
        const std::string& model = entry.fields[0].second;
        // The brand is taken with the same marker cut the program uses, then used for the record
        // request, as the program does.
        const std::string brand = decode(cut(answer(brand_request(model)), "\"\\u54c1\\u724c\":\"", "\"}"));
        ASSERT_EQ(brand, *entry.value("品牌")) << model;
        const std::string record = answer(record_request(brand, model));
        // Every byte must be below 0x80: all non-ASCII text has to arrive escaped.
        for (const char c : record) {
            ASSERT_LT(static_cast<unsigned char>(c), 0x80) << model;
        }
        EXPECT_EQ(record_fields(record), expected_fields(*data_->find(brand, model))) << model;
    }
}

TEST_F(ServiceTest, UnknownModelsAndTablesAnswerAnEmptyList) {
    // Lookups that find nothing, whether a model, a brand table, a field name, an info key or an
    // info record, answer "[]" with status 200 rather than an error.
    const std::string cases[] = {
        brand_request("L00000000"),          brand_request(""),
        brand_request("L432\\\"14116"),      record_request("", "L00000000"),
        record_request("天梭", "L43214116"), record_request("卡西欧", "L43214116"),
        record_request("md", "NOSUCHMODEL"), "{\"from\":\"浪琴\",\"model\":\"L43214116\",\"filed\":\"不存在的字段\"}",
        info_request("不存在的键"),          "{\"from\":\"info\",\"编号\":\"other\",\"filed\":\"最新版本\"}",
    };
    for (const std::string& body : cases) {
        const httplib::Result result = post(body);
        ASSERT_TRUE(result) << body;
        EXPECT_EQ(result->status, 200) << body;
        EXPECT_EQ(result->body, "[]") << body;
    }
}

TEST_F(ServiceTest, OneFieldOfARecordCanBeAskedFor) {
    // Asking for one field gives an object with just that field; a picture field still gets this
    // server's address.
    EXPECT_EQ(answer("{\"from\":\"浪琴\",\"model\":\"L43214116\",\"filed\":\"人民币\"}"),
              "{\"\\u4eba\\u6c11\\u5e01\":\"12500\"}");
    EXPECT_EQ(decode(answer("{\"from\":\"浪琴\",\"model\":\"L43214116\",\"filed\":\"图片\"}")),
              "{\"图片\":\"" + picture_base() + "L43214116.png\"}");
}

TEST_F(ServiceTest, InformationRequestsAnswerOneField) {
    // The expected values come from record "tarnwel" of table "info".
    const Record info = *data_->find("info", "tarnwel");
    for (const char* key : {"主页说明", "最新版本", "加群地址", "更新日志"}) {
        const std::string reply = answer(info_request(key));
        EXPECT_EQ(reply.rfind("{\"", 0), 0u) << key;
        // After decoding, the reply splits into exactly the key and its value, so neither may hold
        // the separator.
        const std::vector<std::string> pieces = split(decode(cut(reply, "{\"", "\"}")), "\":\"");
        ASSERT_EQ(pieces.size(), 2u) << key;
        EXPECT_EQ(pieces[0], key);
        EXPECT_EQ(pieces[1], *info.value(key)) << key;
    }
    EXPECT_EQ(answer(info_request("最新版本")), "{\"\\u6700\\u65b0\\u7248\\u672c\":\"5.31\"}");
    // Slashes are escaped as "\/" and line breaks as "\r\n" in the reply.
    EXPECT_NE(answer(info_request("加群地址")).find("http:\\/\\/"), std::string::npos);
    EXPECT_NE(answer(info_request("更新日志")).find("\\r\\n"), std::string::npos);
}

TEST_F(ServiceTest, MalformedRequestsGetAClearErrorAndTheServiceCarriesOn) {
    // Each body is malformed in one way: not JSON or not an object, unterminated, an unescaped
    // quote, a missing or non-string member, invalid or truncated UTF-8, 60000 levels of nesting,
    // 30000 values, a repeated key, or a number that overflows.
    const std::string cases[] = {
        "",
        "model=L43214116",
        "[\"md\"]",
        "\"md\"",
        "{\"from\":\"md\",\"model\":\"L43214116\"",
        "{\"from\":\"md\",\"model\":\"L432\"14116\",\"filed\":\"品牌\"}",
        "{\"model\":\"L43214116\",\"filed\":\"品牌\"}",
        "{\"from\":\"md\",\"model\":\"L43214116\"}",
        "{\"from\":\"md\",\"filed\":\"品牌\"}",
        "{\"from\":\"md\",\"model\":43214116,\"filed\":\"品牌\"}",
        "{\"from\":[\"md\"],\"model\":\"L43214116\",\"filed\":\"品牌\"}",
        "{\"from\":\"md\",\"model\":\"\xFF\",\"filed\":\"品牌\"}",
        std::string(60000, '['),
        zeros(30000),
        "{\"from\":\"md\",\"model\":\"L43214116\",\"filed\":\"品牌\",\"model\":\"WSSA0018\"}",
        "{\"from\":\"md\",\"model\":\"L43214116\",\"filed\":\"品牌\",\"page\":1e999999}",
        "{\"from\":\"md\",\"model\":\"L43214116\",\"filed\":\"品牌\",\"page\":-" + std::string(20000, '9') + "}",
        "{\"from\":\"md\",\"model\":\"L43214116\",\"filed\":\"\xE5\x93\"}",
    };
    for (const std::string& body : cases) {
        const httplib::Result result = post(body);
        // Only the first 80 bytes are printed, as some bodies are tens of kilobytes long.
        ASSERT_TRUE(result) << body.substr(0, 80);
        EXPECT_EQ(result->status, 400) << body.substr(0, 80);
        EXPECT_EQ(result->body.rfind("error: ", 0), 0u) << result->body;
        EXPECT_EQ(result->body.find("{\""), std::string::npos) << result->body;
        // Under 200 bytes, so the error does not echo the large bodies back.
        EXPECT_LT(result->body.size(), 200u) << "the error says what is wrong without repeating the body";
    }
    // After all the refusals, an ordinary request is still answered correctly.
    EXPECT_EQ(answer(brand_request("L43214116")), "{\"\\u54c1\\u724c\":\"\\u6d6a\\u7434\"}");
}

TEST_F(ServiceTest, BodiesOverSixtyFourKilobytesAreRefusedUnread) {
    // zeros(1 << 19) is over a megabyte; the other body is 65537 bytes, one past the limit.
    for (const std::string& body : {zeros(1 << 19), std::string((64 << 10) + 1, ' ')}) {
        const httplib::Result result = post(body);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 413);
        EXPECT_EQ(result->body.rfind("error: ", 0), 0u) << result->body;
    }
    const std::string padded =
        std::string((64 << 10) - brand_request("L43214116").size(), ' ') + brand_request("L43214116");
    EXPECT_EQ(answer(padded), "{\"\\u54c1\\u724c\":\"\\u6d6a\\u7434\"}");
}

TEST_F(ServiceTest, TheCatalogueAddressOnlyTakesPosts) {
    // A GET on the catalogue address gets 405 with an Allow header naming POST, while an unknown
    // path gets 404.
    const httplib::Result result = get(api);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 405);
    EXPECT_EQ(result->get_header_value("Allow"), "POST");
    const httplib::Result elsewhere = get("/index/api/nothing");
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->status, 404);
}

// A currency code, the currency name in its cell, and the bounds the selling price must fall
// within.
struct QuotationCase {
    const char* code;
    const char* currency;
    double low;
    double high;
};

// The program's reading of a quotation page: behind the currency cell, the
// fourth CR LF line holds the spot selling price.
TEST_F(ServiceTest, QuotationPagesPutTheSellingPriceOnTheFourthLine) {
    const QuotationCase cases[] = {{"1326", "欧元", 770, 790},
                                   {"1316", "美元", 715, 725},
                                   {"1315", "港币", 91, 93},
                                   {"1317", "瑞士法郎", 800, 830}};
    for (const QuotationCase& c : cases) {
        const httplib::Result result = get(quotation_query + c.code);
        ASSERT_TRUE(result) << c.code;
        EXPECT_EQ(result->status, 200);
        const std::string marker = std::string("<td>") + c.currency + "</td>";
        const std::size_t at = result->body.find(marker);
        ASSERT_NE(at, std::string::npos) << c.code;
        // The marker ends its line, so lines[0] is empty; lines[1] and lines[2] hold the two
        // buying prices and lines[3] the selling price.
        const std::vector<std::string> lines = split(result->body.substr(at + marker.size()), "\r\n");
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], "");
        // atof of the text between <td> and </td>; text that is no number reads as 0.
        const auto cell = [](const std::string& line) { return std::atof(cut(line, "<td>", "</td>").c_str()); };
        const double selling = cell(lines[3]);
        EXPECT_GE(selling, c.low) << c.code;
        EXPECT_LE(selling, c.high) << c.code;
        // Expects selling above the first buying price, and that above the second.
        EXPECT_LT(cell(lines[1]), selling) << c.code;
        EXPECT_LT(cell(lines[2]), cell(lines[1])) << c.code;
    }
}

TEST_F(ServiceTest, UnknownQuotationCodesGiveAPageWithoutRows) {
    // Both an unknown code and a path without a query answer 200 with no cell for any known
    // currency.
    for (const std::string& path : {quotation_query + "9999", std::string("/search/whpj/search.jsp")}) {
        const httplib::Result result = get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 200);
        for (const char* currency : {"欧元", "美元", "港币", "瑞士法郎"}) {
            EXPECT_EQ(result->body.find(std::string("<td>") + currency + "</td>"), std::string::npos) << path;
        }
    }
}

TEST_F(ServiceTest, PicturesAreDrawnPngAndJpegOfAFewTensOfKilobytes) {
    int png = 0;
    int jpeg = 0;
    for (const Record& entry : data_->table("md")->records()) {
        const std::string& model = entry.fields[0].second;
        const Record record = *data_->find(*entry.value("品牌"), model);
        const std::string* name = record.value("图片");
        // Records without a picture, or whose picture drawn_picture does not give, are skipped.
        if (!name || !data_->drawn_picture(*name)) {
            continue;
        }
        const httplib::Result result = get("/pictures/" + *name);
        ASSERT_TRUE(result) << model;
        ASSERT_EQ(result->status, 200) << model;
        const std::string& bytes = result->body;
        // Between 10 and 120 kilobytes per picture.
        EXPECT_GE(bytes.size(), 10u * 1024) << model;
        EXPECT_LE(bytes.size(), 120u * 1024) << model;
        // A body starting with the PNG signature must be served as image/png; any other must carry
        // the JPEG start and end markers and be served as image/jpeg.
        if (bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0) {
            ++png;
            EXPECT_EQ(result->get_header_value("Content-Type"), "image/png");
        } else {
            ASSERT_EQ(bytes.rfind("\xFF\xD8\xFF", 0), 0u) << model;
            EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9") << model;
            EXPECT_EQ(result->get_header_value("Content-Type"), "image/jpeg");
            ++jpeg;
        }
    }
    // The sample must contain at least ten pictures of each format.
    EXPECT_GE(png, 10);
    EXPECT_GE(jpeg, 10);
    // Two fetches of the same picture must give identical bytes.
    const std::string again = get("/pictures/L43214116.png")->body;
    EXPECT_EQ(get("/pictures/L43214116.png")->body, again);
}

TEST_F(ServiceTest, AwkwardPictures) {
    const auto picture_of = [](const char* brand, const char* model) {
        const auto fields = record_fields(answer(record_request(brand, model)));
        for (const auto& [name, value] : fields) {
            if (name == "图片") {
                return value;
            }
        }
        return std::string();
    };
    // A model without a picture answers an empty value, and a full address is passed on unchanged.
    EXPECT_EQ(picture_of("天梭", "T1094101103100"), "");
    EXPECT_EQ(picture_of("浪琴", "L38204966"), "http://pictures.vellora.invalid/L38204966.png");

    // A picture name whose file is absent still gets this server's address, but fetching it gives
    // 404.
    const std::string missing = picture_of("浪琴", "L29104786");
    ASSERT_EQ(missing.rfind(picture_base(), 0), 0u);
    EXPECT_EQ(get(missing.substr(server_->base_url().size()))->status, 404);

    // A corrupt picture is served as it is: JPEG start marker present, end marker absent.
    const std::string corrupt = picture_of("天梭", "T1374071104100");
    ASSERT_EQ(corrupt.rfind(picture_base(), 0), 0u);
    const httplib::Result result = get(corrupt.substr(server_->base_url().size()));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body.rfind("\xFF\xD8\xFF", 0), 0u);
    EXPECT_NE(result->body.substr(result->body.size() - 2), "\xFF\xD9");

    // Unknown names, encoded parent-directory paths and the bare picture directory all give 404.
    for (const char* path : {"/pictures/nothing.png", "/pictures/..%2Fcatalogue%2Flongines.json",
                             "/pictures/%2E%2E/info.json", "/pictures/"}) {
        const httplib::Result refused = get(path);
        ASSERT_TRUE(refused) << path;
        EXPECT_EQ(refused->status, 404) << path;
    }
}

TEST(CatalogueServer, ReportsWhyItCannotStart) {
    vellora::test::TempDir empty;
    CatalogueServer no_data;
    // Without catalogue data the start fails, the error names the catalogue and no port is
    // reported.
    EXPECT_FALSE(no_data.start("127.0.0.1", 0, empty.path()));
    EXPECT_NE(no_data.error().find("catalogue"), std::string::npos) << no_data.error();
    EXPECT_EQ(no_data.port(), -1);

    CatalogueServer first;
    ASSERT_TRUE(first.start("127.0.0.1", 0, VELLORA_SERVICE_DATA_DIR)) << first.error();
    CatalogueServer second;
    // A second server on a port already in use fails with an error naming address and port.
    EXPECT_FALSE(second.start("127.0.0.1", first.port(), VELLORA_SERVICE_DATA_DIR));
    EXPECT_NE(second.error().find("cannot listen on 127.0.0.1:" + std::to_string(first.port())), std::string::npos)
        << second.error();
    // A running server refuses a second start; stop may be called twice.
    EXPECT_FALSE(first.start("127.0.0.1", 0, VELLORA_SERVICE_DATA_DIR));
    first.stop();
    first.stop();
}

TEST(CatalogueServer, CatalogueAnswersSayHowManyConnectionsAClientMayUse) {
    const struct {
        std::optional<int> set;
        const char* told;
    } cases[] = {{std::nullopt, "32"}, {4, "4"}, {0, "1"}, {1000, "128"}};
    for (const auto& c : cases) {
        CatalogueServer server;
        if (c.set) {
            server.set_client_connections(*c.set);
        }
        ASSERT_TRUE(server.start("127.0.0.1", 0, VELLORA_SERVICE_DATA_DIR)) << server.error();
        httplib::Client client(server.base_url());
        // The header is checked on an answer with a record and on one without.
        for (const std::string& body : {brand_request("L43214116"), brand_request("NOSUCHMODEL")}) {
            const httplib::Result result = client.Post(api.c_str(), body, "application/json");
            ASSERT_TRUE(result);
            EXPECT_EQ(result->get_header_value(kClientConnectionsHeader), c.told) << body;
        }
    }
}

TEST(CatalogueServer, LogsOneLinePerRequest) {
    std::vector<std::string> lines;
    std::mutex mutex;
    CatalogueServer server;
    server.set_log([&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    ASSERT_TRUE(server.start("127.0.0.1", 0, VELLORA_SERVICE_DATA_DIR)) << server.error();
    httplib::Client client(server.base_url());
    // One connection, so one serving thread logs both requests in their order
    // (a line is logged as its answer goes out).
    client.set_keep_alive(true);
    ASSERT_TRUE(client.Post(api.c_str(), brand_request("L43214116"), "application/json"));
    ASSERT_TRUE(client.Get("/pictures/nothing.png"));
    // The lines are read only after stop; each line holds the method, path and status, and a
    // catalogue line also holds the requested model.
    server.stop();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("POST /index/api/watch_api_index 200"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("L43214116"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("GET /pictures/nothing.png 404"), std::string::npos) << lines[1];
}

} // namespace
} // namespace vellora::service
