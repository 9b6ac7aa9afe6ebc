// Conversions started side by side with one program folder: each takes the
// folder's lock in turn, so each delivers the database of its own file, and
// the run log holds each run's entries together.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "run/ProgramDirLock.h"
#include "support/ReliabilitySupport.h"

namespace {

const std::string Cli = std::string(KINLOOM_BIN_DIR) + "/kinloom-cli";

// Starts kinloom-cli with args, its stdout and stderr into files, without a
// terminal; returns its process id.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(Cli.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(Cli.c_str(), argv.data());
    ::_exit(127);
}

int Wait(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Convert(const std::string& programDir, const std::string& gedcom, const std::string& output,
                                 std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--program-dir", programDir, "--output", output};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(gedcom);
    return args;
}

// Four different files: the sample, a seed of the fuzzer and two generated
// family trees of different sizes.
std::vector<std::string> Inputs(const ScratchDir& work) {
    WriteFile(work / "tree300.ged", reliability::FamilyTree(300));
    WriteFile(work / "tree170.ged", reliability::FamilyTree(170));
    return {std::string(KINLOOM_SOURCE_DIR) + "/samples/sample.ged",
            std::string(KINLOOM_SOURCE_DIR) + "/fuzz/corpus/tree.ged", work / "tree300.ged", work / "tree170.ged"};
}

}  // namespace

TEST(ParallelConversions, FourFilesInOneFolderEachGiveTheirOwnDatabase) {
    ScratchDir work, alone, shared;
    const std::vector<std::string> inputs = Inputs(work);

    // Each file converted alone first.
    std::vector<std::vector<std::string>> expected;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string output = work / ("alone" + std::to_string(i) + ".pdb");
        ASSERT_EQ(Wait(Spawn(Convert(alone.path(), inputs[i], output), work / "out", work / "err")), 0)
            << inputs[i] << ": " << ReadFile(work / "err");
        std::string error;
        expected.push_back(reliability::Records(output, &error));
        ASSERT_EQ(error, "");
    }

    // Then all four at once in one folder.
    std::vector<pid_t> pids;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string n = std::to_string(i);
        pids.push_back(Spawn(Convert(shared.path(), inputs[i], work / ("shared" + n + ".pdb")), work / ("out" + n),
                             work / ("err" + n)));
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i]);
        const std::string n = std::to_string(i);
        EXPECT_EQ(Wait(pids[i]), 0) << ReadFile(work / ("err" + n));
        std::string error;
        const std::vector<std::string> records = reliability::Records(work / ("shared" + n + ".pdb"), &error);
        EXPECT_EQ(error, "");
        EXPECT_TRUE(records == expected[i]) << "the records differ from those of the file converted alone";
    }

    // The run log holds the four runs one after the other.
    const std::string log = ReadFile(shared / "Logfile.txt");
    std::string order;
    for (size_t at = log.find("**** "); at != std::string::npos; at = log.find("**** ", at + 1)) {
        if (log.compare(at, 12, "**** Started") == 0) order += 'S';
        if (log.compare(at, 13, "**** Finished") == 0) order += 'F';
    }
    EXPECT_EQ(order, "SFSFSFSF");
    EXPECT_EQ(reliability::Joined(ListDir(shared.path())), "ErrLog.txt | Logfile.txt");
}

TEST(ParallelConversions, NoWaitFailsAtOnceAndWithoutItTheRunWaits) {
    ScratchDir work, program;
    const std::string sample = std::string(KINLOOM_SOURCE_DIR) + "/samples/sample.ged";
    ProgramDirLock other;
    ASSERT_TRUE(other.Open(program.path()));
    ASSERT_EQ(other.TryLock(), ProgramDirLock::Attempt::Taken);

    const std::string output = work / "out.pdb";
    EXPECT_EQ(Wait(Spawn(Convert(program.path(), sample, output, {"--no-wait"}), work / "out", work / "err")), 1);
    EXPECT_NE(ReadFile(work / "err").find("Another conversion in " + program.path() +
                                          " has not finished; not waiting for it."),
              std::string::npos)
        << ReadFile(work / "err");
    EXPECT_EQ(ReadFile(work / "out"), "");
    EXPECT_FALSE(FileExists(output));
    EXPECT_EQ(ListDir(program.path()), std::vector<std::string>{"Logfile.txt"});

    // Without --no-wait it says that it waits, and goes on once the other
    // run ends.
    const pid_t pid = Spawn(Convert(program.path(), sample, output), work / "out", work / "err");
    const std::string waiting = "Waiting for another conversion in " + program.path() + " to finish...";
    for (int i = 0; i < 600 && ReadFile(work / "err").find(waiting) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(ReadFile(work / "err").find(waiting), std::string::npos) << ReadFile(work / "err");
    EXPECT_FALSE(FileExists(program / "ErrLog.txt"));
    other.Release();
    EXPECT_EQ(Wait(pid), 0) << ReadFile(work / "err");
    EXPECT_TRUE(FileExists(output));
}
