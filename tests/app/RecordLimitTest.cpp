// The early record-limit check after the parse: its count of records is a
// lower bound of what the database writer packs (so a database that fits is
// never refused), and a count past 65535 ends the run with the writer's
// message.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/RunConversion.h"
#include "gedcom/GedcomFile.h"
#include "pdb/MakePDB.h"
#include "run/Logs.h"
#include "support/PdbReader.h"
#include "support/TestSupport.h"

namespace {

// A family file with every section: `people` individuals in couples with
// children, events with citations and notes, sources, repositories, note
// records; with alternate names and long notes when `rich`.
std::string Tree(int people, bool rich) {
    auto n = [](int i) { return std::to_string(i); };
    std::string g = "0 HEAD\n1 SOUR TEST\n1 GEDC\n2 VERS 5.5\n1 CHAR ASCII\n";
    // Three repositories; source s cites repository 1 + s % 3, so S3 cites R1 and S1 cites R2.
    for (int r = 1; r <= 3; ++r) g += "0 @R" + n(r) + "@ REPO\n1 NAME Archive " + n(r) + "\n";
    for (int s = 1; s <= 45; ++s)
        g += "0 @S" + n(s) + "@ SOUR\n1 TITL Register " + n(s) + "\n1 REPO @R" + n(1 + s % 3) + "@\n2 CALN " +
             n(s) + "\n";
    // Seven shared note records, linked from every fifth individual as N(1 + i % 7).
    for (int k = 1; k <= 7; ++k) g += "0 @N" + n(k) + "@ NOTE Shared note " + n(k) + "\n";
    for (int i = 1; i <= people; ++i) {
        g += "0 @I" + n(i) + "@ INDI\n1 NAME Given" + n(i) + " /Family" + n(i % 17) + "/\n";
        if (rich && i % 3 == 0) g += "1 NAME Other" + n(i) + " /Alias/\n";
        g += "1 SEX " + std::string(i % 2 ? "M" : "F") + "\n1 BIRT\n2 DATE " + n(1 + i % 28) + " MAR " +
             n(1800 + i % 90) + "\n2 PLAC Town\n2 SOUR @S" + n(1 + i % 45) + "@\n3 PAGE " + n(i) + "\n";
        g += "1 OCCU Trade " + n(i) + "\n1 RESI\n2 PLAC Village\n";
        if (i % 4 == 0) g += "1 DEAT\n2 DATE 1890\n2 NOTE Died of age\n";
        if (i % 5 == 0) g += "1 NOTE @N" + n(1 + i % 7) + "@\n";
        if (rich) g += "1 NOTE " + std::string(1500, char('a' + i % 26)) + "\n";
        // An odd-numbered individual with a following one is the husband of family F<i>; with 5
        // people, I1 and I3 head F1 and F3, and I5 heads none.
        if (i % 2 == 1 && i + 1 <= people) g += "1 FAMS @F" + n(i) + "@\n";
        // From I3 on, individuals pair off as children of the odd families in turn: (i - 3) / 2 *
        // 2 + 1 sends I3 and I4 to F1, and I5 and I6 to F3.
        if (i > 2) g += "1 FAMC @F" + n((i - 3) / 2 * 2 + 1) + "@\n";
    }
    for (int f = 1; f + 1 <= people; f += 2) {
        g += "0 @F" + n(f) + "@ FAM\n1 HUSB @I" + n(f) + "@\n1 WIFE @I" + n(f + 1) + "@\n1 MARR\n2 DATE 1820\n";
        g += "2 SOUR @S" + n(1 + f % 45) + "@\n";
        // The children listed, 2 * (f / 2) + 3 and the next one, match the FAMC links above: F1
        // lists I3 and I4, and F3 lists I5 and I6, cut off at `people`.
        for (int c = 2 * (f / 2) + 3; c <= 2 * (f / 2) + 4 && c <= people; ++c) g += "1 CHIL @I" + n(c) + "@\n";
    }
    return g + "0 TRLR\n";
}

class RecordLimit : public ::testing::Test {
protected:
    ScratchDir programDir, outputDir, gedcomDir;
    RecordingView view;
    RunContext ctx;

    void TearDown() override {
        CloseRunLog();
        SetCurrentView(nullptr);
        ResetRunState();
    }

    // A whole run, as the Start command makes it; the database's record count.
    int Convert(const std::string& gedcom, const ConversionOptions& options) {
        // The state is reset before the context is built, so nothing from an earlier case carries
        // over. The database is removed after it is read so the next case cannot find it, while
        // this run's counters stay for the caller.
        const std::string path = gedcomDir / "tree.ged";
        WriteFile(path, gedcom);
        ResetRunState();
        ctx = StartContext(programDir, outputDir, &view, path);
        ctx.Options = options;
        EXPECT_TRUE(RunAsStartDoes(ctx));
        EXPECT_EQ(ctx.FatalFlag, 0);
        PdbFile f = ReadPdb(ctx.OutputPath);
        EXPECT_TRUE(f.ok()) << f.error;
        std::filesystem::remove(ctx.OutputPath);
        return f.recordCount;
    }
};

TEST_F(RecordLimit, CountNeverExceedsTheRecordsWritten) {
    struct Case {
        const char* name;
        int people;
        bool rich;
        bool excludeSources, excludeRepositories, excludeNotes;
    } cases[] = {
        {"every section", 1000, false, false, false, false},
        {"no sources (the source records are still counted as met)", 1000, false, true, false, false},
        {"no repositories", 1000, false, false, true, false},
        {"no notes", 1000, false, false, false, true},
        {"alternate names and notes over several records", 700, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionOptions options;
        options.DatabaseName = "GenDB";
        options.ExcludeSources = c.excludeSources;
        options.ExcludeRepositories = c.excludeRepositories;
        options.ExcludeNotes = c.excludeNotes;
        const int written = Convert(Tree(c.people, c.rich), options);
        // Reads the counters the conversion just left behind, so it must come right after Convert
        // and before any reset.
        const uint64_t counted = MakePDB::MinimumRecordCount(ctx);
        // Without alternate names every individual line is counted and the
        // notes fit one record: the count is exact.
        if (c.rich) {
            // In rich trees the count may fall short of the records written, but it must stay
            // above half of them.
            EXPECT_LE(counted, uint64_t(written));
            EXPECT_GT(counted, uint64_t(written) / 2);
        } else {
            EXPECT_EQ(counted, uint64_t(written));
        }
    }
}

// Calls CheckRecordLimit straight on hand-set counters, with no parse. The cases show 40 events
// filling one record: 65535 * 40 events fit exactly, and one more needs a 65536th record. 65534 *
// 40 events plus MaxNotesPerRecord notes fill 65535 records, and one more note tips it over.
// Excluded sources add nothing even at four million, while a single kept source on top of 65535
// full records is refused.
TEST_F(RecordLimit, PastTheHeadersLimitTheRunEndsWithTheWritersMessage) {
    ctx = MakeContext(programDir, &view);
    ctx.Options.DatabaseName = "GenDB";
    // The run log stays open across all cases and is closed only before it is read at the end.
    ASSERT_TRUE(OpenRunLog(ctx.ProgramDir));
    const uint32_t perNotesRecord = MakePDB::MaxNotesPerRecord;
    struct Case {
        const char* name;
        uint32_t events, notes, sources;
        bool excludeSources;
        bool fits;
    } cases[] = {
        {"65535 records of events", 65535u * 40, 0, 0, false, true},
        {"one event more", 65535u * 40 + 1, 0, 0, false, false},
        {"events and the fullest notes records", 65534u * 40, perNotesRecord, 0, false, true},
        {"one note more", 65534u * 40, perNotesRecord + 1, 0, false, false},
        {"sources left out do not count", 65535u * 40, 0, 4000000, true, true},
        {"sources kept count", 65535u * 40, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRunState();
        view.messages.clear();
        // A failing check sets the fatal flag, so it is cleared to judge each case on its own.
        ctx.FatalFlag = 0;
        Counters.Events = c.events;
        Counters.Notes = c.notes;
        Counters.Sources = c.sources;
        ctx.Options.ExcludeSources = c.excludeSources;
        EXPECT_EQ(CheckRecordLimit(ctx), c.fits);
        EXPECT_EQ(ctx.FatalFlag, c.fits ? 0 : 1);
        if (c.fits) {
            EXPECT_TRUE(view.messages.empty());
        } else {
            ASSERT_EQ(view.messages.size(), 1u);
            EXPECT_EQ(view.messages[0], std::string("CKinloomPCDlg::ParseStage: ") + MakePDB::TooMuchDataText());
        }
    }
    CloseRunLog();
    const std::string log = ReadFile(programDir / "Logfile.txt");
    // Each refusal must write the 65535-record limit to the run log.
    EXPECT_NE(log.find("it would need more than 65535 records."), std::string::npos);
}

}  // namespace
