// Numbered identifiers are found through a table by their number; what the
// index finds must stay what the binary search for the first identifier not
// below the sought one finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "passes/PassSupport.h"

namespace {

int64_t FirstNotBelow(const std::vector<std::string>& ids, const std::string& id) {
    auto at = std::lower_bound(ids.begin(), ids.end(), id);
    return at != ids.end() && *at == id ? at - ids.begin() : -1;
}

struct Case {
    const char* name;
    std::vector<std::string> ids;
    bool direct;
};

std::vector<Case> Cases() {
    std::mt19937 random(3);
    std::vector<Case> cases;
    // Dense numbers with repeats, beside identifiers of other forms.
    Case mixed{"mixed", {}, true};
    for (int i = 0; i < 300; ++i) mixed.ids.push_back("I" + std::to_string(random() % 200));
    for (const char* other : {"I007", "I0", "IX3", "F12", "", "I", "i5", "12", "I12a", "I1234567890"})
        mixed.ids.push_back(other);
    cases.push_back(mixed);
    // Numbers alone, and a longer prefix.
    Case numbers{"numbers", {}, true};
    for (int i = 0; i < 50; ++i) numbers.ids.push_back(std::to_string(i * 3));
    cases.push_back(numbers);
    Case longer{"longer prefix", {}, true};
    for (int i = 0; i < 50; ++i) longer.ids.push_back("FAM" + std::to_string(i));
    cases.push_back(longer);
    // Too sparse, and too few numbered: the hash alone.
    cases.push_back({"sparse", {"I1", "I5000", "I99999"}, false});
    cases.push_back({"few numbered", {"Ann", "Bob", "Carl", "I1"}, false});
    return cases;
}

}  // namespace

TEST(KeyIndex, FindsNumberedIdentifiersAsTheBinarySearchDoes) {
    for (Case c : Cases()) {
        SCOPED_TRACE(c.name);
        std::sort(c.ids.begin(), c.ids.end());
        RefArray array;
        ASSERT_TRUE(AllocateEntries(array, uint32_t(c.ids.size()), 24));
        for (size_t i = 0; i < c.ids.size(); ++i) std::strcpy(array.Items[i], c.ids[i].c_str());
        KeyIndex index;
        ASSERT_TRUE(index.Build(array, uint32_t(c.ids.size())));
        EXPECT_EQ(index.Direct(), c.direct);
        std::vector<std::string> sought = c.ids;
        for (const char* absent : {"I200", "I201", "I-1", "I 1", "I01", "FAM", "FAM050", "3", "03", "I999999999",
                                   "I4294967296", "FAM1x", "I1\t"})
            sought.push_back(absent);
        for (const std::string& id : sought) EXPECT_EQ(index.Find(id.c_str()), FirstNotBelow(c.ids, id)) << id;
        FreeArray(array);
    }
}
