// The program folder may be writable by others: a symbolic link planted at
// the fixed name of a file the run writes must never make the run write into
// the file the link points to. Each name in turn is planted as a link to a
// victim file (or to a file that does not exist yet); the victim must stay as
// it was and the run must either give the undisturbed database or end with a
// message.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "app/OptionsModel.h"
#include "support/ReliabilitySupport.h"

namespace fs = std::filesystem;
using namespace reliability;

namespace {

const std::string VictimText = "a file of the user's that no run may touch\n";

struct PlantedLink {
    std::string name;   // in ProgramDir
    bool dangling;      // the link names a file that does not exist
};

void PrintTo(const PlantedLink& p, std::ostream* os) { *os << p.name << (p.dangling ? " (dangling)" : ""); }

std::vector<PlantedLink> PlantedLinks() {
    std::vector<PlantedLink> links;
    for (int i = 0; i < TmpErrLog; ++i) links.push_back({TempFileTable[i].Name, false});
    for (const char* name : {"ErrLog.txt", "_sort000.dat", "_sort005.dat", "_sort023.dat", "_holder.dat",
                             "_results.dat", "_tmpFile.dat", "GenDB-Lore.pdb"})
        links.push_back({name, false});
    for (const char* name : {"_tmp-In.dat", "_sort005.dat", "_tmp-No.dat", "GenDB-Lore.pdb"})
        links.push_back({name, true});
    return links;
}

using LinkInProgramDir = BaselineSuite<PlantedLink>;

TEST_P(LinkInProgramDir, IsNeverWrittenThrough) {
    const PlantedLink& link = GetParam();
    ScratchDir victimDir;
    const std::string victim = victimDir / "victim.txt";
    if (!link.dangling) WriteFile(victim, VictimText);
    Harness h;
    fs::create_symlink(victim, h.programDir / link.name);

    ASSERT_TRUE(h.Run(gedcom));
    EXPECT_TRUE(h.Finished()) << Joined(h.view.messages);
    std::string error;
    EXPECT_EQ(Records(h.OutputPath(), &error), expectedRecords);
    EXPECT_EQ(error, "");
    if (link.dangling) EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
    else EXPECT_EQ(ReadFile(victim), VictimText);
    EXPECT_EQ(ListDir(victimDir.path()), link.dangling ? std::vector<std::string>{}
                                                       : std::vector<std::string>{"victim.txt"});
    EXPECT_FALSE(fs::is_symlink(h.programDir / link.name));
    EXPECT_EQ(h.Leftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EveryRunFile, LinkInProgramDir, ::testing::ValuesIn(PlantedLinks()),
                         [](const ::testing::TestParamInfo<PlantedLink>& test) {
                             std::string n = test.param.name + (test.param.dangling ? "_dangling" : "");
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// A file the run made, swapped for a link while the run goes on: the run
// stops at it with its message, or never opens it again, and the victim stays
// as it was.
TEST_F(LinkInProgramDir, SwappedInDuringTheRun) {
    for (const char* name : {"_tmp-Fa.dat", "_tmp-Ch.dat", "_tmp-No.dat"}) {
        SCOPED_TRACE(name);
        ScratchDir victimDir;
        const std::string victim = victimDir / "victim.txt";
        WriteFile(victim, VictimText);
        Harness h;
        bool swapped = false;
        h.view.everyPump = [&](int) {
            const std::string path = h.programDir / name;
            if (swapped || !fs::is_regular_file(fs::symlink_status(path))) return;
            fs::remove(path);
            fs::create_symlink(victim, path);
            swapped = true;
        };
        ASSERT_TRUE(h.Run(gedcom));
        EXPECT_TRUE(swapped);
        EXPECT_EQ(ReadFile(victim), VictimText);
        if (!h.Finished()) {
            EXPECT_EQ(h.ctx.FatalFlag, 1);
            EXPECT_FALSE(h.view.messages.empty());
            EXPECT_FALSE(fs::exists(h.OutputPath()));
        }
    }
}

// The run log lives across runs, so it is appended to, not made anew: it is
// used only when it is a regular file of this user.
TEST(RunLogLink, IsRefusedAndItsTargetLeftAlone) {
    ScratchDir dir, victimDir;
    const std::string victim = victimDir / "victim.txt";
    WriteFile(victim, VictimText);
    fs::create_symlink(victim, dir / "Logfile.txt");
    EXPECT_FALSE(OpenRunLog(dir.path()));
    EXPECT_FALSE(RunLogIsOpen());
    // Also when the log to be emptied is larger than the limit.
    WriteFile(victim, std::string(RunLogLimit + 1, 'v'));
    EXPECT_FALSE(OpenRunLog(dir.path()));
    EXPECT_EQ(ReadFile(victim), std::string(RunLogLimit + 1, 'v'));

    // A link to a file that does not exist yet creates nothing.
    fs::remove(victim);
    EXPECT_FALSE(OpenRunLog(dir.path()));
    EXPECT_EQ(ListDir(victimDir.path()), std::vector<std::string>{});

    // Swapped in between two runs: the reopening fails.
    fs::remove(dir / "Logfile.txt");
    WriteFile(victim, VictimText);
    ASSERT_TRUE(OpenRunLog(dir.path()));
    AddLogEntry("first run\n");
    fs::remove(dir / "Logfile.txt");
    fs::create_symlink(victim, dir / "Logfile.txt");
    EXPECT_FALSE(ReopenRunLog());
    AddLogEntry("dropped\n");
    CloseRunLog();
    EXPECT_EQ(ReadFile(victim), VictimText);
}

// A run log that belongs to another user (planted, or a hard link to one of
// theirs) is not written either. Only root can hand a file to another user.
TEST(RunLogLink, OfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the log to another user";
    ScratchDir dir;
    WriteFile(dir / "Logfile.txt", VictimText);
    ASSERT_EQ(::chown((dir / "Logfile.txt").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(OpenRunLog(dir.path()));
    EXPECT_EQ(ReadFile(dir / "Logfile.txt"), VictimText);
}

TEST(PrefsLink, IsReplacedByTheSavedFile) {
    ScratchDir dir, victimDir;
    const std::string victim = victimDir / "victim.txt";
    WriteFile(victim, VictimText);
    fs::create_symlink(victim, dir / "Prefs.dat");
    OptionsModel model;
    model.Options.DatabaseName = "Fam1";
    ASSERT_TRUE(model.SavePreferences(dir.path()));
    EXPECT_EQ(ReadFile(victim), VictimText);
    EXPECT_FALSE(fs::is_symlink(dir / "Prefs.dat"));
    EXPECT_EQ(ReadFile(dir / "Prefs.dat"), "0\t0\t0\t35000\t0\t0\t0\t0\t0\t\tFam1");
}

}  // namespace
