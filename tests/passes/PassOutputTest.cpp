// What the passes write into the intermediate files: numbers without printf
// (the same text as "%u" at every length), and lines of columns of any length.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "passes/TabFields.h"
#include "support/TestSupport.h"

TEST(NumberText, MatchesPrintf) {
    for (unsigned n : {0u, 7u, 9u, 10u, 99u, 100u, 40960u, 999999u, 1000000u, 2147483648u, 4294967295u}) {
        char expected[16], written[16];
        std::snprintf(expected, sizeof expected, "%u", n);
        EXPECT_EQ(NumberText(n, written), int(std::strlen(expected))) << n;
        EXPECT_STREQ(written, expected);
    }
}

TEST(WriteFields, ShortAndVeryLongLinesAreWrittenWhole) {
    ScratchDir dir;
    for (size_t length : {size_t(0), size_t(10), size_t(8189), size_t(8190), size_t(20000)}) {
        const std::string big(length, 'x');
        FieldList fields;
        SplitFields(nullptr, fields);
        fields[1] = "a";
        fields[2] = big.c_str();
        fields[3] = "";
        fields[4] = "z";
        std::FILE* f = std::fopen((dir / "out").c_str(), "w");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(WriteFields(f, fields, 4), 1);
        std::fclose(f);
        EXPECT_EQ(ReadFile(dir / "out"), "a\t" + big + "\t\tz\n") << length;
    }
}
