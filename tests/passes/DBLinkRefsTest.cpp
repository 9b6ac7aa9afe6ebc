// The reference passes run together (each file rewritten once) give what
// DBIndiRefSwap, DBCountChil and DBSubRefNo give one after the other: the
// same files, the same run-log entries in the same order, the same number of
// progress ticks.
#include <gtest/gtest.h>

#include <string>

#include "passes/DBCountChil.h"
#include "passes/DBIndiRefSwap.h"
#include "passes/DBLinkRefs.h"
#include "passes/DBSubRefNo.h"
#include "passes/PassTestSupport.h"
#include "run/Logs.h"

namespace {

// Two names of I1, a family whose wife is missing (logged) and one of no
// children, individuals with and without children, an unknown parent
// family, citations of a known and an unknown source and a repository.
void WriteSortedFiles(const ScratchDir& dir) {
    WriteFile(dir / "_tmp-In.dat",
              Row({"Doe", "Jane", "1855/", "F", "", "I2", "", "@F1@F9", "", "", "", "", "", "", ""}) +
                  Row({"Smith", "John", "1850/", "M", "A", "I1", "", "@F1@F2", "", "B0", "", "", "S0", "R1", ""}) +
                  Row({"Smith", "Johnny", "1850/", "", "01", "I1", "", "", "", "", "", "", "", "", ""}) +
                  Row({"Smith", "Tom", "1880/", "M", "", "I3", "", "", "F1", "", "", "", "", "", ""}) +
                  Row({"Roe", "Ann", "", "F", "A", "I7", "", "@F2", "F8", "", "", "", "", "", ""}));
    WriteFile(dir / "_tmp-Ix.dat", "I1\t1\t0\nI1\t2\t1\nI2\t0\t0\nI3\t3\t0\nI7\t4\t0\n");
    WriteFile(dir / "_tmp-Ch.dat", Row({"F1                   18800101", "F1", "I3", "birth", "", ""}) +
                                       Row({"F1                   18820101", "F1", "I9", "", "", ""}));
    WriteFile(dir / "_tmp-Fa.dat", Row({"F1", "I1", "I2", "1", "E1", "", "", ""}) +
                                       Row({"F2", "I1", "I5", "", "", "", "", ""}));
    WriteFile(dir / "_tmp-SC.dat", Row({"S1", "", "p. 5", "", "", "", "", ""}) + Row({"S4", "", "", "", "", "", "", ""}));
    WriteFile(dir / "_tmp-RC.dat", Row({"R1", "", "call", ""}));
    WriteFile(dir / "_tmp-So.dat", Row({"S1", "", "", "", "", "", "", "", "Title", "", "", ""}));
    WriteFile(dir / "_tmp-Re.dat", Row({"R1", "", "Archive", ""}));
    Counters.IndexEntries = 5;
    Counters.Families = 2;
    Counters.Sources = 1;
    Counters.Repositories = 1;
}

struct Outcome {
    std::vector<std::string> files;
    std::string log;
    uint32_t ticks = 0;
};

template <class Passes>
Outcome RunPasses(Passes passes) {
    ScratchDir dir;
    RecordingView view;
    ResetRunState();
    RunContext ctx = MakeContext(dir, &view);
    OpenRunLog(ctx.ProgramDir);
    WriteSortedFiles(dir);
    StepCounter = 0;
    EXPECT_TRUE(passes(ctx));
    Outcome o;
    for (const char* name : {"_tmp-Ch.dat", "_tmp-Fa.dat", "_tmp-In.dat", "_tmp-SC.dat", "_tmp-RC.dat"})
        o.files.push_back(ReadFile(dir / name));
    CloseRunLog();
    o.log = ReadFile(dir / "Logfile.txt");
    o.ticks = StepCounter;
    SetCurrentView(nullptr);
    return o;
}

TEST(DBLinkRefs, RewritesAsThePassesOneAfterTheOther) {
    const Outcome apart = RunPasses([](RunContext& ctx) {
        return DBIndiRefSwap(ctx).Run() && DBCountChil(ctx).Run() && DBSubRefNo(ctx).Run();
    });
    const Outcome together = RunPasses([](RunContext& ctx) {
        DBLinkRefs links(ctx);
        return links.LinkChildren() && links.CountChildren() && links.RewriteFiles();
    });
    EXPECT_EQ(together.files, apart.files);
    EXPECT_EQ(together.log, apart.log);
    EXPECT_EQ(together.ticks, apart.ticks);
    // The fixture reaches the missing-reference entries and both widths of
    // an individual line.
    EXPECT_NE(apart.log.find("Data Error: I5 cross reference missing"), std::string::npos);
    EXPECT_NE(apart.log.find("Data Error: I9 cross reference missing"), std::string::npos);
    EXPECT_NE(apart.files[2].find("\t1\n"), std::string::npos);
    EXPECT_NE(apart.files[2].find("\t\n"), std::string::npos);
}

}  // namespace
