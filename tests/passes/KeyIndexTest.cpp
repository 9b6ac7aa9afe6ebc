// The hash index of the passes' lookup arrays must find what the binary
// search for the first identifier not below the sought one finds: the first
// of equal identifiers, and nothing for an identifier that is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "passes/PassSupport.h"

namespace {

int64_t FirstNotBelow(const RefArray& array, uint32_t count, const char* id) {
    const char* const* first = array.Items;
    const char* const* at = std::lower_bound(first, first + count, id,
                                             [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    return at != first + count && std::strcmp(*at, id) == 0 ? at - first : -1;
}

TEST(KeyIndex, FindsTheFirstOfEqualIdentifiersAsTheBinarySearchDoes) {
    std::mt19937 random(7);
    for (uint32_t count : {0u, 1u, 40u, 5000u}) {
        RefArray array;
        ASSERT_TRUE(AllocateEntries(array, count, 24));
        // Short identifiers from a small alphabet: many repeats, prefixes of
        // one another, and empty ones.
        for (uint32_t i = 0; i < count; ++i) {
            std::string id;
            for (size_t n = random() % 4; n > 0; --n) id += char('A' + random() % 3);
            std::strcpy(array.Items[i], id.c_str());
        }
        std::stable_sort(array.Items, array.Items + count,
                         [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
        KeyIndex index;
        ASSERT_TRUE(index.Build(array, count));
        for (const char* id : {"", "A", "AB", "ABC", "CCC", "CCCC", "D", "a"}) {
            EXPECT_EQ(index.Find(id), FirstNotBelow(array, count, id)) << count << " '" << id << "'";
        }
        index.Clear();
        EXPECT_FALSE(index.Built());
        EXPECT_EQ(index.Find("A"), -1);
        FreeArray(array);
    }
}

}  // namespace
