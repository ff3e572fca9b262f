// The maintenance commands and the admin downloads where they go wrong: an
// export with a value no Excel cell holds, a backup after one that failed,
// error answers that would show where the data lives, and the README's curl
// upload of a price list.
#include "admin/password.h"
#include "data/watch_face.h"
#include "import/catalogue_export.h"
#include "protocol/catalogue_server.h"
#include "store/catalogue_store.h"

#include "demo_data.h"
#include "shell_output.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <fstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vellora::service {
namespace {

// Runs the service binary as a child process and checks how its maintenance commands and the admin
// HTTP answers behave when something goes wrong. run_service forks the binary, can cap the child's
// file writes with RLIMIT_FSIZE, sends its stdout to /dev/null and collects its stderr through a
// pipe into a CommandResult. The status there is the exit code, or 128 plus the signal number.
// ServiceCommandsTest edits the demo store in-process and releases it before a command opens the
// same data directory. ServiceAnswersTest starts a CatalogueServer on a free loopback port and
// drives it with shell curl commands that log in and take a CSRF token first.
struct CommandResult {
    int status = -1;
    std::string errors;
};

// Runs vellora-service with `arguments`, its writes held to `file_limit`
// bytes when given (as a full disk holds them).
CommandResult run_service(const std::vector<std::string>& arguments, std::optional<rlim_t> file_limit = {}) {
    // The pipe carries only the child's stderr; if it cannot be made, the result keeps status -1
    // and no error text.
    int channel[2];
    if (pipe(channel) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        if (file_limit) {
            // Past the cap the kernel sends SIGXFSZ, which would kill the child; with it ignored
            // the write fails instead, so the service must report the error and exit by itself.
            std::signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limits are both the cap, so the child cannot raise it again.
            const rlimit cap{*file_limit, *file_limit};
            setrlimit(RLIMIT_FSIZE, &cap);
        }
        // Stdout is discarded so only error text reaches the pipe.
        const int quiet = ::open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(channel[1], 2);
        close(channel[0]);
        std::vector<char*> argv{const_cast<char*>(VELLORA_SERVICE_BINARY)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        // The argument pointers stay valid because `arguments` outlives execv; _exit(127) runs
        // only when execv fails and skips the parent's exit handlers.
        execv(VELLORA_SERVICE_BINARY, argv.data());
        _exit(127);
    }
    // The parent must drop its write end, or read would never see end of file.
    close(channel[1]);
    CommandResult result;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) {
        result.errors.append(buffer, static_cast<std::size_t>(n));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal reports 128 plus the signal, as a shell does, so it never looks
    // like success.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

using test::shell_output;

class ServiceCommandsTest : public test::DemoStoreTest {
protected:
    // An ASSERT in a void helper only returns from the helper, so the calling test goes on after a
    // failed put.
    void put(const std::string& model, const std::string& field, const std::string& value) {
        std::string error;
        ASSERT_EQ(store_->put_model(Record{{{"型号", model}, {"品牌", "浪琴"}, {field, value}}}, {}, error),
                  ChangeOutcome::done)
            << error;
    }
};

TEST_F(ServiceCommandsTest, ExportRefusesAValueLongerThanAnExcelCellNamingTheModelAndField) {
    struct Case {
        std::string value;
        bool refused;
    };
    // The limit counts characters, not bytes: 32767 copies of 表 are 98301 bytes in UTF-8 and must
    // still be written.
    const Case cases[] = {
        {std::string(32767, 'a'), false},
        {std::string(32768, 'a'), true},
        {test::repeated("表", 32767), false},
        {test::repeated("表", 32768), true},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same field, so the store holds only that case's value.
        put("LONG1", "更新日志", c.value);
        std::string error;
        const bool written = export_catalogue(*store_->snapshot(), dir_.path() / "out.xlsx", error);
        // The streamed size is in bytes, e.g. 98304 for 32768 copies of 表, while the error must
        // name the count 32768.
        EXPECT_EQ(written, !c.refused) << c.value.size();
        if (c.refused) {
            EXPECT_NE(error.find("LONG1"), std::string::npos) << error;
            EXPECT_NE(error.find("更新日志"), std::string::npos) << error;
            EXPECT_NE(error.find("32768"), std::string::npos) << error;
        }
        std::filesystem::remove(dir_.path() / "out.xlsx");
    }
    // The store now holds the last case's value of 32768 characters, so the command must refuse;
    // the store is released first so the child can open the data.
    store_.reset();
    const std::filesystem::path out = dir_.path() / "catalogue.xlsx";
    const CommandResult command = run_service({"export", "--data", data_.string(), out.string()});
    EXPECT_NE(command.status, 0);
    EXPECT_NE(command.errors.find("LONG1"), std::string::npos) << command.errors;
    EXPECT_NE(command.errors.find("更新日志"), std::string::npos) << command.errors;
    // A refused export leaves nothing at the target path.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(ServiceCommandsTest, ABackupThatFailedDoesNotBlockTheNextOne) {
    // A 1 MiB value makes the database far larger than the 64 KiB (65536-byte) cap used next.
    put("BIG1", "描述", std::string(1 << 20, 'b'));
    store_.reset();
    const std::filesystem::path target = dir_.path() / "copy.db";
    const CommandResult full_disk = run_service({"backup", "--data", data_.string(), target.string()}, 64 << 10);
    EXPECT_NE(full_disk.status, 0) << full_disk.errors;
    EXPECT_FALSE(std::filesystem::exists(target));
    // Only the data directory may remain: a failed backup leaves no partial or temporary file
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1) << "a leftover beside data/";
    const CommandResult again = run_service({"backup", "--data", data_.string(), target.string()});
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_GT(std::filesystem::file_size(target), 1u << 20);
    // A third backup onto the existing copy is refused with the target named, not written over.
    const CommandResult twice = run_service({"backup", "--data", data_.string(), target.string()});
    EXPECT_NE(twice.status, 0);
    EXPECT_NE(twice.errors.find(target.string() + ": the file already exists"), std::string::npos) << twice.errors;
}

class ServiceAnswersTest : public ::testing::Test {
protected:
    // The demo data is copied so the server's writes stay in this test's directory; port 0 takes a
    // free port.
    void SetUp() override {
        data_ = test::copy_demo_data(dir_);
        ASSERT_TRUE(server_.start("127.0.0.1", 0, data_)) << server_.error();
        std::string error;
        ASSERT_TRUE(server_.store().set_password_hash(hash_password("a long password"), error)) << error;
    }

    // Runs the README's curl commands in the test's directory: log in (the
    // cookie kept in a file), take the CSRF token, then `command` with $T.
    std::string curl(const std::string& command) {
        // Each step runs only if the one before succeeds; the cookie file `jar` and $T live in
        // that one shell, so `command` must use them there.
        const std::string base = server_.base_url();
        return shell_output("cd '" + dir_.path().string() +
                            "' && curl -s -c jar -d '{\"password\":\"a long password\"}' " + base +
                            "/api/login >/dev/null && T=$(curl -s -b jar " + base +
                            "/api/session | sed 's/.*\"csrf\":\"\\([0-9a-f]*\\)\".*/\\1/') && " + command);
    }

    // Members are destroyed in reverse order, so the server stops before its directory is removed.
    vellora::test::TempDir dir_;
    std::filesystem::path data_;
    CatalogueServer server_;
};

TEST_F(ServiceAnswersTest, TheReadmesCurlUploadsTakeFilesOver8KiB) {
    std::string csv = "型号,品牌,人民币\r\n";
    // A row is about 19 bytes, so the 64 KiB file holds a few thousand rows, Q1000 among them.
    for (int i = 0; csv.size() < (64 << 10); ++i) {
        csv += "Q" + std::to_string(i) + ",浪琴," + std::to_string(1000 + i) + "\r\n";
    }
    std::ofstream(dir_.path() / "秋季.csv", std::ios::binary) << csv;
    const std::string base = server_.base_url();
    // --data-binary sends the file unchanged, CRLFs included.
    const std::string columns = curl("curl -s -b jar -H \"X-CSRF-Token: $T\" --data-binary @秋季.csv '" + base +
                                     "/api/imports/columns?file=秋季.csv'");
    EXPECT_NE(columns.find("\"has_model\":true"), std::string::npos) << columns;
    const std::string dry = curl("curl -s -b jar -H \"X-CSRF-Token: $T\" --data-binary @秋季.csv '" + base +
                                 "/api/imports?file=秋季.csv&dry_run=1'");
    EXPECT_NE(dry.find("\"dry_run\":true"), std::string::npos) << dry;
    const std::string import =
        curl("curl -s -b jar -H \"X-CSRF-Token: $T\" --data-binary @秋季.csv '" + base + "/api/imports?file=秋季.csv'");
    EXPECT_NE(import.find("\"written\":true"), std::string::npos) << import;
    EXPECT_TRUE(server_.snapshot()->find("浪琴", "Q1000"));
    // The assert keeps the picture upload above 8 KiB, the size the test is about.
    const std::string jpeg = draw_watch_face({}, PictureFormat::Jpeg);
    ASSERT_GT(jpeg.size(), 8u << 10);
    std::ofstream(dir_.path() / "photo.jpg", std::ios::binary) << jpeg;
    const std::string picture = curl("curl -s -b jar -H \"X-CSRF-Token: $T\" -X PUT --data-binary @photo.jpg " + base +
                                     "/api/pictures/L43214116.jpg");
    // A byte count equal to the file's size shows the whole body arrived.
    EXPECT_NE(picture.find("\"bytes\":" + std::to_string(jpeg.size())), std::string::npos) << picture;
}

TEST_F(ServiceAnswersTest, ErrorAnswersNeverShowWhereTheDataLives) {
    std::string error;
    // A 40000-character value is over the 32767 limit, so the catalogue download fails.
    ASSERT_EQ(server_.store().put_model(
                  Record{{{"型号", "LONG1"}, {"品牌", "浪琴"}, {"更新日志", std::string(40000, 'a')}}}, {}, error),
              ChangeOutcome::done)
        << error;
    // The file begins like a zip archive but is not one, so both import requests fail to read it.
    std::ofstream(dir_.path() / "broken.xlsx", std::ios::binary) << "PK\x03\x04 not really";
    const std::string base = server_.base_url();
    const std::string answers[] = {
        curl("curl -s -b jar " + base + "/api/catalogue.xlsx"),
        curl("curl -s -b jar -H \"X-CSRF-Token: $T\" --data-binary @broken.xlsx '" + base +
             "/api/imports?file=broken.xlsx'"),
        curl("curl -s -b jar -H \"X-CSRF-Token: $T\" --data-binary @broken.xlsx '" + base +
             "/api/imports/columns?file=broken.xlsx'"),
    };
    for (const std::string& answer : answers) {
        EXPECT_EQ(answer.rfind("{\"error\":", 0), 0u) << answer;
        // Neither the test directory nor a ".download-" name may appear in an error answer.
        EXPECT_EQ(answer.find(dir_.path().string()), std::string::npos) << answer;
        EXPECT_EQ(answer.find(".download-"), std::string::npos) << answer;
    }
    EXPECT_NE(answers[0].find("LONG1"), std::string::npos) << answers[0];
}

} // namespace
} // namespace vellora::service
