// libFuzzer target for the config.ini reader and writer: any file content must
// parse, accept a write, and read back the written value.
#include "app/ini_file.h"
#include "text/gbk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    vellora::IniDocument document = vellora::IniDocument::parse(vellora::gbk_to_utf8(input));
    (void)document.value("私密ID", "私密ID：");
    document.set_value("成本公式1", "成本公式1的内容：", "欧元价*.85");
    const vellora::IniDocument again = vellora::IniDocument::parse(document.text());
    if (again.value("成本公式1", "成本公式1的内容：") != "欧元价*.85") {
        std::abort();
    }
    return 0;
}
