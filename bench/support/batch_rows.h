// Rows of a batch list as a dealer's long list has them: a number, a model
// number twice, a brand and 15 prices and rates with many equal values, in
// no order. The same seed gives the same rows every run.
#pragma once

#include "text/text_util.h"

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace vellora::bench {

inline constexpr int kBatchColumns = 19;

inline std::vector<TextList> batch_rows(int count) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> price(1000, 900000);
    static const char* const brands[] = {"劳力士", "欧米茄", "Tudor", "百达翡丽", "Longines"};
    static const char* const prefixes[] = {"M", "L", "T", "m", "l", "126", "5711/"};
    std::vector<TextList> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
        TextList row(kBatchColumns);
        row[0] = std::to_string(r + 1);
        row[1] = prefixes[random() % std::size(prefixes)] + std::to_string(random() % 100000000);
        row[2] = row[1];
        row[3] = brands[random() % std::size(brands)];
        for (int k = 4; k < kBatchColumns; ++k) {
            // Many equal values, as prices and rates repeat in real lists.
            row[static_cast<std::size_t>(k)] =
                std::to_string(price(random) / 100) + "." + std::to_string(random() % 10);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace vellora::bench
