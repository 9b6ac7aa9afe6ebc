// WriteFields copies the columns an edit left alone from the split line, in
// pieces of neighbouring columns, and SplitLeadingFields splits only the
// first columns: both must give what the columns one by one give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "passes/TabFields.h"
#include "support/TestSupport.h"

namespace {

// The columns joined by tabs with a newline, measured one by one.
std::string Joined(const FieldList& fields, int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) {
        if (i > 1) out += '\t';
        out += fields[i];
    }
    return out + "\n";
}

std::string Written(const FieldList& fields, int count) {
    ScratchDir dir;
    std::FILE* f = std::fopen((dir / "out").c_str(), "w");
    EXPECT_EQ(WriteFields(f, fields, count), 1);
    std::fclose(f);
    return ReadFile(dir / "out");
}

const char* const Lines[] = {
    "a\tbb\t\tccc\td\n",
    "\t\t\t\n",
    "one\n",
    "no newline\tat\tthe end",
    "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\t15\t16\t17\t18\n",
    "\n",
};

}  // namespace

TEST(WriteFields, WritesEditedAndUntouchedColumnsAsTheyAre) {
    // Which columns an edit replaces, as a bit per column (1 << 0 for the first).
    const unsigned edits[] = {0, 1, 2, 0x5, 1u << 15, 0xFFFF, 0x7FFE};
    for (const char* text : Lines) {
        for (unsigned edit : edits) {
            for (int extra : {0, 2}) {
                SCOPED_TRACE(std::string(text) + " edit " + std::to_string(edit) + " extra " + std::to_string(extra));
                std::vector<char> line(text, text + std::strlen(text) + 1);
                FieldList fields;
                SplitFields(line.data(), fields);
                std::vector<std::string> replacements;
                replacements.reserve(MaxColumns);
                for (int i = 1; i <= MaxColumns; ++i)
                    if (edit & (1u << (i - 1))) {
                        replacements.push_back("<" + std::to_string(i) + ">");
                        fields[i] = replacements.back().c_str();
                    }
                // Columns past the split ones, as the passes add them.
                const int count = std::min(MaxColumns, fields.count + extra);
                EXPECT_EQ(Written(fields, count), Joined(fields, count));
            }
        }
    }
}

TEST(SplitLeadingFields, GivesTheFirstColumnsOfSplitFields) {
    for (const char* text : Lines) {
        for (int n : {1, 2, 6}) {
            SCOPED_TRACE(std::string(text) + " n " + std::to_string(n));
            std::vector<char> whole(text, text + std::strlen(text) + 1);
            std::vector<char> leading = whole;
            FieldList all;
            FieldList first;
            SplitFields(whole.data(), all);
            SplitLeadingFields(leading.data(), first, n);
            for (int i = 1; i <= n; ++i) EXPECT_STREQ(first[i], all[i]) << i;
        }
    }
}
