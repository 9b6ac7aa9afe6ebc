// Family records, events and attributes, the order of an owner's events,
// the 125-event limit, and the warnings of every record kind.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gedcom/GedcomTestSupport.h"

using namespace gedcom_test;
using E = EventColumn;
using F = FamColumn;
using I = IndiColumn;

// The family row reads husband, wife, child count, marriage event, other events, note and
// citations. The second HUSB (I9) leaves I1 in place and is neither warned about nor listed as
// ignored. The first MARR (E1) fills the marriage column, while the second MARR stays among the
// other events.
TEST(ReadersFamily, SpousesMarriageEventsNoteAndCitations) {
    ParseOutput out = ParseGedcom(
        "0 @F3@ FAM\n"          // 5
        "1 HUSB @I1@\n"         // 6
        "1 WIFE @I2@\n"         // 7
        "1 HUSB @I9@\n"         // 8
        "1 NCHI 4\n"            // 9
        "1 CHIL @I5@\n"         // 10
        "2 _FREL Natural\n"     // 11
        "1 CHIL @I6@\n"         // 12
        "1 DIV\n"               // 13
        "2 DATE 1880\n"         // 14
        "1 MARR\n"              // 15
        "2 DATE 1850\n"         // 16
        "2 HUSB\n"              // 17
        "3 AGE 25\n"            // 18
        "2 WIFE\n"              // 19
        "2 PLAC Boston\n"       // 20
        "1 MARR\n"              // 21
        "2 DATE 1851\n"         // 22
        "1 ENGA\n"              // 23
        "1 NOTE Family note\n"  // 24
        "1 SOUR @S1@\n"         // 25
        "1 SLGS\n"              // 26
        "1 _STAT x\n"           // 27
        "1 XYZZ y\n"            // 28
        "2 DATE z\n");          // 29
    ASSERT_TRUE(out.parsed);
    // Undated events first; the rest by date, as the exchange sort leaves them.
    EXPECT_EQ(out.LinesOf(TmpFamilies), Strings{Row("F3|I1|I2|4|E1|E3E4E2E0|0|S0")});
    // Events get ids in reading order: E0 is DIV, E1 and E2 are the two MARRs, E3 is ENGA and E4
    // is SLGS. The AGE under HUSB lands in the marriage event, while the bare WIFE adds nothing.
    EXPECT_EQ(out.LinesOf(TmpEvents),
              (Strings{EventLine({{E::Code, "15"}, {E::Date, "1880"}}),
                       EventLine({{E::Code, "8"}, {E::Date, "1850"}, {E::Place, "Boston"}, {E::HusbandAge, "25"}}),
                       EventLine({{E::Code, "8"}, {E::Date, "1851"}}), EventLine({{E::Code, "17"}}),
                       EventLine({{E::Code, "51"}})}));
    EXPECT_EQ(out.LinesOf(TmpNotes), Strings{"0\tFamily note"});
    EXPECT_EQ(out.counters.Families, 1u);
    // Only XYZZ is warned about, under the "Family" kind. The underscore tag _STAT and the DATE
    // sitting under XYZZ are only listed as ignored.
    EXPECT_EQ(out.ErrLogLines(), Strings{Warning("Family", 28, "1 XYZZ y")});
    EXPECT_EQ(out.IgnoredTags(), (Strings{Ignored(27, "1 _STAT x"), Ignored(28, "1 XYZZ y"), Ignored(29, "2 DATE z")}));

    // With LDS ordinances excluded, SLGS leaves no event, so DIV and ENGA become E0 and E1. The
    // undated ENGA still sorts ahead of the dated DIV, giving E1E0, and the marriage, note and
    // citation columns stay empty.
    ConversionOptions noLds = DefaultOptions();
    noLds.ExcludeLdsOrdinances = 1;
    out = ParseGedcom("0 @F1@ FAM\n1 DIV\n2 DATE 1880\n1 SLGS\n2 DATE 1890\n1 ENGA\n", noLds);
    EXPECT_EQ(out.LinesOf(TmpFamilies), Strings{Row("F1|||||E1E0||")});
}

// TYPE is prefixed to an attribute value, as in "Main: Farmer", while for EVEN only the TYPE text
// is kept and "Some value" is dropped.
TEST(ReadersEvent, ColumnsOfEventsAndAttributes) {
    // 181 is one past 180: the DSCR value of 181 characters moves into note 0 and its TYPE text
    // becomes the description, while the NATI value of exactly 180 stays in the description
    // column.
    const std::string long181(181, 'x');
    const std::string fits180(180, 'y');
    ParseOutput out = ParseGedcom(
        "0 @I1@ INDI\n"                        // 5
        "1 OCCU Farmer\n"                      // 6
        "2 TYPE Main\n"                        // 7
        "1 EVEN Some value\n"                  // 8
        "2 TYPE Graduation\n"                  // 9
        "1 DSCR " + long181 + "\n"             // 10
        "2 TYPE Looks\n"                       // 11
        "1 BIRT\n"                             // 12
        "2 DATE @#DJULIAN@ 12 mar 1650\n"      // 13
        "2 AGE 0\n"                            // 14
        "2 AGE 1\n"                            // 15
        "2 AGNC Parish\n"                      // 16
        "2 CAUS Natural\n"                     // 17
        "2 NOTE Birth note\n"                  // 18
        "2 SOUR @S1@\n"                        // 19
        "2 OBJE @O1@\n"                        // 20
        "3 FORM jpg\n"                         // 21
        "2 QUAY 3\n"                           // 22
        "2 _PHOTO x\n"                         // 23
        "1 ADDR 12 Main St\n"                  // 24
        "2 CITY Springfield\n"                 // 25
        "1 PHON 555-0100\n"                    // 26
        "1 BAPL\n"                             // 27
        "2 STAT COMPLETED\n"                   // 28
        "2 TEMP SLAKE\n"                       // 29
        "2 DATE 1 JAN 1700\n"                  // 30
        "2 FAMC @F5@\n"                        // 31
        "1 NATI " + fits180 + "\n"             // 32
        "1 CENS\n"                             // 33
        "2 XYZZ odd\n");                       // 34
    // The DATE keeps its text after the calendar escape, with the month upper-cased. Only the
    // first AGE is kept. OBJE, FORM, QUAY and FAMC under BAPL fill no column and are not listed as
    // ignored. ADDR with CITY and PHON becomes one event with code 28, its parts joined by ", "
    // and "Ph: ". TEMP is cut to four characters, so SLAKE becomes SLAK.
    EXPECT_EQ(
        out.LinesOf(TmpEvents),
        (Strings{EventLine({{E::Code, "25"}, {E::Description, "Main: Farmer"}}),
                 EventLine({{E::Code, "45"}, {E::Description, "Graduation"}}),
                 EventLine({{E::Code, "19"}, {E::Description, "Looks"}, {E::Note, "0"}}),
                 EventLine({{E::Code, "1"},
                            {E::Date, "12 MAR 1650"},
                            {E::Age, "0"},
                            {E::Agency, "Parish"},
                            {E::Cause, "Natural"},
                            {E::Note, "1"},
                            {E::Citations, "S0"}}),
                 EventLine({{E::Code, "28"}, {E::Address, "12 Main St, Springfield, Ph: 555-0100"}}),
                 EventLine({{E::Code, "47"}, {E::Date, "1 JAN 1700"}, {E::Status, "COMPLETED"}, {E::Temple, "SLAK"}}),
                 EventLine({{E::Code, "22"}, {E::Description, fits180}}), EventLine({{E::Code, "14"}})}));
    // Note ids follow the order the notes are written: the overlong DSCR value (id 0) comes before
    // the birth note (id 1), matching the event order.
    EXPECT_EQ(out.LinesOf(TmpNotes), (Strings{"0\t" + long181, "1\tBirth note"}));
    // Lifespan takes the birth year 1650 and SummaryRefs names the birth as E3, so E3 is left out
    // of the Events column. The undated events keep their reading order, and the BAPL dated 1700
    // (E5) goes last.
    EXPECT_EQ(out.LinesOf(TmpIndividuals), (Strings{IndiLine({{I::Surname, "Unknown"},
                                                              {I::Lifespan, "1650/"},
                                                              {I::XRef, "I1"},
                                                              {I::SummaryRefs, "B3"},
                                                              {I::Events, "E0E1E2E4E6E7E5"}})}));
    // CENS with an unknown child tag warns under the "Event" kind; the second AGE and _PHOTO are
    // only listed as ignored.
    EXPECT_EQ(out.ErrLogLines(), Strings{Warning("Event", 34, "2 XYZZ odd")});
    EXPECT_EQ(out.IgnoredTags(),
              (Strings{Ignored(15, "2 AGE 1"), Ignored(23, "2 _PHOTO x"), Ignored(34, "2 XYZZ odd")}));
}

// ADOP becomes an event with code 31 and the BIRT after it code 1. The FAMC under BIRT is reported
// nowhere, and child links follow the order of the individual's own FAMC lines, F6 before F5.
TEST(ReadersEvent, AdoptionFamilyAndSpouseAges) {
    ParseOutput out = ParseGedcom(
        "0 @I1@ INDI\n1 ADOP\n2 FAMC @F5@\n3 ADOP BOTH\n1 BIRT\n2 FAMC @F6@\n1 FAMC @F6@\n1 FAMC @F5@\n"
        "0 @F1@ FAM\n1 MARR\n2 HUSB\n3 AGE 25\n2 WIFE\n3 AGE 23\n2 HUSB\n2 PLAC x\n");
    // Only the FAMC under ADOP names the adoptive family.
    EXPECT_EQ(Lines(out.files[TmpChildLinks]).at(0).substr(21 + 8), Row("|F6|I1|||"));
    EXPECT_EQ(Lines(out.files[TmpChildLinks]).at(1).substr(21 + 8), Row("|F5|I1|adopted||"));
    // Under MARR each HUSB or WIFE AGE fills its own age column. The second HUSB without AGE
    // leaves 25 in place and raises no warning.
    EXPECT_EQ(out.LinesOf(TmpEvents),
              (Strings{EventLine({{E::Code, "31"}}), EventLine({{E::Code, "1"}}),
                       EventLine({{E::Code, "8"}, {E::Place, "x"}, {E::HusbandAge, "25"}, {E::WifeAge, "23"}})}));
    EXPECT_EQ(out.errLog, "");
}

// JoinEventList is reached through the test peer. As the checks show, it orders the first count
// entries by key and appends their ids to target, bounded by the limit passed in.
TEST(ReadersEvent, JoinEventListExchangesInItsOwnOrder) {
    ScratchDir dir;
    // ResetRunState runs here and again at the end, so run state built by this test does not carry
    // into others.
    ResetRunState();
    RunContext ctx = MakeContext(dir, nullptr);
    GedcomParser parser(ctx);
    GedcomParserTestPeer peer{parser};
    EventListEntry list[5] = {{"E0", 5}, {"E1", 3}, {"E2", 5}, {"E3", 1}, {"E4", 0}};

    // target holds 560 characters plus the terminator, the same limit that is passed to each call.
    char target[561] = "";
    // Only four of the five entries are passed, so E4, whose key 0 would sort first, never
    // appears.
    peer.JoinEventList(4, list, target, 560);
    EXPECT_STREQ(target, "E3E1E2E0") << "keys 5a 3 5b 1 give 1 3 5b 5a";

    EventListEntry second[3] = {{"E7", 19000000}, {"E8", 0}, {"E9", -5}};
    std::strcpy(target, "X");
    // Keys -5, 0 and 19000000 give E9, E8, E7 in that order, written after the "X" already in
    // target.
    peer.JoinEventList(3, second, target, 560);
    EXPECT_STREQ(target, "XE9E8E7") << "appended, signed keys";

    // Ids stop once one more of up to seven characters might not fit.
    std::strcpy(target, std::string(553, '-').c_str());
    // Worked numbers: at 553 characters, 553 + 7 = 560 still fits the limit, so E9 is added. At
    // 555, 555 + 7 = 562 exceeds 560, so E8 and E7 are dropped.
    peer.JoinEventList(3, second, target, 560);
    EXPECT_EQ(std::string(target), std::string(553, '-') + "E9");
    ResetRunState();
}

// Person 0's 126th OCCU, its SOUR, and the BIRT and DEAT after it are all dropped, so each person
// keeps 125 events and the family's MARR is the one extra.
TEST(ReadersEvent, EventListHolds125EntriesAndTheEventsColumn560Characters) {
    std::string gedcom;
    for (int person = 0; person < 9; ++person) {
        gedcom += "0 @I" + std::to_string(person) + "@ INDI\n";
        for (int i = 0; i < 125; ++i) gedcom += "1 OCCU Job\n";
        if (person == 0) gedcom += "1 OCCU Past the limit\n2 SOUR @S1@\n1 BIRT\n2 DATE 1850\n1 DEAT\n";
    }
    gedcom += "0 @F1@ FAM\n1 MARR\n";
    ParseOutput out = ParseGedcom(gedcom);

    // 9 × 125 = 1125 events come from individuals, plus one for MARR, whose id is therefore E1125.
    ASSERT_EQ(out.counters.Events, 9u * 125 + 1);
    EXPECT_EQ(out.LinesOf(TmpEvents).size(), out.counters.Events);
    EXPECT_EQ(out.files[TmpSourceCitations], "") << "a skipped event reads nothing below it";
    EXPECT_EQ(out.LinesOf(TmpFamilies), Strings{FamilyLine({{F::Id, "F1"}, {F::Marriage, "E1125"}})});

    const Strings individuals = out.LinesOf(TmpIndividuals);
    ASSERT_EQ(individuals.size(), 9u);
    std::string first, ninth;
    // Person 0's ids E0 to E124 take 20 + 270 + 100 = 390 characters, within 560, so all 125 are
    // listed.
    for (int i = 0; i < 125; ++i) first += "E" + std::to_string(i);
    // Person 8 owns E1000 to E1124. After 111 ids the column holds 555 characters, and 555 + 7
    // exceeds 560, so the last 14 ids are left out.
    for (int i = 0; i < 111; ++i) ninth += "E" + std::to_string(1000 + i);   // 111 ids of 5 characters
    // A summary past the limit gets no event, and no reference either.
    EXPECT_EQ(individuals[0],
              IndiLine({{I::Surname, "Unknown"}, {I::Lifespan, "/"}, {I::XRef, "I0"}, {I::Events, first}}));
    EXPECT_EQ(individuals[8],
              IndiLine({{I::Surname, "Unknown"}, {I::Lifespan, "/"}, {I::XRef, "I8"}, {I::Events, ninth}}));
}

// For each record kind, an unknown tag logs one warning naming that kind. The same tag spelled
// with a leading underscore is still skipped with its child line but logs nothing. The kind
// strings are compared exactly as written, "Repostory Cit" included.
TEST(ReadersWarnings, UnknownTagsWarnPerRecordKindAndUserTagsOnlyLog) {
    struct Case {
        const char* records;   // the odd line is always line 7
        const char* kind;
    };
    const Case cases[] = {
        {"0 @I1@ INDI\n1 NAME A /B/\n1 XYZZ odd\n2 DATE sub\n", "Individual"},
        {"0 @I1@ INDI\n1 FAMC @F1@\n2 XYZZ odd\n3 DATE sub\n", "Child"},
        {"0 @I1@ INDI\n1 BIRT\n2 XYZZ odd\n3 DATE sub\n", "Event"},
        {"0 @F1@ FAM\n1 HUSB @I1@\n1 XYZZ odd\n2 DATE sub\n", "Family"},
        {"0 @S1@ SOUR\n1 TITL T\n1 XYZZ odd\n2 DATE sub\n", "Source"},
        {"0 @R1@ REPO\n1 NAME N\n1 XYZZ odd\n2 DATE sub\n", "Repository"},
        {"0 @F1@ FAM\n1 SOUR @S1@\n2 XYZZ odd\n3 DATE sub\n", "Source Cit"},
        {"0 @S1@ SOUR\n1 REPO @R1@\n2 XYZZ odd\n3 DATE sub\n", "Repostory Cit"},
    };
    for (const Case& c : cases) {
        std::string records = c.records;
        const size_t at = records.find("XYZZ");
        // oddLine starts two characters before XYZZ to take in the level digit and space, and ends
        // at the newline, e.g. "1 XYZZ odd".
        const std::string oddLine = records.substr(at - 2, records.find('\n', at) - at + 2);
        ParseOutput out = ParseGedcom(records);
        EXPECT_EQ(out.ErrLogLines(), Strings{Warning(c.kind, 7, oddLine)}) << c.kind;
        // The DATE under the odd tag is listed one level deeper: "2 DATE sub" when the odd line is
        // at level 1, "3 DATE sub" when it is at level 2.
        EXPECT_EQ(out.IgnoredTags(), (Strings{Ignored(7, oddLine), Ignored(8, oddLine.substr(0, 1) == "1"
                                                                                   ? "2 DATE sub"
                                                                                   : "3 DATE sub")}))
            << c.kind;
        EXPECT_EQ(out.counters.Warnings, 1u) << c.kind;

        // _XYZ has the same length as XYZZ, so only the tag changes and every line keeps its
        // place.
        records.replace(at, 4, "_XYZ");
        out = ParseGedcom(records);
        EXPECT_EQ(out.errLog, "") << c.kind;
        // Both the underscore line and its DATE child are still listed as ignored.
        EXPECT_EQ(out.IgnoredTags().size(), 2u) << c.kind;
    }
}
