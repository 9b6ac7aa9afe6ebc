// Level-0 NOTE records and the lines of _tmp-No.dat.
#include <gtest/gtest.h>

#include "gedcom/GedcomParser.h"
#include "gedcom/GedcomTestSupport.h"

using namespace gedcom_test;

namespace {

// One note record set: the records that follow the 5.5 header, the two options under test, the
// expected _tmp-No.dat text, and the number of Ignored lines in the run log.
struct NoteCase {
    const char* name;
    std::string records;
    bool spaceBeforeConc;
    int maxNote;
    std::string notes;
    size_t ignored;
};

TEST(NoteRecord, LinesOfTheNotesFile) {
    const char* n1 = "0 @N1@ NOTE First line\n1 CONT second line\n1 CONC  and more\n1 CONT\n1 CONT last\n";
    // Each note becomes one line of id, tab and text; in the limit case MaxNoteChars 10 cuts the
    // text to 1234567890 and the CONT text never appears.
    const NoteCase cases[] = {
        {"continuations", n1, false, 35000, "N1\tFirst line second lineand more\rlast\n", 0},
        {"space before CONC", n1, true, 35000, "N1\tFirst line second line and more\rlast\n", 0},
        {"text on the next line", "0 @N2@ NOTE\n1 CONC Text here\n", false, 35000, "N2\tText here\n", 0},
        {"empty note", "0 @N3@ NOTE\n0 @N9@ NOTE nine\n", false, 35000, "N3\t\nN9\tnine\n", 0},
        {"sub-records", "0 @N4@ NOTE x\n1 SOUR @S1@\n2 PAGE 5\n1 CHAN\n2 DATE 1 JAN 2000\n1 _X y\n1 RIN 7\n",
         false, 35000, "N4\tx\n", 3},
        {"limit", "0 @N5@ NOTE 123456789012345\n1 CONT more\n", false, 10, "N5\t1234567890\n", 0},
    };
    for (const NoteCase& c : cases) {
        ConversionOptions options = DefaultOptions();
        options.SpaceBeforeConc = c.spaceBeforeConc;
        options.MaxNoteChars = c.maxNote;
        ParserRun run(Header55 + c.records + "0 TRLR\n", options);
        ASSERT_TRUE(run.Parse()) << c.name;
        EXPECT_EQ(run.File(TmpNotes), c.notes) << c.name;
        EXPECT_EQ(IgnoredTags(run.RunLog()).size(), c.ignored) << c.name;
        EXPECT_EQ(run.ErrLog(), "") << c.name;
    }
}

TEST(NoteRecord, SkippedLinesAreLoggedNotWarned) {
    ParserRun run(std::string(Header55) + "0 @N4@ NOTE x\n1 SOUR @S1@\n2 PAGE 5\n1 CHAN\n2 DATE 1 JAN 2000\n0 TRLR\n");
    ASSERT_TRUE(run.Parse());
    EXPECT_EQ(IgnoredTags(run.RunLog()),
              (std::vector<std::string>{Ignored(6, "1 SOUR @S1@"), Ignored(7, "2 PAGE 5")}));
}

TEST(NoteRecord, ExcludedNotesAndALastLineWithoutText) {
    ConversionOptions options = DefaultOptions();
    options.ExcludeNotes = 1;
    ParserRun excluded(std::string(Header55) + "0 @N1@ NOTE a\n1 CONT b\n0 @N2@ NOTE\n0 TRLR\n", options);
    ASSERT_TRUE(excluded.Parse());
    EXPECT_EQ(excluded.File(TmpNotes), "");
    EXPECT_EQ(Counters.Notes, 0u);
    EXPECT_EQ(excluded.RunLog().find("Tag Ignored"), std::string::npos);

    // The file ends inside @N2@ with no line end and no TRLR: only N1 is written, and Notes counts
    // 1.
    ParserRun last(std::string(Header55) + "0 @N1@ NOTE a\n0 @N2@ NOTE");
    ASSERT_TRUE(last.Parse());
    EXPECT_EQ(last.File(TmpNotes), "N1\ta\n");
    EXPECT_EQ(Counters.Notes, 1u);
}

}  // namespace
