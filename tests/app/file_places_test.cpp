/*
 * Checks where config.ini and the export folder are placed. When the fake platform reports the
 * program directory writable, both sit beside the program; otherwise they go under the user's
 * config and documents folders. A setting write must create the file at the chosen place and
 * nowhere else.
 */
#include "app/file_places.h"
#include "app/settings.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vellora {
namespace {

namespace fs = std::filesystem;

TEST(FilePlaces, AWritableProgramDirectoryKeepsConfigAndExportsBesideTheProgram) {
    test::FakePlatform fake;
    fake.writable_program_directory = true;
    EXPECT_EQ(config_path(), (fake.directory() / "config.ini").string());
    EXPECT_EQ(export_directory(), (fake.directory() / "核价数据").string());
    write_setting("私密ID", "私密ID：", "61357");
    EXPECT_TRUE(fs::exists(fake.directory() / "config.ini"));
    EXPECT_FALSE(fs::exists(fake.home() / "config"));
}

TEST(FilePlaces, AnInstalledProgramKeepsItsSettingsInTheUsersConfigFolder) {
    test::FakePlatform fake;
    fake.writable_program_directory = false;
    const fs::path config = fake.home() / "config" / "vellora" / "config.ini";
    EXPECT_EQ(config_path(), config.string());
    EXPECT_EQ(export_directory(), (fake.home() / "documents" / "核价数据").string());

    write_setting("成本公式1", "成本公式1的内容：", "欧元价*2");
    EXPECT_TRUE(fs::exists(config));
    EXPECT_FALSE(fs::exists(fake.directory() / "config.ini"));
    // read_setting gives back the value just written, taken from the user's config file.
    EXPECT_EQ(read_setting("成本公式1", "成本公式1的内容：", ""), "欧元价*2");
}

} // namespace
} // namespace vellora
