// Run-log entries gathered by a LogBatch: written in their order, together,
// when the batch ends, when enough have gathered, or when the log closes;
// a failing log warns once per failed write of gathered entries.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "run/Logs.h"
#include "run/RunFiles.h"
#include "support/TestSupport.h"

namespace {

class LogBatches : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRunState();
        MakeContext(dir, &view);   // the view receives the warning boxes
    }
    void TearDown() override {
        CloseRunLog();
        SetCurrentView(nullptr);
    }
    std::string Log() const { return ReadFile(dir / "Logfile.txt"); }
    ScratchDir dir;
    RecordingView view;
};

TEST_F(LogBatches, EntriesKeepTheirOrderAndAreWrittenWhenTheBatchEnds) {
    ASSERT_TRUE(OpenRunLog(dir.path()));
    AddLogEntry("before\n");
    {
        LogBatch outer;
        AddLogEntry("one\n");
        {
            LogBatch inner;
            AddLogEntry("two\n");
        }
        AddLogEntry("three\n");
        EXPECT_EQ(Log(), "before\n");   // still gathered
    }
    EXPECT_EQ(Log(), "before\none\ntwo\nthree\n");
    AddLogEntry("after\n");
    EXPECT_EQ(Log(), "before\none\ntwo\nthree\nafter\n");

    // Closing the log writes what a batch has gathered; nothing is lost.
    {
        LogBatch batch;
        AddLogEntry("gathered\n");
        CloseRunLog();
        AddLogEntry("dropped: the log is closed\n");
    }
    EXPECT_EQ(Log(), "before\none\ntwo\nthree\nafter\ngathered\n");
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(LogBatches, ALargeBatchIsWrittenAsItGrows) {
    ASSERT_TRUE(OpenRunLog(dir.path()));
    const std::string entry(1000, 'e');
    LogBatch batch;
    std::string expected;
    for (size_t i = 0; expected.size() < LogBatchSize; ++i) {
        AddLogEntry(entry + std::to_string(i) + "\n");
        expected += entry + std::to_string(i) + "\n";
    }
    EXPECT_EQ(Log(), expected);
}

TEST_F(LogBatches, AFailingLogWarnsOncePerWriteOfGatheredEntries) {
    FailWritesToRunFile("Logfile.txt");
    ASSERT_TRUE(OpenRunLog(dir.path()));
    FailWritesToRunFile("");
    {
        LogBatch batch;
        for (int i = 0; i < 100; ++i) AddLogEntry("Tag Ignored on Line    " + std::to_string(i) + "\n");
        EXPECT_TRUE(view.messages.empty());
    }
    EXPECT_EQ(view.messages, std::vector<std::string>{"AddLogEntry: Unable to write to log file: Logfile.txt    "});
    AddLogEntry("x");   // outside a batch: a warning for the entry itself
    EXPECT_EQ(view.messages.size(), 2u);
}

}  // namespace
