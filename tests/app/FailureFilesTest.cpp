// Every file a run writes is made to fail in turn: a directory standing where
// the file is to be opened or renamed, or every write to it failing with "no
// space left" (the run files' write-failure hook, which points the file's
// descriptor at /dev/full). Each time the run must end fatally
// with the failing step's own message, leave neither a database nor a temp
// file behind, leave the GEDCOM file as it was, and the next run (with the
// obstacle gone) must produce the same database as an undisturbed run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/InstallLib.h"
#include "support/ReliabilitySupport.h"
#include "run/RunFiles.h"
#include "sort/SortRoutines.h"

namespace fs = std::filesystem;
using namespace reliability;

namespace {

enum class Obstacle {
    Directory,           // an empty directory of that name
    FullDirectory,       // a directory holding a file, which a plain remove cannot delete
    FullDevice,          // every write to the file fails as on a full disk
};

struct FileFault {
    std::string name;       // in ProgramDir; "out:" + name for the output folder
    Obstacle how;
    std::string message;    // "caption: text" of the one box shown; "" for none. {dir} is
                            // ProgramDir, {out} the output folder
};

std::string Describe(const FileFault& f) {
    const char* how = f.how == Obstacle::Directory ? "directory" : f.how == Obstacle::FullDirectory ? "full directory"
                                                                                                   : "/dev/full";
    return f.name + " as " + how;
}

void PrintTo(const FileFault& f, std::ostream* os) { *os << Describe(f); }

std::vector<FileFault> Faults() {
    std::vector<FileFault> faults;
    // The ten files of the parse.
    for (int i = 0; i < 10; ++i) {
        std::string name = TempFileTable[i].Name;
        faults.push_back({name, Obstacle::Directory, "GedcomParser: Problem opening {dir}" + name + "    \n"});
        faults.push_back({name, Obstacle::FullDevice,
                          "GedcomParser: \nFatal Error #GP01 writing to file: " + name +
                              "    \nGEDCOM Processing Terminated\n"});
    }
    const std::vector<FileFault> others = {
        {"ErrLog.txt", Obstacle::FullDevice,
         "GedcomParser: \nFatal Error #GP01 writing to file: ErrLog.txt    \nGEDCOM Processing Terminated\n"},
        // The sort's scratch files.
        {"_sort000.dat", Obstacle::Directory, "SortRoutines: Fatal Error #sr001 opening file: _sort000.dat    \n"},
        {"_sort017.dat", Obstacle::Directory, "SortRoutines: Fatal Error #sr001 opening file: _sort017.dat    \n"},
        {"_sort000.dat", Obstacle::FullDevice,
         "SortRoutines: \nFatal Error #sr008 writing to file: _sort000.dat    \n"},
        {"_sort001.dat", Obstacle::FullDevice,
         "SortRoutines: \nFatal Error #sr008 writing to file: _sort001.dat    \n"},
        {"_sort023.dat", Obstacle::FullDevice,
         "SortRoutines: \nFatal Error #sr006 writing to file: _sort023.dat    \n"},
        {"_holder.dat", Obstacle::FullDirectory,
         "SortRoutines: \nFatal Error #sr002 renaming file: _sort023.dat    \n"},
        {"_results.dat", Obstacle::FullDirectory,
         "SortRoutines: \nFatal Error #sr009 renaming file: _holder.dat    \n"},
        // The rewrites' work file. (The index goes from pass to pass in
        // memory: a run writes no index file that could fail.)
        {"_tmpFile.dat", Obstacle::Directory,
         "DBIndiRefSwap::PrepDB: Fatal Error opening file: {dir}_tmpFile.dat    \n"},
        {"_tmpFile.dat", Obstacle::FullDevice,
         "DBIndiRefSwap::PrepDB: Fatal Error writing to file: {dir}_tmpFile.dat    \n"},
        // The database; a failed write there shows no box of its own.
        {"GenDB-Lore.pdb", Obstacle::Directory,
         " MakePDB::InitFiles: Fatal Error opening file: {dir}GenDB-Lore.pdb    \n"},
        {"GenDB-Lore.pdb", Obstacle::FullDevice, ""},
        // The copy kept at the output path.
        {"out:GenDB-Lore.pdb", Obstacle::FullDirectory,
         "CKinloomPCDlg::PdbInstallFile: Error: unable to move GenDB database into User's install folder,   \n"
         "{out}GenDB-Lore.pdb\n"},
    };
    faults.insert(faults.end(), others.begin(), others.end());
    return faults;
}

std::string Fill(std::string text, const Harness& h) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"{dir}", h.programDir.path()},
                              {"{out}", h.outputDir.path()}})
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
}

void Place(Obstacle how, const std::string& path) {
    switch (how) {
    case Obstacle::Directory: fs::create_directory(path); break;
    case Obstacle::FullDirectory:
        fs::create_directory(path);
        WriteFile(path + "/keep", "x");
        break;
    case Obstacle::FullDevice: FailWritesToRunFile(fs::path(path).filename()); break;
    }
}

class FailingFile : public BaselineSuite<FileFault> {
protected:
    // The sort writes its run files only for a file larger than its memory
    // budget: a budget of a line or two makes it write every one of them.
    void SetUp() override { SortRoutines::MemoryBudget = 64; }
    void TearDown() override {
        SortRoutines::MemoryBudget = budget_;
        FailWritesToRunFile("");
        BaselineSuite::TearDown();
    }

private:
    const size_t budget_ = SortRoutines::MemoryBudget;
};

TEST_P(FailingFile, EndsFatallyLosingNothing) {
    const FileFault& fault = GetParam();
    const std::string original = ReadFile(gedcom);
    Harness h;
    const bool inOutput = fault.name.rfind("out:", 0) == 0;
    const std::string name = inOutput ? fault.name.substr(4) : fault.name;
    const std::string obstacle = inOutput ? h.outputDir / name : h.programDir / name;
    Place(fault.how, obstacle);

    ASSERT_TRUE(h.Run(gedcom));
    EXPECT_EQ(h.ctx.FatalFlag, 1);
    EXPECT_EQ(h.ctx.CancelFlag, 0);
    std::vector<std::string> expected;
    if (!fault.message.empty()) expected.push_back(Fill(fault.message, h));
    EXPECT_EQ(h.view.messages, expected);
    EXPECT_NE(h.Log().find("Fatal Error processing GEDCOM file family tree.ged.\n"), std::string::npos);
    EXPECT_EQ(h.view.calls.back(), "EnableInputs 1");
    EXPECT_NE(std::find(h.view.calls.begin(), h.view.calls.end(), "SetStatusText 1060"), h.view.calls.end());

    // Nothing delivered, nothing left over, the input untouched.
    EXPECT_EQ(h.Leftovers(inOutput ? "" : name), std::vector<std::string>{}) << Joined(h.Leftovers(name));
    std::vector<std::string> outputFiles = ListDir(h.outputDir.path());
    EXPECT_EQ(outputFiles, inOutput ? std::vector<std::string>{name} : std::vector<std::string>{});
    EXPECT_EQ(ReadFile(gedcom), original);
    EXPECT_FALSE(GedcomInput.IsOpen());
    for (int i = 0; i < TempFileCount; ++i) EXPECT_EQ(TempFileTable[i].Handle, nullptr) << i;
    EXPECT_TRUE(fs::exists("/dev/full"));

    // With the obstacle gone the same folders give the undisturbed result.
    fs::remove_all(obstacle);
    FailWritesToRunFile("");
    h.view = PumpView{};
    ASSERT_TRUE(h.Run(gedcom));
    ASSERT_TRUE(h.Finished()) << Joined(h.view.messages);
    std::string error;
    EXPECT_EQ(Records(h.OutputPath(), &error), expectedRecords);
    EXPECT_EQ(error, "");
    EXPECT_EQ(h.Leftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EveryWrittenFile, FailingFile, ::testing::ValuesIn(Faults()),
                         [](const ::testing::TestParamInfo<FileFault>& test) {
                             std::string n = Describe(test.param);
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// A HotSync user's install folder where the database cannot be queued: the
// library's own copy fails, the run is fatal and nothing is queued.
TEST(FailingInstall, QueueingThroughTheLibraryFails) {
    ScratchDir store, gedcomDir;
    std::string gedcom = gedcomDir / "tree.ged";
    WriteFile(gedcom, FamilyTree(5));
    ::setenv("KINLOOM_PALM_DESKTOP", (store / "Palm").c_str(), 1);
    InstallLibrary library;
    ASSERT_EQ(library.Load(std::string(KINLOOM_BIN_DIR) + "/"), 0);
    ASSERT_EQ(library.AddUser("Ann"), 0);
    std::string userDir;
    ASSERT_EQ(library.GetUserDirectory("Ann", userDir), 0);
    const std::string install = InstallDirOf(userDir);

    for (bool blocked : {true, false}) {
        SCOPED_TRACE(blocked ? "blocked" : "clear");
        if (blocked) Place(Obstacle::FullDirectory, install + "GenDB-Lore.pdb");
        Harness h;
        std::string original = ReadFile(gedcom);
        ResetRunState();
        h.ctx = MakeContext(h.programDir, &h.view);
        h.ctx.GedcomPath = gedcom;
        h.ctx.GedcomFileName = "tree.ged";
        h.ctx.UserName = "Ann";
        h.ctx.UserInstallDir = install;
        h.ctx.Library = &library;
        ASSERT_TRUE(RunAsStartDoes(h.ctx));
        SetCurrentView(nullptr);

        EXPECT_EQ(h.Leftovers(), std::vector<std::string>{});
        EXPECT_EQ(ReadFile(gedcom), original);
        if (blocked) {
            EXPECT_EQ(h.ctx.FatalFlag, 1);
            EXPECT_EQ(h.view.messages,
                      std::vector<std::string>{"CKinloomPCDlg::PdbInstallFile: Error: unable to move GenDB database "
                                               "into User's install folder,   \n" + install + "\n"});
            // Only the obstacle: no half-copied database beside it.
            EXPECT_EQ(ListDir(install), std::vector<std::string>{"GenDB-Lore.pdb"});
            EXPECT_TRUE(fs::is_directory(install + "GenDB-Lore.pdb"));
            fs::remove_all(install + "GenDB-Lore.pdb");
        } else {
            EXPECT_TRUE(h.Finished()) << Joined(h.view.messages);
            std::string error;
            Records(install + "GenDB-Lore.pdb", &error);
            EXPECT_EQ(error, "");
        }
    }
    ::unsetenv("KINLOOM_PALM_DESKTOP");
}

// A run log that cannot be written never stops a run: each entry that fails
// shows its warning, and the database is made all the same.
TEST(FailingRunLog, WarnsAndFinishes) {
    ScratchDir gedcomDir;
    std::string gedcom = gedcomDir / "tree.ged";
    WriteFile(gedcom, FamilyTree(5));
    Harness h;
    FailWritesToRunFile("Logfile.txt");
    const bool started = h.Run(gedcom);
    FailWritesToRunFile("");
    ASSERT_TRUE(started);
    EXPECT_TRUE(h.Finished());
    ASSERT_FALSE(h.view.messages.empty());
    for (const std::string& m : h.view.messages)
        EXPECT_EQ(m, "AddLogEntry: Unable to write to log file: Logfile.txt    ");
    std::string error;
    Records(h.OutputPath(), &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(h.Leftovers("Logfile.txt"), std::vector<std::string>{});
}

// The disk fills up part way through: every write past a file size limit
// fails. Whatever file meets the limit first, the run either ends fatally
// leaving nothing, or (when no file grows that large) gives the whole
// database; never a shorter one.
TEST(DiskFillsUp, AtAnySizeTheRunEndsCleanOrComplete) {
    ScratchDir gedcomDir;
    std::string gedcom = gedcomDir / "tree.ged";
    WriteFile(gedcom, FamilyTree(60));
    const std::string original = ReadFile(gedcom);
    std::vector<std::string> expected;
    {
        Harness baseline;
        ASSERT_TRUE(baseline.Run(gedcom));
        ASSERT_TRUE(baseline.Finished());
        std::string error;
        expected = Records(baseline.OutputPath(), &error);
        ASSERT_EQ(error, "");
    }
    int fatal = 0, finished = 0;
    for (rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(100), rlim_t(1000), rlim_t(2000), rlim_t(4096), rlim_t(5000),
                         rlim_t(8192), rlim_t(12000), rlim_t(16384), rlim_t(20000), rlim_t(30000), rlim_t(65536),
                         rlim_t(100000)}) {
        SCOPED_TRACE("file size limit " + std::to_string(limit));
        Harness h;
        // A run-log write past the limit only warns; any other file fails the run.
        LimitFileSize(limit);
        h.Run(gedcom);
        LimitFileSize(256 << 20);
        EXPECT_EQ(ReadFile(gedcom), original);
        EXPECT_EQ(h.ctx.CancelFlag, 0);
        if (h.ctx.FatalFlag) {
            ++fatal;
            EXPECT_FALSE(fs::exists(h.OutputPath()));
            EXPECT_EQ(h.Leftovers(), std::vector<std::string>{}) << Joined(h.Leftovers());
        } else {
            ++finished;
            std::string error;
            EXPECT_EQ(Records(h.OutputPath(), &error), expected);
            EXPECT_EQ(error, "");
        }
    }
    UnlimitFileSize();
    EXPECT_GT(fatal, 5);
    EXPECT_GT(finished, 0);
}

}  // namespace

namespace {

// A run that was killed (or lost its power) leaves its temp and scratch files
// behind, some cut short: the next run must neither read them nor keep them.
TEST(StaleFiles, LeftByAKilledRunAreIgnoredAndRemoved) {
    ScratchDir gedcomDir;
    const std::string gedcom = gedcomDir / "tree.ged";
    WriteFile(gedcom, FamilyTree(30));
    Harness h;
    ASSERT_TRUE(h.Run(gedcom));
    ASSERT_TRUE(h.Finished());
    std::string error;
    const std::vector<std::string> expected = Records(h.OutputPath(), &error);
    ASSERT_EQ(error, "");

    std::vector<std::string> names = {"_tmpFile.dat", "_holder.dat", "_results.dat", "GenDB-Lore.pdb"};
    for (int i = 0; i < TmpErrLog; ++i) names.push_back(TempFileTable[i].Name);
    for (int i = 0; i < 24; i += 5) names.push_back("_sort0" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".dat");
    const std::string stale = "I99\tStale /Person/\t\t\t\t\t\t\t\t\n<<ENDOFDATABASE>>\n0 @I1@ INDI\ncut sh";
    for (const std::string& n : names) WriteFile(h.programDir / n, stale);

    h.view = PumpView{};
    ASSERT_TRUE(h.Run(gedcom));
    ASSERT_TRUE(h.Finished()) << Joined(h.view.messages);
    EXPECT_EQ(Records(h.OutputPath(), &error), expected);
    EXPECT_EQ(error, "");
    EXPECT_EQ(h.Leftovers(), std::vector<std::string>{});
}

}  // namespace
