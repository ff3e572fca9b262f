// libFuzzer target for the config.ini reader and writer: any file content must
// parse, accept a write, keep its encoding (or become UTF-8), and read back
// the written value.
#include "app/ini_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    vellora::IniDocument document = vellora::IniDocument::from_bytes(input);
    (void)document.value("私密ID", "私密ID：");
    document.set_value("成本公式1", "成本公式1的内容：", "欧元价*.85");
    const vellora::IniDocument again = vellora::IniDocument::from_bytes(document.bytes());
    if (again.value("成本公式1", "成本公式1的内容：") != "欧元价*.85") {
        std::abort();
    }
    if (document.encoding() != vellora::IniDocument::from_bytes(input).encoding() &&
        document.encoding() != vellora::IniEncoding::Utf8) {
        std::abort();
    }
    return 0;
}
