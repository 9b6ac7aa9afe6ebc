/*
 * Tests the pass that replaces individual identifiers in the child, family and individual work
 * files with the individual's line number, looked up in the index loaded into an array. In the
 * individual file, a main line with alternates gets the mark "A" plus their line numbers. Each
 * alternate gets the mark "A" and its main line's number in place of its identifier. Tests load
 * the index by calling AllocateArray before LoadIndexArray, then call FindIndiNo or PrepDB
 * directly, or run the whole pass. Unknown identifiers become empty and are logged. The rewrite
 * goes through _tmpFile.dat, which is gone afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "passes/DBIndiRefSwap.h"
#include "passes/PassTestSupport.h"
#include "run/Logs.h"
#include "run/RunFiles.h"

namespace {

// Name defaults to Smith so alternate lines can differ from the main line by surname.
std::string Individual(const std::string& mark, const std::string& xref, const std::string& name = "Smith") {
    // Fourteen columns, the last not empty, so that a rewrite keeps every one.
    return Row({name, "John", "1850/", "M", mark, xref, "", "@F1", "F2", "B1", "E2", "", "S1", "R1"});
}

// The child file's sort prefix: family id to 21, birth key to 8 characters.
std::string ChildLine(const std::string& family, const std::string& child, const std::string& key = "0") {
    // Pads the family id to 21 characters and the key to 8; with the default key "0", F1 gives
    // "F1", 19 spaces, "0" and 7 spaces. The rewrite drops this prefix column.
    std::string prefix = family + std::string(21 - family.size(), ' ') + key + std::string(8 - key.size(), ' ');
    return Row({prefix, family, child, "birth", "N1", "S4"});
}

// Reads the run log afresh on each call, so each check sees every entry written so far.
struct RefSwapFixture : RunLogTest<CancelingView> {
    std::string Log() { return ReadFile(dir / "Logfile.txt"); }
};

// Individuals on lines 0..6 and the index as the locale-aware, case-blind
// index sort leaves it: Ab < aC < B, and I1 / i1 mixed together.
const std::string IndividualFile = Individual("", "Ab") + Individual("", "aC") + Individual("A", "I1") +
                                   Individual("01", "I1", "Smyth") + Individual("", "B") +
                                   Individual("A", "i1") + Individual("01", "i1", "Smyth");
// Each index line holds the identifier, its individual-file line and a flag that is 0 for a main
// line and 1 for an alternate. The case-blind order interleaves I1 and i1, which a byte-order
// binary search over this file would not find.
const std::string IndexFile =
    "Ab\t0\t0\naC\t1\t0\nB\t4\t0\nI1\t2\t0\ni1\t5\t0\nI1\t3\t1\ni1\t6\t1\n";

}  // namespace

TEST_F(RefSwapFixture, ReplacesEveryIndividualReferenceByItsNumber) {
    WriteFile(dir / "_tmp-In.dat", IndividualFile);
    WriteFile(dir / "_tmp-Ix.dat", IndexFile);
    // B carries a full eight-character key, i1 the default, and I9 is not an individual at all.
    WriteFile(dir / "_tmp-Ch.dat", ChildLine("F1", "B", "18500312") + ChildLine("F1", "i1") + ChildLine("F2", "I9"));
    WriteFile(dir / "_tmp-Fa.dat", Row({"F1", "B", "aC", "2", "E1", "", "", ""}) +
                                       Row({"F2", "", "ZZ", "", "", "", "", ""}) +
                                       Row({"F3", "I1", "i1", "", "", "", "", ""}));
    // Sizes the index array for the seven index lines.
    Counters.IndexEntries = 7;
    ASSERT_TRUE(DBIndiRefSwap(ctx).Run());

    // The prefix column is gone, B and i1 became 4 and 5, and unknown I9 became an empty column.
    EXPECT_EQ(ReadFile(dir / "_tmp-Ch.dat"), "F1\t4\tbirth\tN1\tS4\nF1\t5\tbirth\tN1\tS4\nF2\t\tbirth\tN1\tS4\n");
    // Lookups are case-sensitive: F3's I1 and i1 become 2 and 5, and ZZ becomes empty.
    EXPECT_EQ(ReadFile(dir / "_tmp-Fa.dat"), "F1\t4\t1\t2\tE1\t\t\nF2\t\t\t\t\t\t\nF3\t2\t5\t\t\t\t\n");
    EXPECT_EQ(ReadFile(dir / "_tmp-In.dat"),
              Individual("", "Ab") + Individual("", "aC") + Individual("A3", "I1") +
                  Individual("A", "2", "Smyth") + Individual("", "B") + Individual("A6", "i1") +
                  Individual("A", "5", "Smyth"));
    // Missing references are logged; an absent husband is not.
    EXPECT_NE(Log().find("Data Error: I9 cross reference missing in GEDCOM file\n"), std::string::npos);
    EXPECT_NE(Log().find("Data Error: ZZ cross reference missing in GEDCOM file\n"), std::string::npos);
    EXPECT_EQ(Log().find("Data Error:  cross"), std::string::npos);
    EXPECT_EQ(view.messages.size(), 0u);
    EXPECT_FALSE(FileExists(dir / "_tmpFile.dat"));
    EXPECT_TRUE(FileExists(dir / "_tmp-Ix.dat"));
    // 13 equals the 3 child, 3 family and 7 individual lines rewritten.
    EXPECT_EQ(StepCounter, 13u);
}

TEST_F(RefSwapFixture, FindsIdentifiersInByteOrderWhateverTheFileOrder) {
    // Every identifier must be found, also those a byte-wise search of the
    // collation-ordered file would miss.
    WriteFile(dir / "_tmp-Ix.dat", IndexFile);
    DBIndiRefSwap pass(ctx);
    // AllocateArray must come before LoadIndexArray, with room for every index line.
    ASSERT_TRUE(pass.AllocateArray(7));
    ASSERT_TRUE(pass.LoadIndexArray());
    char out[AltListSize];
    struct Case {
        const char* xref;
        int number;
    } cases[] = {{"Ab", 0}, {"aC", 1}, {"B", 4}, {"I1", 2}, {"i1", 5}, {"b", -1}, {"AC", -1}, {"", -1}};
    // With the alternate flag false, the result is the line number or -1; a case-changed or empty
    // identifier is never found.
    for (const auto& c : cases) EXPECT_EQ(pass.FindIndiNo(c.xref, out, false), c.number) << c.xref;
    // With the flag true, a found identifier returns 0 and fills out with "A" plus each alternate
    // line number, or leaves out empty when there are none.
    EXPECT_EQ(pass.FindIndiNo("I1", out, true), 0);
    EXPECT_STREQ(out, "A3");
    EXPECT_EQ(pass.FindIndiNo("B", out, true), 0);
    EXPECT_STREQ(out, "");
}

TEST_F(RefSwapFixture, AlternateListKeepsWholeNumbersWithin140Characters) {
    // 19 alternate names with seven-digit numbers need 152 characters.
    std::string index = "X\t1000000\t0\n";
    // Each alternate entry "A" plus seven digits takes 8 characters, so 17 take 136 and an 18th
    // would reach 144, over 140.
    for (int i = 1; i <= 19; ++i) index += "X\t" + std::to_string(1000000 + i) + "\t1\n";
    WriteFile(dir / "_tmp-Ix.dat", index);
    DBIndiRefSwap pass(ctx);
    ASSERT_TRUE(pass.AllocateArray(20));
    ASSERT_TRUE(pass.LoadIndexArray());
    char out[AltListSize];
    ASSERT_EQ(pass.FindIndiNo("X", out, true), 0);
    std::string expected;
    for (int i = 1; i <= 17; ++i) expected += "A" + std::to_string(1000000 + i);
    EXPECT_EQ(std::string(out), expected);   // 136 characters; an 18th would not fit whole
    // The main line number is still returned whole with the flag false.
    EXPECT_EQ(pass.FindIndiNo("X", out, false), 1000000);
}

TEST_F(RefSwapFixture, CancelLeavesThePartlyRewrittenFileInPlace) {
    std::string in;
    for (int i = 0; i < 150; ++i) in += Individual("", "I" + std::to_string(i));
    WriteFile(dir / "_tmp-In.dat", in + Individual("A", "I0"));
    // Only I0 is indexed, with no alternates, so the rewritten lines equal the input lines byte
    // for byte.
    WriteFile(dir / "_tmp-Ix.dat", "I0\t0\t0\n");
    DBIndiRefSwap pass(ctx);
    ASSERT_TRUE(pass.AllocateArray(1));
    ASSERT_TRUE(pass.LoadIndexArray());
    // Cancel at the second look, after the first hundred lines.
    view.cancelAt = 2;
    EXPECT_FALSE(pass.PrepDB(TmpIndividuals));
    EXPECT_EQ(ctx.FatalFlag, 0);
    std::string rewritten = ReadFile(dir / "_tmp-In.dat");
    // The source file now holds exactly the first 100 rewritten lines; the rest of the input is
    // lost and the work file is removed.
    EXPECT_EQ(rewritten, in.substr(0, rewritten.size()));
    EXPECT_EQ(std::count(rewritten.begin(), rewritten.end(), '\n'), 100);
    EXPECT_FALSE(FileExists(dir / "_tmpFile.dat"));
    EXPECT_EQ(TempFileTable[TmpIndividuals].Handle, nullptr);
}

TEST_F(RefSwapFixture, FileErrorsKeepTheSourceAndAreFatal) {
    // A family whose husband I0 is indexed, so the rewrite would change the file if it completed.
    const std::string family = Row({"F1", "I0", "", "", "", "", "", ""});
    const FileErrorCase cases[] = {
        {"work file cannot be created",
         [&] { std::filesystem::create_directory(dir / "_tmpFile.dat"); }, "_tmpFile.dat",
         "Fatal Error opening file: "},
        {"work file cannot be written",
         [&] { FailWritesToRunFile("_tmpFile.dat"); }, "_tmpFile.dat",
         "Fatal Error writing to file: "},
        {"file to rewrite missing", [&] { std::filesystem::remove(dir / "_tmp-Fa.dat"); }, "_tmp-Fa.dat",
         "Fatal Error opening file: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Files, messages and FatalFlag are restored before each case, since an earlier case may
        // remove or alter them.
        WriteFile(dir / "_tmp-Ix.dat", "I0\t0\t0\n");
        WriteFile(dir / "_tmp-Fa.dat", family);
        view.messages.clear();
        ctx.FatalFlag = 0;
        c.arrange();
        DBIndiRefSwap pass(ctx);
        ASSERT_TRUE(pass.AllocateArray(1));
        ASSERT_TRUE(pass.LoadIndexArray());
        EXPECT_FALSE(pass.PrepDB(TmpFamilies));
        // Clears the forced write failure before the next case runs.
        FailWritesToRunFile("");
        EXPECT_EQ(ctx.FatalFlag, 1);
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0], "DBIndiRefSwap::PrepDB: " + c.Message(dir));
        // Unless the case removed it, the family file must keep its original content after a
        // failed rewrite.
        if (FileExists(dir / "_tmp-Fa.dat")) {
            EXPECT_EQ(ReadFile(dir / "_tmp-Fa.dat"), family);
        }
        // Removes the directory from the first case so later cases can create the work file.
        std::filesystem::remove_all(dir / "_tmpFile.dat");
    }
    EXPECT_EQ(TempFileTable[TmpFamilies].Handle, nullptr);
}
