// Cancel pressed at every message pump of a whole run in turn, from the
// first step of the parse to the last step of the database writer: each run
// ends canceled with one notice, deletes its temp files and delivers nothing;
// the GEDCOM file stays as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "support/ReliabilitySupport.h"

namespace fs = std::filesystem;
using namespace reliability;

namespace {

// What was under way at a pump of an undisturbed run: the stage caption, and
// for the database stage the pass, told by its work file.
std::string Phase(const std::string& stage, const std::string& programDir) {
    if (stage == "Creating Palm Database") {
        if (fs::exists(programDir + "GenDB-Lore.pdb")) return "database writer";
        if (fs::exists(programDir + "_tmpFile.dat")) return "rewrite pass";
        return "between passes";
    }
    if (stage.rfind("Sorting file", 0) == 0) return "sort";
    return stage;
}

TEST(CancelSweep, EveryPumpOfARunCancelsCleanly) {
    ScratchDir gedcomDir;
    const std::string gedcom = gedcomDir / "family.ged";
    WriteFile(gedcom, FamilyTree(120));
    const std::string original = ReadFile(gedcom);

    std::vector<std::string> phaseAt;
    {
        Harness baseline;
        baseline.view.everyPump = [&](int) {
            phaseAt.push_back(baseline.view.cancelEnabled ? Phase(baseline.view.stage, baseline.programDir.path())
                                                          : "after the stages");
        };
        ASSERT_TRUE(baseline.Run(gedcom));
        ASSERT_TRUE(baseline.Finished()) << Joined(baseline.view.messages);
    }
    ::testing::Test::RecordProperty("pumps", int(phaseAt.size()));
    std::map<std::string, int> pumpsPerPhase;
    for (const std::string& p : phaseAt) ++pumpsPerPhase[p];
    for (const char* phase : {"Parsing GEDCOM File", "sort", "Creating Index", "rewrite pass", "database writer"})
        EXPECT_GE(pumpsPerPhase[phase], 2) << phase;
    for (const auto& [phase, n] : pumpsPerPhase) ::testing::Test::RecordProperty("pumps in " + phase, n);
    // The last pump is the finished run's own closing step, after Cancel has
    // been disabled.
    ASSERT_EQ(phaseAt.back(), "after the stages");
    ASSERT_EQ(std::count(phaseAt.begin(), phaseAt.end(), "after the stages"), 1);

    const std::string canceledLine = "**** Processing of family.ged file canceled by user.  \n\n";
    for (int at = 1; at <= int(phaseAt.size()); ++at) {
        SCOPED_TRACE("cancel at pump " + std::to_string(at) + " (" + phaseAt[size_t(at - 1)] + ")");
        Harness h;
        h.view.actAt = at;
        h.view.cancelAtPump = true;
        ASSERT_TRUE(h.Run(gedcom));
        EXPECT_EQ(ReadFile(gedcom), original);
        EXPECT_EQ(h.Leftovers(), std::vector<std::string>{}) << Joined(h.Leftovers());
        for (int i = 0; i < TmpErrLog; ++i) EXPECT_EQ(TempFileTable[i].Handle, nullptr) << i;
        if (at == int(phaseAt.size())) {
            EXPECT_TRUE(h.Finished());
            EXPECT_TRUE(fs::exists(h.OutputPath()));
            continue;
        }
        EXPECT_EQ(h.ctx.CancelFlag, 1);
        EXPECT_EQ(h.ctx.FatalFlag, 0);
        EXPECT_EQ(h.view.messages, std::vector<std::string>{"Kinloom: GEDCOM File Processing Canceled    "});
        EXPECT_FALSE(fs::exists(h.OutputPath()));
        std::string log = h.Log();
        ASSERT_GE(log.size(), canceledLine.size());
        EXPECT_EQ(log.substr(log.size() - canceledLine.size()), canceledLine);
        EXPECT_EQ(log.find("Finished processing"), std::string::npos);
        auto lastStatus = std::find_if(h.view.calls.rbegin(), h.view.calls.rend(),
                                       [](const std::string& c) { return c.rfind("SetStatusText", 0) == 0; });
        ASSERT_NE(lastStatus, h.view.calls.rend());
        EXPECT_EQ(*lastStatus, "SetStatusText 1057");
    }
}

}  // namespace
