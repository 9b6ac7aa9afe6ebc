// The command line with GEDCOM paths that are not plain files, names that
// a shell would mangle, and files the conversion itself writes: each is
// refused with a clear message or converted, never a hang, and the GEDCOM
// file is never written.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "support/ReliabilitySupport.h"

namespace fs = std::filesystem;

namespace {

const std::string Cli = std::string(KINLOOM_BIN_DIR) + "/kinloom-cli";

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Result {
    int rc = -1;
    std::string out, err;
};

class HostileCli : public ::testing::Test {
protected:
    // Runs the converter in `work` without a terminal, given up after 60 s
    // (exit status 124): a converter waiting on a pipe fails the test
    // instead of hanging it.
    Result Convert(const std::vector<std::string>& args) {
        std::string cmd = "cd " + Quote(work.path()) + " && KINLOOM_PALM_DESKTOP=" + Quote(store / "Palm") +
                          " timeout 60 " + Quote(Cli) + " --program-dir " + Quote(program.path());
        for (const std::string& a : args) cmd += " " + Quote(a);
        cmd += " >" + Quote(logs / "out") + " 2>" + Quote(logs / "err") + " </dev/null";
        int status = std::system(cmd.c_str());
        Result r;
        r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = ReadFile(logs / "out");
        r.err = ReadFile(logs / "err");
        return r;
    }

    ScratchDir program, work, store, logs;
    const std::string tree = reliability::FamilyTree(4);
};

}  // namespace

TEST_F(HostileCli, PathsThatAreNotPlainFilesAreRefused) {
    fs::create_directory(work / "folder.ged");
    ASSERT_EQ(::mkfifo((work / "pipe.ged").c_str(), 0644), 0);
    for (const std::string& path : {work / "folder.ged", work / "pipe.ged", std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        Result r = Convert({path, "--output", work / "out.pdb"});
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.err, "File Selection Error: File " + path + " is not a regular file\n");
        EXPECT_EQ(ListDir(program.path()), std::vector<std::string>{});
        EXPECT_FALSE(FileExists(work / "out.pdb"));
    }
}

TEST_F(HostileCli, AwkwardFileNamesConvert) {
    const std::vector<std::string> names = {
        "my family.ged", "  inner  blanks .ged", "O'Brien \"clan\".ged", "-starts-with-dash.ged",
        "--looks-like-an-option.ged", "$(touch pwned).ged", "back\\slash;semi|pipe&.ged", "percent %s %d %n.ged",
        "caf\xC3\xA9.ged", "line\nbreak.ged"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        WriteFile(work / name, tree);
        // A name beginning with '-' is given after "--", relative to the folder.
        Result r = name[0] == '-' ? Convert({"--output", work / "out.pdb", "--", name})
                                  : Convert({work / name, "--output", work / "out.pdb"});
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.out, work / "out.pdb\n");
        EXPECT_EQ(ReadFile(work / name), tree);
        EXPECT_NE(ReadFile(program / "Logfile.txt").find("Started processing GEDCOM file: " + name + "\n"),
                  std::string::npos);
        fs::remove(work / name);
        fs::remove(work / "out.pdb");
    }
    EXPECT_FALSE(FileExists(work / "pwned"));
    EXPECT_FALSE(FileExists(program / "pwned"));
}

TEST_F(HostileCli, LeadingDashWithoutSeparatorIsAUsageError) {
    WriteFile(work / "-x.ged", tree);
    Result r = Convert({"-x.ged", "--output", work / "out.pdb"});
    EXPECT_EQ(r.rc, 64);
    EXPECT_FALSE(FileExists(work / "out.pdb"));
    EXPECT_EQ(ReadFile(work / "-x.ged"), tree);
}

// A GEDCOM file that is (under its own name, a link or a hard link) one of the
// files a run writes would be overwritten while it is read: refused.
TEST_F(HostileCli, GedcomFileThatARunWouldWriteIsRefused) {
    struct Clash {
        std::string gedcom;     // where the GEDCOM file is
        std::string runFile;    // the run's file that is the same file
        std::string output;     // --output
    };
    const std::string out = work / "out.pdb";
    const std::vector<Clash> clashes = {
        {program / "ErrLog.txt", program / "ErrLog.txt", out},
        {program / "Logfile.txt", program / "Logfile.txt", out},
        {program / "_tmp-In.dat", program / "_tmp-In.dat", out},
        {program / "_sort007.dat", program / "_sort007.dat", out},
        {program / "GenDB-Lore.pdb", program / "GenDB-Lore.pdb", out},
        {work / "tree.ged", work / "tree.ged", work / "tree.ged"},
    };
    for (const Clash& c : clashes) {
        SCOPED_TRACE(c.gedcom);
        WriteFile(c.gedcom, tree);
        Result r = Convert({c.gedcom, "--output", c.output});
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.err, "File Selection Error: File " + c.gedcom + " is also " + c.runFile +
                             ", a file the conversion writes.\nMove the GEDCOM file or choose another folder.\n");
        EXPECT_EQ(ReadFile(c.gedcom), tree);
        fs::remove(c.gedcom);
        EXPECT_EQ(ListDir(program.path()), std::vector<std::string>{});
    }

    // The same file under another name: a symbolic link and a hard link in
    // the program folder.
    WriteFile(work / "tree.ged", tree);
    fs::create_symlink(work / "tree.ged", program / "_tmp-Ev.dat");
    Result r = Convert({work / "tree.ged", "--output", out});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("is also " + (program / "_tmp-Ev.dat")), std::string::npos) << r.err;
    fs::remove(program / "_tmp-Ev.dat");
    fs::create_hard_link(work / "tree.ged", program / "_tmpFile.dat");
    r = Convert({work / "tree.ged", "--output", out});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("is also " + (program / "_tmpFile.dat")), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(work / "tree.ged"), tree);
    EXPECT_FALSE(FileExists(out));
}

// The logs cannot be opened: the run does not start, and says why.
TEST_F(HostileCli, LogsThatCannotBeOpenedStopBeforeTheRun) {
    WriteFile(work / "tree.ged", tree);
    const std::string out = work / "out.pdb";

    fs::create_directory(program / "Logfile.txt");
    Result r = Convert({work / "tree.ged", "--output", out});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "CKinloomPCDlg::OnInitDialog: Problem opening Logfile.txt    \n");
    EXPECT_EQ(ListDir(program.path()), std::vector<std::string>{"Logfile.txt"});
    fs::remove(program / "Logfile.txt");

    fs::create_directory(program / "ErrLog.txt");
    r = Convert({work / "tree.ged", "--output", out});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "CKinloomPCDlg::OnStart: Fatal Error #DLG2 opening ErrLog.txt    \n");
    EXPECT_EQ(ReadFile(program / "Logfile.txt"), "Fatal Error #DLG2 opening ErrLog.txt    ");
    EXPECT_EQ(ListDir(program.path()), (std::vector<std::string>{"ErrLog.txt", "Logfile.txt"}));
    EXPECT_FALSE(FileExists(out));
    EXPECT_EQ(ReadFile(work / "tree.ged"), tree);

    fs::remove(program / "ErrLog.txt");
    r = Convert({work / "tree.ged", "--output", out});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(FileExists(out));
}

// The converter killed at some moment of its run: the output path holds
// either nothing or the whole database, the GEDCOM file is untouched, and
// the next run cleans up and delivers.
TEST_F(HostileCli, KilledAtAnyMomentTheOutputIsWholeOrAbsent) {
    const std::string big = reliability::FamilyTree(400);
    WriteFile(work / "tree.ged", big);
    const std::string out = work / "out.pdb";
    Result first = Convert({work / "tree.ged", "--output", out});
    ASSERT_EQ(first.rc, 0) << first.err;
    std::string error;
    const std::vector<std::string> expected = reliability::Records(out, &error);
    ASSERT_EQ(error, "");
    fs::remove(out);

    int killedWithoutOutput = 0;
    for (const char* delay : {"0", "0.05", "0.1", "0.2", "0.3", "0.5", "0.8", "1.2"}) {
        SCOPED_TRACE(std::string("killed after ") + delay + " s");
        std::string cmd = "cd " + Quote(work.path()) + " && { " + Quote(Cli) + " --program-dir " +
                          Quote(program.path()) + " " + Quote(work / "tree.ged") + " --output " + Quote(out) +
                          " >/dev/null 2>&1 </dev/null & pid=$!; sleep " + delay +
                          "; kill -9 $pid 2>/dev/null; wait $pid; } >/dev/null 2>&1";
        std::system(cmd.c_str());
        EXPECT_EQ(ReadFile(work / "tree.ged"), big);
        if (FileExists(out)) {
            EXPECT_EQ(reliability::Records(out, &error), expected);
            EXPECT_EQ(error, "");
        } else {
            ++killedWithoutOutput;
        }
        Result again = Convert({work / "tree.ged", "--output", out, "--yes"});
        EXPECT_EQ(again.rc, 0) << again.err;
        EXPECT_EQ(reliability::Records(out, &error), expected);
        for (const std::string& n : ListDir(program.path()))
            EXPECT_TRUE(n == "Logfile.txt" || n == "ErrLog.txt") << n;
        fs::remove(out);
        // A copy under way when the kill came may leave its hidden temp file;
        // the delivered name itself is never a partial file.
        for (const std::string& n : ListDir(work.path()))
            EXPECT_TRUE(n == "tree.ged" || n.rfind("out.pdb.", 0) == 0) << n;
    }
    EXPECT_GT(killedWithoutOutput, 0);
}
