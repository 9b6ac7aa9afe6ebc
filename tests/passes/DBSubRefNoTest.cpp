/*
 * Tests the pass that numbers families, sources and repositories by their line in the key files
 * and rewrites references to them. Spouse lists, parent family, citation source and repository
 * columns are replaced by those numbers. CreateXRefArray loads one key file into the array that
 * AllocateArray sized, FindXRef looks an identifier up in it, and PrepDB rewrites one file through
 * _tmpFile.dat. Unknown references become empty without any log entry, and key files are only
 * read.
 */
#include <gtest/gtest.h>

#include <string>

#include "passes/DBSubRefNo.h"
#include "passes/PassTestSupport.h"
#include "run/Logs.h"

namespace {

// Spouses go in the eighth column as "@"-prefixed ids and the parent family in the ninth; the
// identifier column is already a number.
std::string Individual(const std::string& spouses, const std::string& parent) {
    return Row({"Smith", "John", "1850/", "M", "", "3", "", spouses, parent, "B1", "E2", "", "", "", "1"});
}

struct SubRefFixture : RunLogTest<> {
};

}  // namespace

TEST_F(SubRefFixture, NumbersFamiliesSourcesAndRepositories) {
    // Key files in the locale's case-blind order: Ab < aC < B.
    WriteFile(dir / "_tmp-Fa.dat", Row({"Ab", "1"}) + Row({"aC", "2"}) + Row({"B", ""}) + Row({"F3", "4"}) +
                                       Row({"F4", ""}));
    WriteFile(dir / "_tmp-So.dat", Row({"S1", "", "", "", "", "", "", "", "Title"}) + Row({"s2", "0"}));
    WriteFile(dir / "_tmp-Re.dat", "");
    // Spouse list "aC" lacks the leading "@" and comes out empty, as does unknown FX; "@Ab@FX@B"
    // keeps only 0 and 2.
    WriteFile(dir / "_tmp-In.dat", Individual("@Ab@FX@B", "F4") + Individual("", "") + Individual("aC", "") +
                                       Individual("@FX", "FX") + Individual("@aC", "B"));
    WriteFile(dir / "_tmp-SC.dat", Row({"S1", "N1", "p. 5", "", "", "3", "", "text"}) + Row({"s2", "", "p. 1"}) +
                                       Row({"S9", "", "p. 2"}) + Row({"", "N2", "p. 3"}));
    // With an empty repository file, R1 is unknown and becomes empty.
    WriteFile(dir / "_tmp-RC.dat", Row({"R1", "", "CALN"}) + Row({"", "N3", "", "Book"}));
    Counters.Families = 5;
    Counters.Sources = 2;
    Counters.Repositories = 0;
    ASSERT_TRUE(DBSubRefNo(ctx).Run());

    EXPECT_EQ(ReadFile(dir / "_tmp-In.dat"), Individual("@0@2", "4") + Individual("", "") + Individual("", "") +
                                                 Individual("", "") + Individual("@1", "2"));
    EXPECT_EQ(ReadFile(dir / "_tmp-SC.dat"), Row({"0", "N1", "p. 5", "", "", "3", "", "text"}) +
                                                 Row({"1", "", "p. 1"}) + Row({"", "", "p. 2"}) +
                                                 Row({"", "N2", "p. 3"}));
    EXPECT_EQ(ReadFile(dir / "_tmp-RC.dat"), Row({"", "", "CALN"}) + Row({"", "N3", "", "Book"}));
    // Key files are only read; nothing is logged for a missing record.
    EXPECT_EQ(ReadFile(dir / "_tmp-So.dat"), Row({"S1", "", "", "", "", "", "", "", "Title"}) + Row({"s2", "0"}));
    EXPECT_EQ(ReadFile(dir / "Logfile.txt"), "");
    EXPECT_FALSE(FileExists(dir / "_tmpFile.dat"));
    // This pass makes no progress steps.
    EXPECT_EQ(StepCounter, 0u);
}

TEST_F(SubRefFixture, EveryLineOfAKeyFileKeepsItsPosition) {
    // A record line without identifier is still an entry of its section.
    WriteFile(dir / "_tmp-Fa.dat", Row({"F0", "1"}) + "\t\t\n" + Row({"", "2"}) + Row({"F3", "x"}));
    DBSubRefNo pass(ctx);
    ASSERT_TRUE(pass.AllocateArray(4));
    ASSERT_TRUE(pass.CreateXRefArray(TmpFamilies));
    EXPECT_EQ(pass.UsedEntries, 4u);
    EXPECT_EQ(pass.FindXRef("F3"), 3);
    EXPECT_EQ(pass.FindXRef("F0"), 0);
    // Lookup is by the first column only: "2", empty and null are never found.
    EXPECT_EQ(pass.FindXRef("2"), -1);
    EXPECT_EQ(pass.FindXRef(""), -1);
    EXPECT_EQ(pass.FindXRef(nullptr), -1);
}

TEST_F(SubRefFixture, SpouseListKeepsWholeNumbersWithin460Characters) {
    // 153 two-letter families on lines 10000 and on: their numbers need
    // 6 characters each, so only 76 fit into 460.
    std::string families, spouses;
    // Ten thousand one-column families push later numbers to five digits, so each "@" entry needs
    // 6 characters and 460 / 6 leaves 76 whole entries.
    for (int i = 0; i < 10000; ++i) families += Row({"P" + std::to_string(i), ""});
    for (int i = 0; i < 153; ++i) {
        // Two-letter ids from "aa" through "fw" keep the source list at 459 characters.
        std::string id = {char('a' + i / 26), char('a' + i % 26)};
        families += Row({id, ""});
        spouses += "@" + id;
    }
    ASSERT_LE(spouses.size(), 460u);
    WriteFile(dir / "_tmp-Fa.dat", families);
    WriteFile(dir / "_tmp-In.dat", Individual(spouses, ""));
    DBSubRefNo pass(ctx);
    ASSERT_TRUE(pass.AllocateArray(10153));
    ASSERT_TRUE(pass.CreateXRefArray(TmpFamilies));
    ASSERT_TRUE(pass.PrepDB(TmpIndividuals));
    std::string expected;
    for (int i = 0; i < 76; ++i) expected += "@" + std::to_string(10000 + i);
    EXPECT_EQ(ReadFile(dir / "_tmp-In.dat"), Individual(expected, ""));
}

// Each missing file must be reported by the step that opens it: key files by CreateXRefArray,
// rewritten files by PrepDB.
TEST_F(SubRefFixture, FileErrorsNameTheirStep) {
    struct Case {
        const char* missing;
        const char* caption;
    } cases[] = {{"_tmp-Fa.dat", "DBSubRefNo::CreateXRefArray"},
                 {"_tmp-In.dat", "DBSubRefNo::PrepDB"},
                 {"_tmp-So.dat", "DBSubRefNo::CreateXRefArray"},
                 {"_tmp-RC.dat", "DBSubRefNo::PrepDB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        // Every file gets one line so only the removed file can fail.
        for (const char* name : {"_tmp-Fa.dat", "_tmp-In.dat", "_tmp-So.dat", "_tmp-SC.dat", "_tmp-Re.dat",
                                 "_tmp-RC.dat"})
            WriteFile(dir / name, Row({"X1", "2"}));
        std::remove((dir / c.missing).c_str());
        view.messages.clear();
        ctx.FatalFlag = 0;
        // Counts of 1 make the pass read each key file.
        Counters.Families = Counters.Sources = Counters.Repositories = 1;
        EXPECT_FALSE(DBSubRefNo(ctx).Run());
        EXPECT_EQ(ctx.FatalFlag, 1);
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0],
                  std::string(c.caption) + ": Fatal Error opening file: " + (dir / c.missing) + "    \n");
    }
}
