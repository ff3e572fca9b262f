#include "import/first_rows.h"

#include <algorithm>
#include <functional>

namespace vellora::service {

namespace {

std::uint32_t check_bits(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 32);
}

} // namespace

std::optional<int> FirstRows::first(std::string_view folded, int row) {
    if ((entries_.size() + 1) * 2 > slots_.size()) {
        grow();
    }
    const std::uint64_t hash = std::hash<std::string_view>{}(folded);
    Slot& slot = slots_[place(folded, hash)];
    if (slot.entry != 0) {
        return entries_[slot.entry - 1].row;
    }
    entries_.push_back({text_.size(), static_cast<std::uint32_t>(folded.size()), row});
    text_ += folded;
    slot = {static_cast<std::uint32_t>(entries_.size()), check_bits(hash)};
    return std::nullopt;
}

std::string_view FirstRows::text_of(const Entry& entry) const {
    return std::string_view(text_).substr(entry.offset, entry.length);
}

// The slot that holds `folded`, or the empty one where it would go.
std::size_t FirstRows::place(std::string_view folded, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at].entry != 0 &&
           (slots_[at].check != check_bits(hash) || text_of(entries_[slots_[at].entry - 1]) != folded)) {
        at = (at + 1) & mask;
    }
    return at;
}

// Doubles the table. A slot's place comes from its hash, whose low bits the
// check bits do not hold, so the texts are hashed again; they are read in the
// order they were met, one after another.
void FirstRows::grow() {
    slots_.assign(std::max<std::size_t>(1024, slots_.size() * 2), Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::uint64_t hash = std::hash<std::string_view>{}(text_of(entries_[i]));
        std::size_t at = hash & mask;
        while (slots_[at].entry != 0) {
            at = (at + 1) & mask;
        }
        slots_[at] = {static_cast<std::uint32_t>(i + 1), check_bits(hash)};
    }
}

} // namespace vellora::service
