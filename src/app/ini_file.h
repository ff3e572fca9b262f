// An INI document compatible with the Windows private-profile format. Lines
// are kept as they were read, so sections, keys and comments a user wrote
// survive a write untouched; only the line of the written key changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

class IniDocument {
public:
    // Reads a document from text (any of CR LF, LF or CR line ends).
    static IniDocument parse(std::string_view text);

    // The value of the first matching key in the first matching section
    // (names compare ASCII case-insensitively, blanks around names and the
    // value are not kept, one pair of enclosing quotes is removed).
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // Sets the value, adding the key or the section when missing.
    void set_value(std::string_view section, std::string_view key, std::string_view value);
    // The document with CR LF line ends.
    std::string text() const;

private:
    std::vector<std::string> lines_;
};

} // namespace vellora
