// Continuation lines, addresses, places, notes inside records and ids.
#include <gtest/gtest.h>

#include <cstring>

#include "gedcom/GedcomParser.h"
#include "gedcom/GedcomTestSupport.h"

using namespace gedcom_test;

namespace {

// Each case gathers a TITL line and its continuations into a field that already holds `before`,
// with room for `size` bytes. CONC joins with no blank unless SpaceBeforeConc is set or the line
// already ends in one, CONT joins with one blank, and empty continuations add nothing.
TEST(GatherText, ContinuationsSeparatorsAndSize) {
    const struct {
        const char* lines;
        // With onlyOnce and a filled field, the old text stays and the new lines are only logged.
        // Without onlyOnce, the new text follows after ", ", so "A" and "B" give "A, B".
        bool spaceBeforeConc, onlyOnce;
        const char* before;
        // A size of 10 keeps nine characters, "012345678", leaving a byte for the terminating
        // zero, and drops the CONT text.
        size_t size;
        const char* field;
    } cases[] = {
        {"1 TITL Lord of the\n2 CONC Manor\n2 CONT second line\n", false, true, "", 100,
         "Lord of theManor second line"},
        {"1 TITL Lord of the\n2 CONC Manor\n2 CONT second line\n", true, true, "", 100,
         "Lord of the Manor second line"},
        {"1 TITL Lord of the \n2 CONC Manor\n", false, true, "", 100, "Lord of the Manor"},
        {"1 TITL a\n2 CONT\n2 CONC\n2 CONT b\n", false, true, "", 100, "a b"},   // empty lines add nothing
        {"1 TITL B\n", false, false, "A", 100, "A, B"},
        {"1 TITL B\n2 CONT C\n", false, true, "A", 100, "A"},                   // repeated: ignored
        {"1 TITL 0123456789abc\n2 CONT def\n", false, true, "", 10, "012345678"},
    };
    for (const auto& c : cases) {
        ConversionOptions options = DefaultOptions();
        options.SpaceBeforeConc = c.spaceBeforeConc;
        ParserRun run(std::string("0 HEAD\n") + c.lines + "1 NEXT x\n", options);
        ASSERT_TRUE(run.ReadUntil("TITL"));
        char field[128];
        std::strcpy(field, c.before);
        run.peer().GatherText(field, c.size, c.onlyOnce);
        EXPECT_STREQ(field, c.field) << c.lines;
        EXPECT_EQ(run.Current(), "1|NEXT|x") << c.lines;
        // The line that ended the value stays pending, so the caller handles it next instead of
        // losing it.
        EXPECT_TRUE(run.line().Pending());
        // Only the repeated TITL case logs: its TITL and CONT lines, two tags.
        const bool ignored = c.before[0] && c.onlyOnce;
        EXPECT_EQ(IgnoredTags(run.RunLog()).size(), ignored ? 2u : 0u) << c.lines;
    }
}

TEST(GatherAddress, FoldsTheStructureAndFollowingContactLines) {
    ParserRun run(
        "0 @R1@ REPO\n1 ADDR 12 Main St\n2 CONT Springfield\n2 CITY Springfield\n2 POST 12345\n"
        "2 CHAN\n3 DATE 1 JAN 2000\n2 MAP x\n1 PHON 555-0100\n1 _EMAIL mailbox\n1 FAX 1\n1 NOTE n\n");
    ASSERT_TRUE(run.ReadUntil("ADDR"));
    char field[351] = "";
    run.peer().GatherAddress(field, 350);
    EXPECT_STREQ(field, "12 Main St Springfield, Springfield, 12345, Ph: 555-0100, Email: mailbox, Fax: 1");
    EXPECT_EQ(run.Current(), "1|NOTE|n");
    EXPECT_EQ(run.ErrLog(), Warning("Address", 8, "2 MAP x") + "\n");
    EXPECT_EQ(IgnoredTags(run.RunLog()), std::vector<std::string>{Ignored(8, "2 MAP x")});

    // A size of 10 holds exactly the first line, with nothing of CITY.
    ParserRun small("1 ADDR 12 Main St\n2 CITY Springfield\n");
    ASSERT_TRUE(small.ReadUntil("ADDR"));
    char cut[11] = "";
    small.peer().GatherAddress(cut, 10);
    EXPECT_STREQ(cut, "12 Main St");
}

TEST(GatherPlace, ContinuationsSkippedLinesAndTidying) {
    // The leading blanks and comma go, and the empty CONT adds nothing. CONC follows after a blank
    // and loses its '-', and FORM is skipped silently. ZZZ is warned about, while its subordinate
    // QQ is only logged.
    ParserRun run("2 PLAC  ,Boston,Suffolk\n3 CONT\n3 CONC Mass-\n3 FORM City\n3 ZZZ y\n4 QQ z\n2 NEXT x\n");
    ASSERT_TRUE(run.ReadUntil("PLAC"));
    char field[121] = "";
    run.peer().GatherPlace(field, 120);
    EXPECT_STREQ(field, "Boston, Suffolk Mass");
    EXPECT_EQ(run.Current(), "2|NEXT|x");
    EXPECT_EQ(run.ErrLog(), Warning("Place", 5, "3 ZZZ y") + "\n");
    EXPECT_EQ(IgnoredTags(run.RunLog()),
              (std::vector<std::string>{Ignored(5, "3 ZZZ y"), Ignored(6, "4 QQ z")}));
}

// Leading blanks, commas and a trailing '-' go, and each comma gets one blank. An empty item stays
// as ", , ", only separators become empty, and a size of 8 keeps eight characters.
TEST(TidyPlace, TrimsAndSpacesCommas) {
    const struct {
        const char* in;
        size_t size;
        const char* out;
    } cases[] = {
        {"  ,Boston,Suffolk,Massachusetts-", 120, "Boston, Suffolk, Massachusetts"},
        {"Boston, Suffolk", 120, "Boston, Suffolk"},
        {"a,,b", 120, "a, , b"},
        {"- , -", 120, ""},
        {"Boston,Suffolk", 8, "Boston, "},
    };
    for (const auto& c : cases) {
        char field[128];
        std::strcpy(field, c.in);
        GedcomParser::TidyPlace(field, c.size);
        EXPECT_STREQ(field, c.out) << c.in;
    }
}

// GatherNote is called once per NOTE while the current line is NOTE. A pointer sets ref and
// returns false. Text returns true, with CONT as '\r' (none for an empty CONT), CONC joined
// directly and a second text NOTE after '\r'.
TEST(GatherNote, PointersTextsBreaksAndLimits) {
    const struct {
        const char* lines;
        int maxNote;
        bool excludeNotes;
        bool result;
        const char* ref;
        const char* text;
        size_t ignored;
    } cases[] = {
        {"1 NOTE @N5@\n", 35000, false, false, "N5", "", 0},
        {"1 NOTE first\n2 CONT\n2 CONT second\n", 35000, false, true, "", "first\rsecond", 0},
        {"1 NOTE first\n2 CONT second\n2 CONC third\n", 35000, false, true, "", "first secondthird", 0},
        {"1 NOTE text1\n2 CONC a\n1 NOTE text2\n", 35000, false, true, "", "text1a\rtext2", 0},
        {"1 NOTE text1\n1 NOTE @N5@\n2 X y\n", 35000, false, false, "", "text1", 2},
        {"1 NOTE 0123456789\n2 CONT x\n", 5, false, true, "", "01234", 0},
        {"1 NOTE @N5@\n1 NOTE text\n2 CONT more\n", 35000, true, false, "", "", 0},
    };
    for (const auto& c : cases) {
        ConversionOptions options = DefaultOptions();
        options.MaxNoteChars = c.maxNote;
        // With ExcludeNotes every NOTE is consumed, but ref and text stay empty and the result is
        // false.
        options.ExcludeNotes = c.excludeNotes;
        ParserRun run(std::string("0 @I1@ INDI\n") + c.lines + "1 NEXT x\n", options);
        char ref[22] = "", text[NoteTextSize] = "";
        bool result = false;
        ASSERT_TRUE(run.ReadUntil("NOTE"));
        while (run.line().TagIs("NOTE")) result = run.peer().GatherNote(ref, text);
        EXPECT_EQ(result, c.result) << c.lines;
        EXPECT_STREQ(ref, c.ref) << c.lines;
        EXPECT_STREQ(text, c.text) << c.lines;
        EXPECT_EQ(run.Current(), "1|NEXT|x") << c.lines;
        // A pointer NOTE after text keeps the text with an empty ref and returns false, and it and
        // its X line are logged as two ignored tags.
        EXPECT_EQ(IgnoredTags(run.RunLog()).size(), c.ignored) << c.lines;
    }
}

// Each FlushNote call writes "number<TAB>text" to the notes file, replaces ref with that number
// counted from 0, and raises Counters.Notes.
TEST(FlushNote, WritesNumberedNoteLines) {
    ParserRun run("0 HEAD\n");
    run.OpenTempFiles();
    char ref[22] = "N9";
    EXPECT_TRUE(run.peer().FlushNote(ref, "first\rline"));
    EXPECT_STREQ(ref, "0");
    EXPECT_TRUE(run.peer().FlushNote(ref, "second"));
    EXPECT_STREQ(ref, "1");
    EXPECT_EQ(run.File(TmpNotes), "0\tfirst\rline\n1\tsecond\n");
    EXPECT_EQ(Counters.Notes, 2u);
    // A parser made in the meantime numbers its own notes from 0 and leaves
    // the numbering of the first alone.
    {
        GedcomParser other(run.ctx);
        EXPECT_TRUE(GedcomParserTestPeer{other}.FlushNote(ref, "other"));
        EXPECT_STREQ(ref, "0");
    }
    EXPECT_TRUE(run.peer().FlushNote(ref, "third"));
    // The first parser resumes at 2, so its numbering is its own and not that of the other parser.
    EXPECT_STREQ(ref, "2");
}

TEST(RecordIds, PointersAndIds) {
    EXPECT_TRUE(GedcomParser::IsPointer("@I1@"));
    EXPECT_TRUE(GedcomParser::IsPointer("@"));
    EXPECT_TRUE(GedcomParser::IsPointer("@VERYLONGIDENTIFIER@"));       // 21 characters
    // Ids have no length limit; a long value with a blank is text.
    EXPECT_TRUE(GedcomParser::IsPointer("@VERYLONGIDENTIFIER001@"));    // 23 characters
    EXPECT_TRUE(GedcomParser::IsPointer("@3F2504E0-4F89-11D3-9A0C-0305E82C3301@"));
    EXPECT_FALSE(GedcomParser::IsPointer("@see the family bible, page 12@"));
    // A single blank still makes a pointer, and of these values only the several-word one is text.
    EXPECT_TRUE(GedcomParser::IsPointer("@I 2@"));
    EXPECT_FALSE(GedcomParser::IsPointer("I1"));
    EXPECT_FALSE(GedcomParser::IsPointer(""));

    const struct {
        const char* in;
        const char* prefix;
        const char* out;
    } ids[] = {{"@F23@", "", "F23"}, {"@F23@", "@", "@F23"}, {"@@I1@ @", "", "I1"}, {"X", "@", "@X"}};
    for (const auto& c : ids) {
        char text[32];
        std::strcpy(text, c.in);
        EXPECT_STREQ(GedcomParser::MakeRecordId(text, c.prefix), c.out) << c.in;
    }

    const struct {
        const char* in;
        const char* out;
    } dates[] = {{"@#DJULIAN@ 1 JAN 1700", "1 JAN 1700"}, {"1 JAN 1700", "1 JAN 1700"}, {"@#A@ @#B@  x", "x"}};
    for (const auto& c : dates) {
        char text[32];
        std::strcpy(text, c.in);
        GedcomParser::StripDateEscape(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

}  // namespace
