/*
 * Runs the real parse stage through RunConversion over a small GEDCOM file written to a scratch
 * folder, with the sort, database and install stages replaced by ones that just succeed. Each test
 * sets how the view answers or what header the file has, then calls Run. It checks the run flags,
 * the calls and messages the view recorded, and the finished run log. A declined version warning
 * must count as a cancel, an accepted one lets parsing go on, and an empty or headerless file must
 * end fatally with the input closed.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/RunConversion.h"
#include "gedcom/GedcomFile.h"
#include "run/Logs.h"
#include "support/TestSupport.h"

namespace {

// The run with the real parse stage over a small GEDCOM file, prepared the
// way the Start command prepares it; the later stages succeed untouched.
class ParseStageRun : public RunLogTest<> {
protected:
    void TearDown() override {
        CloseErrLog();
        ResetRunState();
        RunLogTest<>::TearDown();
    }
    // Opens the input and counts its lines before the run, since the driver sets its progress
    // range from TotalLines. Both logs are closed before the run log is read, so `log` holds
    // everything the run wrote.
    void Run(const std::string& gedcom) {
        WriteFile(dir / "test.ged", gedcom);
        ASSERT_TRUE(GedcomInput.Open(dir / "test.ged"));
        Counters.TotalLines = GedcomInput.CountLines();
        ASSERT_TRUE(OpenErrLog(ctx));
        // Stands in for the sort, database and install stages, so only the parse stage does real
        // work.
        auto ok = [](RunContext&) { return true; };
        RunConversion(ctx, {ParseStage, ok, ok, ok});
        CloseErrLog();
        CloseRunLog();
        log = ReadFile(dir / "Logfile.txt");
    }
    bool Called(const std::string& call) const {
        return std::find(view.calls.begin(), view.calls.end(), call) != view.calls.end();
    }

    std::string log;
};

const std::string OldVersion = "0 HEAD\n1 GEDC\n2 VERS 4.0\n0 @I1@ INDI\n1 NAME A /B/\n0 TRLR\n";

}  // namespace

TEST_F(ParseStageRun, WrongVersionDeclinedCountsAsCancel) {
    // The view answers no to the version question.
    view.answer = false;
    Run(OldVersion);
    EXPECT_EQ(ctx.CancelFlag, 1);
    EXPECT_EQ(ctx.FatalFlag, 0);
    EXPECT_FALSE(Called("SetStageText Parsing GEDCOM File"));
    const std::string warning = StringText(IdsVersionWarning);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0], "GEDCOM Version Warning: " + warning);
    size_t at = log.find(warning);
    ASSERT_NE(at, std::string::npos) << log;
    // Only the cancel line may follow the warning in the log.
    EXPECT_EQ(log.substr(at + warning.size()), "**** Processing of test.ged file canceled by user.  \n\n");
    EXPECT_TRUE(Called("SetStatusText 1057"));
    // Every temp file below the error-log entry must be gone after the cancel.
    for (int i = 0; i < TmpErrLog; ++i) EXPECT_FALSE(FileExists(TempFilePath(ctx, i))) << i;
}

TEST_F(ParseStageRun, WrongVersionAcceptedGoesOn) {
    view.answer = true;
    Run(OldVersion);
    EXPECT_EQ(ctx.CancelFlag, 0);
    EXPECT_TRUE(Called("SetStageText Parsing GEDCOM File"));
    EXPECT_TRUE(Called("SetStatusText 1058"));
    EXPECT_NE(log.find(StringText(IdsVersionWarning)), std::string::npos);
}

TEST_F(ParseStageRun, RejectedHeaderIsFatalAndClosesTheInput) {
    struct Case {
        const char* gedcom;
        const char* message;
    };
    const Case cases[] = {
        {"  \n\n", "KinloomPCDlg: Error: The file you selected has no data in it.    \n"},
        {"0 INDI\n0 TRLR\n", "KinloomPCDlg: Error: The file you selected is not a valid GEDCOM file.    \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gedcom);
        view.calls.clear();
        view.messages.clear();
        ctx.FatalFlag = ctx.CancelFlag = 0;
        // Run closed the run log at the end of the previous case, so each case reopens it.
        ASSERT_TRUE(OpenRunLog(ctx.ProgramDir));
        Run(c.gedcom);
        EXPECT_EQ(ctx.FatalFlag, 1);
        EXPECT_EQ(view.messages, std::vector<std::string>{c.message});
        EXPECT_FALSE(GedcomInput.IsOpen());
        EXPECT_TRUE(Called("SetStatusText 1060"));
        EXPECT_NE(log.find("Fatal Error processing GEDCOM file test.ged.\n"), std::string::npos);
    }
}
