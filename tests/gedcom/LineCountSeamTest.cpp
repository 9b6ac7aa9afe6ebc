// The line count of a large file is taken in two halves at once that meet
// after an LF: wherever that seam falls (next to a CR LF, a CR CR LF, a lone
// CR, a zero byte, inside or after an over-long line, in a file without a
// final line end or without any LF), the count must equal the reads the
// parse makes and the count of the whole file in one piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "gedcom/GedcomFile.h"
#include "support/TestSupport.h"

namespace {

class LineCountSeamTest : public ::testing::Test {
protected:
    void TearDown() override { GedcomFile::CountSplit = GedcomFile::CountSplitting{}; }
};

uint32_t ReadsOf(GedcomFile& file) {
    char line[4096];
    uint32_t reads = 0;
    file.Rewind();
    while (file.ReadLine(line, sizeof line)) ++reads;
    return reads;
}

uint32_t CountWithSeamSearchedFrom(GedcomFile& file, int64_t searchFrom) {
    GedcomFile::CountSplit.minBytes = 0;
    GedcomFile::CountSplit.searchFrom = searchFrom;
    return file.CountLines();
}

// Every place where a line end is near, and the ends of the file.
std::set<int64_t> SeamSearchesOf(const std::string& text) {
    std::set<int64_t> at = {0, int64_t(text.size())};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        for (int64_t d = -2; d <= 2; ++d) at.insert(std::max<int64_t>(0, int64_t(i) + d));
    }
    return at;
}

TEST_F(LineCountSeamTest, EveryPlaceOfTheSeamGivesTheReadsOfTheParse) {
    ScratchDir dir;
    const std::string long4094(4094, 'a'), long4095(4095, 'b'), long8190(8190, 'c');
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty file", ""},
        {"a single LF", "\n"},
        {"LF lines, no end at the end", "0 HEAD\n1 NOTE a\n\n0 TRLR"},
        {"CR LF", "0 HEAD\r\n1 NOTE a\r\n\r\n0 TRLR\r\n"},
        {"CR CR LF and three CRs", "0 A\r\r\n0 B\r\r\r\n\r\r\n0 C\r\r\r\r\n"},
        {"lone CRs before and after LFs", "0 A\r\n\r0 B\n\r\r0 C\r\r\n\n\r"},
        {"no LF at all", "0 HEAD\r1 NOTE a\r\r0 TRLR\r"},
        {"zero bytes next to line ends", std::string("0 A\0\n\0\r\n1 B\r\0\n\0", 16)},
        {"over-long lines ended by LF", "0 A\n" + long4094 + "\n" + long4095 + "\n" + long8190 + "\n0 B\n"},
        {"over-long lines ended by CR LF and CR CR LF",
         long4095 + "\r\n" + long4094 + "\r\r\n" + long8190 + "\r\n\n"},
        {"over-long last line without an end", "0 A\n" + long8190 + "d"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF\n0 HEAD\r\n\n1 CHAR UTF-8\n"},
    };
    for (const auto& c : cases) {
        const std::string path = dir / "seam.ged";
        WriteFile(path, c.text);
        GedcomFile file;
        ASSERT_TRUE(file.Open(path));
        GedcomFile::CountSplit = GedcomFile::CountSplitting{};
        GedcomFile::CountSplit.minBytes = UINT64_MAX;
        const uint32_t whole = file.CountLines();
        EXPECT_EQ(whole, ReadsOf(file)) << c.name;
        for (const int64_t from : SeamSearchesOf(c.text)) {
            ASSERT_EQ(CountWithSeamSearchedFrom(file, from), whole) << c.name << ", seam searched from " << from;
            // The file is left at its first line.
            char line[4096] = "", first[4096] = "";
            file.ReadLine(line, sizeof line);
            file.Rewind();
            file.ReadLine(first, sizeof first);
            ASSERT_STREQ(line, first) << c.name;
        }
    }
}

TEST_F(LineCountSeamTest, ALargeFileSplitInTheMiddleCountsAsInOnePiece) {
    // Over the default size at which the count splits, with line ends of
    // every kind and long lines spread over it.
    ScratchDir dir;
    std::string text;
    const char* const ends[] = {"\n", "\r\n", "\r", "\r\r\n"};
    for (int i = 0; text.size() < (size_t(5) << 20); ++i) {
        text += "1 NOTE line " + std::to_string(i);
        if (i % 997 == 0) text += std::string(size_t(4000 + i % 9000), 'x');
        text += ends[i % 4];
    }
    const std::string path = dir / "large.ged";
    WriteFile(path, text);
    GedcomFile file;
    ASSERT_TRUE(file.Open(path));
    const uint32_t split = file.CountLines();
    EXPECT_EQ(split, ReadsOf(file));
    GedcomFile::CountSplit.minBytes = UINT64_MAX;
    EXPECT_EQ(file.CountLines(), split);
}

}  // namespace
