// Splitting lines into level, tag and value; malformed and blank lines;
// skipping sub-records; looking ahead.
#include <gtest/gtest.h>

#include "gedcom/GedcomParser.h"
#include "gedcom/GedcomTestSupport.h"

using namespace gedcom_test;

namespace {

// One input line and the level, tag and value it should split into; the test joins the three with
// '|' to compare them with Current().
struct SplitCase {
    std::string line, level, tag, value;
};

TEST(LineReader, SplitsLevelTagAndValue) {
    // A 23-character tag and a 4073-character value are accepted here, while the malformed-line
    // test below drops a 24-character tag and a 4074-character value, so these are the longest
    // that pass.
    const std::string longTag(23, 'T'), longValue(4073, 'v');
    const SplitCase cases[] = {
        {"  1   NAME   John  /Smith/  ", "1", "NAME", "John  /Smith/  "},
        {"0 @I12@ INDI", "0", "@I12@", "INDI"},
        {"2 DATE", "2", "DATE", ""},
        {"1 NOTE a\tb\t", "1", "NOTE", "a b "},          // tabs in a value become spaces
        {"1 NOTE\tx", "1", "NOTE\tx", ""},               // only spaces separate the words
        {"0001 " + longTag + " x", "0001", longTag, "x"},
        {"1 NOTE " + longValue, "1", "NOTE", longValue},
    };
    // Each case gets a fresh run holding just that line and an LF; after the read the line stays
    // Pending (not yet consumed by a caller) and the error log stays empty.
    for (const SplitCase& c : cases) {
        ParserRun run(c.line + "\n");
        ASSERT_TRUE(run.peer().ReadNextLine()) << c.line;
        EXPECT_TRUE(run.Current() == c.level + "|" + c.tag + "|" + c.value) << c.line.substr(0, 40);
        EXPECT_TRUE(run.line().Pending());
        EXPECT_EQ(run.ErrLog(), "");
    }
}

TEST(LineReader, MalformedLinesAreDroppedWithOneWarningEach) {
    const std::string tag24(24, 'T'), value4074(4074, 'v');
    // A five-digit level, a 24-character tag, a 4074-character value, and a level with no tag.
    const std::string bad[] = {"00001 NAME x", "1 " + tag24 + " x", "1 NOTE " + value4074, "0"};
    for (const std::string& line : bad) {
        ParserRun run("0 HEAD\n" + line + "\n1 NEXT ok\n");
        ASSERT_TRUE(run.peer().ReadNextLine());
        ASSERT_TRUE(run.peer().ReadNextLine());
        EXPECT_EQ(run.Current(), "1|NEXT|ok");
        EXPECT_EQ(Counters.LinesRead, 3u);
        EXPECT_EQ(Counters.Warnings, 1u);
        EXPECT_EQ(run.ErrLog(), "GedCom         Record on line      2 ignored: " + line + "\n")
            << line.substr(0, 20);
    }
}

TEST(LineReader, AWarningCountsAlsoWhenItsLineCannotBeWritten) {
    ParserRun run("0 HEAD\n1 XYZZ x\n");
    CloseErrLog();
    // On Linux every write to /dev/full fails, so the warning text cannot reach the error log.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);   // the write fails at once
    TempFileTable[TmpErrLog].Handle = full;
    ASSERT_TRUE(run.peer().ReadNextLine());
    ASSERT_TRUE(run.peer().ReadNextLine());
    // Even though the log write fails, the warning is still counted once, the fatal flag is set
    // and exactly one message goes to the view.
    run.peer().WarnIgnoredRecord("Individual");
    EXPECT_EQ(run.ctx.FatalFlag, 1);
    EXPECT_EQ(Counters.Warnings, 1u);
    EXPECT_EQ(run.view.messages.size(), 1u);
    // The test put this stream into the shared temp-file table itself, so it closes it and clears
    // the entry here.
    if (TempFileTable[TmpErrLog].Handle) std::fclose(TempFileTable[TmpErrLog].Handle);
    TempFileTable[TmpErrLog].Handle = nullptr;
}

TEST(LineReader, BlankLinesAreCountedWithoutWarning) {
    // LinesRead counts HEAD, the empty line, the spaces-only line and NEXT as 4; the next read
    // finds the end, returns false and sets AtEnd.
    ParserRun run("0 HEAD\n\n   \n1 NEXT ok\n");
    ASSERT_TRUE(run.peer().ReadNextLine());
    ASSERT_TRUE(run.peer().ReadNextLine());
    EXPECT_EQ(run.Current(), "1|NEXT|ok");
    EXPECT_EQ(Counters.LinesRead, 4u);
    EXPECT_EQ(run.ErrLog(), "");
    EXPECT_FALSE(run.peer().ReadNextLine());
    EXPECT_TRUE(run.line().AtEnd());
}

TEST(LineReader, LineEndsAreCrLfLfOrLoneCr) {
    const struct {
        const char* text;
        uint32_t lines;
    } cases[] = {
        {"0 HEAD\r\n1 NOTE a \r\n\r\n1 NOTE b\r\n", 4},
        {"0 HEAD\n1 NOTE a \n\n1 NOTE b\n", 4},
        {"0 HEAD\r1 NOTE a \r\r1 NOTE b\r", 4},
        {"0 HEAD\r\n1 NOTE a \r1 NOTE b", 3},
    };
    // TotalLines is known before any read: 4 for each full file, 3 for the last, whose third line
    // has no end; values keep their trailing space but never the CR.
    for (const auto& c : cases) {
        ParserRun run(c.text);
        EXPECT_EQ(Counters.TotalLines, c.lines) << c.text;
        ASSERT_TRUE(run.ReadUntil("NOTE"));
        EXPECT_EQ(std::string(run.line().Value()), "a ");   // no CR ever reaches a value
        ASSERT_TRUE(run.peer().ReadNextLine());
        EXPECT_EQ(std::string(run.line().Value()), "b");
        EXPECT_EQ(Counters.LinesRead, c.lines);
    }
}

TEST(LineReader, AnOverlongPhysicalLineIsReadInPiecesAndWarnedAbout) {
    const std::string line = "1 NOTE " + std::string(5000, 'x');
    ParserRun run("0 HEAD\n" + line + "\n1 NEXT ok\n");
    ASSERT_TRUE(run.peer().ReadNextLine());
    ASSERT_TRUE(run.peer().ReadNextLine());
    EXPECT_EQ(run.Current(), "1|NEXT|ok");
    // The first piece is too long a value; the rest is a level too long.
    const std::string log = run.ErrLog();
    EXPECT_EQ(log, "GedCom         Record on line      2 ignored: " + line.substr(0, 4095) + "\n" +
                       "GedCom         Record on line      3 ignored: " + line.substr(4095) + "\n");
    EXPECT_EQ(Counters.TotalLines, 4u);
}

TEST(LineReader, SkipSubRecordLogsEachSkippedLineAndLeavesTheNextPending) {
    const char* text = "0 HEAD\n1 _UDT a\n2 X b\n3 Y c\n1 NEXT ok\n";
    for (bool log : {false, true}) {
        ParserRun run(text);
        ASSERT_TRUE(run.ReadUntil("_UDT"));
        run.peer().SkipSubRecord(log);
        EXPECT_EQ(run.Current(), "1|NEXT|ok");
        EXPECT_TRUE(run.line().Pending());
        std::vector<std::string> expected;
        if (log) expected = {Ignored(2, "1 _UDT a"), Ignored(3, "2 X b"), Ignored(4, "3 Y c")};
        EXPECT_EQ(IgnoredTags(run.RunLog()), expected);
        EXPECT_EQ(run.ErrLog(), "");
    }
}

TEST(LineReader, LookAheadFindsATagInsideTheRecordAndRestoresTheLine) {
    // In @I1@ the look-ahead must pass the blank line before BIRT; in @I2@ the only BIRT is in
    // @I3@, after the level-0 line.
    const char* text =
        "0 @I1@ INDI\n1 CHR\n2 DATE 1 JAN 1850\n\n1 BIRT\n0 @I2@ INDI\n1 CHR x\n2 DATE 1851\n"
        "0 @I3@ INDI\n1 BIRT\n";
    ParserRun run(text);
    ASSERT_TRUE(run.ReadUntil("CHR"));
    EXPECT_TRUE(run.peer().LookAheadForTag("BIRT", 0));
    EXPECT_FALSE(run.peer().LookAheadForTag("DEAT", 0));
    EXPECT_EQ(run.Current(), "1|CHR|");
    // Still 2: lines read during a look-ahead are not counted, and the line it started from is
    // restored.
    EXPECT_EQ(Counters.LinesRead, 2u);
    ASSERT_TRUE(run.peer().ReadNextLine());
    EXPECT_EQ(run.Current(), "2|DATE|1 JAN 1850");

    ASSERT_TRUE(run.ReadUntil("CHR"));
    EXPECT_FALSE(run.peer().LookAheadForTag("BIRT", 0));   // the next record's BIRT does not count
    EXPECT_EQ(run.Current(), "1|CHR|x");
    ASSERT_TRUE(run.peer().ReadNextLine());
    EXPECT_EQ(run.Current(), "2|DATE|1851");
    EXPECT_EQ(run.ErrLog(), "");
    EXPECT_EQ(run.ctx.FatalFlag, 0);
}

// The look-ahead returns to its place also when it crossed the reader's
// buffer, in an 8-bit file and in a UTF-16 one.
TEST(LineReader, LookAheadReturnsAcrossBufferBoundaries) {
    std::string text = "0 @I1@ INDI\n1 CHR\n";
    // 4000 filler lines of about 30 bytes each put BIRT more than 100 KB away, well past the
    // reader's buffer.
    for (int i = 0; i < 4000; ++i) text += "2 NOTE filler line number " + std::to_string(i) + "\n";
    text += "1 BIRT\n";
    // FF FE followed by each byte and a zero byte makes the same text little-endian UTF-16, since
    // all of it is ASCII.
    std::string utf16 = "\xFF\xFE";
    for (char c : text) utf16 += std::string{c, '\0'};
    for (const std::string& file : {text, utf16}) {
        ParserRun run(file);
        ASSERT_TRUE(run.ReadUntil("CHR"));
        EXPECT_TRUE(run.peer().LookAheadForTag("BIRT", 0));
        ASSERT_TRUE(run.peer().ReadNextLine());
        EXPECT_EQ(run.Current(), "2|NOTE|filler line number 0");
        EXPECT_TRUE(run.peer().LookAheadForTag("BIRT", 0));
        ASSERT_TRUE(run.ReadUntil("BIRT"));
        // 4003 lines are INDI, CHR, the 4000 fillers and BIRT.
        EXPECT_EQ(Counters.LinesRead, 4003u);
    }
}

TEST(LineReader, ReadAndPositionFailuresAreFatal) {
    ScratchDir other;
    {
        // A directory opens but cannot be read.
        ParserRun run("0 HEAD\n");
        // Opening a directory succeeds, but the first read fails with #GP02 and the input is
        // closed.
        GedcomInput.Open(other.path());
        EXPECT_FALSE(run.peer().ReadNextLine());
        EXPECT_EQ(run.ctx.FatalFlag, 1);
        EXPECT_EQ(run.view.messages,
                  std::vector<std::string>{
                      "GedcomParser: \nFatal Error #GP02 reading GEDCOM file    \nGEDCOM Processing Terminated\n"});
        EXPECT_NE(run.RunLog().find("#GP02 reading GEDCOM file"), std::string::npos);
        EXPECT_FALSE(GedcomInput.IsOpen());
    }
    {
        // Already the header's first words.
        ParserRun run("0 HEAD\n");
        GedcomInput.Open(other.path());
        run.parser->ReadHeader();
        EXPECT_EQ(run.ctx.FatalFlag, 1);
        EXPECT_EQ(run.view.messages.size(), 1u);
        EXPECT_NE(run.view.messages[0].find("#GP02"), std::string::npos);
    }
    {
        ParserRun run("0 HEAD\n1 CHR\n1 BIRT\n");
        ASSERT_TRUE(run.ReadUntil("CHR"));
        // With the input closed, the look-ahead cannot get its return position and fails with
        // #GP03.
        GedcomInput.Close();
        EXPECT_FALSE(run.peer().LookAheadForTag("BIRT", 0));
        EXPECT_EQ(run.ctx.FatalFlag, 1);
        EXPECT_EQ(run.view.messages,
                  std::vector<std::string>{"GedcomParser: \nFatal Error #GP03 getting file position    \n"});
    }
}

}  // namespace
