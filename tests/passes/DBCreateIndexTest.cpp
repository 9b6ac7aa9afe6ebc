/*
 * Tests the index pass, which reads the individual work file and writes one tab-separated line per
 * input line: identifier, input line number and a 0 or 1 flag, ordered by identifier. Each test
 * writes the input into the scratch directory, runs CreateIndex or Run, and checks the output and
 * the IndexEntries counter. It also checks progress calls, messages, the run log and that both
 * work-file handles end up closed. Marks "" and "A" give flag 0, while "01" and "a" give 1.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "passes/DBCreateIndex.h"
#include "passes/PassTestSupport.h"
#include "run/Logs.h"
#include "run/RunFiles.h"

namespace {

// Builds a fifteen-column individual line with the mark in the fifth column and the identifier in
// the sixth; the other columns do not affect the index.
std::string Individual(const std::string& mark, const std::string& xref) {
    return Row({"Smith", "John", "1850/", "M", mark, xref, "", "", "", "", "", "", "", "", ""});
}

// Gives each test the scratch directory, run context, run log and a view that records calls and
// can press Cancel.
struct IndexFixture : RunLogTest<CancelingView> {
};

}  // namespace

TEST_F(IndexFixture, WritesOneLinePerIndividualLine) {
    WriteFile(dir / "_tmp-In.dat", Individual("A", "I2") + Individual("01", "I2") + Individual("", "I1") +
                                       Individual("a", "I3") + "Smith\tJohn\n");
    // Both counters are preset to show their effect: IndexEntries is overwritten with the 5 lines
    // written rather than added to 99, and the progress range of 3 comes from this count of 250,
    // not from the five lines in the file.
    Counters.Individuals = 250;
    Counters.IndexEntries = 99;
    ASSERT_TRUE(DBCreateIndex(ctx).CreateIndex());
    // Ordered by identifier, main line first.
    EXPECT_EQ(ReadFile(dir / "_tmp-Ix.dat"), "\t4\t0\nI1\t2\t0\nI2\t0\t0\nI2\t1\t1\nI3\t3\t1\n");
    EXPECT_EQ(Counters.IndexEntries, 5u);
    EXPECT_EQ(view.calls.front(), "SetProgressRange 3");
    // The pass only reads the individual file and leaves it in place.
    EXPECT_TRUE(FileExists(dir / "_tmp-In.dat"));
    EXPECT_EQ(TempFileTable[TmpIndividuals].Handle, nullptr);
    EXPECT_EQ(TempFileTable[TmpIndex].Handle, nullptr);
    EXPECT_EQ(ctx.FatalFlag, 0);
}

TEST_F(IndexFixture, EmptyIndividualFileGivesEmptyIndex) {
    // An empty input still succeeds, writing an empty index and a count of zero.
    WriteFile(dir / "_tmp-In.dat", "");
    ASSERT_TRUE(DBCreateIndex(ctx).CreateIndex());
    EXPECT_EQ(ReadFile(dir / "_tmp-Ix.dat"), "");
    EXPECT_EQ(Counters.IndexEntries, 0u);
}

TEST_F(IndexFixture, TicksEveryHundredLinesAndStopsOnCancel) {
    std::string in;
    for (int i = 0; i < 150; ++i) in += Individual("", "I" + std::to_string(i));
    WriteFile(dir / "_tmp-In.dat", in);
    view.cancelAt = 2;   // Cancel pressed before the 101st line
    // Cancel makes the pass return false without setting FatalFlag.
    EXPECT_FALSE(DBCreateIndex(ctx).CreateIndex());
    EXPECT_EQ(ctx.FatalFlag, 0);
    // The line count and the step count both stop at 100, so the pass checks for Cancel only
    // between blocks of a hundred lines.
    EXPECT_EQ(Counters.IndexEntries, 100u);
    EXPECT_EQ(StepCounter, 100u);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0], "Kinloom: GEDCOM File Processing Canceled    ");
    EXPECT_EQ(TempFileTable[TmpIndex].Handle, nullptr);
}

// Each case arranges one file failure, then expects a false result, FatalFlag 1, exactly one
// message captioned with the method, the same text in the log, and both handles closed.
TEST_F(IndexFixture, FileErrorsAreFatal) {
    const FileErrorCase cases[] = {
        {"missing input", [] {}, "_tmp-In.dat", "Fatal Error opening file: "},
        {"index cannot be created",
         [&] {
             WriteFile(dir / "_tmp-In.dat", Individual("", "I1"));
             // A directory in place of the index file makes opening it for writing fail.
             std::filesystem::create_directory(dir / "_tmp-Ix.dat");
         },
         "_tmp-Ix.dat", "Fatal Error opening file: "},
        {"index cannot be written",
         [&] {
             WriteFile(dir / "_tmp-In.dat", Individual("", "I1"));
             FailWritesToRunFile("_tmp-Ix.dat");
         },
         "_tmp-Ix.dat", "Fatal Error writing to file: "},
        {"input cannot be read",
         [&] { std::filesystem::create_directory(dir / "_tmp-In.dat"); },
         "_tmp-In.dat", "Unknown Fatal Error accessing file: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so files, messages and FatalFlag are reset before each
        // arrange step.
        std::filesystem::remove_all(dir / "_tmp-In.dat");
        std::filesystem::remove_all(dir / "_tmp-Ix.dat");
        view.messages.clear();
        ctx.FatalFlag = 0;
        c.arrange();
        EXPECT_FALSE(DBCreateIndex(ctx).CreateIndex());
        // Clears the forced write failure right after the pass so it cannot leak into the next
        // case.
        FailWritesToRunFile("");
        EXPECT_EQ(ctx.FatalFlag, 1);
        std::string text = c.Message(dir);
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0], "DBCreateIndex::CreateIndex: " + text);
        EXPECT_NE(ReadFile(dir / "Logfile.txt").find(text), std::string::npos);
        EXPECT_EQ(TempFileTable[TmpIndividuals].Handle, nullptr);
        EXPECT_EQ(TempFileTable[TmpIndex].Handle, nullptr);
    }
}

// Run needs at least two index entries, so an empty file and a single individual both end as a
// fatal error with the same explanation.
TEST_F(IndexFixture, RunFailsWithoutTwoIndexEntriesAndSaysWhy) {
    for (const std::string& in : {std::string(), Individual("", "I1")}) {
        WriteFile(dir / "_tmp-In.dat", in);
        ctx.FatalFlag = 0;
        view.messages.clear();
        EXPECT_FALSE(DBCreateIndex(ctx).Run());
        EXPECT_EQ(ctx.FatalFlag, 1);
        EXPECT_EQ(view.messages, std::vector<std::string>{std::string("DBCreateIndex::Run: ") +
                                                           DBCreateIndex::TooFewNamesText()});
    }
    EXPECT_NE(ReadFile(dir / "Logfile.txt").find(DBCreateIndex::TooFewNamesText()), std::string::npos);
}
