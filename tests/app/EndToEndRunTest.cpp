// The sample's whole run: the database's header and sections, and what a
// finished, canceled or failed run leaves in the program directory.

#include <gtest/gtest.h>

#include "app/EndToEndSupport.h"

using namespace end_to_end;

namespace {

TEST_F(EndToEnd, FinishedRunLeavesOnlyTheDatabase) {
    ASSERT_TRUE(FileExists(s.run.OutputPath()));
    EXPECT_EQ(s.run.Leftovers(), std::vector<std::string>{}) << Joined(s.run.Leftovers());
}

TEST_F(EndToEnd, HeaderApplicationInfoAndSections) {
    ASSERT_GE(s.g.individuals.size(), 300u);
    EXPECT_EQ(s.f.name, "GenDB-Lore");
    EXPECT_EQ(s.f.type, "kinl");
    EXPECT_EQ(s.f.creator, "Lore");
    EXPECT_EQ(s.f.formatVersion, 5);
    EXPECT_EQ(s.f.individualCount, s.g.individuals.size());
    EXPECT_EQ(s.f.sourceName, "sample.ged");
    for (int k = 0; k < 8; ++k) EXPECT_FALSE(s.sec[k].empty()) << "section " << k << " is empty";
    EXPECT_GE(s.notes().size(), s.g.notes.size());
}

// A run that fails or is canceled at any point leaves neither intermediate
// files nor a database behind.
TEST_F(EndToEnd, CanceledOrFailedRunsLeaveNothingBehind) {
    // The finished run tells which stage is showing at each message pump.
    const std::vector<std::string>& stageAtPump = s.run.view.stageAtPump;
    auto pumpsOf = [&](const std::string& stagePrefix) {
        std::vector<int> at;
        for (size_t i = 0; i < stageAtPump.size(); ++i)
            if (stageAtPump[i].rfind(stagePrefix, 0) == 0) at.push_back(int(i));
        return at;
    };
    std::vector<int> parsing = pumpsOf("Parsing"), sorting = pumpsOf("Sorting"), index = pumpsOf("Creating Index"),
                     database = pumpsOf("Creating Palm Database");
    // The last pump is the finished run's own final step, after every stage.
    ASSERT_EQ(size_t(database.back()) + 1, stageAtPump.size());
    database.pop_back();
    ASSERT_FALSE(parsing.empty());
    ASSERT_FALSE(sorting.empty());
    ASSERT_FALSE(index.empty());
    ASSERT_FALSE(database.empty());

    // Cancel: in the parse, in the sort, in the index and at every step of
    // the database passes.
    std::vector<int> cancelAt = {parsing.front(), parsing[parsing.size() / 2], sorting.front(), sorting.back(),
                                 index.front()};
    cancelAt.insert(cancelAt.end(), database.begin(), database.end());
    for (int at : cancelAt) {
        SCOPED_TRACE("cancel at pump " + std::to_string(at) + " (" + stageAtPump[size_t(at)] + ")");
        Conversion run;
        run.view.actAt = at;
        run.view.action = [&run] { run.ctx.CancelFlag = 1; };
        run.Run();
        EXPECT_EQ(run.ctx.CancelFlag, 1);
        EXPECT_EQ(run.Leftovers(), std::vector<std::string>{}) << Joined(run.Leftovers());
        EXPECT_FALSE(FileExists(run.OutputPath()));
        EXPECT_NE(ReadFile(run.programDir / "Logfile.txt").find("canceled by user"), std::string::npos);
    }

    // Fatal errors: a directory put where a step is about to write its file.
    struct Fault {
        std::string name;   // the directory made in ProgramDir
        int at;             // the pump at which it is made
    } faults[] = {
        {"_sort023.dat", parsing.back()},               // the sort's output file
        {"_tmpFile.dat", index.front()},                // the first rewrite of the passes
        {"GenDB-Lore.pdb", database.front()},           // the database itself
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE("directory " + fault.name + " at pump " + std::to_string(fault.at));
        Conversion run;
        run.view.actAt = fault.at;
        std::string dirPath = run.programDir / fault.name;
        run.view.action = [dirPath] { std::filesystem::create_directory(dirPath); };
        run.Run();
        EXPECT_EQ(run.ctx.FatalFlag, 1);
        EXPECT_EQ(run.ctx.CancelFlag, 0);
        EXPECT_EQ(run.Leftovers(fault.name), std::vector<std::string>{}) << Joined(run.Leftovers(fault.name));
        EXPECT_FALSE(FileExists(run.OutputPath()));
        EXPECT_NE(ReadFile(run.programDir / "Logfile.txt").find("Fatal Error processing GEDCOM file"), std::string::npos);
    }
}

}  // namespace
