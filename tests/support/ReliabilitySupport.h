#pragma once
// Shared by the failure, cancel and hostile-input tests: a small family tree
// that fills every intermediate file, a view that can act at the N-th message
// pump, and a run set up the way the Start command sets it up.

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/RunConversion.h"
#include "gedcom/GedcomFile.h"
#include "run/Logs.h"
#include "support/PdbReader.h"
#include "support/TestSupport.h"

namespace reliability {

// A GEDCOM file of `families` couples, each husband the child of the family
// before: individuals, names, events, child links, families, a source with a
// repository citation, source citations, a repository, a note record, and
// one line the reader ignores (so ErrLog.txt is written). About 24 lines per
// family.
inline std::string FamilyTree(int families) {
    std::string g =
        "0 HEAD\n1 SOUR TEST\n1 GEDC\n2 VERS 5.5\n1 CHAR ASCII\n1 DATE 2 JAN 2020\n"
        "0 @R1@ REPO\n1 NAME County Archive\n"
        "0 @S1@ SOUR\n1 TITL Parish register\n1 REPO @R1@\n2 CALN 12/4\n"
        "0 @N1@ NOTE A shared note\n1 CONT with a second line\n";
    auto n = [](int i) { return std::to_string(i); };
    for (int f = 1; f <= families; ++f) {
        std::string husband = "@I" + n(2 * f - 1) + "@", wife = "@I" + n(2 * f) + "@";
        g += "0 " + husband + " INDI\n1 NAME John" + n(f) + " /Smith" + n(f * 7 % 11) + "/\n1 SEX M\n";
        g += "1 BIRT\n2 DATE " + n(1 + f % 28) + " JAN " + n(1700 + f * 13 % 200) + "\n2 PLAC Town\n";
        g += "2 SOUR @S1@\n3 PAGE p. " + n(f) + "\n1 NOTE @N1@\n1 FAMS @F" + n(f) + "@\n";
        if (f > 1) g += "1 FAMC @F" + n(f - 1) + "@\n";
        if (f == 1) g += "1 XYZZ a line the reader does not know\n";
        g += "0 " + wife + " INDI\n1 NAME Mary" + n(f) + " /Jones" + n(f * 5 % 13) + "/\n1 SEX F\n";
        g += "1 DEAT\n2 DATE 1890\n1 FAMS @F" + n(f) + "@\n";
        g += "0 @F" + n(f) + "@ FAM\n1 HUSB " + husband + "\n1 WIFE " + wife + "\n";
        if (f < families) g += "1 CHIL @I" + n(2 * f + 1) + "@\n";
        g += "1 MARR\n2 DATE 1820\n2 SOUR @S1@\n";
    }
    return g + "0 TRLR\n";
}

// Records every call like RecordingView, keeps the stage caption that shows
// at each message pump, and can act at a chosen pump. Cancel acts only while
// the Cancel button would be enabled, as in the window.
class PumpView : public RecordingView {
public:
    int pumps = 0;
    int actAt = -1;                     // pump number (from 1) at which `action` runs
    std::function<void()> action;
    std::function<void(int)> everyPump;  // runs at every pump with its number
    bool cancelAtPump = false;          // the action is a press of Cancel
    bool cancelEnabled = false;
    std::string stage;
    std::vector<std::string> stageAtPump;
    RunContext* ctx = nullptr;

    void SetStageText(const std::string& text) override {
        stage = text;
        RecordingView::SetStageText(text);
    }
    void SetCancelEnabled(bool enable) override {
        cancelEnabled = enable;
        RecordingView::SetCancelEnabled(enable);
    }
    void PumpMessages() override {
        ++pumps;
        stageAtPump.push_back(stage);
        if (everyPump) everyPump(pumps);
        if (pumps != actAt) return;
        if (action) action();
        if (cancelAtPump && cancelEnabled && ctx) ctx->CancelFlag = 1;
    }
    void StepProgressBar() override { ++steps; }   // not recorded: runs make thousands
    int steps = 0;
};

// A conversion the way the Start command runs it: the run log open, the
// GEDCOM file opened and counted, ErrLog.txt open, the database kept in a
// separate output folder.
struct Harness {
    ScratchDir programDir;
    ScratchDir outputDir;
    PumpView view;
    RunContext ctx;
    // Runs on the fresh context before the conversion (options, for one).
    std::function<void(RunContext&)> prepare;

    std::string OutputPath() const { return outputDir / "GenDB-Lore.pdb"; }

    // False when the run could not be started (a front-end check failed).
    bool Run(const std::string& gedcom) {
        ResetRunState();
        ctx = StartContext(programDir, outputDir, &view, gedcom);
        view.ctx = &ctx;
        if (prepare) prepare(ctx);
        const bool started = RunAsStartDoes(ctx);
        SetCurrentView(nullptr);
        return started;
    }

    bool Finished() const { return !ctx.FatalFlag && !ctx.CancelFlag; }
    std::string Log() const { return ReadFile(programDir / "Logfile.txt"); }

    // Files in ProgramDir other than the two logs and `except`.
    std::vector<std::string> Leftovers(const std::string& except = "") const {
        std::vector<std::string> names;
        for (const std::string& n : ListDir(programDir.path()))
            if (n != "Logfile.txt" && n != "ErrLog.txt" && n != except) names.push_back(n);
        return names;
    }
};

inline std::string Joined(const std::vector<std::string>& items, const char* separator = " | ") {
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : separator) + i;
    return s;
}

// The records of a database: equal for two runs over the same input (the
// header's dates and record ids differ from run to run).
inline std::vector<std::string> Records(const std::string& pdbPath, std::string* error) {
    PdbFile f = ReadPdb(pdbPath);
    *error = f.error;
    if (f.ok())
        for (int s = 0; s < 9; ++s) SectionEntries(f, s, error);
    return f.records;
}

// Keeps a run that stops noticing its write errors from filling the disk:
// writes past `bytes` fail with EFBIG instead of raising SIGXFSZ.
inline void LimitFileSize(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

inline void UnlimitFileSize() {
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// A suite that converts one family tree of 40 couples (large enough for the
// sort to use every one of its run files) once, keeps its records as the
// expected result, and limits file sizes while its tests run.
template <class Param>
class BaselineSuite : public ::testing::TestWithParam<Param> {
protected:
    static void SetUpTestSuite() {
        LimitFileSize(256 << 20);
        gedcomDir = new ScratchDir;
        gedcom = *gedcomDir / "family tree.ged";
        WriteFile(gedcom, FamilyTree(40));
        Harness baseline;
        ASSERT_TRUE(baseline.Run(gedcom));
        ASSERT_TRUE(baseline.Finished()) << Joined(baseline.view.messages);
        std::string error;
        expectedRecords = Records(baseline.OutputPath(), &error);
        ASSERT_EQ(error, "");
        ASSERT_GT(expectedRecords.size(), 5u);
    }
    static void TearDownTestSuite() {
        delete gedcomDir;
        gedcomDir = nullptr;
        UnlimitFileSize();
    }
    void TearDown() override { ResetRunState(); }

    static inline ScratchDir* gedcomDir = nullptr;
    static inline std::string gedcom;
    static inline std::vector<std::string> expectedRecords;
};

}  // namespace reliability
