// The 型号 an import met so far, each with the row it was first met in: a
// 型号 met again in one list is refused, its first row is the one applied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::service {

// The texts one after another in one string, found through an
// open-addressing table of their places. A 型号 costs its bytes and some 40
// more, less than the row of the file it came from, which the import holds
// anyway.
class FirstRows {
public:
    // The row `folded` was first met in; nothing when this is the first
    // time, which notes it as met in `row`.
    std::optional<int> first(std::string_view folded, int row);

private:
    struct Entry {
        std::size_t offset;
        std::uint32_t length;
        int row;
    };
    // A slot keeps bits of its text's hash besides the text's entry, so that
    // probing past other texts and growing the table read no text.
    struct Slot {
        std::uint32_t entry = 0;
        std::uint32_t check = 0;
    };

    std::string_view text_of(const Entry& entry) const;
    std::size_t place(std::string_view folded, std::uint64_t hash) const;
    void grow();

    std::string text_;
    std::vector<Entry> entries_;
    std::vector<Slot> slots_;
};

} // namespace vellora::service
