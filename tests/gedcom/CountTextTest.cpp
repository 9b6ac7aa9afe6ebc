// The digits of a count counted on in place: the same as the number written
// anew, across carries, new digits and jumps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gedcom/CountText.h"

namespace {

TEST(CountText, GivesTheDigitsOfEveryCount) {
    CountText count;
    // Up by one through several carries, asked twice, then jumps (down, up,
    // to the largest count) and up by one from there.
    std::vector<uint32_t> counts;
    for (uint32_t n = 0; n <= 10010; ++n) counts.push_back(n);
    for (uint32_t n : {10010u, 10010u, 7u, 8u, 99999u, 100000u, 100001u, 4294967294u, 4294967295u, 0u, 1u})
        counts.push_back(n);
    for (uint32_t n : counts) {
        const std::string expected = std::to_string(n);
        ASSERT_EQ(count.Of(n), expected) << n;
        ASSERT_EQ(count.Length(), expected.size()) << n;
    }
}

}  // namespace
