#include "app/settings.h"

#include "app/app_state.h"
#include "app/file_places.h"
#include "app/ini_file.h"
#include "text/gbk.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The document on disk, decoded to UTF-8. A file that starts with a UTF-8
// byte-order mark is read as UTF-8, anything else as GBK.
IniDocument read_document() {
    std::ifstream in(config_path(), std::ios::binary);
    if (!in) {
        return IniDocument::parse("");
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string raw = bytes.str();
    if (std::string_view(raw).starts_with(kUtf8Bom)) {
        return IniDocument::parse(std::string_view(raw).substr(kUtf8Bom.size()));
    }
    return IniDocument::parse(gbk_to_utf8(raw));
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the whole file beside the old one and renames it over it, so a crash
// or a full disk never leaves config.ini truncated.
void replace_file(const std::string& path, const std::string& bytes) {
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return;
    }
    const bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    ::fchmod(fd, 0644);
    if (::close(fd) != 0 || !ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
    }
}

std::string slot_text(int slot) {
    return format_int(slot);
}

} // namespace

std::string config_path() {
    return config_directory() + "/config.ini";
}

std::string read_setting(const std::string& section, const std::string& key, const std::string& default_value) {
    const auto found = read_document().value(section, key);
    if (!found) {
        return default_value;
    }
    return gbk_prefix(*found, kMaxSettingBytes);
}

void write_setting(const std::string& section, const std::string& key, const std::string& value) {
    IniDocument document = read_document();
    document.set_value(section, key, value);
    replace_file(config_path(), utf8_to_gbk(document.text()));
}

std::string cost_formula_section(int slot) {
    return "成本公式" + slot_text(slot);
}
std::string cost_formula_key(int slot) {
    return "成本公式" + slot_text(slot) + "的内容：";
}
std::string sale_formula_section(int slot) {
    return "售价公式" + slot_text(slot);
}
std::string sale_formula_key(int slot) {
    return "售价公式" + slot_text(slot) + "的内容：";
}

FormulaLists load_settings() {
    FormulaLists formulas;
    for (int slot = 1; slot <= kFormulaSlots; ++slot) {
        formulas.cost.push_back(read_setting(cost_formula_section(slot), cost_formula_key(slot), kDefaultCostFormula));
        formulas.sale.push_back(read_setting(sale_formula_section(slot), sale_formula_key(slot), kDefaultSaleFormula));
    }
    app_state().private_id = read_setting("私密ID", "私密ID：", "");
    return formulas;
}

void save_settings(const FormulaLists& formulas) {
    write_setting("私密ID", "私密ID：", app_state().private_id);
    for (int slot = 1; slot <= kFormulaSlots; ++slot) {
        const auto i = static_cast<std::size_t>(slot - 1);
        write_setting(cost_formula_section(slot), cost_formula_key(slot),
                      i < formulas.cost.size() ? formulas.cost[i] : "");
    }
    for (int slot = 1; slot <= kFormulaSlots; ++slot) {
        const auto i = static_cast<std::size_t>(slot - 1);
        write_setting(sale_formula_section(slot), sale_formula_key(slot),
                      i < formulas.sale.size() ? formulas.sale[i] : "");
    }
}

} // namespace vellora
