// The reference passes with the source citations numbered on a second
// thread must come out exactly as on one thread: the same files, run-log
// entries, progress steps and messages; a failure of the second thread's file
// is reported by the run's thread where the rewrite would have reported it,
// and a cancel stops the second thread within a bounded number of lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "passes/DBLinkRefs.h"
#include "passes/PassTestSupport.h"
#include "run/Logs.h"
#include "run/RunFiles.h"

namespace {

// A view that notes whether any call came from another thread than the one
// that made it, and presses Cancel at the first look at the window at which
// cancelWhen says so.
class ThreadCheckingView : public CancelingView {
public:
    std::thread::id owner = std::this_thread::get_id();
    bool foreignCall = false;
    std::function<bool()> cancelWhen;
    void Check() { foreignCall = foreignCall || std::this_thread::get_id() != owner; }
    void StepProgressBar() override {
        Check();
        CancelingView::StepProgressBar();
    }
    void PumpMessages() override {
        Check();
        CancelingView::PumpMessages();
        if (cancelWhen && ctx && !ctx->CancelFlag && cancelWhen()) ctx->CancelFlag = 1;
    }
    void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override {
        Check();
        CancelingView::ShowMessage(text, caption, icon);
    }
};

const char* const Files[] = {"_tmp-Ch.dat", "_tmp-Fa.dat", "_tmp-In.dat", "_tmp-SC.dat", "_tmp-RC.dat"};

class DBLinkRefsSecondThreadTest : public RunLogTest<ThreadCheckingView> {
protected:
    void TearDown() override {
        RunLogTest::TearDown();
        DBLinkRefs::UseSecondThread = true;
        DBLinkRefs::SecondThreadMinBytes = DefaultMinBytes;
        FailWritesToRunFile("");
    }
    static inline const uint64_t DefaultMinBytes = DBLinkRefs::SecondThreadMinBytes;

    // Individuals, families and children with a missing reference each, and
    // `citations` source citations of known and unknown sources.
    void WriteInput(int citations, uint32_t sources) {
        WriteFile(dir / "_tmp-In.dat",
                  Row({"Doe", "Jane", "1855/", "F", "", "I2", "", "@F1@F9", "", "", "", "", "", "", ""}) +
                      Row({"Smith", "John", "1850/", "M", "A", "I1", "", "@F1", "", "B0", "", "", "S0", "R1", ""}) +
                      Row({"Smith", "Johnny", "1850/", "", "01", "I1", "", "", "", "", "", "", "", "", ""}) +
                      Row({"Smith", "Tom", "1880/", "M", "", "I3", "", "", "F1", "", "", "", "", "", ""}));
        WriteFile(dir / "_tmp-Ix.dat", "I1\t1\t0\nI1\t2\t1\nI2\t0\t0\nI3\t3\t0\n");
        WriteFile(dir / "_tmp-Ch.dat", Row({"F1                   18800101", "F1", "I3", "birth", "", ""}) +
                                           Row({"F1                   18820101", "F1", "I9", "", "", ""}));
        WriteFile(dir / "_tmp-Fa.dat", Row({"F1", "I1", "I5", "1", "E1", "", "", ""}));
        std::string sourceLines;
        for (uint32_t s = 0; s < sources; ++s) sourceLines += Row({"S" + std::to_string(s * 7 % 50), "", "Title"});
        WriteFile(dir / "_tmp-So.dat", sourceLines);
        std::string citationLines;
        for (int c = 0; c < citations; ++c)
            citationLines += Row({"S" + std::to_string(c % 61), "", "p. " + std::to_string(c), "", "", "3", "", ""});
        citationLines_ = citationLines;
        WriteFile(dir / "_tmp-SC.dat", citationLines);
        WriteFile(dir / "_tmp-RC.dat", Row({"R1", "", "call", ""}) + Row({"R2", "", "", ""}));
        WriteFile(dir / "_tmp-Re.dat", Row({"R1", "", "Archive", ""}));
        Counters.IndexEntries = 4;
        Counters.Families = 1;
        Counters.Sources = sources;
        Counters.Repositories = 1;
    }
    std::string citationLines_;

    struct Outcome {
        bool ok = false;
        int fatal = 0;
        std::vector<std::string> files;
        std::string log;
        uint32_t ticks = 0;
        std::vector<std::string> calls;
        std::vector<std::string> messages;
        std::vector<std::string> leftovers;
        uint32_t secondLines = 0;   // citations the second thread numbered
    };

    // arrange, when given, runs once the input is written.
    Outcome Run(bool second, int citations, uint32_t sources, const std::function<void()>& arrange = {}) {
        DBLinkRefs::UseSecondThread = second;
        DBLinkRefs::SecondThreadMinBytes = 0;
        WriteFile(dir / "Logfile.txt", "");
        CloseRunLog();
        EXPECT_TRUE(OpenRunLog(ctx.ProgramDir));
        WriteInput(citations, sources);
        if (arrange) arrange();
        view.calls.clear();
        view.messages.clear();
        ctx.FatalFlag = 0;
        StepCounter = 0;
        Outcome o;
        {
            DBLinkRefs links(ctx);
            o.ok = links.LinkChildren() && links.CountChildren() && links.RewriteFiles();
            links.StopSecondThread();
            o.secondLines = links.SecondThreadLines();
        }
        o.fatal = ctx.FatalFlag;
        for (const char* name : Files) o.files.push_back(ReadFile(dir / name));
        CloseRunLog();
        o.log = ReadFile(dir / "Logfile.txt");
        EXPECT_TRUE(OpenRunLog(ctx.ProgramDir));
        o.ticks = StepCounter;
        for (const std::string& call : view.calls)
            if (call.rfind("PumpMessages", 0) != 0) o.calls.push_back(call);
        o.messages = view.messages;
        for (const std::string& name : ListDir(dir.path()))
            if (name.rfind("_tmpFile", 0) == 0) o.leftovers.push_back(name);
        EXPECT_FALSE(view.foreignCall);
        return o;
    }
};

TEST_F(DBLinkRefsSecondThreadTest, GivesWhatOneThreadGives) {
    // With sources, and without any (left out): every citation unknown.
    for (uint32_t sources : {40u, 0u}) {
        SCOPED_TRACE(sources);
        const Outcome one = Run(false, 3000, sources);
        const Outcome two = Run(true, 3000, sources);
        ASSERT_TRUE(one.ok);
        EXPECT_TRUE(two.ok);
        EXPECT_EQ(two.files, one.files);
        EXPECT_EQ(two.log, one.log);
        EXPECT_EQ(two.ticks, one.ticks);
        EXPECT_EQ(two.calls, one.calls);
        EXPECT_TRUE(two.leftovers.empty());
        EXPECT_EQ(two.secondLines, 3000u);
        // The citations were numbered: S3, the 30th source, as 29; without
        // sources none is known.
        EXPECT_NE(one.files[3], citationLines_);
        EXPECT_NE(one.files[3].find(sources ? "\n29\t\tp. 3\t" : "\n\t\tp. 3\t"), std::string::npos);
    }
}

// Files the second thread cannot read are left to the run's thread, which
// meets and reports the errors the rewrite always met.
TEST_F(DBLinkRefsSecondThreadTest, UnreadableFilesAreReportedAsOnOneThread) {
    for (const char* missing : {"_tmp-So.dat", "_tmp-SC.dat"}) {
        SCOPED_TRACE(missing);
        const auto arrange = [&] { std::remove((dir / missing).c_str()); };
        const Outcome one = Run(false, 3000, 40, arrange);
        const Outcome two = Run(true, 3000, 40, arrange);
        EXPECT_FALSE(one.ok);
        EXPECT_EQ(one.fatal, 1);
        ASSERT_EQ(one.messages.size(), 1u);
        EXPECT_NE(one.messages[0].find(missing), std::string::npos);
        EXPECT_EQ(two.ok, one.ok);
        EXPECT_EQ(two.fatal, one.fatal);
        EXPECT_EQ(two.messages, one.messages);
        EXPECT_EQ(two.log, one.log);
        EXPECT_EQ(two.files, one.files);
        EXPECT_TRUE(two.leftovers.empty());
    }
}

// A write failure of the second thread's file ends the run with the rewrite's
// report, from the run's thread, after the family and individual files and
// before the repository citations.
TEST_F(DBLinkRefsSecondThreadTest, WriteFailureOfTheSecondFileIsReportedByTheRun) {
    const Outcome one = Run(false, 3000, 40);
    FailWritesToRunFile(DBLinkRefs::SecondWorkFileName);
    const Outcome two = Run(true, 3000, 40);
    EXPECT_FALSE(two.ok);
    EXPECT_EQ(two.fatal, 1);
    const std::string text = "Fatal Error writing to file: " + (dir / DBLinkRefs::SecondWorkFileName) + "    \n";
    EXPECT_EQ(two.messages, std::vector<std::string>{"DBSubRefNo::PrepDB: " + text});
    EXPECT_NE(two.log.find(text), std::string::npos);
    EXPECT_EQ(two.log.find(text), two.log.size() - text.size());
    for (int i : {0, 1, 2}) EXPECT_EQ(two.files[size_t(i)], one.files[size_t(i)]) << Files[i];
    EXPECT_EQ(two.files[3], citationLines_);
    EXPECT_EQ(two.files[4], Row({"R1", "", "call", ""}) + Row({"R2", "", "", ""}));
    EXPECT_TRUE(two.leftovers.empty());
}

// A cancel at the run's first look at the window, once the second thread is
// under way, stops that thread within StopLookLines lines of being asked,
// before it is through, and leaves the citations and no work file behind.
TEST_F(DBLinkRefsSecondThreadTest, CancelStopsTheSecondThreadWithinBoundedWork) {
    const int citations = 200000;
    DBLinkRefs::SecondThreadMinBytes = 0;
    WriteInput(citations, 40);
    StepCounter = 0;
    {
        DBLinkRefs links(ctx);
        view.cancelWhen = [&] {
            while (links.SecondThreadLines() < 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        };
        EXPECT_FALSE(links.LinkChildren());
        links.StopSecondThread();
        EXPECT_LE(links.SecondThreadLinesAfterStop(), DBLinkRefs::StopLookLines);
        EXPECT_LT(links.SecondThreadLines(), uint32_t(citations));
    }
    EXPECT_EQ(ctx.CancelFlag, 1);
    EXPECT_EQ(view.messages, std::vector<std::string>{"Kinloom: GEDCOM File Processing Canceled    "});
    EXPECT_EQ(ReadFile(dir / "_tmp-SC.dat"), citationLines_);
    for (const std::string& name : ListDir(dir.path())) EXPECT_NE(name, DBLinkRefs::SecondWorkFileName);
    EXPECT_FALSE(view.foreignCall);
}

// A cancel while the run's thread waits for the second thread ends the
// rewrite there, with the notice, and stops that thread the same way.
TEST_F(DBLinkRefsSecondThreadTest, CancelWhileWaitingStopsBoth) {
    const int citations = 200000;
    // Every progress tick comes before the wait.
    const uint32_t ticks = Run(false, citations, 40).ticks;
    DBLinkRefs::UseSecondThread = true;
    // On a busy machine the second thread may be through before the run's
    // thread waits; a few tries make that all but impossible.
    for (int attempt = 0; attempt < 5; ++attempt) {
        WriteInput(citations, 40);
        StepCounter = 0;
        ctx.CancelFlag = 0;
        view.messages.clear();
        DBLinkRefs links(ctx);
        bool waited = false;
        view.cancelWhen = [&] { return waited = StepCounter == ticks; };
        const bool ok = links.LinkChildren() && links.CountChildren() && links.RewriteFiles();
        view.cancelWhen = nullptr;
        if (!waited) continue;
        EXPECT_FALSE(ok);
        EXPECT_EQ(ctx.CancelFlag, 1);
        EXPECT_EQ(ctx.FatalFlag, 0);
        links.StopSecondThread();
        EXPECT_LE(links.SecondThreadLinesAfterStop(), DBLinkRefs::StopLookLines);
        EXPECT_LT(links.SecondThreadLines(), uint32_t(citations));
        EXPECT_EQ(view.messages, std::vector<std::string>{"Kinloom: GEDCOM File Processing Canceled    "});
        EXPECT_EQ(ReadFile(dir / "_tmp-SC.dat"), citationLines_);
        EXPECT_FALSE(view.foreignCall);
        return;
    }
    GTEST_SKIP() << "the second thread was through before the run's thread waited";
}

}  // namespace
