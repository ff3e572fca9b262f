// The fixed content of the model-number guide: the tab titles, the text the
// explanation box starts with, and the example rows. Each row spells one
// example model number with one button per group of digits; each button
// carries the explanation shown when it gets the focus.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

inline constexpr std::array<const char*, 3> kModelGuideTabTitles = {"浪琴/Longines", "天梭/Tissot", "欧米茄/Omega"};

// The explanation box's text when the window opens: the input rules and the brand counts.
extern const char* const kModelGuideIntroText;

struct ModelGuideButton {
    const char* name;    // control name
    const char* caption; // the digits the button stands for
    std::string text;    // lines separated by "\r\n"
};

struct ModelGuideRow {
    int tab;                               // index into kModelGuideTabTitles
    const char* letter_label;              // control name of the brand-letter label, "" when the number has none
    const char* example;                   // the model number the row spells, dots included
    std::vector<ModelGuideButton> buttons; // left to right
};

// The five example rows, tab by tab and top to bottom.
const std::vector<ModelGuideRow>& model_guide_rows();
// The explanation of the named button; "" for a name that is not a guide button.
std::string model_guide_button_text(std::string_view button_name);

} // namespace vellora
