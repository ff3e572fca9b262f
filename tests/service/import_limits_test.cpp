// Price lists a supplier could send to take the service down: each is read
// (as the column preview reads it) and imported as a dry run, in a fresh run
// of this program whose address space may grow by at most 128 MiB, the file
// itself included. Every one must be imported or refused with a message
// saying why; running out of memory kills the child and fails the case.
#include "common/host_io.h"
#include "import/importer.h"
#include "import/price_list.h"
#include "store/catalogue_store.h"

#include "demo_data.h"
#include "support/memory_peaks.h"
#include "text/gbk.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vellora::service {
namespace {

constexpr std::int64_t kMiB = 1 << 20;
constexpr std::int64_t memory_target = 128 * kMiB;

using test::repeated;

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A ZIP archive of these parts, each deflated, as bytes.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& parts, const std::filesystem::path& path) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_TRUE(archive) << error;
    for (const auto& [name, text] : parts) {
        zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
        EXPECT_GE(index, 0) << name;
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    EXPECT_EQ(zip_close(archive), 0);
    return read_bytes(path);
}

std::string sheet_xml(std::string_view doctype, std::string_view rows) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + std::string(doctype) +
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
           std::string(rows) + "</sheetData></worksheet>";
}

const std::string title_row = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>型号</t></is></c>"
                              "<c r=\"B1\" t=\"inlineStr\"><is><t>描述</t></is></c></row>";
const std::string entity = "<!DOCTYPE worksheet [<!ENTITY e \"" + std::string(1500, 'x') + "\">]>";

// The bytes of a file, the line its refusal must hold (empty when it is
// imported), and its name.
struct HostileFile {
    std::string name;
    std::string bytes;
    std::string refusal;
};

std::vector<HostileFile> hostile_files(const std::filesystem::path& dir) {
    const auto xlsx = [&dir](const std::string& name, std::vector<std::pair<std::string, std::string>> parts) {
        return zip_of(parts, dir / name);
    };
    std::vector<HostileFile> files;
    // A cell in the sheet's last row and column.
    files.push_back({"corner.xlsx",
                     xlsx("corner.xlsx", {{"xl/worksheets/sheet1.xml",
                                           sheet_xml("", title_row + "<row><c r=\"XFD1048576\"><v>1</v></c></row>")}}),
                     "第 1048576 行在第 16384 列有值：价格表最多 1024 列"});
    // A title row of 100,000 columns.
    files.push_back({"wide.csv", "型号" + repeated(",", 99998) + ",x\r\n" + repeated("M1,1\r\n", 1000),
                     "第 1 行在第 100000 列有值：价格表最多 1024 列"});
    // A worksheet that unpacks to more than 512 MiB (of blanks, which deflate
    // packs into well under 1 MiB).
    files.push_back({"unpacks-large.xlsx",
                     xlsx("unpacks-large.xlsx", {{"xl/worksheets/sheet1.xml",
                                                  sheet_xml("", title_row + std::string((512u << 20) + 1, ' '))}}),
                     "工作簿的第一个工作表无法读取：解压后超过 512 MiB"});
    // One entity used 1.4 million times in the text of a row, and 300,000
    // times in an attribute (which the XML reader expands before handing on).
    files.push_back({"entities.xlsx",
                     xlsx("entities.xlsx", {{"xl/worksheets/sheet1.xml",
                                             sheet_xml(entity, title_row + "<row r=\"2\">" + repeated("&e;", 1400000) +
                                                                   "<c r=\"A2\"><v>1</v></c></row>")}}),
                     "工作簿的第一个工作表无法读取：其中的实体展开后超过 32 MiB"});
    files.push_back({"entity-attribute.xlsx",
                     xlsx("entity-attribute.xlsx",
                          {{"xl/worksheets/sheet1.xml",
                            sheet_xml(entity, title_row + "<row r=\"2\" spans=\"" + repeated("&e;", 300000) +
                                                  "\"><c r=\"A2\"><v>1</v></c></row>")}}),
                     "工作簿的第一个工作表无法读取：其中的实体展开后超过 32 MiB"});
    // The same after 100 MiB of blanks, which make expansion a smaller part
    // of what the reader has read.
    files.push_back({"filler-attribute.xlsx",
                     xlsx("filler-attribute.xlsx",
                          {{"xl/worksheets/sheet1.xml",
                            sheet_xml(entity, title_row + std::string(100 << 20, ' ') + "<row r=\"2\" spans=\"" +
                                                  repeated("&e;", 300000) + "\"><c r=\"A2\"><v>1</v></c></row>")}}),
                     "工作簿的第一个工作表无法读取：其中的实体展开后超过 32 MiB"});
    // Ten million empty shared strings.
    files.push_back({"strings.xlsx",
                     xlsx("strings.xlsx", {{"xl/sharedStrings.xml", "<sst>" + repeated("<si/>", 10000000) + "</sst>"},
                                           {"xl/worksheets/sheet1.xml", sheet_xml("", title_row)}}),
                     "工作簿的共享字符串超过 32 MiB"});
    // One shared string of a megabyte in a thousand cells.
    std::string wide_row = "<row r=\"2\">";
    for (int c = 0; c < 1000; ++c) {
        wide_row += "<c t=\"s\"><v>0</v></c>";
    }
    files.push_back({"shared-row.xlsx",
                     xlsx("shared-row.xlsx",
                          {{"xl/sharedStrings.xml", "<sst><si><t>" + std::string(1 << 20, 'y') + "</t></si></sst>"},
                           {"xl/worksheets/sheet1.xml", sheet_xml("", title_row + wide_row + "</row>")}}),
                     "第 2 行的文字超过 4 MiB"});
    // Merged ranges: more than a worksheet may list; a megabyte merged across
    // a thousand columns; ranges that overlap, each covering every row.
    const auto merged_sheet = [](const std::string& rows, const std::string& merges) {
        std::string sheet = sheet_xml("", title_row + rows);
        sheet.insert(sheet.rfind("</worksheet>"), "<mergeCells>" + merges + "</mergeCells>");
        return sheet;
    };
    files.push_back({"merges.xlsx",
                     xlsx("merges.xlsx", {{"xl/worksheets/sheet1.xml",
                                           merged_sheet("", repeated("<mergeCell ref=\"A3:B3\"/>", 70000))}}),
                     "工作表合并的单元格区域超过 65536 个"});
    files.push_back({"merged-row.xlsx",
                     xlsx("merged-row.xlsx", {{"xl/worksheets/sheet1.xml",
                                               merged_sheet("<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>" +
                                                                std::string(1 << 20, 'm') + "</t></is></c></row>",
                                                            "<mergeCell ref=\"B2:ALL2\"/>")}}),
                     "第 2 行的文字超过 4 MiB"});
    files.push_back(
        {"merged-overlap.xlsx",
         xlsx("merged-overlap.xlsx",
              {{"xl/worksheets/sheet1.xml", merged_sheet("", repeated("<mergeCell ref=\"B2:B1048576\"/>", 2000))}}),
         "工作表中合并的单元格区域相互重叠"});
    // A comment of 64 MiB that the XML reader would hold whole.
    files.push_back({"comment.xlsx",
                     xlsx("comment.xlsx", {{"xl/worksheets/sheet1.xml",
                                            sheet_xml("", title_row + "<!--" + std::string(64 << 20, 'z') + "-->")}}),
                     "工作簿的第一个工作表无法读取：其中一段 XML 超过 1 MiB"});
    // An archive of 340,000 empty files, each with a record in its directory.
    std::vector<std::pair<std::string, std::string>> empty_files;
    for (int i = 0; i < 340000; ++i) {
        empty_files.emplace_back(std::to_string(i), "");
    }
    files.push_back({"many.xlsx", xlsx("many.xlsx", std::move(empty_files)), "工作簿包含超过 10000 个文件"});
    // Lists that fill the upload cap, in UTF-8 and in GBK: imported.
    std::string full = "型号,品牌,人民币,描述\r\n";
    const std::string text = repeated("这款手表的说明文字很长", 100);
    for (int i = 0; full.size() + text.size() + 40 < static_cast<std::size_t>(max_price_list_bytes); ++i) {
        full += "Z" + std::to_string(i) + ",浪琴," + std::to_string(1000 + i) + "," + text + "\r\n";
    }
    files.push_back({"full-gbk.csv", utf8_to_gbk(full), ""});
    // A worksheet of 40 MiB full of the predefined entities (&amp; and the
    // like), which count as expansion too: imported.
    std::string rows = title_row;
    const std::string entities = repeated("A &amp; B &lt;C&gt; &quot;D&quot; ", 700);
    for (int row = 2; rows.size() < (40u << 20); ++row) {
        const std::string r = std::to_string(row);
        rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>E" + r + "</t></is></c><c r=\"B" + r +
                "\" t=\"inlineStr\"><is><t>" + entities + "</t></is></c></row>";
    }
    files.push_back(
        {"references.xlsx", xlsx("references.xlsx", {{"xl/worksheets/sheet1.xml", sheet_xml("", rows)}}), ""});
    files.push_back({"full.csv", std::move(full), ""});
    return files;
}

// How a run of this program is asked to read one file under the limit: the
// variable holds the mode (preview or import), the file, the data directory
// and the report file, a line each.
constexpr const char* child_request = "VELLORA_IMPORT_LIMITS_CHILD";

std::int64_t status_bytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stoll(line.substr(key.size())) * 1024;
        }
    }
    return -1;
}

// What a child reports: whether the file was read (or imported), why not,
// and its peak resident memory.
struct Outcome {
    bool imported = false;
    std::string error;
    std::int64_t peak = 0;
};

// Reads `file` in a fresh run of this program, as the column preview or as a
// dry-run import.
std::optional<Outcome> run_limited(const std::string& mode, const std::filesystem::path& file,
                                   const std::filesystem::path& data, const std::filesystem::path& report) {
    std::filesystem::remove(report);
    const std::string request = mode + "\n" + file.string() + "\n" + data.string() + "\n" + report.string();
    // The child's environment is made before the fork: only exec-safe calls follow it.
    std::vector<std::string> environment{std::string(child_request) + "=" + request};
    for (char** variable = environ; *variable; ++variable) {
        environment.emplace_back(*variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    char program[] = "test_service";
    char filter[] = "--gtest_filter=ImportLimits.ChildReadsOneFile";
    char* argv[] = {program, filter, nullptr};
    const pid_t child = fork();
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        execve("/proc/self/exe", argv, envp.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << mode << " ended with status " << status
                      << (WIFSIGNALED(status) ? " (signal " + std::to_string(WTERMSIG(status)) + ")" : "");
        return std::nullopt;
    }
    std::ifstream in(report);
    Outcome outcome;
    int imported = 0;
    in >> imported >> outcome.peak;
    in.get();
    std::getline(in, outcome.error, '\0');
    outcome.imported = imported == 1;
    return outcome;
}

// The child's part: runs only when this program was started by run_limited.
// Its address space may grow by memory_target from here on, the file read
// into memory included; running out of it ends the child with an abort.
TEST(ImportLimits, ChildReadsOneFile) {
    const char* request = std::getenv(child_request);
    if (!request) {
        GTEST_SKIP() << "runs as a child of HostileFilesAreRefusedAndFullOnesImportedWithin128MiB";
    }
    std::istringstream lines(request);
    std::string mode;
    std::string file;
    std::string data;
    std::string report;
    std::getline(lines, mode);
    std::getline(lines, file);
    std::getline(lines, data);
    std::getline(lines, report);
    std::string error;
    std::unique_ptr<CatalogueStore> store;
    if (mode == "import") {
        store = CatalogueStore::open(data, error);
        ASSERT_TRUE(store) << error;
    }
    // glibc gives a thread that allocates a heap of its own and reserves 64
    // MiB of address space for it, most of it never used. Under this limit
    // that reservation succeeds or fails by where the mapping falls, so the
    // import's reading thread took half the budget, or none, by chance. With
    // one heap for every thread, only what the import allocates counts.
    ASSERT_EQ(mallopt(M_ARENA_MAX, 1), 1);
    const auto limit = static_cast<rlim_t>(status_bytes("VmSize:") + memory_target);
    const rlimit cap{limit, limit};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);
    const std::string bytes = read_file_bytes(file).value_or("");
    const std::string name = std::filesystem::path(file).filename().string();
    std::size_t rows = 0;
    const bool read = mode == "import" ? import_price_list(*store, bytes, {name, "", true, false}, error).has_value()
                                       : read_price_list(
                                             bytes, *price_list_format(name),
                                             [&rows](int, std::vector<std::string>&) {
                                                 ++rows;
                                                 return true;
                                             },
                                             error);
    std::ofstream(report) << (read ? 1 : 0) << ' ' << vellora::test::peak_resident_bytes_of(getpid()) << ' ' << error;
}

TEST(ImportLimits, HostileFilesAreRefusedAndFullOnesImportedWithin128MiB) {
    if (vellora::test::sanitizer_memory_overhead() > 0) {
        GTEST_SKIP() << "a sanitizer reserves far more address space than any limit this test sets";
    }
    vellora::test::TempDir dir;
    const std::filesystem::path data = test::copy_demo_data(dir);
    {
        std::string error;
        ASSERT_TRUE(CatalogueStore::open(data, error)) << error;
    }
    for (const HostileFile& file : hostile_files(dir.path())) {
        SCOPED_TRACE(file.name);
        ASSERT_LE(file.bytes.size(), max_price_list_bytes);
        const std::filesystem::path path = dir.path() / "upload" / file.name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << file.bytes;
        for (const std::string mode : {"preview", "import"}) {
            const std::optional<Outcome> outcome = run_limited(mode, path, data, dir.path() / "report.txt");
            ASSERT_TRUE(outcome) << mode;
            std::printf("%s (%zu bytes), %s: %s; peak resident memory %.1f MiB\n", file.name.c_str(), file.bytes.size(),
                        mode.c_str(), outcome->imported ? "read" : outcome->error.c_str(),
                        static_cast<double>(outcome->peak) / kMiB);
            EXPECT_EQ(outcome->imported, file.refusal.empty()) << mode << ": " << outcome->error;
            EXPECT_NE(outcome->error.find(file.refusal), std::string::npos) << mode << ": " << outcome->error;
        }
    }
}

// Workbooks broken in small ways: each refusal names the worksheet (or the
// first one when the workbook lists none) and the row or name at fault.
TEST(ImportLimits, BrokenWorkbooksSayWhatIsWrongAndWhere) {
    vellora::test::TempDir dir;
    const std::string named_sheet =
        "<workbook xmlns:r=\"r\"><sheets><sheet name=\"价目表\" r:id=\"rId1\"/></sheets></workbook>";
    const std::string relationships =
        "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/prices.xml\"/></Relationships>";
    const std::string broken_xml = "<worksheet>\n<sheetData>\n" + title_row + "\n<row r=\"2\"></worksheet>";
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> parts;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"row-zero.xlsx",
         {{"xl/worksheets/sheet1.xml", sheet_xml("", title_row + "<row r=\"0\"/>")}},
         "工作表中的行号“0”无效"},
        {"cell-name.xlsx",
         {{"xl/worksheets/sheet1.xml", sheet_xml("", title_row + "<row r=\"2\"><c r=\"2B\"><v>1</v></c></row>")}},
         "工作表中的单元格名“2B”无效"},
        {"broken.xlsx", {{"xl/worksheets/sheet1.xml", broken_xml}}, "工作簿的第一个工作表无法读取：第 4 行的 XML 有误"},
        {"named.xlsx",
         {{"xl/workbook.xml", named_sheet},
          {"xl/_rels/workbook.xml.rels", relationships},
          {"xl/worksheets/prices.xml", broken_xml}},
         "工作表“价目表”无法读取：第 4 行的 XML 有误"},
        {"strings.xlsx",
         {{"xl/sharedStrings.xml", "<sst><si><t>A</t></si>"}, {"xl/worksheets/sheet1.xml", sheet_xml("", title_row)}},
         "工作簿的共享字符串无法读取：第 1 行的 XML 有误"},
        {"plain.xlsx", {}, "不是 .xlsx 工作簿（无法作为 ZIP 压缩包打开）"},
    };
    for (const Case& c : cases) {
        const std::string bytes = c.parts.empty() ? "PK\x03\x04 not an archive" : zip_of(c.parts, dir.path() / c.name);
        std::string error;
        EXPECT_FALSE(read_price_list(
            bytes, PriceListFormat::Xlsx, [](int, std::vector<std::string>&) { return true; }, error))
            << c.name;
        EXPECT_EQ(error, c.refusal) << c.name;
    }
}

} // namespace
} // namespace vellora::service
