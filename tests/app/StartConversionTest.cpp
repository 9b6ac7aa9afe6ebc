/*
 * Tests the Start command's checks before and around a conversion: a GEDCOM path that is not a
 * regular file, a file that is not GEDCOM, the overwrite question for a database already queued in
 * the HotSync user's Install folder, and what becomes of that database when the run fails, is
 * canceled, is declined or finishes. The fixture builds a scratch program folder and Palm Desktop
 * store, loads the install library from the build's binary folder, adds one user and points the
 * options model at the sample file. StagesEndingInParse swaps in a Parse stage that sets a flag
 * and returns false, so a run can be ended on purpose.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "app/InstallLib.h"
#include "app/StartConversion.h"
#include "gedcom/GedcomFile.h"
#include "instaide/instaide.h"
#include "run/Logs.h"
#include "run/ResultCodes.h"
#include "support/TestSupport.h"
#include "support/ZipSupport.h"

namespace {

const std::string BinDir = std::string(KINLOOM_BIN_DIR) + "/";
const std::string Sample = std::string(KINLOOM_SOURCE_DIR) + "/samples/sample.ged";

// A program folder, a Palm Desktop store with one HotSync user, the install
// library loaded, and the Start command's options set to the sample file.
class StartConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears global run state left by an earlier test before the environment and library are
        // set up; TearDown clears it again at the end.
        ResetRunState();
        ::setenv(PLT_DESKTOP_ENV, (desk.path() + "Palm Desktop").c_str(), 1);
        // Each of these three calls must return 0, because every later step needs the loaded
        // library and the user's folder.
        ASSERT_EQ(library.Load(BinDir), 0);
        ASSERT_EQ(library.AddUser("Ann"), 0);
        std::string userDir;
        ASSERT_EQ(library.GetUserDirectory("Ann", userDir), 0);
        // The context gets the user's name, Install folder and library by hand, so StartConversion
        // queues the database in that folder.
        ctx = MakeContext(program, &view);
        ctx.UserName = "Ann";
        ctx.UserInstallDir = InstallDirOf(userDir);
        ctx.Library = &library;
        model.SetText(OptionControl::GedcomPath, Sample);
        model.SetText(OptionControl::DatabaseName, "GenDB");
    }
    void TearDown() override {
        // The run log is closed and the view cleared before the library is unloaded, so no later
        // test inherits an open log or a view.
        CloseRunLog();
        SetCurrentView(nullptr);
        library.Unload();
        ::unsetenv(PLT_DESKTOP_ENV);
        ResetRunState();
    }
    // A database already waiting in the user's Install folder.
    std::string Queue(const std::string& content) {
        // Creates the Install folder first, since the user directory may not have one yet; the
        // name is the database name GenDB followed by -Lore.pdb.
        std::filesystem::create_directories(ctx.UserInstallDir);
        const std::string path = ctx.UserInstallDir + "GenDB-Lore.pdb";
        WriteFile(path, content);
        return path;
    }

    ScratchDir program;
    ScratchDir desk;
    RecordingView view;
    InstallLibrary library;
    OptionsModel model;
    RunContext ctx;
};

RunStages StagesEndingInParse(void (*end)(RunContext&)) {
    RunStages stages = DefaultStages();
    // The lambda copies the function pointer end; returning false ends the run at Parse once end
    // has set FatalFlag or CancelFlag.
    stages.Parse = [end](RunContext& c) {
        end(c);
        return false;
    };
    return stages;
}

}  // namespace

TEST_F(StartConversionTest, AFailedOrCanceledRunKeepsTheQueuedDatabase) {
    const struct {
        const char* name;
        void (*end)(RunContext&);
        StartResult result;
    } runs[] = {
        {"fatal", [](RunContext& c) { c.FatalFlag = 1; }, StartResult::Failed},
        {"canceled", [](RunContext& c) { c.CancelFlag = 1; }, StartResult::Canceled},
    };
    // The content holds a NUL, a 0x01 and a 0xFF byte; the explicit length keeps the bytes after
    // the embedded NUL, which a plain string would drop.
    const std::string queued = Queue(std::string("an older database\0\x01\xff", 21));
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        view.messages.clear();
        view.answer = true;   // Yes to the overwrite question
        // Only one message is expected, the overwrite question, so the forced failure or cancel
        // shows nothing more; the queued file must survive even after Yes.
        EXPECT_EQ(StartConversion(ctx, model, StagesEndingInParse(run.end)), run.result);
        ASSERT_EQ(view.messages.size(), 1u);
        // rfind with start position 0 checks only that the message begins with this text.
        EXPECT_EQ(view.messages[0].rfind("Confirm File Overwrite: Database file GenDB already exists!", 0), 0u);
        EXPECT_EQ(ReadFile(queued), std::string("an older database\0\x01\xff", 21));
    }
}

TEST_F(StartConversionTest, AFinishedRunReplacesTheQueuedDatabaseAndNoIsKept) {
    const std::string queued = Queue("an older database");
    // Answering No returns Declined and leaves the queued file as it was; the second Start,
    // answered Yes, overwrites it.
    view.answer = false;
    EXPECT_EQ(StartConversion(ctx, model), StartResult::Declined);
    EXPECT_EQ(ReadFile(queued), "an older database");

    view.answer = true;
    EXPECT_EQ(StartConversion(ctx, model), StartResult::Finished);
    const std::string replaced = ReadFile(queued);
    // The replaced file begins with the database name, so its first bytes read GenDB-Lore; no copy
    // stays in the program folder and the GEDCOM input is closed afterwards.
    EXPECT_EQ(replaced.substr(0, 10), std::string("GenDB-Lore"));
    EXPECT_FALSE(FileExists(program / "GenDB-Lore.pdb"));
    EXPECT_FALSE(GedcomInput.IsOpen());
}

TEST_F(StartConversionTest, AGedcomPathThatIsNoRegularFileIsRefused) {
    // A directory and a named pipe at .ged names both fail the regular-file check with the same
    // message; a missing path gets its own.
    std::filesystem::create_directory(program / "folder.ged");
    ASSERT_EQ(::mkfifo((program / "pipe.ged").c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {program / "missing.ged", " does not exist"},
        {program / "folder.ged", " is not a regular file"},
        {program / "pipe.ged", " is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        view.messages.clear();
        model.SetText(OptionControl::GedcomPath, c.path);
        EXPECT_EQ(StartConversion(ctx, model), StartResult::FileRefused);
        EXPECT_EQ(view.messages, std::vector<std::string>{"File Selection Error: File " + c.path + c.says});
    }
    // Refused paths stop before the run log is opened, so the program folder holds no Logfile.txt.
    EXPECT_FALSE(FileExists(program / "Logfile.txt"));
}

// A file that does not begin with a GEDCOM header is refused before the
// overwrite question, the window's Start and the command line alike: its
// message is shown and logged, and nothing else happens.
TEST_F(StartConversionTest, AFileThatIsNoGedcomIsRefusedBeforeAnyQuestion) {
    const std::string queued = Queue("an older database");
    // The expected texts come from ErrorCodeText, so the test follows the messages' wording.
    const std::string notGedcom = ErrorCodeText(ErrNotGedcom);
    const std::string noData = ErrorCodeText(ErrEmptyGedcom);
    ScratchDir files;
    // A GEDZIP archive whose gedcom.ged entry holds a letter is refused just like the bare text
    // file.
    ASSERT_TRUE(WriteZip(files / "letter.gdz", {{"gedcom.ged", "Dear Ann,\n"}}));
    WriteFile(files / "letter.txt", "Dear Ann,\n");
    WriteFile(files / "empty.ged", "");
    const struct {
        std::string path;
        std::string text;
    } cases[] = {
        {files / "letter.txt", notGedcom},
        {files / "empty.ged", noData},
        {files / "letter.gdz", notGedcom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        view.messages.clear();
        view.answer = true;
        model.SetText(OptionControl::GedcomPath, c.path);
        EXPECT_EQ(StartConversion(ctx, model), StartResult::FileRefused);
        // Each refusal gives exactly one message with the dialog's prefix, leaves the input closed
        // and FatalFlag at 0.
        EXPECT_EQ(view.messages, std::vector<std::string>{"KinloomPCDlg: " + c.text});
        EXPECT_FALSE(GedcomInput.IsOpen());
        EXPECT_EQ(ctx.FatalFlag, 0);
    }
    EXPECT_EQ(ReadFile(queued), "an older database");
    // The log is closed first, then read: it holds the three refusal texts in case order and
    // nothing else.
    CloseRunLog();
    EXPECT_EQ(ReadFile(program / "Logfile.txt"), notGedcom + noData + notGedcom);
    EXPECT_FALSE(FileExists(program / "ErrLog.txt"));
}
