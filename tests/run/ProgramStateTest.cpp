#include <gtest/gtest.h>

#include <cstdio>

#include "run/Logs.h"
#include "run/ProgramState.h"
#include "run/RunFiles.h"
#include "support/TestSupport.h"

namespace {

// Reset puts back what a run builds and leaves what is set up around runs
// (the run log, the view, a write fault) to its owner.
TEST(ProgramState, ResetClearsTheRunAndKeepsWhatIsSetUpAroundIt) {
    ScratchDir dir;
    RecordingView view;
    ResetRunState();
    RunContext ctx = MakeContext(dir, &view);
    ASSERT_TRUE(OpenRunLog(ctx.ProgramDir));
    FailWritesToRunFile("_tmp-Zz.dat");
    Counters.Individuals = 7;
    StepCounter = 300;
    Program().stageTimings.push_back({"Parse", 0, 1.0, 1.0});
    TempFileTable[TmpNotes].Handle = std::fopen((dir / "_tmp-No.dat").c_str(), "w");
    ASSERT_NE(TempFileTable[TmpNotes].Handle, nullptr);

    Program().Reset();

    EXPECT_EQ(Counters.Individuals, 0u);
    EXPECT_EQ(StepCounter, 0u);
    EXPECT_TRUE(Program().stageTimings.empty());
    EXPECT_EQ(TempFileTable[TmpNotes].Handle, nullptr);
    EXPECT_TRUE(RunLogIsOpen());
    EXPECT_EQ(&CurrentView(), static_cast<RunView*>(&view));
    EXPECT_EQ(Program().writeFaultFile, "_tmp-Zz.dat");

    AddLogEntry("still logged\n");
    CloseRunLog();
    EXPECT_EQ(ReadFile(dir / "Logfile.txt"), "still logged\n");
    FailWritesToRunFile("");
    SetCurrentView(nullptr);
}

}  // namespace
