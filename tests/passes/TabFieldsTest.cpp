/*
 * Exercises the tab-separated line helpers. SplitFields cuts a zero-terminated line into a
 * FieldList whose columns are indexed from 1 and whose count drops an empty last column before the
 * newline. WriteFields writes a given number of columns back, tab-joined and ending in a newline,
 * and reports success as 1. NextField walks a cursor over the columns, and GetField and CountChar
 * pick out delimiter-separated pieces. The two helpers give SplitFields a writable,
 * zero-terminated copy of the text, since it takes a char pointer into the buffer.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "passes/TabFields.h"
#include "support/TestSupport.h"

namespace {

// Returns every one of the MaxColumns columns, shifted so that result[0] is column 1, and passes
// the column count out through count.
std::vector<std::string> Split(std::string text, int* count) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    FieldList fields;
    SplitFields(buffer.data(), fields);
    *count = fields.count;
    std::vector<std::string> out;
    for (int i = 1; i <= MaxColumns; ++i) out.push_back(fields[i]);
    return out;
}

// Splits text, writes it with WriteFields to a scratch file and returns what was written; a
// negative count writes as many columns as the split counted.
std::string Written(const std::string& text, int count) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    FieldList fields;
    SplitFields(buffer.data(), fields);
    ScratchDir dir;
    std::FILE* f = std::fopen((dir / "out").c_str(), "w");
    EXPECT_EQ(WriteFields(f, fields, count < 0 ? fields.count : count), 1);
    std::fclose(f);
    return ReadFile(dir / "out");
}

}  // namespace

TEST(SplitFields, CountsColumnsBeforeTheNewline) {
    struct Case {
        std::string line;
        int count;
        std::vector<std::string> first;   // leading columns expected
    } cases[] = {
        {"\n", 0, {"", ""}},
        {"\t\n", 1, {"", ""}},
        {"a\t\n", 1, {"a", ""}},
        {"a\t\tb\n", 3, {"a", "", "b", ""}},
        {"x\ty\n", 2, {"x", "y", ""}},
        // A last line without a newline: every column after its end is empty
        // but counted.
        {"a\tb", 16, {"a", "b", "", ""}},
    };
    for (const auto& c : cases) {
        int count = -1;
        auto columns = Split(c.line, &count);
        EXPECT_EQ(count, c.count) << c.line;
        for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(columns[i], c.first[i]) << c.line << " column " << i + 1;
    }
}

TEST(SplitFields, KeepsSixteenColumnsOfALongerLine) {
    std::string line;
    // Twenty columns, c1 to c20: only the first sixteen are kept and counted, and writing them
    // back drops the rest.
    for (int i = 1; i <= 20; ++i) line += "c" + std::to_string(i) + (i < 20 ? "\t" : "\n");
    int count = 0;
    auto columns = Split(line, &count);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(columns[0], "c1");
    EXPECT_EQ(columns[15], "c16");
    EXPECT_EQ(Written(line, -1), "c1\tc2\tc3\tc4\tc5\tc6\tc7\tc8\tc9\tc10\tc11\tc12\tc13\tc14\tc15\tc16\n");
}

TEST(SplitFields, NullLineGivesNoColumns) {
    FieldList fields;
    SplitFields(nullptr, fields);
    EXPECT_EQ(fields.count, 0);
    EXPECT_STREQ(fields[1], "");
    EXPECT_STREQ(fields[16], "");
}

TEST(WriteFields, WritesCountColumns) {
    EXPECT_EQ(Written("a\t\tb\n", -1), "a\t\tb\n");
    EXPECT_EQ(Written("a\tb\t\n", -1), "a\tb\n");   // the empty last column is lost
    EXPECT_EQ(Written("a\tb\n", 4), "a\tb\t\t\n");   // a fixed count pads with empty columns
    EXPECT_EQ(Written("a\tb\n", 0), "\n");
}

TEST(WriteFields, ReportsAFailedWrite) {
    std::FILE* f = std::fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    // Unbuffered, so the write to /dev/full fails inside WriteFields, where it must be reported as
    // 0, and not later at fclose.
    std::setvbuf(f, nullptr, _IONBF, 0);
    char line[] = "a\tb\n";
    FieldList fields;
    SplitFields(line, fields);
    EXPECT_EQ(WriteFields(f, fields, fields.count), 0);
    std::fclose(f);
}

TEST(NextField, StepsOverOneTabAndStopsAtTheNewline) {
    char line[] = "ab\t\tc\n";
    char* cursor = line;
    // Trace over "ab\t\tc\n": each call returns where the current column starts and moves the
    // cursor past one tab. So line+3 is the empty column between the two tabs and line+4 is c; at
    // the newline neither the result nor the cursor moves any further.
    EXPECT_EQ(NextField(cursor), line);
    EXPECT_EQ(cursor, line + 3);
    EXPECT_EQ(NextField(cursor), line + 3);   // the empty column
    EXPECT_EQ(NextField(cursor), line + 4);
    char* end = NextField(cursor);
    EXPECT_EQ(*end, '\n');
    EXPECT_EQ(NextField(cursor), end);        // the cursor stays on the newline
    EXPECT_EQ(std::string(line, 6), "ab\t\tc\n");   // nothing terminated yet
}

// Piece n lies after the n-th delimiter, so text before the first delimiter is never returned
// ("F1@F2" gives F2 for n 1), and two delimiters in a row give an empty piece. A missing piece
// returns 0 with an empty output, and a long piece is cut to 23 characters.
TEST(GetField, CopiesTheNthPiece) {
    struct Case {
        int n;
        std::string text;
        int result;
        std::string out;
    } cases[] = {
        {1, "@F1@F7", 1, "F1"},
        {2, "@F1@F7", 1, "F7"},
        {3, "@F1@F7", 0, ""},
        {1, "", 0, ""},
        {2, "@F1@@F7", 1, ""},
        {3, "@F1@@F7", 1, "F7"},
        {1, "F1@F2", 1, "F2"},
        {1, "@" + std::string(30, 'x'), 1, std::string(23, 'x')},   // cut to 23
    };
    for (const auto& c : cases) {
        char out[PieceSize];
        // Filled with junk first, so every case shows that out is overwritten even when nothing is
        // found.
        std::snprintf(out, sizeof out, "junk");
        EXPECT_EQ(GetField(c.n, "@", c.text.c_str(), out), c.result) << c.n << " " << c.text;
        EXPECT_EQ(std::string(out), c.out) << c.n << " " << c.text;
    }
    char out[PieceSize] = "junk";
    EXPECT_EQ(GetField(1, "@", nullptr, out), 0);
    EXPECT_STREQ(out, "");
}

TEST(CountChar, CountsTheDelimiter) {
    EXPECT_EQ(CountChar("@", "@F1@F7"), 2);
    EXPECT_EQ(CountChar("@", ""), 0);
    EXPECT_EQ(CountChar("@", "F1"), 0);
    EXPECT_EQ(CountChar("@x", "@@@"), 3);   // only the first character counts
    EXPECT_EQ(CountChar("@", nullptr), 0);
}
