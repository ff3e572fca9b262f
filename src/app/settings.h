// config.ini in the program directory: the 19 cost and 19 sale formulas, the
// private ID, the first-start flag and the optional service addresses.
// On disk the file is GBK; inside the program texts are UTF-8.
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
std::string config_path();
// The value of the entry, or default_value when the file, section or key is
// missing. An empty value is a value, not a missing key.
std::string read_setting(const std::string& section, const std::string& key, const std::string& default_value);
// Writes one entry at once, creating the file and the section when needed.
// The file is replaced atomically (temporary file, then rename); failures are ignored.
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
// Writes AppState.private_id, then the 19 cost formulas, then the 19 sale formulas.
void save_settings(const FormulaLists& formulas);

} // namespace vellora
