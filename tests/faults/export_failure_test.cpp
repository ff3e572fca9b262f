// The export button of the batch price window when its folder cannot take
// the workbook: a file in the folder's place, a place nobody may write to, a
// read-only folder and a full disk. No partial file is left, nothing is
// reported, and the next export into a sound folder works.
#include "faults/fault_support.h"

#include "app/ui/qt_text.h"
#include "batch/ui/batch_list_table.h"
#include "batch/ui/batch_price_window.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vellora::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWorkbookName = "2026年12月12日10时30分15秒核价数据.xlsx";

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A small tmpfs mounted on a folder for the length of a test; unmounted (and
// thereby emptied) when it goes away.
class TmpfsMount {
public:
    TmpfsMount(const fs::path& folder, const std::string& options, unsigned long flags) : folder_(folder) {
        fs::create_directories(folder);
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) == 0;
        error_ = errno;
    }
    ~TmpfsMount() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return mounted_; }
    int error() const { return error_; }

private:
    fs::path folder_;
    bool mounted_ = false;
    int error_ = 0;
};

class ExportFailureTest : public FaultTest {
protected:
    void SetUp() override {
        FaultTest::SetUp();
        use_services(down.base_address(), down.base_address());
        open_main_window(false);
        window = open_batch_price_window(main_window.get(), *main_window);
    }

    fs::path folder() const { return fake.directory() / "核价数据"; }

    // Rows of distinct numbers, so the workbook does not compress to nothing.
    void fill_rows(int rows) const {
        for (int r = 0; r < rows; ++r) {
            const int row = window->rows->append_row();
            for (int k = 0; k < window->rows->column_count(); ++k) {
                window->rows->set_cell_text(row, k, std::to_string((r * 7919 + k * 104729) % 1000003));
            }
        }
    }

    // The export was attempted and said nothing; the folder was still opened.
    void expect_quiet_export() const {
        EXPECT_TRUE(fake.messages().empty());
        EXPECT_EQ(fake.opened_folders(), std::vector<std::string>{folder().string()});
    }

    // After the fault is gone, the next press writes the whole workbook.
    void expect_next_export_works() const {
        window->export_button->click();
        EXPECT_TRUE(fs::is_regular_file(folder() / kWorkbookName));
        EXPECT_EQ(names_in(folder()), std::vector<std::string>{kWorkbookName});
    }

    RefusingPort down;
    BatchPriceWindow* window = nullptr;
};

TEST_F(ExportFailureTest, AFileInPlaceOfTheFolderIsLeftAlone) {
    fill_rows(5);
    { std::ofstream(folder()) << "not a folder"; }
    window->export_button->click();
    expect_quiet_export();
    ASSERT_TRUE(fs::is_regular_file(folder()));
    std::ifstream in(folder());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a folder");
    const std::vector<std::string> names = names_in(fake.directory());
    EXPECT_EQ(names, (std::vector<std::string>{"config.ini", "核价数据"}));

    fs::remove(folder());
    expect_next_export_works();
}

TEST_F(ExportFailureTest, AFolderNobodyMayWriteToTakesNoFile) {
    // /proc takes no new files, not even from root.
    fill_rows(5);
    fs::create_directory_symlink("/proc", folder());
    window->export_button->click();
    expect_quiet_export();
    EXPECT_FALSE(fs::exists(folder() / kWorkbookName));
    EXPECT_FALSE(fs::exists(fs::path("/proc") / (std::string(kWorkbookName) + ".part")));

    fs::remove(folder());
    expect_next_export_works();
}

TEST_F(ExportFailureTest, AReadOnlyFolderTakesNoFile) {
    fill_rows(5);
    std::unique_ptr<TmpfsMount> mount;
    if (::geteuid() == 0) {
        // Root writes through permissions; a read-only mount stops it.
        mount = std::make_unique<TmpfsMount>(folder(), "size=64k", MS_RDONLY);
        if (!mount->mounted()) {
            GTEST_SKIP() << "no read-only folder possible for root here (mount: " << std::strerror(mount->error())
                         << ")";
        }
    } else {
        fs::create_directory(folder());
        fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);
    }
    window->export_button->click();
    expect_quiet_export();
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{});

    mount.reset();
    fs::permissions(folder(), fs::perms::owner_all);
    expect_next_export_works();
}

TEST_F(ExportFailureTest, AFullDiskLeavesNoPartialWorkbook) {
    fill_rows(3000);
    {
        TmpfsMount full(folder(), "size=16k", 0);
        if (!full.mounted()) {
            GTEST_SKIP() << "no small file system can be mounted here (mount: " << std::strerror(full.error()) << ")";
        }
        window->export_button->click();
        expect_quiet_export();
        EXPECT_EQ(names_in(folder()), std::vector<std::string>{}) << "neither the workbook nor its partial file";
    }
    expect_next_export_works();
}

} // namespace
} // namespace vellora::test
