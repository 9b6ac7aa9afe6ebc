// The hash index of the passes' lookup arrays must find what the binary
// search for the first identifier not below the sought one finds: the first
// of equal identifiers, and nothing for an identifier that is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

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

namespace {

uint32_t Fnv1a(const std::string& text) {
    uint32_t h = 2166136261u;
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    return h;
}

}  // namespace

// Identifiers made to share their slot in the table: each lookup still
// looks at a bounded number of slots and entries, and finds what the binary
// search finds.
TEST(KeyIndex, CollidingIdentifiersCostABoundedNumberOfProbes) {
    const uint32_t count = 2000;
    const uint32_t mask = 4095;   // the table of 2000 entries has 4096 slots
    std::vector<std::string> ids;
    for (uint32_t n = 0; ids.size() < count; ++n) {
        std::string id = "I" + std::to_string(n);
        if ((Fnv1a(id) & mask) == 0) ids.push_back(id);
    }
    // Ordinary identifiers beside them, some of them landing in the crowd.
    for (uint32_t n = 0; n < 500; ++n) ids.push_back("F" + std::to_string(n));
    std::sort(ids.begin(), ids.end());

    RefArray array;
    ASSERT_TRUE(AllocateEntries(array, uint32_t(ids.size()), 24));
    for (size_t i = 0; i < ids.size(); ++i) std::strcpy(array.Items[i], ids[i].c_str());
    KeyIndex index;
    ASSERT_TRUE(index.Build(array, uint32_t(ids.size())));
    std::vector<std::string> sought = ids;
    for (const char* absent : {"I", "Z9", "F", "I00"}) sought.push_back(absent);
    for (const std::string& id : sought)
        ASSERT_EQ(index.Find(id.c_str()), FirstNotBelow(array, uint32_t(ids.size()), id.c_str())) << id;
    // A probe limit and a binary search of 2500 entries (12 steps) per
    // identifier in the build and in the lookup; without the limit the
    // colliding ones take a thousand each on average.
    const uint64_t perId = 2 * KeyIndex::MaxProbes + 2 * 13;
    EXPECT_LE(index.Probes(), perId * sought.size());
    FreeArray(array);
}
