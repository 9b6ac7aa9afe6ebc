// The program folder holds every file of a run under a fixed name: a run
// takes the folder's lock and waits while another run holds it, a folder
// that other users may write is refused, and a file of the run that was
// replaced between two steps is never read.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/InstallLib.h"
#include "app/StartConversion.h"
#include "gedcom/GedcomFile.h"
#include "instaide/instaide.h"
#include "run/Logs.h"
#include "run/ProgramDirLock.h"
#include "run/ProgramState.h"
#include "run/Run.h"
#include "run/RunFiles.h"
#include "support/TestSupport.h"
#include "support/ZipSupport.h"

namespace fs = std::filesystem;

namespace {

const std::string BinDir = std::string(KINLOOM_BIN_DIR) + "/";
const std::string Sample = std::string(KINLOOM_SOURCE_DIR) + "/samples/sample.ged";

// A view that runs `atPump` at each message pump, with its number.
class PumpingView : public RecordingView {
public:
    std::function<void(int)> atPump;
    int pumps = 0;
    void PumpMessages() override {
        RecordingView::PumpMessages();
        ++pumps;
        if (atPump) atPump(pumps);
    }
    bool Called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    bool Said(const std::string& text) const {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(text) != std::string::npos; });
    }
};

// The Start command over a scratch program folder: the sample converted and
// kept at an output path, or queued for a HotSync user.
class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRunState();
        ::setenv(PLT_DESKTOP_ENV, (desk.path() + "Palm Desktop").c_str(), 1);
        ASSERT_EQ(library.Load(BinDir), 0);
        ASSERT_EQ(library.AddUser("Ann"), 0);
        ASSERT_EQ(library.GetUserDirectory("Ann", userDir), 0);
        ctx = MakeContext(program, &view);
        KeepAt(out / "GenDB-Lore.pdb");
        model.SetText(OptionControl::GedcomPath, Sample);
        model.SetText(OptionControl::DatabaseName, "GenDB");
    }
    void TearDown() override {
        Program().afterRunStep = nullptr;
        CloseRunLog();
        SetCurrentView(nullptr);
        library.Unload();
        ::unsetenv(PLT_DESKTOP_ENV);
        ResetRunState();
    }
    void KeepAt(const std::string& output) {
        ctx.OutputPath = output;
        ctx.UserInstallDir = out.path();
        ctx.Library = nullptr;
    }
    void Queue() {
        ctx.OutputPath.clear();
        ctx.UserName = "Ann";
        ctx.UserInstallDir = InstallDirOf(userDir);
        ctx.Library = &library;
    }
    StartResult Start() {
        view.calls.clear();
        view.messages.clear();
        view.pumps = 0;
        const StartResult result = StartConversion(ctx, model);
        CloseRunLog();
        return result;
    }
    std::vector<std::string> FolderFiles() const {
        std::vector<std::string> names = ListDir(program.path());
        std::erase(names, "Logfile.txt");
        return names;
    }

    PumpingView view;
    ScratchDir program, out, desk, work;
    std::string userDir;
    InstallLibrary library;
    OptionsModel model;
    RunContext ctx;
};

TEST_F(ProgramFolder, ARunWaitsForTheLockAndCancelWorksWhileItWaits) {
    const std::string waiting = "SetStageText Waiting for another conversion in " + program.path() + " to finish...";
    ProgramDirLock other;
    ASSERT_TRUE(other.Open(program.path()));
    ASSERT_EQ(other.TryLock(), ProgramDirLock::Attempt::Taken);

    // Cancel pressed while waiting: nothing of the run is written.
    view.atPump = [&](int pump) {
        if (pump == 3) ctx.CancelFlag = 1;
    };
    EXPECT_EQ(Start(), StartResult::Canceled);
    EXPECT_TRUE(view.Called(waiting));
    EXPECT_TRUE(view.Called("SetStatusText 1057"));
    EXPECT_TRUE(view.Called("EnableInputs 1"));
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{});
    EXPECT_FALSE(FileExists(ctx.OutputPath));
    EXPECT_EQ(ReadFile(program / "Logfile.txt"), "");

    // The other run ends while this one waits: this one goes on and finishes.
    view.atPump = [&](int pump) {
        if (pump == 5) other.Release();
    };
    EXPECT_EQ(Start(), StartResult::Finished);
    ASSERT_GE(view.pumps, 5);
    const auto at = std::find(view.calls.begin(), view.calls.end(), waiting);
    ASSERT_NE(at, view.calls.end());
    EXPECT_LT(at - view.calls.begin(),
              std::find(view.calls.begin(), view.calls.end(), "SetStatusText 1056") - view.calls.begin());
    EXPECT_TRUE(FileExists(ctx.OutputPath));

    // Without waiting: refused at once, with the reason, and nothing logged.
    ASSERT_TRUE(other.Open(program.path()));
    ASSERT_EQ(other.TryLock(), ProgramDirLock::Attempt::Taken);
    fs::remove(ctx.OutputPath);
    const std::string log = ReadFile(program / "Logfile.txt");
    ctx.WaitForProgramDir = false;
    EXPECT_EQ(Start(), StartResult::Failed);
    EXPECT_EQ(view.pumps, 0);
    EXPECT_EQ(view.messages, std::vector<std::string>{"CKinloomPCDlg::OnStart: Another conversion in " +
                                                      program.path() + " has not finished; not waiting for it."});
    EXPECT_FALSE(FileExists(ctx.OutputPath));
    EXPECT_EQ(ReadFile(program / "Logfile.txt"), log);
}

TEST_F(ProgramFolder, TheStartUpOpeningOfTheRunLogNeverEmptiesItDuringARun) {
    const std::string big(RunLogLimit + 1, 'x');
    WriteFile(program / "Logfile.txt", big);
    {
        ProgramDirLock other;
        ASSERT_TRUE(other.Open(program.path()));
        ASSERT_EQ(other.TryLock(), ProgramDirLock::Attempt::Taken);
        ASSERT_TRUE(OpenRunLogAtStartUp(program.path()));
        CloseRunLog();
        EXPECT_EQ(ReadFile(program / "Logfile.txt"), big);
    }
    ASSERT_TRUE(OpenRunLogAtStartUp(program.path()));
    CloseRunLog();
    EXPECT_EQ(ReadFile(program / "Logfile.txt"), "");
}

TEST_F(ProgramFolder, PrefsAreReplacedWhole) {
    model.Options.DatabaseName = "One";
    ASSERT_TRUE(model.SavePreferences(program.path()));
    model.Options.DatabaseName = "Two";
    ASSERT_TRUE(model.SavePreferences(program.path()));
    EXPECT_EQ(ListDir(program.path()), std::vector<std::string>{"Prefs.dat"});
    EXPECT_EQ(ReadFile(program / "Prefs.dat").substr(ReadFile(program / "Prefs.dat").size() - 4), "\tTwo");
}

// A folder where other users may rename their files over the run's is
// refused before the run writes anything; one with the sticky bit, or one
// only this user writes, is used.
TEST_F(ProgramFolder, AFolderOthersMayWriteIsRefused) {
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        mode_t mode;
        gid_t group;    // (gid_t)-1: unchanged
        uid_t owner;    // (uid_t)-1: unchanged
        bool refused;
        bool needsRoot;
    } cases[] = {
        {"everyone may write", 0777, gid_t(-1), uid_t(-1), true, false},
        {"everyone may write, sticky", 01777, gid_t(-1), uid_t(-1), false, false},
        {"only this user", 0700, gid_t(-1), uid_t(-1), false, false},
        {"a shared group may write", 0770, 100, uid_t(-1), true, true},
        {"a shared group may write, sticky", 01770, 100, uid_t(-1), false, true},
        {"another user's folder", 0755, gid_t(-1), 65534, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue;
        ASSERT_EQ(::chown(program.path().c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(program.path().c_str(), c.mode), 0);
        fs::remove(ctx.OutputPath);
        fs::remove(program / "ErrLog.txt");
        const StartResult result = Start();
        ASSERT_EQ(::chown(program.path().c_str(), ::geteuid(), ::getegid()), 0);
        ASSERT_EQ(::chmod(program.path().c_str(), 0700), 0);
        if (c.refused) {
            EXPECT_EQ(result, StartResult::Failed);
            EXPECT_TRUE(view.Said("The folder " + program.path() + " can be changed by other users"))
                << (view.messages.empty() ? "" : view.messages[0]);
            EXPECT_EQ(FolderFiles(), std::vector<std::string>{});
            EXPECT_FALSE(FileExists(ctx.OutputPath));
        } else {
            EXPECT_EQ(result, StartResult::Finished);
            EXPECT_TRUE(FileExists(ctx.OutputPath));
        }
    }
}

// A file of the run replaced between two steps by another file (a copy of
// it: the same bytes, so only its identity tells), or by a link: the run
// stops with a fatal error naming the file and delivers no database.
TEST_F(ProgramFolder, ARunFileReplacedBetweenStepsIsNeverRead) {
    WriteZip(work / "tree.gdz", {{"gedcom.ged", ReadFile(Sample)}});
    const struct {
        const char* after;   // the step after which the file is replaced
        const char* file;
        bool link;           // a link to the copy rather than the copy itself
        bool archive;        // the input is a GEDZIP archive
        bool queued;         // queued for a HotSync user rather than kept at a path
    } cases[] = {
        {"Unpack", "_tmp-Gz.dat", false, true, false},
        {"Unpack", "_tmp-Gz.dat", true, true, false},
        {"Parse", "_tmp-In.dat", false, false, false},
        {"Sort", "_tmp-Fa.dat", false, false, false},
        {"DBIndiRefSwap", "_tmp-Fa.dat", false, false, false},
        {"DBSubRefNo", "_tmp-No.dat", false, false, false},   // read ahead quietly, then refused
        {"MakePDB", "GenDB-Lore.pdb", false, false, false},
        {"MakePDB", "GenDB-Lore.pdb", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.after) + " " + c.file + (c.link ? " link" : "") + (c.queued ? " queued" : ""));
        ResetRunState();
        model.SetText(OptionControl::GedcomPath, c.archive ? work / "tree.gdz" : Sample);
        if (c.queued) Queue();
        else KeepAt(out / "GenDB-Lore.pdb");
        const std::string path = program / c.file;
        bool replaced = false;
        Program().afterRunStep = [&](const std::string& step) {
            if (step != c.after) return;
            const std::string copy = work / "copy";
            fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
            if (c.link) {
                fs::create_symlink(copy, work / "link");
                fs::rename(work / "link", path);
            } else {
                fs::rename(copy, path);
            }
            replaced = true;
        };
        EXPECT_EQ(Start(), StartResult::Failed);
        EXPECT_TRUE(replaced);
        EXPECT_TRUE(view.Said(ReplacedRunFileText(path))) << (view.messages.empty() ? "no message" : view.messages[0]);
        EXPECT_FALSE(FileExists(out / "GenDB-Lore.pdb"));
        EXPECT_FALSE(FileExists(InstallDirOf(userDir) + "GenDB-Lore.pdb"));
        EXPECT_FALSE(GedcomInput.IsOpen());
        fs::remove(work / "copy");
        fs::remove(work / "link");
    }
}

}  // namespace
