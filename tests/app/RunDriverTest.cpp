/*
 * Drives RunConversion with stub stages to test what the driver does around them. The fixture
 * opens the run log, writes every temp file with one held open, opens a GEDCOM input and sets
 * TotalLines to 250. Each test then picks which stage succeeds, cancels, fails fatally or fails
 * quietly. It checks the exact order of view calls, the run log against a regex, and which temp
 * files and handles are left. Further tests cover StepProgress, the database progress total and
 * the database size estimate.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "app/RunConversion.h"
#include "gedcom/GedcomFile.h"
#include "run/Logs.h"
#include "support/TestSupport.h"

namespace {

// What a stub stage does.
enum class Stub { Succeed, Cancel, Fatal, FailQuietly, CancelAndFatal };

// Builds a stage that first sets its stage text to `stub <name>`, so the recorded calls show which
// stages ran, then acts as `what` says. Only the Cancel stub calls StepProgress, and the cancel
// notice comes from that call, so CancelAndFatal leaves no ShowMessage call.
std::function<bool(RunContext&)> StubStage(const std::string& name, Stub what) {
    return [name, what](RunContext& ctx) {
        ctx.view().SetStageText("stub " + name);
        switch (what) {
        case Stub::Succeed: return true;
        case Stub::Cancel: ctx.CancelFlag = 1; StepProgress(ctx, 1); return false;
        case Stub::Fatal: ctx.FatalFlag = 1; return false;
        case Stub::CancelAndFatal: ctx.CancelFlag = 1; ctx.FatalFlag = 1; return false;
        case Stub::FailQuietly: return false;
        }
        return false;
    };
}

// Builds the parse, sort, database and install stages in that order, each succeeding unless told
// otherwise.
RunStages Stages(Stub parse, Stub sort = Stub::Succeed, Stub database = Stub::Succeed,
                 Stub install = Stub::Succeed) {
    return {StubStage("parse", parse), StubStage("sort", sort), StubStage("database", database),
            StubStage("install", install)};
}

// A run over a scratch program directory with its run log open, every temp
// file present (one of them open) and the GEDCOM input open.
class RunDriver : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRunState();
        ctx = MakeContext(dir, &view);
        ctx.OsDescription = "TestOS 1";
        ASSERT_TRUE(OpenRunLog(ctx.ProgramDir));
        for (int i = 0; i < TempFileCount; ++i) WriteFile(TempFilePath(ctx, i), "x\n");
        // Keeps the families temp file open, so the canceled run can be checked to close its
        // handle.
        TempFileTable[TmpFamilies].Handle = std::fopen(TempFilePath(ctx, TmpFamilies).c_str(), "a");
        WriteFile(dir / "test.ged", "0 HEAD\n0 TRLR\n");
        ASSERT_TRUE(GedcomInput.Open(dir / "test.ged"));
        // 250 lines give the progress range of 2 seen in Opening; the short-file test shows 99
        // lines giving 1.
        Counters.TotalLines = 250;
    }
    void TearDown() override {
        CloseRunLog();
        ResetRunState();
        SetCurrentView(nullptr);
    }
    std::string Log() {
        CloseRunLog();
        return ReadFile(dir / "Logfile.txt");
    }
    // Counts the temp files below TmpErrLog still on disk; 11 means all of them are left.
    int TempFilesLeft() {
        int n = 0;
        for (int i = 0; i < TmpErrLog; ++i) n += FileExists(TempFilePath(ctx, i));
        return n;
    }

    ScratchDir dir;
    RecordingView view;
    RunContext ctx;
};

// Lists the calls every run makes before the first stage sets its text.
const std::vector<std::string> Opening = {
    "SetStatusText 1056", "ShowProgressPanel", "SetProgressRange 2", "FocusGedcomPath",
    "SetCancelEnabled 1", "EnableInputs 0",
};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Matches the header each run writes first: a month name, a two-digit day and a four-digit year,
// with the user OS taken from ctx.OsDescription.
const char* HeaderPattern =
    "\n\\*\\*\\*\\* Kinloom 5\\.0\n\\*\\*\\*\\* Started processing GEDCOM file: test\\.ged\n"
    "Processing started: [A-Z][a-z]+ [0-9]{2}, [0-9]{4} at [0-9]{2}:[0-9]{2}:[0-9]{2}\n\n"
    "HotSync User Name: Demo\nUser Install Directory: .*/Install/\nUser OS: TestOS 1\n";

}  // namespace

TEST_F(RunDriver, FinishedRun) {
    // The install stub queues a database whose header claims 5 records.
    RunStages stages = Stages(Stub::Succeed);
    // Writes a 2000-byte database whose record count, big-endian at bytes 76 and 77, is 5. The
    // size estimate is then (2000 + 12 * 5) / 1024 = 2, shown as 2K.
    stages.Install = [this](RunContext&) {
        std::string pdb(2000, '\0');
        pdb[77] = 5;
        std::filesystem::create_directories(ctx.UserInstallDir);
        WriteFile(ctx.UserInstallDir + "GenDB-Lore.pdb", pdb);
        return true;
    };
    Counters.LinesRead = 240;
    Counters.Individuals = 7;
    Counters.Families = 3;
    Counters.Events = 11;
    Counters.Notes = 2;
    Counters.Citations = 4;
    Counters.Sources = 1;
    Counters.RepoCitations = 6;
    Counters.Repositories = 8;
    Counters.Warnings = 9;
    RunConversion(ctx, stages);

    // The replaced install stage sets no stage text. After the stages, Cancel is disabled and the
    // bar gets a range of 1 and one last step before the completion texts.
    EXPECT_EQ(view.calls, Join(Opening, {"SetStageText stub parse", "SetStageText stub sort",
                                         "SetStageText stub database", "SetCancelEnabled 0",
                                         "SetProgressRange 1", "PumpMessages", "StepProgressBar",
                                         "SetStageText GEDCOM Processing Complete", "SetStatusText 1058",
                                         "SetStatusDetail Est. Database Size: 2K", "EnableInputs 1"}));
    std::string log = Log();
    std::regex expected(std::string(HeaderPattern) +
                        "\nEst\\. Database Size: 2K"
                        "\nProcessed 240 lines of 250 total lines\\.\n"
                        "Processed 7 individuals, 3 families, 11 events, 2 notes,\n"
                        "4 citations, 1 sources, 6 sr-citations and 8 repositories\\.\n"
                        "There were 9 data warnings found\\.\n"
                        "\n\\*\\*\\*\\* Finished processing GEDCOM file test\\.ged\n"
                        "Processing Finished: [A-Z][a-z]+ [0-9]{2}, [0-9]{4} at [0-9:]{8}\n\n");
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
    // A finished run leaves the clean-up to the stages.
    EXPECT_EQ(TempFilesLeft(), 11);
    EXPECT_TRUE(GedcomInput.IsOpen());
    EXPECT_EQ(view.messages.size(), 0u);
}

// The sort stub cancels, so the database and install stages never run, and its StepProgress call
// shows the notice. The temp files are deleted and the open handle closed, but the error log and
// the GEDCOM input are left.
TEST_F(RunDriver, CanceledRun) {
    RunConversion(ctx, Stages(Stub::Succeed, Stub::Cancel));
    EXPECT_EQ(view.calls, Join(Opening, {"SetStageText stub parse", "SetStageText stub sort",
                                         "ShowMessage Kinloom", "SetCancelEnabled 0",
                                         "SetStatusText 1057", "EnableInputs 1"}));
    EXPECT_EQ(view.messages, std::vector<std::string>{"Kinloom: GEDCOM File Processing Canceled    "});
    std::regex expected(std::string(HeaderPattern) + "\\*\\*\\*\\* Processing of test\\.ged file canceled by user\\.  \n\n");
    std::string log = Log();
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
    EXPECT_EQ(TempFilesLeft(), 0);
    EXPECT_EQ(TempFileTable[TmpFamilies].Handle, nullptr);
    EXPECT_TRUE(FileExists(dir / "ErrLog.txt"));   // entry 11 is never touched
    EXPECT_TRUE(GedcomInput.IsOpen());
}

// A fatal stage sets status 1057 and then 1060, removes the temp files and closes the GEDCOM
// input, while the error log file stays.
TEST_F(RunDriver, FatalRun) {
    RunConversion(ctx, Stages(Stub::Succeed, Stub::Succeed, Stub::Fatal));
    EXPECT_EQ(view.calls,
              Join(Opening, {"SetStageText stub parse", "SetStageText stub sort", "SetStageText stub database",
                             "SetCancelEnabled 0", "SetStatusText 1057", "SetStatusText 1060",
                             "SetStageText Fatal Error: GEDCOM Processing Terminated", "MarkStageFatal",
                             "EnableInputs 1"}));
    std::regex expected(std::string(HeaderPattern) + "Fatal Error processing GEDCOM file test\\.ged\\.\n");
    std::string log = Log();
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
    EXPECT_EQ(TempFilesLeft(), 0);
    EXPECT_TRUE(FileExists(dir / "ErrLog.txt"));
    EXPECT_FALSE(GedcomInput.IsOpen());
}

// With both flags set, the view and the log show a cancel, yet the input is closed as after a
// fatal error.
TEST_F(RunDriver, CancelAndFatalTogetherCountAsCanceledWithBothCleanUps) {
    RunConversion(ctx, Stages(Stub::CancelAndFatal));
    EXPECT_EQ(view.calls, Join(Opening, {"SetStageText stub parse", "SetCancelEnabled 0",
                                         "SetStatusText 1057", "EnableInputs 1"}));
    EXPECT_NE(Log().find("file canceled by user.  \n\n"), std::string::npos);
    EXPECT_EQ(TempFilesLeft(), 0);
    EXPECT_FALSE(GedcomInput.IsOpen());
}

// A stage that returns false with neither flag set gets the 1057 status but no closing log line.
// It leaves every temp file and the input as they were.
TEST_F(RunDriver, StoppedRunLogsNothingAndCleansNothing) {
    RunConversion(ctx, Stages(Stub::Succeed, Stub::Succeed, Stub::Succeed, Stub::FailQuietly));
    EXPECT_EQ(view.calls, Join(Opening, {"SetStageText stub parse", "SetStageText stub sort",
                                         "SetStageText stub database", "SetStageText stub install",
                                         "SetCancelEnabled 0", "SetStatusText 1057", "EnableInputs 1"}));
    std::string log = Log();
    EXPECT_TRUE(std::regex_match(log, std::regex(HeaderPattern))) << log;
    EXPECT_EQ(TempFilesLeft(), 11);
    EXPECT_TRUE(GedcomInput.IsOpen());
}

// Timings are kept only for the stages that ran: here Parse and the quietly failing Sort.
TEST_F(RunDriver, ShortFileGetsRangeOfOneAndTimingsAreKept) {
    Counters.TotalLines = 99;
    RunConversion(ctx, Stages(Stub::Succeed, Stub::FailQuietly));
    EXPECT_EQ(view.calls[2], "SetProgressRange 1");
    const std::vector<StageTiming>& timings = Program().stageTimings;
    ASSERT_EQ(timings.size(), 2u);
    EXPECT_EQ(timings[0].name, "Parse");
    EXPECT_EQ(timings[1].name, "Sort");
}

// With no cancel, StepProgress pumps messages, steps the bar and returns true. Once canceled it
// returns false without pumping, and its second argument decides whether the cancel notice is
// shown.
TEST(StepProgress, CancelNoticeOnlyWhenAsked) {
    RecordingView view;
    ScratchDir dir;
    RunContext ctx = MakeContext(dir, &view);
    EXPECT_TRUE(StepProgress(ctx, 1));
    EXPECT_EQ(view.calls, (std::vector<std::string>{"PumpMessages", "StepProgressBar"}));
    view.calls.clear();
    ctx.CancelFlag = 1;
    EXPECT_FALSE(StepProgress(ctx, 0));
    EXPECT_TRUE(view.calls.empty());   // no pumping once canceled, no notice
    EXPECT_FALSE(StepProgress(ctx, 1));
    EXPECT_EQ(view.messages, std::vector<std::string>{"Kinloom: GEDCOM File Processing Canceled    "});
    SetCurrentView(nullptr);
}

TEST(StepProgress, CancelSeenWhilePumping) {
    // The view's event dispatch is where the Cancel button sets the flag.
    CancelingView view;
    // The first pump sets the flag, so StepProgress stops after pumping: it shows the notice and
    // never steps the bar.
    view.cancelAt = 1;
    ScratchDir dir;
    RunContext ctx = MakeContext(dir, &view);
    view.ctx = &ctx;
    EXPECT_FALSE(StepProgress(ctx, 1));
    EXPECT_EQ(view.calls, (std::vector<std::string>{"PumpMessages", "ShowMessage Kinloom"}));
    SetCurrentView(nullptr);
}

TEST(DatabaseProgress, TotalFromCountersHonoursExclusions) {
    ResetRunState();
    RunContext ctx;
    Counters.Notes = 10;
    Counters.Citations = 20;
    Counters.RepoCitations = 30;
    Counters.Events = 40;
    Counters.Names = 50;
    Counters.Sources = 500;
    Counters.Repositories = 700;
    Counters.ChildLinks = 5;
    Counters.IndexEntries = 7;
    Counters.Families = 11;
    Counters.Individuals = 100000;   // not part of the total
    // 10+20+30+40+50+500+700+10+14+33+9 = 1416
    EXPECT_EQ(DatabaseProgressTotal(ctx), 15u);
    ctx.Options.ExcludeSources = 1;
    ctx.Options.ExcludeRepositories = 1;
    EXPECT_EQ(DatabaseProgressTotal(ctx), 3u);   // 216 / 100 + 1
    ResetRunState();
}

// The estimate reads the record count of <name>-Lore.pdb in the user install folder. Here 260
// records give (3000 + 3120) / 1024 = 5 by integer division.
TEST(EstimateDatabaseSize, FromRecordCountAndLength) {
    ScratchDir dir;
    RunContext ctx = MakeContext(dir, nullptr);
    EXPECT_EQ(EstimateDatabaseSize(ctx, "GenDB"), 0);   // nothing installed
    std::filesystem::create_directories(ctx.UserInstallDir);
    std::string pdb(3000, '\0');
    pdb[76] = 1;   // 256 + 4 records, big-endian
    pdb[77] = 4;
    WriteFile(ctx.UserInstallDir + "Fam-Lore.pdb", pdb);
    EXPECT_EQ(EstimateDatabaseSize(ctx, "Fam"), (3000 + 12 * 260) / 1024);
    WriteFile(ctx.UserInstallDir + "Tiny-Lore.pdb", "abc");   // too short for a header
    EXPECT_EQ(EstimateDatabaseSize(ctx, "Tiny"), 0);
    SetCurrentView(nullptr);
}
