// Reading the GEDCOM input: the line count taken before a run (the progress
// range and "Total Lines") must be the number of reads the parse makes with
// its 4096-byte line buffer, and every read must give the right piece and
// text length, whatever the line ends, the zero bytes, the line lengths,
// where the file's blocks are cut and where a look-ahead returns to.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gedcom/GedcomFile.h"
#include "support/TestSupport.h"

namespace {

// The count by reading every line, as the parse does.
uint32_t ReadsOf(GedcomFile& file) {
    char line[4096];
    uint32_t reads = 0;
    file.Rewind();
    while (file.ReadLine(line, sizeof line)) ++reads;
    return reads;
}

void ExpectCountMatchesReads(const ScratchDir& dir, const std::string& name, const std::string& text) {
    const std::string path = dir / "count.ged";
    WriteFile(path, text);
    GedcomFile file;
    ASSERT_TRUE(file.Open(path));
    const uint32_t counted = file.CountLines();
    // The file is left rewound.
    char afterCount[4096] = "", afterRewind[4096] = "";
    file.ReadLine(afterCount, sizeof afterCount);
    file.Rewind();
    file.ReadLine(afterRewind, sizeof afterRewind);
    EXPECT_STREQ(afterCount, afterRewind) << name;
    EXPECT_EQ(counted, ReadsOf(file)) << name;
}

TEST(InputLineCount, EqualsTheReadsOfTheParse) {
    ScratchDir dir;
    const size_t block = 1 << 16;   // the reader's block size
    const std::string line4094 = std::string(4094, 'a');
    const std::string line4095 = std::string(4095, 'b');
    const std::string line4096 = std::string(4096, 'c');
    const std::string line8190 = std::string(8190, 'd');
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty file", ""},
        {"one line without an end", "0 HEAD"},
        {"LF", "0 HEAD\n1 NOTE a\n\n0 TRLR\n"},
        {"CR LF", "0 HEAD\r\n1 NOTE a\r\n\r\n0 TRLR\r\n"},
        {"lone CR", "0 HEAD\r1 NOTE a\r\r0 TRLR\r"},
        {"mixed ends, no end at the end", "0 HEAD\r\n1 A\r1 B\n\r\n1 C"},
        {"4094, 4095, 4096 and 8190 characters with LF",
         line4094 + "\n" + line4095 + "\n" + line4096 + "\n" + line8190 + "\n"},
        {"the same with CR LF", line4094 + "\r\n" + line4095 + "\r\n" + line4096 + "\r\n" + line8190 + "\r\n"},
        {"4095 characters without an end", line4095},
        {"8190 characters without an end", line8190},
        {"4096 characters without an end", line4096},
        {"CR LF cut by the block boundary", std::string(block - 1, 'e') + "\r\n1 NEXT\n"},
        {"lone CR at the block boundary", std::string(block - 1, 'f') + "\r1 NEXT\n"},
        {"lone CR ends the file at the block boundary", std::string(block - 1, 'g') + "\r"},
        {"LF at the block boundary", std::string(block - 1, 'h') + "\n\n"},
        {"zero bytes inside lines", std::string("0 HEAD\n1 NO\0TE x\n\0\n", 20)},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" "0 HEAD\r\n1 CHAR UTF-8\r\n"},
        {"CR CR LF", "0 HEAD\r\r\n1 NOTE a\r\r\n\r\r\n0 TRLR\r\r\n"},
        {"CR CR LF cut after its first CR", std::string(block - 1, 'i') + "\r\r\n1 NEXT\n"},
        {"CR CR LF cut after its second CR", std::string(block - 2, 'j') + "\r\r\n1 NEXT\n"},
        {"two lone CRs cut at the block boundary", std::string(block - 2, 'k') + "\r\r1 NEXT\n"},
        {"two lone CRs end the file at the block boundary", std::string(block - 2, 'l') + "\r\r"},
        {"three CRs and an LF", "0 A\r\r\r\n0 B\r\r\r\r\n"},
        {"4095 characters then CR CR LF", line4095 + "\r\r\n" + line4094 + "\r\r\n"},
    };
    for (const auto& c : cases) ExpectCountMatchesReads(dir, c.name, c.text);

    // Random files of several blocks built from line ends, long runs and
    // zero bytes.
    std::mt19937 random(20261215);
    const char* const pieces[] = {"\n", "\r", "\r\n", "\n\r", "0 NOTE x", "\0", "\r\r\n"};
    for (int round = 0; round < 12; ++round) {
        std::string text;
        while (text.size() < 3 * block) {
            int pick = int(random() % 10);
            if (pick < 7) text.append(pieces[pick], pick == 5 ? 1 : std::char_traits<char>::length(pieces[pick]));
            else text.append(size_t(random() % 9000), char('a' + pick));
        }
        ExpectCountMatchesReads(dir, "random file " + std::to_string(round), text);
    }
}

// The pieces a 4096-byte ReadLine gives, read byte by byte: at most 4095
// bytes, a line end (LF, CR LF, CR CR LF, lone CR) ending a piece as one
// '\n'.
std::vector<std::string> Pieces(const std::string& text) {
    std::vector<std::string> pieces;
    size_t i = 0;
    while (i < text.size()) {
        std::string piece;
        while (piece.size() < 4095 && i < text.size()) {
            const char c = text[i++];
            if (c == '\n' || c == '\r') {
                if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
                else if (c == '\r' && i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') i += 2;
                piece += '\n';
                break;
            }
            piece += c;
        }
        pieces.push_back(piece);
    }
    return pieces;
}

TEST(InputLines, PiecesAndTextLengthsAlsoAfterReturningToAnEarlierLine) {
    ScratchDir dir;
    const std::string path = dir / "lines.ged";
    std::mt19937 random(4096);
    const char* const pieces[] = {"\n", "\r", "\r\n", "1 NOTE ab", "\0", "\t", "\r\r\n"};
    for (int round = 0; round < 8; ++round) {
        std::string text;
        while (text.size() < 200000) {
            int pick = int(random() % 9);
            if (pick < 7) text.append(pieces[pick], pick == 4 ? 1 : std::char_traits<char>::length(pieces[pick]));
            else text.append(size_t(random() % (pick == 7 ? 50 : 6000)), 'x');
        }
        WriteFile(path, text);
        const std::vector<std::string> expected = Pieces(text);
        GedcomFile file;
        ASSERT_TRUE(file.Open(path));
        std::vector<int64_t> positions;
        char line[4096];
        size_t next = 0;
        int returns = 0;
        while (next < expected.size()) {
            if (positions.size() == next) {
                int64_t pos = 0;
                ASSERT_TRUE(file.GetPos(pos));
                positions.push_back(pos);
            }
            size_t textLength = 0;
            ASSERT_TRUE(file.ReadLine(line, sizeof line, textLength)) << "line " << next;
            const std::string& want = expected[next];
            ASSERT_EQ(textLength, std::min(want.size(), want.find('\0'))) << "round " << round << " line " << next;
            ASSERT_EQ(std::string(line, textLength), want.substr(0, textLength)) << "line " << next;
            ++next;
            // Now and then back to an earlier line, as a look-ahead returns.
            if (random() % 50 == 0 && returns < 40) {
                next -= std::min<size_t>(next, 1 + random() % 30);   // a line with a position
                ASSERT_TRUE(file.SetPos(positions[next]));
                ++returns;
            }
        }
        EXPECT_FALSE(file.ReadLine(line, sizeof line));
        EXPECT_TRUE(file.AtEnd());
    }
}

}  // namespace
