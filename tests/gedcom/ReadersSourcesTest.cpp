// Source and repository records, source citations and repository citations.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gedcom/GedcomTestSupport.h"

using namespace gedcom_test;
using F = FamColumn;
using I = IndiColumn;
using S = SourceColumn;

TEST(ReadersSourceRecord, FillsEveryColumnAndCitesOnlyTheFirstRepository) {
    ParseOutput out = ParseGedcom(
        "0 @S3@ SOUR\n"
        "1 TITL Parish register\n"
        "1 ABBR PR\n"
        "1 AUTH Smith, J.\n"
        "1 DATA\n"
        "2 EVEN BIRT, DEAT\n"
        "3 DATE FROM 1820 TO 1830\n"
        "3 PLAC Boston\n"
        "2 AGNC Town clerk\n"
        "1 PUBL Printed 1900\n"
        "1 NUMB 12\n"
        "1 NUMB 13\n"
        "1 TEXT Short text\n"
        "1 TEXT , continued\n"
        "1 CHAN\n"
        "2 DATE 5 JAN 2001\n"
        "1 REFN 77\n"
        "1 REPO @R2@\n"
        "2 CALN 929.1\n"
        "3 MEDI Book\n"
        "1 REPO @R9@\n"
        "2 CALN 1\n");
    ASSERT_TRUE(out.parsed);
    EXPECT_EQ(out.LinesOf(TmpSources),
              Strings{Row("S3|0||BIRT, DEAT|FROM 1820 TO 1830|Boston|Town clerk|Smith, J.|Parish register|"
                          "Short text, continued|Printed 1900|12, 13")});
    EXPECT_EQ(out.LinesOf(TmpRepoCitations), Strings{Row("R2||929.1|Book")});
    EXPECT_EQ(out.counters.RepoCitations, 1u);
    EXPECT_EQ(out.counters.Sources, 1u);
    EXPECT_EQ(out.errLog, "");
    EXPECT_TRUE(out.IgnoredTags().empty());
}

// S1 shows an ABBR standing in when there is no TITL, and S2 that a later TITL replaces an earlier
// one. S3 shows that an ABBR before or after a TITL leaves the title alone. S4 shows that PERI
// after NAME gives the title, and the NAME text appears in no column of the line.
TEST(ReadersSourceRecord, LastTitleLineWinsAndAbbreviationOnlyFillsAMissingTitle) {
    ParseOutput out = ParseGedcom(
        "0 @S1@ SOUR\n1 ABBR PR\n"
        "0 @S2@ SOUR\n1 TITL A\n1 TITL B\n"
        "0 @S3@ SOUR\n1 ABBR PR\n1 TITL Full\n1 ABBR X\n"
        "0 @S4@ SOUR\n1 NAME Named\n1 PERI Periodical\n");
    EXPECT_EQ(out.LinesOf(TmpSources),
              (Strings{SourceLine({{S::Id, "S1"}, {S::Title, "PR"}}), SourceLine({{S::Id, "S2"}, {S::Title, "B"}}),
                       SourceLine({{S::Id, "S3"}, {S::Title, "Full"}}),
                       SourceLine({{S::Id, "S4"}, {S::Title, "Periodical"}})}));
}

// S1's CALN and TYPE become a gathered note, each as "TAG: value" and joined with '\r', and the
// source's Note column holds its number 0. S2's TEXT moves into note 1, with the record's own NOTE
// after a '\r'. S3's TEXT, one character shorter, stays in the Text column.
TEST(ReadersSourceRecord, CallNumbersTypesAndLongTextBecomeTheSourceNote) {
    // 470 is the length this test shows moving into a note, and 469 the length that stays in the
    // Text column.
    const std::string long470(470, 'L');
    const std::string short469(469, 's');
    ParseOutput out = ParseGedcom(
        "0 @S1@ SOUR\n1 CALN 123\n1 TYPE Book\n"
        "0 @S2@ SOUR\n1 TEXT " + long470 + "\n1 NOTE Own note\n"
        "0 @S3@ SOUR\n1 TEXT " + short469 + "\n");
    EXPECT_EQ(out.LinesOf(TmpSources),
              (Strings{SourceLine({{S::Id, "S1"}, {S::Note, "0"}}), SourceLine({{S::Id, "S2"}, {S::Note, "1"}}),
                       SourceLine({{S::Id, "S3"}, {S::Text, short469}})}));
    // Each notes line is the note number, a tab and the text, and the numbers follow the order in
    // which the notes were gathered.
    EXPECT_EQ(out.LinesOf(TmpNotes), (Strings{"0\tCALN: 123\rTYPE: Book", "1\t" + long470 + "\rOwn note"}));
    EXPECT_EQ(out.counters.Notes, 2u);
}

// A note pointer and note text of one owner: the text keeps the note column
// whichever comes first, and the pointer line is logged as ignored.
TEST(ReadersSourceRecord, NoteTextWinsOverANotePointerInEitherOrder) {
    // S4 has the pointer first and then the CALN note, numbered 0. S5 has the note before the
    // pointer. S6 has only a pointer and keeps N9 without its @ signs.
    ParseOutput out = ParseGedcom(
        "0 @S4@ SOUR\n"       // line 5
        "1 NOTE @N7@\n"       // 6
        "1 CALN 5\n"          // 7
        "0 @S5@ SOUR\n"       // 8
        "1 CALN 6\n"          // 9
        "1 NOTE @N8@\n"       // 10
        "0 @S6@ SOUR\n"       // 11
        "1 NOTE @N9@\n");     // 12
    EXPECT_EQ(out.LinesOf(TmpSources),
              (Strings{SourceLine({{S::Id, "S4"}, {S::Note, "0"}}), SourceLine({{S::Id, "S5"}, {S::Note, "1"}}),
                       SourceLine({{S::Id, "S6"}, {S::Note, "N9"}})}));
    EXPECT_EQ(out.LinesOf(TmpNotes), (Strings{"0\tCALN: 5", "1\tCALN: 6"}));
    // The entries carry the file line numbers marked beside the fixture, so the header lines are
    // counted in.
    EXPECT_EQ(out.IgnoredTags(), (Strings{Ignored(6, "1 NOTE @N7@"), Ignored(10, "1 NOTE @N8@")}));
}

// ADDR with its CITY, PHON as "Ph: ", the _EMAIL after the address as "Email: " and LOCA fold into
// one column in that order, joined by ", ". The _EMAIL before ADDR is only logged as ignored. The
// NOTE and its CONT become note 0, joined with a space, and RIN leaves no trace.
TEST(ReadersRepositoryRecord, FoldsTheAddressAndGathersTheNote) {
    ParseOutput out = ParseGedcom(
        "0 @R1@ REPO\n"             // 5
        "1 NAME Archive\n"          // 6
        "1 _EMAIL early\n"          // 7
        "1 ADDR 1 Main St\n"        // 8
        "2 CITY Springfield\n"      // 9
        "1 PHON 555-0100\n"         // 10
        "1 _EMAIL mailbox\n"        // 11
        "1 LOCA Shelf 4\n"          // 12
        "1 NOTE Opening hours\n"    // 13
        "2 CONT vary\n"             // 14
        "1 RIN 5\n"                 // 15
        "1 XYZZ odd\n");            // 16
    EXPECT_EQ(out.LinesOf(TmpRepositories),
              Strings{Row("R1|0|Archive|1 Main St, Springfield, Ph: 555-0100, Email: mailbox, Shelf 4")});
    EXPECT_EQ(out.LinesOf(TmpNotes), Strings{"0\tOpening hours vary"});
    // Only the unknown XYZZ line is a warning, under the kind "Repository"; the early _EMAIL is
    // logged as ignored but not warned about.
    EXPECT_EQ(out.ErrLogLines(), Strings{Warning("Repository", 16, "1 XYZZ odd")});
    EXPECT_EQ(out.IgnoredTags(), (Strings{Ignored(7, "1 _EMAIL early"), Ignored(16, "1 XYZZ odd")}));
    EXPECT_EQ(out.counters.Repositories, 1u);
}

// One fixture is parsed twice, first without sources and then without repositories.
TEST(ReadersSourceRecord, ExclusionOptionsLeaveNoTraceButRecordsAreCounted) {
    const std::string gedcom =
        "0 @S1@ SOUR\n1 TITL T\n1 REPO @R1@\n2 CALN 1\n"
        "0 @R1@ REPO\n1 NAME Archive\n"
        "0 @I1@ INDI\n1 NAME A /B/\n1 SOUR @S1@\n2 PAGE 4\n";

    ConversionOptions noSources = DefaultOptions();
    noSources.ExcludeSources = 1;
    ParseOutput out = ParseGedcom(gedcom, noSources);
    // With ExcludeSources the source, repository and both citation files stay empty, yet source
    // and repository records are still counted. No citation is counted, and the individual's line
    // has no NameCitations.
    for (int file : {TmpSources, TmpRepositories, TmpSourceCitations, TmpRepoCitations})
        EXPECT_EQ(out.files[file], "") << TempFileTable[file].Name;
    EXPECT_EQ(out.counters.Sources, 1u);
    EXPECT_EQ(out.counters.Repositories, 1u);
    EXPECT_EQ(out.counters.Citations, 0u);
    EXPECT_EQ(out.LinesOf(TmpIndividuals),
              (Strings{IndiLine({{I::Surname, "B"}, {I::GivenNames, "A"}, {I::Lifespan, "/"}, {I::XRef, "I1"}})}));

    ConversionOptions noRepositories = DefaultOptions();
    noRepositories.ExcludeRepositories = 1;
    out = ParseGedcom(gedcom, noRepositories);
    // With ExcludeRepositories the source line has no repository citation number, but I1's source
    // citation is still written, with page 4 in its third column.
    EXPECT_EQ(out.LinesOf(TmpSources), (Strings{SourceLine({{S::Id, "S1"}, {S::Title, "T"}})}));
    EXPECT_EQ(out.files[TmpRepositories], "");
    EXPECT_EQ(out.files[TmpRepoCitations], "");
    EXPECT_EQ(out.counters.RepoCitations, 0u);
    EXPECT_EQ(out.LinesOf(TmpSourceCitations), Strings{Row("S1||4|||||")});
    EXPECT_EQ(out.errLog, "");
}

// The citation columns are source id, note, page, event, role, quality, date and text. QUAY 33
// comes out as 3. OBJE and its FORM leave nothing and no log entry, _UID is only logged as
// ignored, and the unknown FOO is both warned about and ignored. A SOUR with text instead of a
// pointer gets an empty source id, and its text with the CONT line becomes note 0.
TEST(ReadersCitations, SourceCitationColumnsAndACitationMadeOfText) {
    ParseOutput out = ParseGedcom(
        "0 @I1@ INDI\n"              // 5
        "1 NAME A /B/\n"             // 6
        "1 SOUR @S3@\n"              // 7
        "2 PAGE p. 12\n"             // 8
        "2 QUAY 33\n"                // 9
        "2 DATA\n"                   // 10
        "3 DATE 1 JAN 1900\n"        // 11
        "3 TEXT Born at home\n"      // 12
        "2 EVEN BIRT\n"              // 13
        "3 ROLE CHIL\n"              // 14
        "2 OBJE @O1@\n"              // 15
        "3 FORM jpg\n"               // 16
        "2 _UID x\n"                 // 17
        "2 FOO y\n"                  // 18
        "1 SOUR Family bible\n"      // 19
        "2 CONT page 3\n"            // 20
        "2 PAGE 7\n");               // 21
    EXPECT_EQ(out.LinesOf(TmpSourceCitations),
              (Strings{Row("S3||p. 12|BIRT|CHIL|3|1 JAN 1900|Born at home"), Row("|0|7|||||")}));
    EXPECT_EQ(out.LinesOf(TmpNotes), Strings{"0\tFamily bible page 3"});
    // The name line lists both citations by their numbers, S0 then S1, with no separator between
    // them.
    EXPECT_EQ(out.LinesOf(TmpIndividuals)[0], IndiLine({{I::Surname, "B"},
                                                        {I::GivenNames, "A"},
                                                        {I::Lifespan, "/"},
                                                        {I::XRef, "I1"},
                                                        {I::NameCitations, "S0S1"}}));
    EXPECT_EQ(out.ErrLogLines(), Strings{Warning("Source Cit", 18, "2 FOO y")});
    EXPECT_EQ(out.IgnoredTags(), (Strings{Ignored(17, "2 _UID x"), Ignored(18, "2 FOO y")}));

    // Without notes the text is dropped, and its CONT line no longer belongs
    // to anything the citation knows.
    ConversionOptions noNotes = DefaultOptions();
    noNotes.ExcludeNotes = 1;
    out = ParseGedcom("0 @I1@ INDI\n1 SOUR Family bible\n2 CONT page 3\n2 PAGE 7\n", noNotes);
    EXPECT_EQ(out.LinesOf(TmpSourceCitations), Strings{Row("||7|||||")});
    EXPECT_EQ(out.files[TmpNotes], "");
    EXPECT_EQ(out.ErrLogLines(), Strings{Warning("Source Cit", 7, "2 CONT page 3")});
}

// The family's citation gets number 92, so the eight citations that did not fit in the name's list
// used no number and wrote no row.
TEST(ReadersCitations, AFullCitationListDropsFurtherCitationsWithoutUsingNumbers) {
    std::string gedcom = "0 @I1@ INDI\n1 NAME A /B/\n";
    // Each citation has its own page, so the written rows show which SOUR each came from.
    for (int i = 0; i < 100; ++i) gedcom += "1 SOUR @S1@\n2 PAGE " + std::to_string(i) + "\n";
    gedcom += "0 @F1@ FAM\n1 SOUR @S1@\n";
    ParseOutput out = ParseGedcom(gedcom);

    // S0..S9 take 20 characters, S10..S91 another 246; at 266 characters a
    // further id might not fit into 270.
    std::string expected;
    for (int i = 0; i < 92; ++i) expected += "S" + std::to_string(i);
    ASSERT_EQ(expected.size(), 266u);
    EXPECT_EQ(out.LinesOf(TmpIndividuals)[0], IndiLine({{I::Surname, "B"},
                                                        {I::GivenNames, "A"},
                                                        {I::Lifespan, "/"},
                                                        {I::XRef, "I1"},
                                                        {I::NameCitations, expected}}));
    EXPECT_EQ(out.LinesOf(TmpFamilies), (Strings{FamilyLine({{F::Id, "F1"}, {F::Citations, "S92"}})}));
    const Strings citations = out.LinesOf(TmpSourceCitations);
    ASSERT_EQ(citations.size(), 93u);
    // The 92nd row is the citation with PAGE 91, the last one that fit into the list.
    EXPECT_EQ(citations[91], Row("S1||91|||||"));
    // 92 kept for the individual plus the family's one.
    EXPECT_EQ(out.counters.Citations, 93u);
    // Dropping citations logs no warning.
    EXPECT_EQ(out.errLog, "");
}

TEST(ReadersCitations, RepositoryCitationMadeOfTextAndItsWarnings) {
    ParseOutput out = ParseGedcom(
        "0 @S1@ SOUR\n"                 // 5
        "1 REPO Public library\n"       // 6
        "2 CALN 12\n"                   // 7
        "2 MEDI Film\n"                 // 8
        "2 XYZZ odd\n"                  // 9
        "2 _X y\n"                      // 10
        "2 NOTE more\n");               // 11
    EXPECT_EQ(out.LinesOf(TmpRepoCitations), Strings{Row("|0|12|Film")});
    EXPECT_EQ(out.LinesOf(TmpSources), (Strings{SourceLine({{S::Id, "S1"}, {S::RepoCitation, "0"}})}));
    EXPECT_EQ(out.LinesOf(TmpNotes), Strings{"0\tPublic library\rmore"});
    EXPECT_EQ(out.ErrLogLines(), Strings{Warning("Repostory Cit", 9, "2 XYZZ odd")});
    EXPECT_EQ(out.IgnoredTags(), (Strings{Ignored(9, "2 XYZZ odd"), Ignored(10, "2 _X y")}));
}

// Past a million citations an id has eight characters; one that would not
// fit whole is left out rather than cut into the id of another citation.
TEST(ReadersCitations, AnIdThatWouldNotFitWholeIsLeftOutNotCut) {
    // Calls ReadSourceCitation directly, with a list already 256 characters long, to reach the fit
    // check without writing a million citations.
    ScratchDir dir;
    RecordingView view;
    ResetRunState();
    RunContext ctx = MakeContext(dir, &view);
    ctx.Options = DefaultOptions();
    // With no header in this file, the first line read is the INDI line.
    WriteFile(dir / "in.ged", "0 @I1@ INDI\n1 SOUR @S1@\n2 PAGE 1\n1 SOUR @S2@\n2 PAGE 2\n0 TRLR\n");
    ASSERT_TRUE(GedcomInput.Open(dir / "in.ged"));
    // The parser writes through the handles of the temp-file table, which nothing else sets up
    // here, so all ten files are opened by hand.
    for (int i = 0; i < 10; ++i) TempFileTable[i].Handle = std::fopen(TempFilePath(ctx, i).c_str(), "w");
    const std::string filler(256, 'x');
    // 271 bytes hold 270 characters and the terminating NUL.
    char list[271];
    std::strcpy(list, filler.c_str());
    {
        // The parser lives in its own block, so it is destroyed before ResetRunState and the
        // read-back.
        GedcomParser parser(ctx);
        GedcomParserTestPeer peer{parser};
        // The next citation gets number 999999, seven characters with its S, bringing the list to
        // 256 + 7 = 263 characters.
        Counters.Citations = 999999;
        // Two reads make "1 SOUR @S1@" the current line.
        ASSERT_TRUE(peer.ReadNextLine());
        ASSERT_TRUE(peer.ReadNextLine());
        peer.ReadSourceCitation(list);
        EXPECT_EQ(std::string(list), filler + "S999999");
        // The call consumed its PAGE line and stopped on the next SOUR.
        ASSERT_STREQ(peer.Line().Tag(), "SOUR");
        peer.ReadSourceCitation(list);
        EXPECT_EQ(std::string(list), filler + "S999999") << "263 + 8 characters would exceed 270";
        // Only the first citation took a number.
        EXPECT_EQ(Counters.Citations, 1000000u);
        // The dropped citation still consumes its own PAGE line.
        EXPECT_STREQ(peer.Line().Tag(), "TRLR");
    }
    ResetRunState();
    // Only the first citation left a row in the citation file.
    EXPECT_EQ(ReadFile(TempFilePath(ctx, TmpSourceCitations)), Row("S1||1|||||") + "\n");
    SetCurrentView(nullptr);
}
