// The parse as a whole: the record loop's dispatch, line ends, the end of
// the input, cancel, and the fatal file errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "gedcom/GedcomParser.h"
#include "gedcom/GedcomTestSupport.h"
#include "run/RunFiles.h"

using namespace gedcom_test;

namespace {

const std::string DispatchBody =
    "0 @S1@ SUBM\n"        // 5: skipped silently
    "1 NAME x\n"
    "0 @O1@ OBJE\n"        // 7: skipped silently
    "0 @X1@ _PLAC\n"       // 8: an unknown record type
    "1 FOO y\n"
    "0 _FOO\n"             // 10: no value, skipped silently
    "1 BAR z\n"
    "0 _UDT val\n"         // 12: a user-defined record, logged only
    "1 SUB q\n"
    "00 @I1@ INDI\n"       // 14: the level is not exactly 0
    "1 NAME A /B/\n"
    "0 @Z1@ ZZZ\n"         // 16
    "0 SUB\n"              // 17: skipped silently
    "1 X\n"
    "0 @I2@ INDI\n"        // 19
    "1 NAME C /D/\n";

TEST(RecordLoop, DispatchesLevelZeroLines) {
    ParserRun run(Header55 + DispatchBody + "0 TRLR\n0 @I3@ INDI\n0 @N1@ NOTE never\n");
    ASSERT_TRUE(run.Parse());
    // Only three lines reach ErrLog.txt: the unknown record type, the "00" level and the ZZZ
    // record; the other skipped lines leave no warning there.
    EXPECT_EQ(run.ErrLog(), Warning("Level 0 Tag", 8, "0 @X1@ _PLAC") + "\n" +
                                Warning("Record Loop", 14, "00 @I1@ INDI") + "\n" +
                                Warning("Level 0 Tag", 16, "0 @Z1@ ZZZ") + "\n");
    // The run log also lists the sub-lines of each ignored record (9, 13, 15) and the user-defined
    // record, which gets no warning.
    EXPECT_EQ(IgnoredTags(run.RunLog()),
              (std::vector<std::string>{Ignored(8, "0 @X1@ _PLAC"), Ignored(9, "1 FOO y"), Ignored(12, "0 _UDT val"),
                                        Ignored(13, "1 SUB q"), Ignored(14, "00 @I1@ INDI"),
                                        Ignored(15, "1 NAME A /B/"), Ignored(16, "0 @Z1@ ZZZ")}));
    EXPECT_EQ(Counters.Warnings, 3u);
    EXPECT_EQ(Counters.Individuals, 1u);   // nothing after TRLR is read
    // The count is 4 header lines, 16 body lines and the TRLR line, so reading stops at the
    // trailer.
    EXPECT_EQ(Counters.LinesRead, 21u);
    EXPECT_EQ(run.File(TmpNotes), "");
    const std::string individuals = run.File(TmpIndividuals);
    EXPECT_NE(individuals.find("I2"), std::string::npos);
    EXPECT_EQ(individuals.find("I1\t"), std::string::npos);
    EXPECT_EQ(individuals.find("I3"), std::string::npos);

    // Without TRLR the file simply ends, with the same result.
    ParserRun noTrailer(Header55 + DispatchBody);
    ASSERT_TRUE(noTrailer.Parse());
    EXPECT_EQ(noTrailer.ErrLog(), run.ErrLog());
    for (int i = 0; i < 9; ++i) EXPECT_EQ(noTrailer.File(i), run.File(i)) << TempFileTable[i].Name;
}

// Each '\n' becomes `end`; for example "a\nb" with "\r\n" gives "a\r\nb".
std::string WithLineEnds(const std::string& text, const std::string& end) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += end;
        else out += c;
    }
    return out;
}

TEST(ParseFile, CrLfLfAndLoneCrGiveIdenticalFiles) {
    const std::string tree = std::string(Header55) +
                             "0 @I1@ INDI\n1 NAME John /Smith/\n1 BIRT\n2 DATE 12 MAR 1850\n2 PLAC Boston\n"
                             "1 FAMS @F1@\n1 NOTE a note\n2 CONT second line\n2 CONT\n2 CONC end\n"
                             "0 @I2@ INDI\n1 NAME Mary /Jones/\n1 FAMS @F1@\n1 SOUR @S1@\n2 PAGE 12\n"
                             "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 MARR\n2 DATE 1875\n00001 BAD line\n"
                             "0 @S1@ SOUR\n1 TITL Parish book\n1 REPO @R1@\n0 @R1@ REPO\n1 NAME Archive\n"
                             "0 @N1@ NOTE shared\n1 CONT note\n0 TRLR\n";
    std::string expected[10], expectedErrLog;
    // The "\n" pass runs first and stores the reference output; the CR LF and lone CR passes are
    // compared against it.
    for (const char* end : {"\n", "\r\n", "\r"}) {
        ParserRun run(WithLineEnds(tree, end));
        ASSERT_TRUE(run.Parse()) << int(end[0]);
        if (std::string(end) == "\n") {
            for (int i = 0; i < 10; ++i) expected[i] = run.File(i);
            expectedErrLog = run.ErrLog();
            continue;
        }
        for (int i = 0; i < 10; ++i) EXPECT_EQ(run.File(i), expected[i]) << TempFileTable[i].Name;
        EXPECT_EQ(run.ErrLog(), expectedErrLog);
    }
    // The bad level appears inside the FAM record, so its warning has a different kind from the
    // record loop's "00" warning.
    EXPECT_EQ(expectedErrLog, "GedCom         Record on line     25 ignored: 00001 BAD line\n");
    // The CONT lines join with '\r': "2 CONT second line", an empty CONT and "2 CONC end" give
    // "second line\rend".
    EXPECT_NE(expected[TmpNotes].find("second line\rend"), std::string::npos);
    // After the shared level-0 note, the notes file holds no '\r' at all.
    EXPECT_EQ(expected[TmpNotes].find('\r', expected[TmpNotes].find("shared")), std::string::npos);
}

TEST(ParseFile, ProgressEveryHundredLinesAndCancelBetweenRecords) {
    std::string notes;
    for (int i = 5; i <= 150; ++i) notes += "0 @N" + std::to_string(i) + "@ NOTE t\n";
    {
        ParserRun run(Header55 + notes);
        ASSERT_TRUE(run.Parse());
        EXPECT_EQ(std::count(run.view.calls.begin(), run.view.calls.end(), "StepProgressBar"), 2);
        EXPECT_EQ(Counters.Notes, 146u);
    }
    CancelingView view;
    ParserRun run(Header55 + notes, DefaultOptions(), &view);
    view.ctx = &run.ctx;
    view.cancelAt = 2;
    EXPECT_FALSE(run.Parse());
    // Line 101 was read by the record of line 100, which was completed.
    EXPECT_EQ(Counters.Notes, 96u);
    // A cancel is not a fatal error.
    EXPECT_EQ(run.ctx.FatalFlag, 0);
    EXPECT_EQ(view.messages, std::vector<std::string>{"Kinloom: GEDCOM File Processing Canceled    "});
    EXPECT_NE(TempFileTable[TmpNotes].Handle, nullptr);   // left for the run's clean-up
}

// The rfind at position 0 is a prefix test, so any name starting with "_tmp" counts.
bool NoIntermediateFiles(const ParserRun& run) {
    for (const std::string& name : ListDir(run.dir.path()))
        if (name.rfind("_tmp", 0) == 0) return false;
    return true;
}

TEST(ParseFile, AFailedWriteIsFatalAndLeavesNoIntermediateFile) {
    std::string longNote = "0 @N2@ NOTE start\n";
    // Two hundred CONC lines of 100 characters make a note of about 20000 characters, so a write
    // fails while the note is still being written.
    for (int i = 0; i < 200; ++i) longNote += "1 CONC " + std::string(100, 'n') + "\n";
    const struct {
        const char* file;
        std::string body;
    } cases[] = {
        {"_tmp-No.dat", "0 @N1@ NOTE short\n"},   // fails when the file is flushed
        {"_tmp-No.dat", longNote},                // fails while the note is written
        {"_tmp-Ge.dat", ""},
        {"ErrLog.txt", "0 @X1@ ZZZ\n"},
    };
    for (const auto& c : cases) {
        ParserRun run(Header55 + c.body + "0 TRLR\n");
        // ErrLog.txt is closed before the failure is set and reopened after it, so its new handle
        // is subject to the failing writes.
        CloseErrLog();
        FailWritesToRunFile(c.file);
        OpenErrLog(run.ctx);
        EXPECT_FALSE(run.Parse()) << c.file;
        // The failure is cleared so that later cases and the scratch directory's clean-up write
        // normally.
        FailWritesToRunFile("");
        const std::string text =
            std::string("\nFatal Error #GP01 writing to file: ") + c.file + "    \nGEDCOM Processing Terminated\n";
        EXPECT_EQ(run.view.messages, std::vector<std::string>{"GedcomParser: " + text}) << c.file;
        EXPECT_EQ(run.ctx.FatalFlag, 1);
        EXPECT_NE(run.RunLog().find(text), std::string::npos) << c.file;
        EXPECT_TRUE(NoIntermediateFiles(run)) << c.file;
        EXPECT_FALSE(GedcomInput.IsOpen());
        // Unlike a cancel, a fatal error leaves every intermediate file handle closed.
        for (int i = 0; i < 10; ++i) EXPECT_EQ(TempFileTable[i].Handle, nullptr);
    }
}

TEST(ParseFile, AFileThatCannotBeCreatedEndsTheRun) {
    ParserRun run(std::string(Header55) + "0 TRLR\n");
    // A folder holding a file stands in the way.
    std::filesystem::create_directories(run.dir / "_tmp-Fa.dat/keep");
    EXPECT_FALSE(run.Parse());
    EXPECT_EQ(run.view.messages,
              std::vector<std::string>{"GedcomParser: Problem opening " + run.dir / "_tmp-Fa.dat" + "    \n"});
    EXPECT_EQ(run.ctx.FatalFlag, 1);
    // None of these other intermediate files remains after the failed open.
    for (const char* name : {"_tmp-In.dat", "_tmp-Ev.dat", "_tmp-Ch.dat"}) EXPECT_FALSE(FileExists(run.dir / name));
    // The open failure reaches only the view's message, not the run log.
    EXPECT_EQ(run.RunLog().find("Problem opening"), std::string::npos);
    EXPECT_FALSE(GedcomInput.IsOpen());
}

}  // namespace
