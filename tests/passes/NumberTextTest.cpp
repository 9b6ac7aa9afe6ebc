// Numbers written into the intermediate files without printf: the same text
// as "%u" (and "%c%u" for the reader's prefixed ids), at every length.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "gedcom/ReaderSupport.h"
#include "passes/TabFields.h"

TEST(NumberText, MatchesPrintf) {
    for (unsigned n : {0u, 7u, 9u, 10u, 99u, 100u, 40960u, 999999u, 1000000u, 2147483648u, 4294967295u}) {
        char expected[16], written[16];
        std::snprintf(expected, sizeof expected, "%u", n);
        EXPECT_EQ(NumberText(n, written), int(std::strlen(expected))) << n;
        EXPECT_STREQ(written, expected);
        std::snprintf(expected, sizeof expected, "E%u", n);
        readers::NumberText(written, 'E', n);
        EXPECT_STREQ(written, expected);
        readers::NumberText(written, '\0', n);
        EXPECT_STREQ(written, expected + 1);
    }
}
