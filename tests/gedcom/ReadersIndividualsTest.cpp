// Individual records: names, titles, birth and death summaries, child
// links, notes, citations, custom tags and the two line layouts.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gedcom/GedcomTestSupport.h"
#include "run/FileLayouts.h"

using namespace gedcom_test;
using E = EventColumn;
using I = IndiColumn;

namespace {

// Right-pads with spaces up to width; a text already as long or longer is returned whole, never
// cut.
std::string Pad(const std::string& text, size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// The sort-key column of a child link.
std::string ChildKey(const std::string& family, const std::string& birthKey) {
    // The key is 21 + 8 = 29 characters: the family id padded to 21, then the birth key padded to
    // 8, e.g. "F1" then "18500312".
    return Pad(family, 21) + Pad(birthKey, 8);
}

// The names, lifespan, summary events and events of the main line of an
// individual parsed alone.
struct Summary {
    // The five columns that the title and summary tests compare, kept as plain strings.
    std::string surname, given, lifespan, refs, events;
};
// Splits the first individual line on tabs. The appended tab lets the loop take the last column
// too. resize pads a short line with empty columns, so every IndiColumn can be read; the columns
// are numbered from 1, hence the minus one.
Summary MainLineOf(const ParseOutput& out) {
    std::vector<std::string> cols;
    std::string line = out.LinesOf(TmpIndividuals).at(0) + "\t";
    for (size_t begin = 0, end; (end = line.find('\t', begin)) != std::string::npos; begin = end + 1)
        cols.push_back(line.substr(begin, end - begin));
    cols.resize(ColumnCount<IndiColumn>);
    auto at = [&](IndiColumn column) { return cols[size_t(column) - 1]; };
    return {at(IndiColumn::Surname), at(IndiColumn::GivenNames), at(IndiColumn::Lifespan), at(IndiColumn::SummaryRefs),
            at(IndiColumn::Events)};
}

}  // namespace

// SEX values M and F are collected into one column, while X adds nothing and is not listed as
// ignored. Each FAMS id is joined with a leading "@". Both REFN values are concatenated. RIN and
// CHAN leave no trace and are not listed as ignored.
TEST(ReadersIndividual, MainLineChildLinkAndEventLinesHoldEveryColumn) {
    ParseOutput out = ParseGedcom(
        "0 @I12@ INDI\n"
        "1 NAME John /Smith/ Jr.\n"
        "2 GIVN John\n"
        "2 SURN Smith\n"
        "2 NOTE Name note\n"
        "2 SOUR @S1@\n"
        "1 SEX M\n"
        "1 SEX F\n"
        "1 SEX X\n"
        "1 BIRT\n"
        "2 DATE 12 MAR 1850\n"
        "2 PLAC Boston\n"
        "1 DEAT\n"
        "2 DATE 1921\n"
        "1 FAMS @F3@\n"
        "1 FAMS @F17@\n"
        "1 FAMC @F1@\n"
        "1 REFN 123\n"
        "1 REFN 456\n"
        "1 OCCU Farmer\n"
        "1 RESI\n"
        "2 DATE 1900\n"
        "1 SOUR @S2@\n"
        "1 RIN 99\n"
        "1 CHAN\n"
        "2 DATE 1 JAN 2000\n");
    ASSERT_TRUE(out.parsed);
    EXPECT_EQ(out.LinesOf(TmpIndividuals),
              Strings{Row("Smith|John|1850/1921|MF||I12|Jr.|@F3@F17|F1|B0D1|E2E3|0|S0S1|123456|")});
    // The child link's sort key turns the birth date 12 MAR 1850 into 18500312: year, month, day.
    EXPECT_EQ(out.LinesOf(TmpChildLinks), Strings{Row(ChildKey("F1", "18500312") + "|F1|I12|||")});
    // Birth and death are written as E0 and E1 and referenced through B0D1, so only OCCU (E2) and
    // RESI (E3) appear in the Events column.
    EXPECT_EQ(out.LinesOf(TmpEvents),
              (Strings{EventLine({{E::Code, "1"}, {E::Date, "12 MAR 1850"}, {E::Place, "Boston"}}),
                       EventLine({{E::Code, "4"}, {E::Date, "1921"}}),
                       EventLine({{E::Code, "25"}, {E::Description, "Farmer"}}),
                       EventLine({{E::Code, "28"}, {E::Date, "1900"}})}));
    EXPECT_EQ(out.LinesOf(TmpNotes), Strings{"0\tName note"});
    EXPECT_EQ(out.counters.Names, 1u);
    EXPECT_EQ(out.counters.ChildLinks, 1u);
    EXPECT_EQ(out.errLog, "");
    EXPECT_TRUE(out.IgnoredTags().empty());
}

// Traced cases: the surname sits between the first two slashes and the given names before them. No
// slash gives surname "Unknown" and the whole value as given names. A missing closing slash takes
// the rest as surname. An empty "//" takes the following text as surname, with no suffix. Text
// after further slashes yields only "Jr.". Spaces at the ends of each part are trimmed.
TEST(ReadersIndividual, SplitNameValue) {
    struct Case {
        const char* value;
        const char *surname, *given, *suffix;
    };
    const Case cases[] = {
        {"John /Smith/ Jr.", "Smith", "John", "Jr."},
        {"John Smith", "Unknown", "John Smith", ""},
        {"John // Smith", "Smith", "John", ""},
        {"", "Unknown", "", ""},
        {"/Smith/", "Smith", "", ""},
        {"John /Smith", "Smith", "John", ""},
        {"John /Smith/ / Jr. /IV", "Smith", "John", "Jr."},
        {"Mary Ann  /van der Berg  /", "van der Berg", "Mary Ann", ""},
    };
    for (const Case& c : cases) {
        NameSlot slot;
        std::strcpy(slot.nameNote, "N1");
        GedcomParser::SplitNameValue(c.value, slot);
        EXPECT_STREQ(slot.surname, c.surname) << c.value;
        EXPECT_STREQ(slot.givenNames, c.given) << c.value;
        EXPECT_STREQ(slot.nameSuffix, c.suffix) << c.value;
        EXPECT_STREQ(slot.nameNote, "N1") << "only the three name parts are filled";
    }
    // Long parts are cut: given names and surname to 90 characters, the suffix to 40.
    NameSlot slot;
    const std::string given(100, 'g'), surname(100, 's'), suffix(50, 'x');
    GedcomParser::SplitNameValue((given + "/" + surname + "/" + suffix).c_str(), slot);
    EXPECT_EQ(std::string(slot.givenNames), given.substr(0, 90));
    EXPECT_EQ(std::string(slot.surname), surname.substr(0, 90));
    EXPECT_EQ(std::string(slot.nameSuffix), suffix.substr(0, 40));
}

// Only 20 names get an individual line: the main one plus 19 alternates numbered 01 to 19. Names
// 21 and 22 and the text alias get no line but are still counted.
TEST(ReadersIndividual, TwentyNamesAreStoredAndEveryNameIsCounted) {
    std::string gedcom = "0 @I1@ INDI\n";
    for (int i = 1; i <= 22; ++i) {
        gedcom += "1 NAME Given" + std::to_string(i) + " /Sur" + std::to_string(i) + "/\n";
        // Only the second name carries a note, a CONT and a citation, so only its line has
        // NameNote 0 and NameCitations S0.
        if (i == 2) gedcom += "2 NOTE Second name\n2 CONT continued\n2 SOUR @S1@\n";
    }
    gedcom += "1 ALIA @I7@\n1 ALIA Jack /Smith/ Jr.\n";
    ParseOutput out = ParseGedcom(gedcom);

    Strings expected{IndiLine(
        {{I::Surname, "Sur1"}, {I::GivenNames, "Given1"}, {I::Lifespan, "/"}, {I::AltNames, "A"}, {I::XRef, "I1"}})};
    // Alternate lines i = 1 to 19 hold names 2 to 20. The buffer number holds two digits and the
    // terminator, enough for "%02d" of 1 to 19.
    for (int i = 1; i <= 19; ++i) {
        char number[3];
        std::snprintf(number, sizeof number, "%02d", i);
        const std::string n = std::to_string(i + 1);
        expected.push_back(i == 1 ? IndiLine({{I::Surname, "Sur2"},
                                              {I::GivenNames, "Given2"},
                                              {I::Lifespan, "/"},
                                              {I::AltNames, "01"},
                                              {I::XRef, "I1"},
                                              {I::NameNote, "0"},
                                              {I::NameCitations, "S0"}})
                                  : IndiLine({{I::Surname, "Sur" + n},
                                              {I::GivenNames, "Given" + n},
                                              {I::Lifespan, "/"},
                                              {I::AltNames, number},
                                              {I::XRef, "I1"}}));
    }
    EXPECT_EQ(out.LinesOf(TmpIndividuals), expected);
    EXPECT_EQ(out.counters.Names, 23u) << "22 names and the alias; the alias pointer counts nothing";
    // The CONT line joins the note with a single space.
    EXPECT_EQ(out.LinesOf(TmpNotes), Strings{"0\tSecond name continued"});
}

// An ALIA with a pointer adds no line, and its NOTE is not written. An ALIA with a name value
// becomes an alternate line split like NAME, suffix included.
TEST(ReadersIndividual, AliasIsAnAlternateName) {
    ParseOutput out = ParseGedcom("0 @I1@ INDI\n1 NAME John /Smith/\n1 ALIA @I7@\n2 NOTE x\n"
                                  "1 ALIA Jack /Smith/ Jr.\n1 BIRT\n2 DATE 1850\n");
    // Both lines carry the lifespan, but the birth reference B0 appears only on the main line.
    EXPECT_EQ(out.LinesOf(TmpIndividuals), (Strings{IndiLine({{I::Surname, "Smith"},
                                                              {I::GivenNames, "John"},
                                                              {I::Lifespan, "1850/"},
                                                              {I::AltNames, "A"},
                                                              {I::XRef, "I1"},
                                                              {I::SummaryRefs, "B0"}}),
                                                    IndiLine({{I::Surname, "Smith"},
                                                              {I::GivenNames, "Jack"},
                                                              {I::Lifespan, "1850/"},
                                                              {I::AltNames, "01"},
                                                              {I::XRef, "I1"},
                                                              {I::NameSuffix, "Jr."}})}));
    EXPECT_EQ(out.counters.Names, 2u);
    EXPECT_EQ(out.files[TmpNotes], "");
}

// Without any NAME, the main line still gets surname "Unknown" and the name count is 1.
TEST(ReadersIndividual, NoNameGivesUnknownAndCountsOneName) {
    ParseOutput out = ParseGedcom("0 @I1@ INDI\n1 SEX F\n");
    EXPECT_EQ(out.LinesOf(TmpIndividuals),
              (Strings{IndiLine({{I::Surname, "Unknown"}, {I::Lifespan, "/"}, {I::Sex, "F"}, {I::XRef, "I1"}})}));
    EXPECT_EQ(out.counters.Names, 1u);
}

// With InsertTitleInName set, as traced: Jr., III, 2nd, a several-word title and a hyphenated one
// follow the surname, while Dr and Rev. go before the given names. Surrounding spaces are trimmed.
// Only the first TITL is used, so an empty first TITL inserts nothing even when Dr follows. With
// the option off, nothing is inserted.
TEST(ReadersIndividual, TitleRule) {
    struct Case {
        bool insert;
        const char* titles;
        const char *surname, *given;
    };
    const Case cases[] = {
        {true, "1 TITL Jr.\n", "Smith Jr.", "John"},
        {true, "1 TITL III\n", "Smith III", "John"},
        {true, "1 TITL 2nd\n", "Smith 2nd", "John"},
        {true, "1 TITL Duke of York\n", "Smith Duke of York", "John"},
        {true, "1 TITL Earl-Marshal\n", "Smith Earl-Marshal", "John"},
        {true, "1 TITL Dr\n", "Smith", "Dr John"},
        {true, "1 TITL   Rev.  \n", "Smith", "Rev. John"},
        {true, "1 TITL Sir\n1 TITL Dr\n", "Smith", "Sir John"},
        {true, "1 TITL\n1 TITL Dr\n", "Smith", "John"},
        {false, "1 TITL Dr\n", "Smith", "John"},
    };
    for (const Case& c : cases) {
        ConversionOptions options = DefaultOptions();
        options.InsertTitleInName = c.insert;
        ParseOutput out = ParseGedcom(std::string("0 @I1@ INDI\n1 NAME John /Smith/\n") + c.titles, options);
        const Summary main = MainLineOf(out);
        EXPECT_EQ(main.surname, c.surname) << c.titles;
        EXPECT_EQ(main.given, c.given) << c.titles;
    }
    // Every TITL line is also a listed attribute; titles never touch alternate names.
    ConversionOptions options = DefaultOptions();
    // Each TITL line also yields an event with code 30.
    options.InsertTitleInName = 1;
    ParseOutput out = ParseGedcom("0 @I1@ INDI\n1 NAME John /Smith/\n1 NAME Jack /Smith/\n"
                                  "1 TITL Dr\n1 TITL Sir\n", options);
    EXPECT_EQ(out.LinesOf(TmpEvents), (Strings{EventLine({{E::Code, "30"}, {E::Description, "Dr"}}),
                                               EventLine({{E::Code, "30"}, {E::Description, "Sir"}})}));
    // Dr, the first title, goes into the main line's given names. The title events E0E1 are listed
    // on the main line only.
    EXPECT_EQ(out.LinesOf(TmpIndividuals), (Strings{IndiLine({{I::Surname, "Smith"},
                                                              {I::GivenNames, "Dr John"},
                                                              {I::Lifespan, "/"},
                                                              {I::AltNames, "A"},
                                                              {I::XRef, "I1"},
                                                              {I::Events, "E0E1"}}),
                                                    IndiLine({{I::Surname, "Smith"},
                                                              {I::GivenNames, "Jack"},
                                                              {I::Lifespan, "/"},
                                                              {I::AltNames, "01"},
                                                              {I::XRef, "I1"}})}));
}

// SummaryRefs names the chosen birth and death events, which then drop out of the Events column.
// Lifespan takes the year of each chosen event's date, or stays blank on that side when the event
// has no date.
TEST(ReadersIndividual, BirthAndDeathSummaries) {
    struct Case {
        const char* lines;
        const char *lifespan, *refs, *events;
    };
    // Traced: BIRT beats an earlier CHR. Between CHR and BAPM, the first one read wins. BURI beats
    // PROB in either order. DEAT beats CREM though undated, so the year is blank. PROB alone still
    // serves. Of two BIRTs the first is chosen even undated, and ABT 1850 yields 1850. In the
    // deeper cases, a nested BIRT or DEAT under _X keeps an earlier CHR, PROB or BURI from being
    // chosen, yet the next one, read after it, is chosen.
    const Case cases[] = {
        {"1 CHR\n2 DATE 1840\n1 BIRT\n2 DATE 12 MAR 1850\n", "1850/", "B1", "E0"},
        {"1 CHR\n2 DATE 1851\n1 BAPM\n2 DATE 1852\n", "1851/", "B0", "E1"},
        {"1 BAPM\n2 DATE 1852\n1 CHR\n2 DATE 1851\n", "1852/", "B0", "E1"},
        {"1 PROB\n2 DATE 1922\n1 BURI\n2 DATE 1921\n", "/1921", "D1", "E0"},
        {"1 BURI\n2 DATE 1921\n1 PROB\n2 DATE 1922\n", "/1921", "D0", "E1"},
        {"1 CREM\n2 DATE 1921\n1 DEAT\n", "/", "D1", "E0"},
        {"1 PROB\n2 DATE 1922\n", "/1922", "D0", ""},
        {"1 BIRT\n1 DEAT\n2 DATE 1921\n1 BIRT\n2 DATE 1850\n", "/1921", "B0D1", "E2"},
        {"1 BIRT\n2 DATE ABT 1850\n1 DEAT\n2 DATE 1921\n", "1850/1921", "B0D1", ""},
        // A tag found deeper down counts only until the reader has passed it.
        {"1 CHR\n1 _X\n2 BIRT\n1 CHR\n2 DATE 1851\n", "1851/", "B1", "E0"},
        {"1 PROB\n1 _X\n2 DEAT\n1 PROB\n2 DATE 1922\n", "/1922", "D1", "E0"},
        {"1 BURI\n1 _X\n2 DEAT\n1 CREM\n2 DATE 1921\n", "/1921", "D1", "E0"},
        {"1 PROB\n1 BURI\n1 _X\n2 CREM\n1 PROB\n2 DATE 1922\n", "/", "D1", "E0E2"},
    };
    for (const Case& c : cases) {
        ParseOutput out = ParseGedcom(std::string("0 @I1@ INDI\n1 NAME A /B/\n") + c.lines +
                                      "0 @I2@ INDI\n1 DEAT\n2 DATE 1900\n");
        const Summary main = MainLineOf(out);
        EXPECT_EQ(main.lifespan, c.lifespan) << c.lines;
        EXPECT_EQ(main.refs, c.refs) << c.lines;
        EXPECT_EQ(main.events, c.events) << c.lines;
        // The years belong to one individual only.
        EXPECT_EQ(Lines(out.files[TmpIndividuals]).at(1).substr(0, 14), Row("Unknown||/1900"));
    }
}

// A birth or death summary chosen after thousands of lines that look ahead
// reads each line a bounded number of times, not once per such line.
TEST(ReadersIndividual, SummaryLookAheadsReadEachLineOnlyAFewTimes) {
    // At most one pass over the record per tag looked for, besides the
    // reader's own: PROB looks for DEAT, BURI and CREM in turn.
    const struct {
        const char *repeated, *last;
        size_t passes;
    } cases[] = {
        {"1 CHR\n", "1 BIRT\n", 3},  {"1 BAPM\n", "1 BIRT\n", 3}, {"1 PROB\n", "1 DEAT\n", 3},
        {"1 BURI\n", "1 DEAT\n", 3}, {"1 CREM\n", "1 DEAT\n", 3}, {"1 PROB\n", "1 CREM\n", 5},
    };
    // For each case, 2000 copies of a tag that looks ahead come before the one tag that settles
    // the choice. A full look-ahead per copy would read about 2000 × 2000 lines.
    for (const auto& c : cases) {
        std::string body = "0 @I1@ INDI\n1 NAME A /B/\n";
        for (int i = 0; i < 2000; ++i) body += c.repeated;
        body += std::string(c.last) + "0 @I2@ INDI\n1 NAME C /D/\n";
        // fileLines counts the header and trailer too, since those are read as well.
        const size_t fileLines = Lines(Header55 + body + "0 TRLR\n").size();
        ParseOutput out = ParseGedcom(body);
        ASSERT_TRUE(out.parsed) << c.repeated;
        // linesGiven must stay below passes × fileLines, e.g. under 3 × fileLines when only one
        // other tag is looked for.
        EXPECT_LT(out.linesGiven, c.passes * fileLines) << c.repeated << c.last;
    }
}

// I2's FAMC under ADOP and its own FAMC F5 give a single link marked adopted, so there are 7 links
// in all. PEDI text is kept as written (Birth, BIRTH), and only the first PEDI of a link counts.
TEST(ReadersIndividual, ChildLinksPedigreesAndTheParentFamily) {
    ParseOutput out = ParseGedcom(
        "0 @I1@ INDI\n"           // 5
        "1 FAMC @F1@\n"           // 6
        "2 PEDI adopted\n"        // 7
        "1 BIRT\n"                // 8
        "2 DATE 1850\n"           // 9
        "1 FAMC @F2@\n"           // 10
        "2 NOTE Link note\n"      // 11
        "2 SOUR @S1@\n"           // 12
        "1 FAMC @F3@\n"           // 13
        "2 PEDI Birth\n"          // 14
        "2 PEDI second\n"         // 15
        "2 XYZZ odd\n"            // 16
        "2 _X y\n"                // 17
        "0 @I2@ INDI\n"           // 18
        "1 ADOP\n"                // 19
        "2 FAMC @F5@\n"           // 20
        "3 ADOP BOTH\n"           // 21
        "1 FAMC @F5@\n"           // 22
        "2 PEDI birth\n"          // 23
        "1 FAMC @F6@\n"           // 24
        "2 PEDI BIRTH\n"          // 25
        "0 @I3@ INDI\n"           // 26
        "1 FAMC @F7@\n"           // 27
        "2 PEDI foster\n"         // 28
        "1 FAMC @F8@\n"           // 29
        "2 PEDI step\n");         // 30
    // The birth key is "0" for a link read before the birth and for individuals with no birth. It
    // is 18500000, year 1850 with month and day zero, for I1's links read after BIRT with DATE
    // 1850.
    EXPECT_EQ(out.LinesOf(TmpChildLinks), (Strings{
                                              Row(ChildKey("F1", "0") + "|F1|I1|adopted||"),
                                              Row(ChildKey("F2", "18500000") + "|F2|I1||0|S0"),
                                              Row(ChildKey("F3", "18500000") + "|F3|I1|Birth||"),
                                              Row(ChildKey("F5", "0") + "|F5|I2|adopted||"),
                                              Row(ChildKey("F6", "0") + "|F6|I2|BIRTH||"),
                                              Row(ChildKey("F7", "0") + "|F7|I3|foster||"),
                                              Row(ChildKey("F8", "0") + "|F8|I3|step||"),
                                          }));
    const Strings individuals = out.LinesOf(TmpIndividuals);
    ASSERT_EQ(individuals.size(), 3u);
    // ParentFamily as traced: F2 for I1 (not the adopted F1, nor F3), F6 for I2 and F8 for I3.
    EXPECT_EQ(individuals[0], IndiLine({{I::Surname, "Unknown"},
                                        {I::Lifespan, "1850/"},
                                        {I::XRef, "I1"},
                                        {I::ParentFamily, "F2"},
                                        {I::SummaryRefs, "B0"}}));
    EXPECT_EQ(individuals[1], IndiLine({{I::Surname, "Unknown"},
                                        {I::Lifespan, "/"},
                                        {I::XRef, "I2"},
                                        {I::ParentFamily, "F6"},
                                        {I::Events, "E1"}}));
    EXPECT_EQ(individuals[2],
              IndiLine({{I::Surname, "Unknown"}, {I::Lifespan, "/"}, {I::XRef, "I3"}, {I::ParentFamily, "F8"}}));
    // I2's ADOP is E1, after I1's BIRT E0, and is the only entry in I2's Events column.
    EXPECT_EQ(out.LinesOf(TmpEvents)[1], EventLine({{E::Code, "31"}}));
    EXPECT_EQ(out.LinesOf(TmpNotes), Strings{"0\tLink note"});
    EXPECT_EQ(out.counters.ChildLinks, 7u);
    // XYZZ warns under the "Child" kind; the second PEDI and _X are only listed as ignored.
    EXPECT_EQ(out.ErrLogLines(), Strings{Warning("Child", 16, "2 XYZZ odd")});
    EXPECT_EQ(out.IgnoredTags(),
              (Strings{Ignored(15, "2 PEDI second"), Ignored(16, "2 XYZZ odd"), Ignored(17, "2 _X y")}));
}

// Two NOTE lines under one name join with \r into one note, CONT joins with a space, and a nested
// level-3 NOTE joins its parent with \r. A pointer such as @N3@ is stored as N3, and no note is
// written for it.
TEST(ReadersIndividual, NotesOfTheIndividualOfItsNamesAndOfItsLinks) {
    const std::string gedcom =
        "0 @I1@ INDI\n"
        "1 NAME John /Smith/\n"
        "2 NOTE First name, part one\n"
        "2 NOTE part two\n"
        "1 NAME Jack /Smith/\n"
        "2 NOTE @N3@\n"
        "1 NOTE Individual note\n"
        "2 CONT more\n"
        "1 NOTE @N4@\n"
        "1 FAMC @F1@\n"
        "2 NOTE Link note\n"
        "1 BIRT\n"
        "2 NOTE Birth note\n"
        "3 NOTE too deep\n";
    ParseOutput out = ParseGedcom(gedcom);
    // Individual-level NOTE lines become events with code 46 (E0 and E1), so the birth is E2 and
    // SummaryRefs reads B2.
    EXPECT_EQ(out.LinesOf(TmpIndividuals), (Strings{IndiLine({{I::Surname, "Smith"},
                                                              {I::GivenNames, "John"},
                                                              {I::Lifespan, "/"},
                                                              {I::AltNames, "A"},
                                                              {I::XRef, "I1"},
                                                              {I::ParentFamily, "F1"},
                                                              {I::SummaryRefs, "B2"},
                                                              {I::Events, "E0E1"},
                                                              {I::NameNote, "0"}}),
                                                    IndiLine({{I::Surname, "Smith"},
                                                              {I::GivenNames, "Jack"},
                                                              {I::Lifespan, "/"},
                                                              {I::AltNames, "01"},
                                                              {I::XRef, "I1"},
                                                              {I::NameNote, "N3"}})}));
    EXPECT_EQ(out.LinesOf(TmpEvents),
              (Strings{EventLine({{E::Code, "46"}, {E::Note, "1"}}), EventLine({{E::Code, "46"}, {E::Note, "N4"}}),
                       EventLine({{E::Code, "1"}, {E::Note, "3"}})}));
    // Note ids are given as the notes are written: the first name's two
    // notes as one when the next name's note comes, then the individual's
    // note, the link's and the birth's.
    EXPECT_EQ(out.LinesOf(TmpNotes), (Strings{"0\tFirst name, part one\rpart two", "1\tIndividual note more",
                                             "2\tLink note", "3\tBirth note\rtoo deep"}));
    // The link note's id 2 is stored in the child link row.
    EXPECT_EQ(Lines(out.files[TmpChildLinks]).at(0), Row(ChildKey("F1", "0") + "|F1|I1||2|"));

    // With ExcludeNotes, nothing reaches the notes file and the note events vanish, so the birth
    // becomes E0. The N3 pointer is also dropped from NameNote.
    ConversionOptions noNotes = DefaultOptions();
    noNotes.ExcludeNotes = 1;
    out = ParseGedcom(gedcom, noNotes);
    EXPECT_EQ(out.files[TmpNotes], "");
    EXPECT_EQ(out.counters.Notes, 0u);
    EXPECT_EQ(out.LinesOf(TmpIndividuals), (Strings{IndiLine({{I::Surname, "Smith"},
                                                              {I::GivenNames, "John"},
                                                              {I::Lifespan, "/"},
                                                              {I::AltNames, "A"},
                                                              {I::XRef, "I1"},
                                                              {I::ParentFamily, "F1"},
                                                              {I::SummaryRefs, "B0"}}),
                                                    IndiLine({{I::Surname, "Smith"},
                                                              {I::GivenNames, "Jack"},
                                                              {I::Lifespan, "/"},
                                                              {I::AltNames, "01"},
                                                              {I::XRef, "I1"}})}));
    EXPECT_EQ(out.LinesOf(TmpEvents), Strings{EventLine({{E::Code, "1"}})});
    EXPECT_EQ(out.errLog, "");
}

TEST(ReadersIndividual, NotesOfOneNameBeforeTheNextNameAreWrittenFirst) {
    ParseOutput out = ParseGedcom(
        "0 @I1@ INDI\n1 NAME A /One/\n2 NOTE first\n1 NAME B /Two/\n2 NOTE second\n1 NAME C /Three/\n");
    // The third name has no note, so its NameNote column stays empty.
    EXPECT_EQ(out.LinesOf(TmpNotes), (Strings{"0\tfirst", "1\tsecond"}));
    EXPECT_EQ(out.LinesOf(TmpIndividuals), (Strings{IndiLine({{I::Surname, "One"},
                                                              {I::GivenNames, "A"},
                                                              {I::Lifespan, "/"},
                                                              {I::AltNames, "A"},
                                                              {I::XRef, "I1"},
                                                              {I::NameNote, "0"}}),
                                                    IndiLine({{I::Surname, "Two"},
                                                              {I::GivenNames, "B"},
                                                              {I::Lifespan, "/"},
                                                              {I::AltNames, "01"},
                                                              {I::XRef, "I1"},
                                                              {I::NameNote, "1"}}),
                                                    IndiLine({{I::Surname, "Three"},
                                                              {I::GivenNames, "C"},
                                                              {I::Lifespan, "/"},
                                                              {I::AltNames, "02"},
                                                              {I::XRef, "I1"}})}));
}

// REFN values are concatenated and cut to 20 characters: the first 14 in full, then 678901 from
// the second. BAPL, CONL, ENDL and SLGC become codes 47 to 50.
TEST(ReadersIndividual, RefnAndLdsOptions) {
    const std::string gedcom = "0 @I1@ INDI\n1 REFN 12345678901234\n1 REFN 67890123456789\n"
                               "1 BAPL\n2 TEMP SLAKE\n1 CONL\n1 ENDL\n1 SLGC\n2 FAMC @F1@\n";
    ParseOutput out = ParseGedcom(gedcom);
    EXPECT_EQ(out.LinesOf(TmpIndividuals), (Strings{IndiLine({{I::Surname, "Unknown"},
                                                              {I::Lifespan, "/"},
                                                              {I::XRef, "I1"},
                                                              {I::Events, "E0E1E2E3"},
                                                              {I::Refn, "12345678901234678901"}})}));
    EXPECT_EQ(out.LinesOf(TmpEvents),
              (Strings{EventLine({{E::Code, "47"}, {E::Temple, "SLAK"}}), EventLine({{E::Code, "48"}}),
                       EventLine({{E::Code, "49"}}), EventLine({{E::Code, "50"}})}));

    // With both options set, REFN and the four ordinance events vanish, and their lines are
    // neither warned about nor listed as ignored.
    ConversionOptions options = DefaultOptions();
    options.ExcludeRefn = 1;
    options.ExcludeLdsOrdinances = 1;
    out = ParseGedcom(gedcom, options);
    EXPECT_EQ(out.LinesOf(TmpIndividuals),
              (Strings{IndiLine({{I::Surname, "Unknown"}, {I::Lifespan, "/"}, {I::XRef, "I1"}})}));
    EXPECT_EQ(out.files[TmpEvents], "");
    EXPECT_EQ(out.errLog, "");
    EXPECT_TRUE(out.IgnoredTags().empty());
}

// Each listed underscore tag becomes an attribute whose value is the description: _HIST gives 52,
// _MILT and _MILI give 53, _MEDC, _HEAL and _MDCL give 54, and _DEG gives 55. _UID and its child
// are only listed as ignored.
TEST(ReadersIndividual, CustomTagsBecomeAttributes) {
    ParseOutput out = ParseGedcom(
        "0 @I1@ INDI\n1 _HIST History\n1 _MILT Army\n1 _MILI Navy\n1 _MEDC Flu\n1 _HEAL Fine\n"
        "1 _MDCL Cold\n1 _DEG BA\n1 _UID 123\n2 _X y\n");
    EXPECT_EQ(out.LinesOf(TmpEvents), (Strings{EventLine({{E::Code, "52"}, {E::Description, "History"}}),
                                               EventLine({{E::Code, "53"}, {E::Description, "Army"}}),
                                               EventLine({{E::Code, "53"}, {E::Description, "Navy"}}),
                                               EventLine({{E::Code, "54"}, {E::Description, "Flu"}}),
                                               EventLine({{E::Code, "54"}, {E::Description, "Fine"}}),
                                               EventLine({{E::Code, "54"}, {E::Description, "Cold"}}),
                                               EventLine({{E::Code, "55"}, {E::Description, "BA"}})}));
    EXPECT_EQ(out.errLog, "");
    EXPECT_EQ(out.IgnoredTags(), (Strings{Ignored(13, "1 _UID 123"), Ignored(14, "2 _X y")}));
}

// Each FAMS id takes 11 characters with its "@" prefix. The test expects an id to be stored while
// the column length plus 21 stays within 460. Traced: after 39 ids, 429 + 21 = 450 fits, giving
// 440; then 440 + 21 = 461 does not, so 40 ids are kept.
TEST(ReadersIndividual, SpouseFamiliesStopWhenThereIsNoRoomForAnotherId) {
    std::string gedcom = "0 @I1@ INDI\n";
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        const std::string id = "F" + std::to_string(100000000 + i);   // 10 characters
        gedcom += "1 FAMS @" + id + "@\n2 NOTE skipped with the line\n";
        if (expected.size() + 21 <= 460) expected += "@" + id;
    }
    ParseOutput out = ParseGedcom(gedcom);
    ASSERT_EQ(expected.size(), 440u);   // 40 ids of 11 characters
    EXPECT_EQ(out.LinesOf(TmpIndividuals),
              (Strings{IndiLine(
                  {{I::Surname, "Unknown"}, {I::Lifespan, "/"}, {I::XRef, "I1"}, {I::SpouseFamilies, expected}})}));
    // No FAMS note reaches the notes file, whether or not its id was stored.
    EXPECT_EQ(out.files[TmpNotes], "");
}
