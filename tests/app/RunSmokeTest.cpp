/*
 * Resets run state, opens the run log, then runs the conversion with four stages that each return
 * true at once. It checks that the log records the finished-processing line for test.ged.
 */
#include <gtest/gtest.h>

#include "app/RunConversion.h"
#include "run/Logs.h"
#include "support/TestSupport.h"

TEST(RunSmoke, StubStagesFinish) {
    ScratchDir dir;
    RecordingView view;
    ResetRunState();
    RunContext ctx = MakeContext(dir, &view);
    ASSERT_TRUE(OpenRunLog(ctx.ProgramDir));
    RunStages ok{[](RunContext&) { return true; }, [](RunContext&) { return true; },
                 [](RunContext&) { return true; }, [](RunContext&) { return true; }};
    RunConversion(ctx, ok);
    CloseRunLog();
    EXPECT_NE(ReadFile(dir / "Logfile.txt").find("**** Finished processing GEDCOM file test.ged\n"),
              std::string::npos);
    SetCurrentView(nullptr);
}
