// Lookups from a catalogue service served over HTTPS with the shop's own
// certificate: verified against the CA that config.ini names, and refused,
// without a crash, when the certificate is not one the program trusts.
#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "net/reachability.h"
#include "protocol/catalogue_server.h"
#include "service/demo_data.h"
#include "support/fake_platform.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <optional>

namespace vellora {
namespace {

TEST(CatalogueOverHttps, ALookupIsVerifiedAgainstTheCaOfTheConfigurationFile) {
    test::FakePlatform fake;
    const test::TestCertificates certificates;
    ASSERT_TRUE(certificates.ok()) << "openssl could not make the test certificates";
    const struct {
        const char* what;
        std::optional<std::string> ca;
        bool trusted;
    } cases[] = {
        {"the shop's CA", certificates.ca().string(), true},
        {"the shop's CA named relative to the program directory", "shop-ca.pem", true},
        {"another CA", certificates.other_ca().string(), false},
        {"the system's certificates alone", std::nullopt, false},
        {"a CA file that does not exist", "/nonexistent/ca.pem", false},
    };
    std::filesystem::copy_file(certificates.ca(), std::filesystem::path(config_path()).parent_path() / "shop-ca.pem");
    for (const auto& c : cases) {
        // A service of its own per case, so no answer is remembered across cases.
        test::TempDir data;
        service::CatalogueServer server;
        server.set_tls_files(certificates.certificate(), certificates.key());
        ASSERT_TRUE(server.start("127.0.0.1", 0, service::test::copy_demo_data(data))) << server.error();
        // A refused certificate counts as no answer, and the kernel may hand out
        // the previous case's port again: forget that, so every case asks.
        reachability_memory().note_answer(address_origin(server.base_url()));
        write_setting("服务地址", "目录服务：", server.base_url());
        write_setting("服务地址", "证书：", c.ca.value_or(""));

        testing::internal::CaptureStderr();
        const CatalogueAnswer answer = fetch_record("L43214116");
        const std::string logged = testing::internal::GetCapturedStderr();
        if (c.trusted) {
            EXPECT_EQ(answer.status, CatalogueStatus::Found) << c.what;
            EXPECT_EQ(record_field_value(answer.text, "品牌"), "浪琴") << c.what;
            EXPECT_EQ(logged, "") << c.what;
        } else {
            EXPECT_EQ(answer.status, CatalogueStatus::NoAnswer) << c.what;
            EXPECT_EQ(catalogue_query("L43214116"), "") << c.what;
            EXPECT_NE(logged.find("vellora: the certificate of " + server.base_url()), std::string::npos)
                << c.what << ": " << logged;
        }
    }
}

} // namespace
} // namespace vellora
