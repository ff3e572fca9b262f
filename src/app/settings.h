// config.ini in the program directory: the 19 cost and 19 sale formulas, the
// private ID, the first-start flag and the optional service addresses, every
// entry named once in the table below (section, key, type, default).
// The file is read once, at start, into memory; reads come from memory, and a
// write replaces the whole file atomically. On disk it keeps its encoding
// (UTF-8 or GBK, see app/ini_file.h); inside the program texts are UTF-8.
#pragma once

#include "text/text_util.h"

#include <string>

namespace vellora {

inline constexpr int kFormulaSlots = 19;
inline constexpr const char* kDefaultCostFormula = "欧元价*.85*(欧元汇率+300)+300";
inline constexpr const char* kDefaultSaleFormula = "(大陆价*.85+200)*.95+300";
// Values are read as through a 10240-byte buffer: at most 10239 GBK bytes.
inline constexpr std::size_t kMaxSettingBytes = 10239;

// The path of config.ini: the program directory followed by "/config.ini".
// The one place that decides where the file lives.
std::string config_path();
// Reads config.ini into memory: the one parse of a start. Reads and writes
// before it (or after the program directory changed) do it first themselves.
void open_config();
// What an entry holds: a text, or a flag that is set when the entry holds "1".
enum class SettingType { text, flag };

// One entry of config.ini: its section and key, what it holds, and the value
// a missing entry reads as.
struct Setting {
    std::string section;
    std::string key;
    SettingType type = SettingType::text;
    std::string default_value;
};

// The program's entries with one key each. The service addresses and the
// certificate are only ever read (app/endpoints.h).
inline const Setting kPrivateIdSetting{"私密ID", "私密ID：", SettingType::text, ""};
inline const Setting kUpdateLogShownSetting{"是否第一次启动", "是否显示更新日志", SettingType::flag, ""};
inline const Setting kCatalogueServiceSetting{"服务地址", "目录服务：", SettingType::text, ""};
inline const Setting kQuotationServiceSetting{"服务地址", "汇率服务：", SettingType::text, ""};
inline const Setting kServiceCertificateSetting{"服务地址", "证书：", SettingType::text, ""};
// The formula slots, counted from 1: "成本公式N" / "成本公式N的内容：" and
// "售价公式N" / "售价公式N的内容：", defaulting to the default formulas.
Setting cost_formula_setting(int slot);
Setting sale_formula_setting(int slot);

// The text of a text entry, its default when missing.
std::string read_setting(const Setting& setting);
// Whether a flag entry is set.
bool read_flag(const Setting& setting);
void write_setting(const Setting& setting, const std::string& value);
// Sets a flag entry: it then holds "1".
void set_flag(const Setting& setting);

// The entry named by its texts, for tools and tests that write config.ini as
// a user does: the value of the entry, or default_value when the file, section or key is
// missing. An empty value is a value, not a missing key. At most 10239 bytes
// as GBK counts them, whatever the file's encoding.
std::string read_setting(const std::string& section, const std::string& key, const std::string& default_value);
// Sets one entry and writes the file at once, creating it and the section when
// needed. The file is replaced atomically (temporary file, then rename);
// failures are ignored, and the entry still holds for this run.
void write_setting(const std::string& section, const std::string& key, const std::string& value);

// Section and key names of the formula slots (slot counted from 1).
std::string cost_formula_section(int slot);
std::string cost_formula_key(int slot);
std::string sale_formula_section(int slot);
std::string sale_formula_key(int slot);

struct FormulaLists {
    TextList cost; // kFormulaSlots items
    TextList sale; // kFormulaSlots items
};

// Reads the 38 formula entries (slot by slot, cost then sale) and the private
// ID into AppState.private_id; returns the formulas for the two combo boxes.
FormulaLists load_settings();
// Sets AppState.private_id, then the 19 cost formulas, then the 19 sale
// formulas, and writes the file once.
void save_settings(const FormulaLists& formulas);

} // namespace vellora
