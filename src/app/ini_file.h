// An INI document compatible with the Windows private-profile format, kept in
// the encoding of its file. Lines are kept as they were read, byte for byte
// with their own line ends, so sections, keys, comments and junk a user wrote
// survive a write untouched; only the lines of written keys change.
//
// Encodings: a file that is valid UTF-8, with or without a byte-order mark, is
// UTF-8 (what Linux editors write); anything else is GBK (files of the Windows
// version). A byte-order mark followed by bytes that are not UTF-8 belongs to
// line 1, as the private-profile functions read it. A value GBK cannot hold
// turns a GBK document into UTF-8 as a whole: no character is ever lost.
//
// Not safe for concurrent use, lookups included (they build an index); the
// settings keep their one document behind a lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vellora {

enum class IniEncoding { Utf8, Utf8WithBom, Gbk };

class IniDocument {
public:
    // An empty document; written out it is UTF-8 with CR LF line ends.
    IniDocument() = default;
    // Reads the bytes of a file (any of CR LF, LF or CR line ends), detecting its encoding.
    static IniDocument from_bytes(std::string_view bytes);
    // Reads a UTF-8 text without a byte-order mark.
    static IniDocument parse(std::string_view utf8);

    // The value of the first matching key in the first matching section
    // (names compare ASCII case-insensitively, blanks around names and the
    // value are not kept, one pair of enclosing quotes is removed), as UTF-8.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // Sets the value (UTF-8), adding the key or the section when missing.
    void set_value(std::string_view section, std::string_view key, std::string_view value);

    // The file's bytes: its encoding, its byte-order mark, its line ends; lines
    // never set are their original bytes.
    std::string bytes() const;
    // The document as UTF-8 text with each line's own line end (no byte-order mark).
    std::string text() const;
    IniEncoding encoding() const { return encoding_; }

private:
    enum class LineEnd : unsigned char { none, crlf, lf, cr };
    struct Line {
        std::string text;               // UTF-8
        std::optional<std::string> raw; // the original bytes of a GBK line never set
        LineEnd end = LineEnd::none;    // none only on the last line
    };

    void split_lines(std::string_view bytes, bool gbk);
    void index_sections() const;
    std::optional<std::size_t> section_line(std::string_view section) const;
    std::optional<std::size_t> key_line_in(std::size_t section_line, std::string_view key) const;
    void insert_line(std::size_t at, std::string text);

    std::vector<Line> lines_;
    IniEncoding encoding_ = IniEncoding::Utf8;
    LineEnd line_end_ = LineEnd::crlf; // for new lines: the first line end of the file
    // Section name (ASCII lower case) -> its first header line, built on the
    // first lookup after lines moved, so reading many keys of a large file
    // costs one pass over it and a short walk through each section.
    mutable std::unordered_map<std::string, std::size_t> sections_;
    mutable bool indexed_ = false;
};

} // namespace vellora
