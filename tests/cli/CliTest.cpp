/*
 * Runs the built kinloom-cli and instapp tools as child processes through std::system, with the
 * Palm Desktop store given by environment variable, stdout and stderr sent to files in a work
 * folder and stdin from /dev/null. Each test checks exit status, messages and the files the tools
 * leave behind. The Cli fixture's Convert always puts --program-dir first, so each test has its
 * own program folder. Expected statuses are 64 for usage errors and an unknown --user, 1 for
 * refused input or store problems, 2 for a question answered No and 0 for success. The last test
 * drives ConsoleView in-process to check SIGINT handling.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/RunConversion.h"
#include "cli/ConsoleView.h"
#include "support/TestSupport.h"
#include "support/ZipSupport.h"

namespace {

// KINLOOM_BIN_DIR is a build-time macro; the trailing slash lets tool names be appended directly.
const std::string Bin = std::string(KINLOOM_BIN_DIR) + "/";

// Exit status and both output streams of one tool run.
struct Result {
    int rc = -1;
    std::string out, err;
};

// Wraps s in single quotes for the shell, writing each inner quote as close, escaped quote,
// reopen; e.g. it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A scratch Palm Desktop store, program directory and work folder; the
// tools run without a terminal.
class Cli : public ::testing::Test {
protected:
    Result Run(const std::string& tool, const std::vector<std::string>& args) {
        // The store location is passed through KINLOOM_PALM_DESKTOP on this one command only, so
        // the test process's own environment is unchanged.
        std::string cmd = "KINLOOM_PALM_DESKTOP=" + Quote(desktop) + " " + Quote(Bin + tool);
        for (const std::string& a : args) cmd += " " + Quote(a);
        // With stdin from /dev/null the tool has no terminal, so its questions follow the rules
        // for that case.
        cmd += " >" + Quote(work / "out") + " 2>" + Quote(work / "err") + " </dev/null";
        Result r;
        int status = std::system(cmd.c_str());
        // WIFEXITED is false when a signal ended the shell, and rc then stays -1.
        r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = ReadFile(work / "out");
        r.err = ReadFile(work / "err");
        return r;
    }
    Result Convert(std::vector<std::string> args) {
        // --program-dir and its value go before the caller's arguments, so every conversion uses
        // this test's program folder.
        args.insert(args.begin(), {"--program-dir", program.path()});
        return Run("kinloom-cli", args);
    }
    // instapp add-user adds a HotSync user to the scratch store; any nonzero exit fails the test
    // at once.
    void AddUser(const std::string& name) { ASSERT_EQ(Run("instapp", {"add-user", name}).rc, 0); }
    // Uses the source tree's sample.ged when it exists; otherwise it writes a minimal GEDCOM 5.5
    // file with one individual into the work folder.
    std::string Sample() {
        std::string sample = std::string(KINLOOM_SOURCE_DIR) + "/samples/sample.ged";
        if (FileExists(sample)) return sample;
        WriteFile(work / "small.ged",
                  "0 HEAD\n1 SOUR T\n1 GEDC\n2 VERS 5.5\n1 CHAR ASCII\n0 @I1@ INDI\n1 NAME Ann /Lee/\n0 TRLR\n");
        return work / "small.ged";
    }

    ScratchDir desk, program, work;
    // The store folder itself does not exist until a tool creates it; several tests check that it
    // stays absent.
    std::string desktop = desk.path() + "Palm";
};

}  // namespace

TEST_F(Cli, UsageErrorsExit64) {
    // Each set must be refused with 64: an unknown option, --max-note 35001 or a word, three bad
    // database names, --yes with --no, and no file at all.
    const std::vector<std::vector<std::string>> bad = {
        {"--no-such-option"},
        {"--max-note", "35001", "x.ged"},
        {"--max-note", "ten", "x.ged"},
        {"--db-name", "ab-", "x.ged"},
        {"--db-name", "../up", "x.ged"},
        {"--db-name", "Seven77", "x.ged"},
        {"--yes", "--no", "x.ged"},
        {},   // no GEDCOM file given or saved
    };
    for (const auto& args : bad) {
        Result r = Convert(args);
        EXPECT_EQ(r.rc, 64) << (args.empty() ? "" : args[0]) << r.err;
    }
    // A usage error writes nothing into the program folder, not even Prefs.dat or a log.
    EXPECT_TRUE(ListDir(program.path()).empty());

    Result help = Convert({"--help"});
    EXPECT_EQ(help.rc, 0);
    // Each option, the supported GEDCOM versions and formats, and the installed sample's path must
    // appear in the help text.
    for (const char* opt : {"--exclude-sources", "--exclude-repositories", "--exclude-notes", "--max-note",
                            "--title-in-name", "--exclude-refn", "--exclude-lds", "--space-before-conc",
                            "--user", "--db-name", "--program-dir", "--yes", "--no", "--output", "--timings",
                            "--dump", "--version", "GEDCOM 5.5, 5.5.1 or 7.x", "GEDZIP", ".gdz",
                            "/share/kinloom/sample.ged"})
        EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
    Result version = Convert({"--version"});
    EXPECT_EQ(version.rc, 0);
    // The version line is exactly the tool name, the build's version and a newline.
    EXPECT_EQ(version.out, std::string("kinloom-cli ") + KINLOOM_VERSION + "\n");
}

TEST_F(Cli, MissingFileTouchesNothing) {
    AddUser("Ann");
    // The path is given with surrounding spaces, yet the message names it without them, so the
    // tool trims the argument before checking it.
    Result r = Convert({"  " + (work / "missing.ged") + " "});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "File Selection Error: File " + (work / "missing.ged") + " does not exist\n");
    EXPECT_TRUE(ListDir(program.path()).empty());
    // Neither the program folder nor Ann's Install folder gets any file.
    EXPECT_TRUE(ListDir(desktop + "/Ann/Install").empty());
}

TEST_F(Cli, BadDatabaseNameFromPreferencesIsRefused) {
    AddUser("Ann");
    // Prefs.dat is tab-separated; its last two fields are the GEDCOM path and the database name,
    // here a name that climbs out of its folder.
    WriteFile(program / "Prefs.dat", "0\t0\t0\t35000\t0\t0\t0\t0\t0\t" + Sample() + "\t../../x1");
    // With no arguments, the GEDCOM file and database name come from Prefs.dat.
    Result r = Convert({});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("Database Name Error: The database name \"../../x1\" cannot be used."), std::string::npos)
        << r.err;
    EXPECT_EQ(ListDir(program.path()), std::vector<std::string>{"Prefs.dat"});   // nothing written, not even Prefs.dat
    EXPECT_EQ(ReadFile(program / "Prefs.dat"), "0\t0\t0\t35000\t0\t0\t0\t0\t0\t" + Sample() + "\t../../x1");
}

TEST_F(Cli, StoreProblemsAreReported) {
    // No users file yet.
    Result r = Convert({Sample()});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err,
              "KinloomPCDlg: Error: Installation Aide, unable to locate USERS.DAT!\n"
              "Add a HotSync user with Kinloom's install tool.\n"
              "kinloom-cli: to add a HotSync user: instapp add-user NAME\n"
              "kinloom-cli: --output FILE keeps the database at FILE and needs no HotSync user.\n");
    r = Run("instapp", {"users"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err,
              "instapp: Error: Installation Aide, unable to locate USERS.DAT!\n"
              "Add a HotSync user with Kinloom's install tool.\n"
              "instapp: to add a HotSync user: instapp add-user NAME\n");
    AddUser("Ann");
    // An unknown --user is a usage error, 64, and the message lists the known users, each indented
    // by two spaces.
    r = Convert({"--user", "Bob", Sample()});
    EXPECT_EQ(r.rc, 64);
    EXPECT_NE(r.err.find("  Ann\n"), std::string::npos);
}

// A users file that cannot be read stops every tool with the reason, and
// adding a user writes nothing; a name the store cannot use is refused
// before anything is written.
TEST_F(Cli, UsersFileThatCannotBeReadIsKept) {
    // USERS.DAT is made a directory with a subfolder, so reading it fails with Is a directory and
    // the test can see whether anything inside was changed.
    std::filesystem::create_directories(desktop + "/USERS.DAT/Ann");
    const std::string text = "instapp: Error: Installation Aide, cannot read USERS.DAT: Is a directory\n"
                             "The file " + desktop + "/USERS.DAT was left as it is.\n";
    Result r = Run("instapp", {"users"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, text);
    // add-user fails with the same text, and the listings that follow show nothing was added or
    // replaced.
    r = Run("instapp", {"add-user", "Mallory"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, text);
    EXPECT_EQ(ListDir(desktop), std::vector<std::string>{"USERS.DAT"});
    EXPECT_EQ(ListDir(desktop + "/USERS.DAT"), std::vector<std::string>{"Ann"});
    r = Convert({Sample()});
    EXPECT_EQ(r.rc, 1);
    // substr(9) drops the nine-character instapp prefix with its space, so kinloom-cli must report
    // the same reason under the dialog prefix.
    EXPECT_EQ(r.err, "KinloomPCDlg: " + text.substr(9));

    std::filesystem::remove_all(desktop);
    // With the store removed, a user named USERS.DAT and a 250-character name are both refused
    // before the store folder is created.
    for (const std::string& name : {std::string("USERS.DAT"), std::string(250, 'n')}) {
        r = Run("instapp", {"add-user", name});
        EXPECT_EQ(r.rc, 1) << name;
        EXPECT_FALSE(std::filesystem::exists(desktop)) << name;
    }
}

TEST_F(Cli, ExistingDatabaseAsksAndNoStops) {
    AddUser("Ann");
    WriteFile(desktop + "/Ann/Install/Fam-Lore.pdb", "waiting");
    // Without a terminal, both no flag and --no answer the overwrite question No; each run exits 2
    // and the waiting file keeps its content.
    for (const char* answer : {"", "--no"}) {
        std::vector<std::string> args = {"--db-name", "Fam", Sample()};
        // An empty answer adds no flag.
        if (*answer) args.insert(args.begin(), answer);
        Result r = Convert(args);
        EXPECT_EQ(r.rc, 2) << answer;
        EXPECT_NE(r.err.find("Confirm File Overwrite: Database file Fam already exists!   \n"
                             "Would you like to overwrite it?\n(answered No"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(ReadFile(desktop + "/Ann/Install/Fam-Lore.pdb"), "waiting");
    }
    EXPECT_FALSE(FileExists(program / "ErrLog.txt"));   // the run never started
}

// A database, a text file or an empty file given to convert is refused
// before the overwrite question would be asked, with exit status 1.
TEST_F(Cli, AFileThatIsNoGedcomIsRefusedBeforeAnyQuestion) {
    AddUser("Ann");
    const std::string database = work / "old.pdb";
    // A real database made with --output serves as one of the non-GEDCOM inputs.
    ASSERT_EQ(Convert({"--output", database, Sample()}).rc, 0);
    // A queued GenDB database would raise the overwrite question if a run got that far; it must
    // stay unchanged.
    WriteFile(desktop + "/Ann/Install/GenDB-Lore.pdb", "waiting");
    WriteFile(work / "notes.txt", "Grandmother's notes\n");
    WriteFile(work / "empty.ged", "");
    const std::string notGedcom = "KinloomPCDlg: Error: The file you selected is not a valid GEDCOM file.    \n";
    const std::string noData = "KinloomPCDlg: Error: The file you selected has no data in it.    \n";
    const struct {
        std::string path;
        std::string err;
    } cases[] = {{database, notGedcom}, {work / "notes.txt", notGedcom}, {work / "empty.ged", noData}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Result r = Convert({c.path});
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // substr(14) drops the 14-character KinloomPCDlg prefix with its space, so the log must
        // hold the same text without it.
        EXPECT_NE(ReadFile(program / "Logfile.txt").find(c.err.substr(14)), std::string::npos);
    }
    EXPECT_EQ(ReadFile(desktop + "/Ann/Install/GenDB-Lore.pdb"), "waiting");
}

// Without a terminal the version question is answered No: the run stops and
// says why, rather than reporting a cancel nobody made.
TEST_F(Cli, VersionQuestionWithoutATerminalStopsAndSaysWhy) {
    // A header with GEDCOM version 4.0 draws the version warning.
    WriteFile(work / "old.ged", "0 HEAD\n1 GEDC\n2 VERS 4.0\n0 @I1@ INDI\n1 NAME Ann /Lee/\n"
                                "0 @I2@ INDI\n1 NAME Bob /Lee/\n0 TRLR\n");
    // No terminal and no --yes: the warning is answered No, the run exits 2, no database is
    // written, and the message must not call it a user's cancel.
    Result r = Convert({"--output", work / "old.pdb", work / "old.ged"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("GEDCOM Version Warning: The GEDCOM file you have selected does not appear to be "
                         "version 5.5."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("(answered No: no terminal to ask; use --yes or --no)\n"
                         "Stopped: the question was answered No (no terminal); use --yes\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("canceled by user"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(work / "old.pdb"));

    // With --yes the same file converts and the output file appears.
    r = Convert({"--yes", "--output", work / "old.pdb", work / "old.ged"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(FileExists(work / "old.pdb"));
}

TEST_F(Cli, ConvertsAndQueuesForTheSavedUser) {
    AddUser("Zoe");
    AddUser("amy");
    // UserIndex 1 of the sorted list (amy, Zoe) is Zoe; --exclude-notes on top.
    const std::string prefs = "0\t0\t0\t35000\t0\t0\t0\t0\t1\t" + Sample() + "\tTree1";
    WriteFile(program / "Prefs.dat", prefs);
    Result r = Convert({"--exclude-notes", Sample()});
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string queued = desktop + "/Zoe/Install/Tree1-Lore.pdb";
    // stdout carries only the queued path and a newline, while progress and the success note go to
    // stderr.
    EXPECT_EQ(r.out, queued + "\n");
    EXPECT_TRUE(FileExists(queued));
    EXPECT_NE(r.err.find("Processing successful... do a HotSync to transfer database(s) to handheld device\n"),
              std::string::npos);
    std::string log = ReadFile(program / "Logfile.txt");
    // The run log records the chosen user and that user's Install folder, with a trailing slash.
    EXPECT_NE(log.find("HotSync User Name: Zoe\nUser Install Directory: " + desktop + "/Zoe/Install/\n"),
              std::string::npos);
    EXPECT_NE(log.find("\n**** Finished processing GEDCOM file "), std::string::npos) << log;
    EXPECT_FALSE(FileExists(program / "Tree1-Lore.pdb"));
    EXPECT_EQ(ReadFile(program / "Prefs.dat"), prefs);   // not rewritten

    // Again: the waiting database is replaced after --yes.
    r = Convert({"--yes", "--timings"});   // the saved GEDCOM file
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("(answered Yes: --yes)"), std::string::npos);
    // --timings prints one line per stage on stderr; the indented names are substeps, and each
    // name must follow a newline and be followed by a space.
    for (const char* stage : {"Parse", "Sort", "  DBCreateIndex", "  DBIndiRefSwap", "  DBCountChil",
                              "  DBSubRefNo", "  DBCombFiles", "  MakePDB", "Database", "Install"})
        EXPECT_NE(r.err.find(std::string("\n") + stage + " "), std::string::npos) << stage;
}

TEST_F(Cli, OutputKeepsTheDatabaseWithoutAStore) {
    std::string out = work / "kept.pdb";
    // --output needs no HotSync user, and the store is never created.
    Result r = Convert({"--output", out, "--db-name", "Kept", Sample()});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, out + "\n");
    // Nothing was queued, so nothing waits for a HotSync.
    EXPECT_NE(r.err.find("Processing successful: the database was written to " + out + "\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("HotSync"), std::string::npos) << r.err;
    std::string pdb = ReadFile(out);
    // A Palm database header is 78 bytes, so the file must be longer than that; its first bytes
    // are the database name Kept-Lore.
    ASSERT_GT(pdb.size(), 78u);
    EXPECT_EQ(pdb.substr(0, 9), std::string("Kept-Lore", 9));
    EXPECT_FALSE(std::filesystem::exists(desktop));
    EXPECT_FALSE(FileExists(program / "Kept-Lore.pdb"));
}

TEST_F(Cli, GedzipArchiveConvertsAndABrokenOneStopsWithItsReason) {
    const std::string tree = ReadFile(Sample());
    // WriteZip packs the sample as gedcom.ged inside a GEDZIP archive.
    ASSERT_TRUE(WriteZip(work / "tree.gdz", {{"gedcom.ged", tree}}));
    Result r = Convert({"--output", work / "tree.pdb", work / "tree.gdz"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(FileExists(work / "tree.pdb"));
    // No _tmp-Gz.dat may be left in the program folder after the run.
    EXPECT_FALSE(FileExists(program / "_tmp-Gz.dat"));

    // ErrLog.txt from the first run is removed, so the check at the end sees only the broken
    // archive's run.
    std::remove((program / "ErrLog.txt").c_str());
    // The second entry's name climbs two folders up; the run must refuse the archive, naming that
    // entry, and write no database, temp file or error log.
    ASSERT_TRUE(WriteZip(work / "bad.gdz", {{"gedcom.ged", tree}, {"../../escape.ged", "x"}}));
    r = Convert({"--output", work / "bad.pdb", work / "bad.gdz"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("The GEDZIP archive " + (work / "bad.gdz") +
                         " holds an entry outside its folder: ../../escape.ged"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(FileExists(work / "bad.pdb"));
    EXPECT_FALSE(FileExists(program / "_tmp-Gz.dat"));
    EXPECT_FALSE(FileExists(program / "ErrLog.txt"));
}

TEST(ConsoleView, InterruptCancelsAtTheNextStep) {
    // AnswerMode::No makes AskYesNo answer false, as checked at the end.
    ConsoleView view(false, AnswerMode::No);
    ScratchDir dir;
    RunContext ctx;
    ctx.ProgramDir = dir.path();
    ctx.View = &view;
    // Attach links the view to ctx, so the view can set CancelFlag when a step notices the
    // interrupt.
    view.Attach(&ctx);
    ConsoleView::InstallInterruptHandler();
    EXPECT_TRUE(StepProgress(ctx, 0));
    // raise delivers SIGINT to this process; the installed handler only records it, and the flag
    // is set at the next StepProgress.
    std::raise(SIGINT);
    EXPECT_TRUE(ConsoleView::Interrupted());
    EXPECT_EQ(ctx.CancelFlag, 0);   // noticed only at a step
    EXPECT_FALSE(StepProgress(ctx, 0));
    EXPECT_EQ(ctx.CancelFlag, 1);
    EXPECT_FALSE(view.AskYesNo("Go on?", "Q"));
    // Restores default handling of SIGINT and SIGTERM, so later tests run without the handler.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}
