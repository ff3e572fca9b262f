/*
 * Holds config.ini in memory as an IniDocument guarded by one mutex, and maps the program's named
 * entries onto sections and keys. Every read or write takes the lock and calls document_locked,
 * which parses the file again only when config_path differs from the path last parsed. Writes then
 * serialise the whole document and replace the file through a temporary file and a rename. Formula
 * entries are named per slot, from 1 to kFormulaSlots, and load_settings and save_settings walk
 * all of them.
 */
#include "app/settings.h"

#include "app/app_state.h"
#include "app/file_places.h"
#include "app/ini_file.h"
#include "text/gbk.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

namespace {

// config.ini as read at start, with the writes of this run. The exchange-rate
// and picture workers read the service addresses while the GUI thread may
// write, hence the lock.
struct OpenConfig {
    std::mutex mutex;
    // This is empty until the first parse, and an empty optional never equals a path, so the next
    // locked access parses.
    std::optional<std::string> path;
    IniDocument document;
};

OpenConfig& open_config_state() {
    static OpenConfig state;
    return state;
}

IniDocument read_document(const std::string& path) {
    // Anything but a regular file (a directory in its place, say) reads as no file.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return IniDocument();
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    // An empty file, or one whose size cannot be read, gives an empty document.
    if (size <= 0) {
        return IniDocument();
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) {
        return IniDocument();
    }
    return IniDocument::from_bytes(bytes);
}

// The open document, parsed first when it was not yet or the program
// directory changed. The caller holds the lock.
IniDocument& document_locked(OpenConfig& state) {
    std::string path = config_path();
    // A changed program directory gives a new path, so the other file is parsed and edits held for
    // the old document are dropped.
    if (state.path != path) {
        state.document = read_document(path);
        state.path = std::move(path);
    }
    return state.document;
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A write that fails or makes no progress ends the loop with false; a short write just
        // continues from the offset reached.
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
    // mkstemp replaces the six X's with a unique suffix in the same directory, so the rename stays
    // on one file system.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return;
    }
    const bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    ::fchmod(fd, 0644);
    // On any failure the temporary file is removed and the old config.ini stays, while the
    // document in memory keeps the new value.
    if (::close(fd) != 0 || !ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
    }
}

constexpr const char* kFlagSet = "1";

std::string slot_text(int slot) {
    return format_int(slot);
}

} // namespace

std::string config_path() {
    return config_directory() + "/config.ini";
}

void open_config() {
    OpenConfig& state = open_config_state();
    std::lock_guard lock(state.mutex);
    // Forgetting the path forces document_locked to parse the file again.
    state.path.reset();
    document_locked(state);
}

std::string read_setting(const std::string& section, const std::string& key, const std::string& default_value) {
    OpenConfig& state = open_config_state();
    std::lock_guard lock(state.mutex);
    const auto found = document_locked(state).value(section, key);
    if (!found) {
        return default_value;
    }
    // Only values that were found are cut to kMaxSettingBytes; the default is returned as given.
    return gbk_prefix(*found, kMaxSettingBytes);
}

void write_setting(const std::string& section, const std::string& key, const std::string& value) {
    OpenConfig& state = open_config_state();
    std::lock_guard lock(state.mutex);
    IniDocument& document = document_locked(state);
    document.set_value(section, key, value);
    // state.path holds a value here, because document_locked has just set it.
    replace_file(*state.path, document.bytes());
}

Setting cost_formula_setting(int slot) {
    return {cost_formula_section(slot), cost_formula_key(slot), SettingType::text, kDefaultCostFormula};
}

Setting sale_formula_setting(int slot) {
    return {sale_formula_section(slot), sale_formula_key(slot), SettingType::text, kDefaultSaleFormula};
}

std::string read_setting(const Setting& setting) {
    return read_setting(setting.section, setting.key, setting.default_value);
}

bool read_flag(const Setting& setting) {
    // Any other text, including the empty default of a missing flag, reads as not set.
    return read_setting(setting) == kFlagSet;
}

void write_setting(const Setting& setting, const std::string& value) {
    write_setting(setting.section, setting.key, value);
}

void set_flag(const Setting& setting) {
    write_setting(setting, kFlagSet);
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
        formulas.cost.push_back(read_setting(cost_formula_setting(slot)));
        formulas.sale.push_back(read_setting(sale_formula_setting(slot)));
    }
    app_state().private_id = read_setting(kPrivateIdSetting);
    return formulas;
}

void save_settings(const FormulaLists& formulas) {
    OpenConfig& state = open_config_state();
    std::lock_guard lock(state.mutex);
    IniDocument& document = document_locked(state);
    const auto set = [&document](const Setting& setting, const std::string& value) {
        document.set_value(setting.section, setting.key, value);
    };
    set(kPrivateIdSetting, app_state().private_id);
    for (int slot = 1; slot <= kFormulaSlots; ++slot) {
        const auto i = static_cast<std::size_t>(slot - 1);
        set(cost_formula_setting(slot), i < formulas.cost.size() ? formulas.cost[i] : "");
    }
    for (int slot = 1; slot <= kFormulaSlots; ++slot) {
        const auto i = static_cast<std::size_t>(slot - 1);
        set(sale_formula_setting(slot), i < formulas.sale.size() ? formulas.sale[i] : "");
    }
    // All 39 entries are set in memory first, so the file is written only once.
    replace_file(*state.path, document.bytes());
}

} // namespace vellora
