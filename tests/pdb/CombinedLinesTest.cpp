// The database writer reads the combined file in large blocks and takes each
// line where it lies; it must see the lines a 36000-byte fgets would give:
// a longer line in pieces of 35999 bytes, and a line's text ending at a zero
// byte. Checked against the same data written the way those reads see it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdb/MakePDB.h"
#include "run/Logs.h"
#include "support/PdbReader.h"
#include "support/TestSupport.h"

namespace {

const std::string Marker = "<<ENDOFDATABASE>>\n";

std::string Combined(const std::vector<std::string>& individuals, const std::vector<std::string>& notes) {
    std::string s = "12 MAR 2003\t5\tfamily.ged\t05 MAR 2004\t3\n" + Marker;
    for (const std::string& line : individuals) s += line;
    s += Marker;
    for (int i = 1; i < 8; ++i) s += Marker;
    for (const std::string& line : notes) s += line;
    return s + Marker;
}

PdbFile Make(const ScratchDir& dir, RunContext& ctx, const std::string& combined) {
    ResetRunState();
    WriteFile(dir / "_tmp-Cb.dat", combined);
    ctx.CombinedPartLines = CombinedPartLines(combined);
    EXPECT_TRUE(MakePDB(ctx).Run());
    return ReadPdb(dir / "GenDB-Lore.pdb");
}

using CombinedLines = RunLogTest<>;

TEST_F(CombinedLines, ZeroBytesEndTheLineAcrossManyBlocks) {
    // Raw lines, and the same lines as the reads see them.
    std::vector<std::string> raw, seen;
    for (int i = 0; i < 20000; ++i) {
        std::string text = "I" + std::to_string(i) + "\tName " + std::string(size_t(i % 97), 'n') + "\t" +
                           std::to_string(i % 7);
        if (i % 50 == 7) {
            // Text after a zero byte is not part of the line.
            raw.push_back(text + std::string(1, '\0') + "\tlost\n");
        } else {
            raw.push_back(text + "\n");
        }
        seen.push_back(text + "\n");
    }
    // Notes over several records; the line that does not fit is carried.
    std::vector<std::string> notes;
    for (int i = 0; i < 400; ++i) notes.push_back(std::to_string(i) + "\t" + std::string(size_t(1000 + i * 7), 'x') + "\n");

    PdbFile expected = Make(dir, ctx, Combined(seen, notes));
    ASSERT_TRUE(expected.ok()) << expected.error;
    PdbFile got = Make(dir, ctx, Combined(raw, notes));
    ASSERT_TRUE(got.ok()) << got.error;
    EXPECT_GT(got.recordCount, 500);
    EXPECT_EQ(got.recordCount, expected.recordCount);
    for (int s = 0; s < 9; ++s) EXPECT_EQ(got.sectionStart[s], expected.sectionStart[s]) << s;
    ASSERT_EQ(got.records.size(), expected.records.size());
    for (size_t r = 0; r < got.records.size(); ++r)
        EXPECT_TRUE(got.records[r] == expected.records[r]) << "record " << r;
}

TEST_F(CombinedLines, ALineLongerThanTheLimitComesInPiecesOf35999) {
    // 80,000 characters: pieces of 35999, 35999 and 8002 characters, each
    // an entry of its own, the first two without their newline.
    const std::string text = "I0\tName\t" + std::string(80000 - 8, 'L');
    std::vector<std::string> individuals = {"I9\tBefore\n", text + "\n", "I1\tAfter\n"};
    PdbFile f = Make(dir, ctx, Combined(individuals, {"0\tnote\n"}));
    ASSERT_TRUE(f.ok()) << f.error;
    std::string error;
    std::vector<PdbEntry> entries = SectionEntries(f, 0, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].col(2), "Before");
    // The record of five entries overflows, so the free texts are cut to fit;
    // the identifiers and the pieces' places are what count here.
    EXPECT_EQ(entries[1].col(1), "I0");
    EXPECT_EQ(entries[1].col(2), "Name");
    EXPECT_EQ(entries[1].col(3), std::string(35999 - 8, 'L'));   // not a free text: never cut
    EXPECT_EQ(entries[2].col(1).find_first_not_of('L'), std::string::npos);
    EXPECT_EQ(entries[2].col(2), "");
    EXPECT_EQ(entries[3].col(1), std::string(80000 - 2 * 35999, 'L'));   // shorter than the cut
    EXPECT_EQ(entries[4].col(1), "I1");
    EXPECT_EQ(entries[4].col(2), "After");
}

}  // namespace
