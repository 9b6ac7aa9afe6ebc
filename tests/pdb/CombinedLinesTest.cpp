// The combined stream from the intermediate files straight into the
// database writer: lines longer than the limit come in pieces of 35999
// bytes, and what packing has to say waits until every file has been read,
// so that a failure of the combining pass is the one reported.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "passes/DBCombFiles.h"
#include "pdb/MakePDB.h"
#include "run/Logs.h"
#include "support/PdbReader.h"
#include "support/TestSupport.h"

namespace {

const char* const Sources[] = {"_tmp-Ge.dat", "_tmp-In.dat", "_tmp-Ev.dat", "_tmp-SC.dat", "_tmp-RC.dat",
                               "_tmp-Fa.dat", "_tmp-Ch.dat", "_tmp-So.dat", "_tmp-Re.dat", "_tmp-No.dat"};

struct StreamedDatabase : RunLogTest<> {
    void SetUp() override {
        RunLogTest<>::SetUp();
        WriteSources();
    }
    void WriteSources() {
        for (const char* name : Sources) WriteFile(dir / name, "");
        WriteFile(dir / "_tmp-Ge.dat", "12 MAR 2003\t5\tfamily.ged\t05 MAR 2004\t3\n");
        WriteFile(dir / "_tmp-Ix.dat", "I1\t0\t0\n");
    }
    // Combines the files into a database as the run does.
    bool Convert() {
        MakePDB writer(ctx);
        DBCombFiles combine(ctx);
        NotesRecordCounter notes;
        combine.ReadNotesAhead(notes);
        writer.Start(MakePDB::ExpectedRecordCount(ctx, notes.Records()));
        return combine.CombineFiles(writer) && writer.Finish();
    }
    std::string Log() const { return ReadFile(dir / "Logfile.txt"); }
};

TEST_F(StreamedDatabase, ALineLongerThanTheLimitComesInPiecesOf35999) {
    // 80,000 characters: pieces of 35999, 35999 and 8002 characters, each
    // an entry of its own, the first two without their newline.
    const std::string text = "I0\tName\t" + std::string(80000 - 8, 'L');
    WriteFile(dir / "_tmp-In.dat", "I9\tBefore\n" + text + "\nI1\tAfter\n");
    WriteFile(dir / "_tmp-No.dat", "0\tnote\n");
    Counters.IndexEntries = 5;
    ASSERT_TRUE(Convert());
    EXPECT_EQ(ctx.CombinedPartLines, (std::vector<uint32_t>{1, 5, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"GenDB-Lore.pdb", "Logfile.txt"}));
    PdbFile f = ReadPdb(dir / "GenDB-Lore.pdb");
    ASSERT_TRUE(f.ok()) << f.error;
    EXPECT_EQ(f.sourceName, "family.ged");
    std::string error;
    std::vector<PdbEntry> entries = SectionEntries(f, 0, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].col(2), "Before");
    // The record of five entries overflows, so the free texts are cut to fit;
    // the identifiers and the pieces' places are what count here.
    EXPECT_EQ(entries[1].col(1), "I0");
    EXPECT_EQ(entries[1].col(2), "Name");
    EXPECT_EQ(entries[1].col(3), std::string(35999 - 8, 'L'));   // not a free text: never cut
    EXPECT_EQ(entries[2].col(1).find_first_not_of('L'), std::string::npos);
    EXPECT_EQ(entries[2].col(2), "");
    EXPECT_EQ(entries[3].col(1), std::string(80000 - 2 * 35999, 'L'));   // shorter than the cut
    EXPECT_EQ(entries[4].col(1), "I1");
    EXPECT_EQ(entries[4].col(2), "After");
    EXPECT_EQ(SectionEntries(f, 8, nullptr).size(), 1u);
}

TEST_F(StreamedDatabase, TheCombiningPassesFailureComesBeforeWhatPackingHadToSay) {
    // Sources whose long texts are cut (a warning for the run log), and
    // families that cannot fit one record (a failure), both met before the
    // notes file, which is missing or not.
    std::string sources, families;
    for (int i = 0; i < 40; ++i) sources += "S" + std::to_string(i) + "\t\t\t\t\t\t\t\t\t" + std::string(2000, 't') + "\n";
    for (int i = 0; i < 40; ++i) families += "F" + std::to_string(i) + "\t1\t2\t\tE1\t" + std::string(2000, '7') + "\n";
    const std::string packingFailure =
        "MakePDB::PackRecord: Error: family entries 0 to 39 do not fit into one database record of 65002 bytes.   \n";
    const std::string notesMissing = "DBCombFiles::CombineFiles: Fatal Error opening file: " + dir.path() +
                                     "_tmp-No.dat    \n";
    // The run log is checked as it grows: the failing notes file first.
    for (bool notes : {false, true}) {
        SCOPED_TRACE(notes);
        WriteSources();
        WriteFile(dir / "_tmp-So.dat", sources);
        WriteFile(dir / "_tmp-Fa.dat", families);
        if (!notes) std::filesystem::remove(dir / "_tmp-No.dat");
        view.messages.clear();
        ctx.FatalFlag = 0;
        EXPECT_FALSE(Convert());
        EXPECT_EQ(ctx.FatalFlag, 1);
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0], notes ? packingFailure : notesMissing);
        // The warning of the sources, packed after the families, is never
        // reached; nothing of packing is logged when combining failed.
        EXPECT_EQ(Log().find("Data Warning"), std::string::npos);
        EXPECT_EQ(Log().find("do not fit") != std::string::npos, notes);
        EXPECT_FALSE(FileExists(dir / "GenDB-Lore.pdb"));
    }
}

TEST_F(StreamedDatabase, AWarningOfPackingIsLoggedOnlyWhenCombiningSucceeds) {
    std::string sources;
    for (int i = 0; i < 40; ++i) sources += "S" + std::to_string(i) + "\t\t\t\t\t\t\t\t\t" + std::string(2000, 't') + "\n";
    // The run log is checked as it grows: the failing notes file first.
    for (bool notes : {false, true}) {
        SCOPED_TRACE(notes);
        WriteSources();
        WriteFile(dir / "_tmp-So.dat", sources);
        if (!notes) std::filesystem::remove(dir / "_tmp-No.dat");
        view.messages.clear();
        ctx.FatalFlag = 0;
        EXPECT_EQ(Convert(), notes);
        EXPECT_EQ(Log().find("Data Warning: long texts of source entries 0 to 39 cut") != std::string::npos, notes);
        EXPECT_EQ(view.messages.size(), notes ? 0u : 1u);
    }
}

}  // namespace

namespace {

struct CanceledNotesCount : RunLogTest<CancelingView> {};

TEST_F(CanceledNotesCount, TheNotesReadAheadLooksAtTheWindowAndStopsOnCancel) {
    // Three pumps' worth of notes; Cancel is pressed at the second pump.
    std::string notes;
    for (uint32_t i = 0; i < 3 * NotesRecordCounter::PumpLines; ++i) notes += std::to_string(i) + "\tnote\n";
    WriteFile(dir / "_tmp-No.dat", notes);
    view.cancelAt = 2;
    struct Counting : NotesRecordCounter {
        using NotesRecordCounter::NotesRecordCounter;
        uint32_t lines = 0;
        bool Line(const char* text, size_t length) override {
            if (!NotesRecordCounter::Line(text, length)) return false;
            ++lines;
            return true;
        }
    } counter(ctx);
    DBCombFiles(ctx).ReadNotesAhead(counter);
    EXPECT_EQ(ctx.CancelFlag, 1);
    EXPECT_EQ(view.pumps, 2);
    EXPECT_EQ(counter.lines, 2 * NotesRecordCounter::PumpLines - 1);
}

}  // namespace
