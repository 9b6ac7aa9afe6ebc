/*
 * Tests a pass that reads the child file, which is sorted by family, puts back together the
 * children of families that the sort mixed, and appends to each family line the line of its first
 * child and its child count. It also fills the last column of each individual line. When one of
 * its three files cannot be opened, a run stops as fatal with one message naming the step.
 * FindFamily and PrepFamiDB are also called directly after CreateFamCArray.
 */
#include <gtest/gtest.h>

#include <string>

#include "passes/DBCountChil.h"
#include "passes/PassTestSupport.h"
#include "run/Logs.h"

namespace {

std::string Individual(const std::string& mark, const std::string& spouses) {
    // Fifteen columns, with the spouse families in the eighth and an empty last column for the
    // pass to fill.
    return Row({"Smith", "John", "1850/", "M", mark, "7", "", spouses, "3", "B1", "E2", "", "", "", ""});
}
// The same line as the pass writes it: exactly 15 columns.
std::string Counted(const std::string& mark, const std::string& spouses, const std::string& flag) {
    return Row({"Smith", "John", "1850/", "M", mark, "7", "", spouses, "3", "B1", "E2", "", "", "", flag});
}

struct CountFixture : RunLogTest<CancelingView> {
};

}  // namespace

TEST_F(CountFixture, CountsChildrenPerFamily) {
    // Families in the locale's case-blind order (Ab < aC < B), the three
    // children of F3 on lines 10 to 12.
    std::string children = Row({"Ab", "1"}) + Row({"aC", "2"}) + Row({"aC", "3"}) + Row({"B", "4"});
    for (int i = 4; i < 10; ++i) children += Row({"E" + std::to_string(i), std::to_string(i)});
    children += Row({"F3", "10"}) + Row({"F3", "11"}) + Row({"F3", "12", "adopted"});
    WriteFile(dir / "_tmp-Ch.dat", children);
    WriteFile(dir / "_tmp-Fa.dat", Row({"Ab", "0", "1", "", "", "", "", "S1"}) +
                                       Row({"B", "", "", "", "", "", "", ""}) +
                                       Row({"F3", "2", "3", "3", "E1", "E2E3", "N1", "S2"}) +
                                       Row({"F4", "2", "3"}) + Row({"aC", "1", "", "", "", "", "", "S3"}));
    WriteFile(dir / "_tmp-In.dat", Individual("A", "@F4@F3") + Individual("", "") + Individual("01", "") +
                                       Individual("", "@F4") + Individual("", "@@B") + Individual("", "F3"));
    Counters.Families = 5;
    ASSERT_TRUE(DBCountChil(ctx).Run());

    // Each family gains the 0-based line of its first child in the child file and its count: Ab 0
    // and 1, aC 1 and 2, B 3 and 1, F3 10 and 3. F4 has no children and gets empty columns to the
    // same width.
    EXPECT_EQ(ReadFile(dir / "_tmp-Fa.dat"), Row({"Ab", "0", "1", "", "", "", "", "S1", "0", "1"}) +
                                                 Row({"B", "", "", "", "", "", "", "", "3", "1"}) +
                                                 Row({"F3", "2", "3", "3", "E1", "E2E3", "N1", "S2", "10", "3"}) +
                                                 Row({"F4", "2", "3", "", "", "", "", "", "", ""}) +
                                                 Row({"aC", "1", "", "", "", "", "", "S3", "1", "2"}));
    // The last column reads 1 where a family after an @ has children, as F3 in "@F4@F3" and B in
    // "@@B". It stays empty for F4 alone, for no families and for "F3" without its @.
    EXPECT_EQ(ReadFile(dir / "_tmp-In.dat"), Counted("A", "@F4@F3", "1") + Counted("", "", "") +
                                                 Counted("01", "", "") + Counted("", "@F4", "") +
                                                 Counted("", "@@B", "1") + Counted("", "F3", ""));
    EXPECT_EQ(ReadFile(dir / "_tmp-Ch.dat"), children);   // only read
    EXPECT_FALSE(FileExists(dir / "_tmpFile.dat"));
    EXPECT_EQ(StepCounter, 11u);
}

TEST_F(CountFixture, FindsEveryFamilyOfTheChildFile) {
    // Child links to families the file lacks (F0, F1) take room in the array
    // too; the families after them must still be counted.
    WriteFile(dir / "_tmp-Ch.dat", Row({"F0", "1"}) + Row({"F1", "2"}) + Row({"F2", "3"}) + Row({"F2", "4"}) +
                                       Row({"", "5"}) + Row({"F3", "6"}));
    DBCountChil pass(ctx);
    // There is room for two families while the child file names four, F0 and F1 included, yet F2
    // and F3 must still be found.
    ASSERT_TRUE(pass.AllocateArray(2));
    ASSERT_TRUE(pass.CreateFamCArray());
    EXPECT_GE(pass.FindFamily("F2"), 0);
    EXPECT_GE(pass.FindFamily("F3"), 0);
    EXPECT_EQ(pass.FindFamily(""), -1);   // a child line without family
    EXPECT_EQ(pass.FindFamily("F9"), -1);
    WriteFile(dir / "_tmp-Fa.dat", Row({"F2", "x"}) + Row({"F3", "y"}));
    ASSERT_TRUE(pass.PrepFamiDB());
    EXPECT_EQ(ReadFile(dir / "_tmp-Fa.dat"), "F2\tx\t\t\t\t\t\t\t2\t2\nF3\ty\t\t\t\t\t\t\t5\t1\n");
}

TEST_F(CountFixture, RegroupsChildrenOfFamiliesTheSortMixed) {
    // F1 and f1 are different families, but the case-blind sort ordered
    // their children by birth date together.
    WriteFile(dir / "_tmp-Ch.dat", Row({"f1", "0"}) + Row({"F1", "1"}) + Row({"f1", "2"}) + Row({"F1", "3"}) +
                                       Row({"F2", "4"}));
    WriteFile(dir / "_tmp-Fa.dat", Row({"F1", "h"}) + Row({"f1", "h"}) + Row({"F2", "h"}));
    WriteFile(dir / "_tmp-In.dat", Individual("", "@f1"));
    Counters.Families = 3;
    ASSERT_TRUE(DBCountChil(ctx).Run());
    EXPECT_EQ(ReadFile(dir / "_tmp-Ch.dat"),
              Row({"f1", "0"}) + Row({"f1", "2"}) + Row({"F1", "1"}) + Row({"F1", "3"}) + Row({"F2", "4"}));
    EXPECT_EQ(ReadFile(dir / "_tmp-Fa.dat"), "F1\th\t\t\t\t\t\t\t2\t2\nf1\th\t\t\t\t\t\t\t0\t2\nF2\th\t\t\t\t\t\t\t4\t1\n");
    EXPECT_FALSE(FileExists(dir / "_tmpFile.dat"));
}

TEST_F(CountFixture, EmptyChildFileLeavesCountsEmpty) {
    WriteFile(dir / "_tmp-Ch.dat", "");
    WriteFile(dir / "_tmp-Fa.dat", Row({"F1", "1", "2"}));
    WriteFile(dir / "_tmp-In.dat", Individual("", "@F1"));
    Counters.Families = 1;
    ASSERT_TRUE(DBCountChil(ctx).Run());
    // With no children, each family line is only padded to ten columns with empty counts.
    EXPECT_EQ(ReadFile(dir / "_tmp-Fa.dat"), "F1\t1\t2\t\t\t\t\t\t\t\n");
    EXPECT_EQ(ReadFile(dir / "_tmp-In.dat"), Counted("", "@F1", ""));
}

TEST_F(CountFixture, FileErrorsNameTheirStep) {
    struct Case {
        const char* missing;
        const char* caption;
    } cases[] = {{"_tmp-Ch.dat", "DBCountChil::CreateFamCArray"},
                 {"_tmp-In.dat", "DBCountChil::PrepIndiDB"},
                 {"_tmp-Fa.dat", "DBCountChil::PrepFamiDB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        for (const char* name : {"_tmp-Ch.dat", "_tmp-In.dat", "_tmp-Fa.dat"}) WriteFile(dir / name, Row({"F1", "2"}));
        std::remove((dir / c.missing).c_str());
        view.messages.clear();
        ctx.FatalFlag = 0;
        Counters.Families = 1;
        // Each missing file makes Run fail and sets FatalFlag, with one message that starts with
        // the step that opened it and ends with four blanks and a newline.
        EXPECT_FALSE(DBCountChil(ctx).Run());
        EXPECT_EQ(ctx.FatalFlag, 1);
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0],
                  std::string(c.caption) + ": Fatal Error opening file: " + (dir / c.missing) + "    \n");
    }
}
