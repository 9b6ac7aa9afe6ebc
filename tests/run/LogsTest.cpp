/*
 * Checks the run log and the error log. Entries are appended to an existing log exactly as given,
 * and fatal and canceled runs add their status lines. The log is emptied at the next open only
 * once it is over 131072 bytes. Failed writes show a warning box and the run goes on. Fatal file
 * errors are both shown and logged, while error-code reports are only shown. Also covered are
 * English month names in times, the data-warning prompt, the emptied error log and the OS
 * description.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "run/Logs.h"
#include "run/Run.h"
#include "run/RunFiles.h"
#include "support/TestSupport.h"

namespace {

// The context is made with the recording view, so every box the code shows ends up in
// view.messages and its answer comes from view.answer.
class Logs : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRunState();
        ctx = MakeContext(dir, &view);
    }
    // Both logs are closed and the run state reset so that open handles and counters such as
    // Counters.Warnings do not carry into the next test.
    void TearDown() override {
        CloseRunLog();
        CloseErrLog();
        SetCurrentView(nullptr);
        ResetRunState();
    }
    ScratchDir dir;
    RecordingView view;
    RunContext ctx;
};

}  // namespace

TEST_F(Logs, EntriesAreWrittenUnchangedAndAppended) {
    WriteFile(dir / "Logfile.txt", "earlier run\n");
    ASSERT_TRUE(OpenRunLog(dir.path()));
    // Percent sequences such as %s, %d and %n come out as written, so the entry is never treated
    // as a format.
    AddLogEntry("File 100%s%d %n.ged");
    AddLogEntry("\n");
    ctx.GedcomFileName = "50%off.ged";
    LogRunStatus(ctx, LogFatal);
    // A status of 1 is neither LogFatal nor LogCanceled; the expected text shows no line between
    // the fatal and canceled lines.
    LogRunStatus(ctx, 1);   // not an event: nothing
    LogRunStatus(ctx, LogCanceled);
    ASSERT_TRUE(ReopenRunLog());
    AddLogEntry("after reopen");
    CloseRunLog();
    EXPECT_EQ(ReadFile(dir / "Logfile.txt"),
              "earlier run\nFile 100%s%d %n.ged\nFatal Error processing GEDCOM file 50%off.ged.\n"
              "**** Processing of 50%off.ged file canceled by user.  \n\nafter reopen");
    // With the log closed the entry is dropped, and no warning box is shown.
    AddLogEntry("dropped while closed");
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(Logs, RunLogEmptiedOnlyAboveLimit) {
    // Exactly 131072 bytes is not over the limit, so the open keeps the text and one appended byte
    // gives 131073.
    WriteFile(dir / "Logfile.txt", std::string(131072, 'a'));
    ASSERT_TRUE(OpenRunLog(dir.path()));
    AddLogEntry("b");
    CloseRunLog();
    EXPECT_EQ(ReadFile(dir / "Logfile.txt").size(), 131073u);
    // Now one byte over: the next start empties it.
    ASSERT_TRUE(OpenRunLog(dir.path()));
    AddLogEntry("c");
    CloseRunLog();
    EXPECT_EQ(ReadFile(dir / "Logfile.txt"), "c");
}

TEST_F(Logs, RunLogThatCannotBeOpened) {
    // The directory does not exist, so the open fails and the log is reported as not open.
    EXPECT_FALSE(OpenRunLog(dir / "missing/"));
    EXPECT_FALSE(RunLogIsOpen());
}

TEST_F(Logs, FailedWriteShowsWarningAndGoesOn) {
    // The failure is set only while the log is opened, yet both later entries fail, so it stays
    // with the opened file; each failed entry shows its own box.
    FailWritesToRunFile("Logfile.txt");
    ASSERT_TRUE(OpenRunLog(dir.path()));
    FailWritesToRunFile("");
    AddLogEntry("x");
    AddLogEntry("y");
    EXPECT_EQ(view.messages, (std::vector<std::string>{
                                 "AddLogEntry: Unable to write to log file: Logfile.txt    ",
                                 "AddLogEntry: Unable to write to log file: Logfile.txt    "}));
}

TEST_F(Logs, FatalFileErrorTexts) {
    ASSERT_TRUE(OpenRunLog(dir.path()));
    // Each kind picks its wording; the box puts the caller's name first, and the logged line
    // leaves it out.
    FatalFileError("DBCombFiles::CombineFiles", "_tmp-Cb.dat", FileErrorKind::Writing);
    FatalFileError("MakePDB", "a%s.pdb", FileErrorKind::Opening);
    FatalFileError("SortRoutines", "_holder.dat", FileErrorKind::Access);
    CloseRunLog();
    EXPECT_EQ(view.messages,
              (std::vector<std::string>{"DBCombFiles::CombineFiles: Fatal Error writing to file: _tmp-Cb.dat    \n",
                                        "MakePDB: Fatal Error opening file: a%s.pdb    \n",
                                        "SortRoutines: Unknown Fatal Error accessing file: _holder.dat    \n"}));
    EXPECT_EQ(ReadFile(dir / "Logfile.txt"),
              "Fatal Error writing to file: _tmp-Cb.dat    \nFatal Error opening file: a%s.pdb    \n"
              "Unknown Fatal Error accessing file: _holder.dat    \n");
}

TEST_F(Logs, ReportErrorCodeTable) {
    const std::string noUsers =
        "Error: Installation Aide, no users are registered with the Hotsync Manager!\n"
        "Do a Hotsync and/or open the Palm Desktop application to register a user.\n";
    struct Case {
        int code;
        std::string text;
    };
    // Codes -500 and -1204 share one text; codes outside the table (-504, -1209, 7) give the
    // unknown-error text.
    const Case cases[] = {
        {-500, noUsers},
        {-1204, noUsers},
        {-501, "Error: Installation Aide, invalid user index!\n"},
        {-502, "Error: Installation Aide, buffer size too small!\n"},
        {-503, "Error: Installation Aide, no users datafile specified\nin Palm configuration entries!\n"},
        {-505, "Error: Installation Aide, invalid user name!\n"},
        {-519, "Error: Installation Aide, unable to locate USERS.DAT!\nAdd a HotSync user with Kinloom's install tool.\n"},
        {-1201, "Error: Invalid InstAide.dll!\n"},
        {-1205, "Error: InstAide.dll not found!\nRe-install the Kinloom application."},
        {-1206, "Error: The file you selected has no data in it.    \n"},
        {-1207, "Error: The file you selected is the wrong GEDCOM version.    \nYou must use GEDCOM version 5.5.\n"},
        {-1208, "Error: The file you selected is not a valid GEDCOM file.    \n"},
        {-1210, "Error: Cannot write to file _tmp-Ch.dat.\nYou may be out of disk space."},
        {-504, "Unknown error occurred!\n"},
        {-1209, "Unknown error occurred!\n"},
        {7, "Unknown error occurred!\n"},
    };
    ASSERT_TRUE(OpenRunLog(dir.path()));
    for (const Case& c : cases) {
        view.messages.clear();
        ReportErrorCode(c.code);
        EXPECT_EQ(view.messages, std::vector<std::string>{"KinloomPCDlg: " + c.text}) << c.code;
    }
    view.messages.clear();
    // A code of zero shows nothing.
    ReportErrorCode(0);
    EXPECT_TRUE(view.messages.empty());
    CloseRunLog();
    EXPECT_EQ(ReadFile(dir / "Logfile.txt"), "");   // reports are not logged
}

TEST_F(Logs, TimesUseEnglishMonthNames) {
    struct tm t {};
    t.tm_year = 2024 - 1900;
    // tm_mon counts from zero, so 2 is March and 11 below is December; %% gives one percent sign.
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    EXPECT_EQ(FormatTime("Processing started: %B %d, %Y at %H:%M:%S\n\n", t),
              "Processing started: March 05, 2024 at 07:08:09\n\n");
    t.tm_mon = 11;
    EXPECT_EQ(FormatTime("%B %b 100%%", t), "December Dec 100%");
}

TEST_F(Logs, DataWarningPrompt) {
    std::vector<std::string> opened;
    auto open = [&](const std::string& path) {
        opened.push_back(path);
        return false;   // the viewer could not be started
    };
    // Counters.Warnings is zero after the reset, so no prompt is shown.
    DataWarningPrompt(ctx, open);   // no warnings: nothing
    EXPECT_TRUE(view.messages.empty());

    Counters.Warnings = 2;
    // Warnings alone are not enough: a run with the fatal flag set shows no prompt.
    ctx.FatalFlag = 1;
    DataWarningPrompt(ctx, open);
    EXPECT_TRUE(view.messages.empty());

    ctx.FatalFlag = 0;
    // Answering yes calls open with the error log's path; open returns false here, so a File Open
    // Error box naming the path follows.
    view.answer = true;
    DataWarningPrompt(ctx, open);
    const std::string path = dir / "ErrLog.txt";
    EXPECT_EQ(view.messages,
              (std::vector<std::string>{
                  "GEDCOM Data Warning: Data was found during processing that does not conform to the GEDCOM 5.5     \n"
                  "standard.  This data was ignored and excluded from your database.  The\n"
                  "GEDCOM file lines that contain the bad data are recorded in the following file:\n\n" +
                      path + "\n\nWould you like to view this file now?",
                  "File Open Error: Could not open File.\n" + path}));
    EXPECT_EQ(opened, std::vector<std::string>{path});

    view.messages.clear();
    // Answering no shows only the question, and open is not called again.
    view.answer = false;
    DataWarningPrompt(ctx, open);
    EXPECT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(Logs, ErrLogIsEntryTwelveAndTruncated) {
    WriteFile(dir / "ErrLog.txt", "old warnings\n");
    ASSERT_TRUE(OpenErrLog(ctx));
    // The error log's handle is kept in TempFileTable at TmpErrLog: opening sets it and empties
    // the old text, and closing clears it.
    ASSERT_NE(TempFileTable[TmpErrLog].Handle, nullptr);
    CloseErrLog();
    EXPECT_EQ(TempFileTable[TmpErrLog].Handle, nullptr);
    EXPECT_EQ(ReadFile(dir / "ErrLog.txt"), "");
}

TEST(OsDescription, OneNonEmptyLine) {
    std::string os = MakeOsDescription();
    EXPECT_FALSE(os.empty());
    EXPECT_EQ(os.find('\n'), std::string::npos);
}
